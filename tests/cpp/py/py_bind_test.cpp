// The binding kit's declarations, matching, defaults, conversions and error
// translation, through functions described here and called from Python. They
// are not registered: the module itself starts as usual.
#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"
#include "py/pool.hpp"
#include "py_embed.hpp"

namespace vortanix::py {
namespace {

using std::int64_t;

std::string key_params(int64_t a, int64_t b) { return fmt::format("a={} b={}", a, b); }
std::string positional_only(int64_t a, int64_t b, int64_t c) {
  return fmt::format("{} {} {}", a, b, c);
}
// One instance per description, so that each is described afresh.
template <int>
std::string defaults(std::string_view a, std::string_view sep, std::optional<int64_t> n,
                     double tol, bool flag, std::optional<Domain> d, PyObject* raw) {
  // Absent values stay visible in the text: n prints as None and d as -1, while raw is only told
  // apart as None or some other object.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", a, sep, n ? fmt::format("{}", *n) : "None", tol,
                     flag, d ? static_cast<int>(*d) : -1, raw == Py_None ? "None" : "obj");
}
// Has exactly as many parameters as the kit allows. Called with 0 to 23 it gives 276, and losing
// any nonzero argument would change that sum.
int64_t sum24(int64_t a0, int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6,
              int64_t a7, int64_t a8, int64_t a9, int64_t a10, int64_t a11, int64_t a12,
              int64_t a13, int64_t a14, int64_t a15, int64_t a16, int64_t a17, int64_t a18,
              int64_t a19, int64_t a20, int64_t a21, int64_t a22, int64_t a23) {
  return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 +
         a16 + a17 + a18 + a19 + a20 + a21 + a22 + a23;
}
void nothing() {}
// The default argument gives the call tests count_exprs<>, while count_exprs<1> is a separate
// function for a description that is refused.
template <int = 0>
std::size_t count_exprs(Expr, std::vector<Expr> rest) {
  // The added 1 stands for the unnamed first expression.
  return rest.size() + 1;
}
// The second element is built in the argument's own pool, so both results belong together; nullopt
// has to reach Python as None.
std::optional<std::vector<Expr>> twice(Expr e, bool none) {
  if (none) return std::nullopt;
  return std::vector<Expr>{e, e.with_id(e.pool.add({e.id, e.id}))};
}
// PyGILState_Check may be called without the lock, so this one body can run under either Gil
// setting.
bool lock_held() { return PyGILState_Check() == 1; }
std::expected<int64_t, DepthLimit> depth_result(bool fail) {
  // The depth 4000 is only reported; no expression of that depth is built.
  if (fail) return std::unexpected(DepthLimit{4000, kMaxDepth});
  return 7;
}
// Only a has the checked type. b is a plain Expr, which lets the tests show that the depth check
// belongs to the parameter type.
std::string checked_pair(CheckedExpr a, Expr b) { return fmt::format("{} {}", a.id, b.id); }
std::size_t checked_all(std::vector<CheckedExpr> items) { return items.size(); }
std::string flags(Flag a, Flag b) { return fmt::format("{} {}", a.value, b.value); }
// Refuses from a thread without the interpreter lock: the error must be
// raised once the lock is back, on the calling thread.
std::expected<bool, DepthLimit> refuse_unlocked(bool refuse) {
  const bool unlocked = PyGILState_Check() == 0;
  // The reported depth carries the observation out: 3000 if the body ran without the lock, 1 if it
  // held it.
  if (refuse) return std::unexpected(DepthLimit{unlocked ? 3000u : 1u, kMaxDepth});
  return unlocked;
}
void refuse_void(bool refuse) {
  // A default-constructed expected<void> means success, so value_or_raise has something to raise
  // only when refuse is set.
  std::expected<void, DepthLimit> r;
  if (refuse) r = std::unexpected(DepthLimit{2222, kMaxDepth});
  value_or_raise(std::move(r));
}
Ref fault_internal() { internal_fault("broken on purpose"); }
Ref fault_alloc() { throw std::bad_alloc(); }
Ref fault_set() { throw_error(PyExc_KeyError, "already set"); }
// Thrown with no Python exception pending, unlike fault_set. The kit must supply one, because a C
// function that returns NULL without an exception breaks the rules of the C API.
Ref fault_unset() { throw ErrorSet{}; }
Ref fault_empty() { return Ref(); }

// A C++ function is described by try_function, made callable in the test's globals by expose, and
// then judged by outcome, which turns the result or the exception of a call into one line of text.
// The tests compare these lines.
class Kit : public testing::Embedded {
 protected:
  // Binds `def` as a Python function under `name` in the test's globals.
  void expose(const char* name, const PyMethodDef* def) {
    // A failed ASSERT leaves expose only, not the test, so later calls of the missing name then
    // show up as NameError texts.
    ASSERT_NE(def, nullptr);
    // The function object keeps the pointer to the definition, not a copy, so the definition must
    // outlive it.
    Ref fn(PyCFunction_NewEx(const_cast<PyMethodDef*>(def), nullptr, nullptr));
    ASSERT_TRUE(fn);
    // The dictionary takes its own reference, so the function lives on after fn releases its one.
    ASSERT_EQ(PyDict_SetItemString(globals_.get(), name, fn.get()), 0);
  }
  template <auto F, Gil G = Gil::hold>
  void expose(const char* name, const char* signature) {
    auto def = try_function<F, G>(signature, "");
    ASSERT_TRUE(def) << def.error();
    expose(name, *def);
  }
  // "ok: {repr}" of the value, or "{exception type}: {message}".
  std::string outcome(const std::string& call) {
    // The call is pasted inside repr(), so it must be a single expression. The handler names
    // BaseException because InternalFault is not an Exception and would otherwise escape.
    run(("try:\n    r = 'ok: ' + repr(" + call +
         ")\nexcept BaseException as e:\n    r = type(e).__name__ + ': ' + str(e)\n")
            .c_str());
    return testing::text_of(global("r"));
  }
  void expect_outcomes(const std::vector<std::pair<std::string, std::string>>& cases) {
    // A mismatch does not stop the loop, and all calls share the same globals.
    for (const auto& [call, want] : cases) EXPECT_EQ(outcome(call), want) << call;
  }
};

TEST_F(Kit, KeywordOnlyAndPositionalOnlyParameters) {
  expose<key_params>("kw", "kw(a, *, b)");
  // With c optional the accepted count is a range, hence "from 2 to 3" in the message for four
  // arguments.
  expose<positional_only>("po", "po(a, b, /, c=3)");
  // Naming a positional-only parameter is reported ahead of the missing value it causes, and all
  // such names are listed together. The key 5 can only arrive through ** unpacking.
  expect_outcomes({
      {"kw(1, b=2)", "ok: 'a=1 b=2'"},
      {"kw(b=2, a=1)", "ok: 'a=1 b=2'"},
      {"kw(1, 2)", "TypeError: kw() takes 1 positional argument but 2 were given"},
      {"kw(1)", "TypeError: kw() missing 1 required keyword argument: 'b'"},
      {"kw()", "TypeError: kw() missing 1 required positional argument: 'a'"},
      {"kw(1, b=2, c=3)", "TypeError: kw() got an unexpected keyword argument 'c'"},
      {"kw(1, a=2, b=3)", "TypeError: kw() got multiple values for argument 'a'"},
      {"po(1, 2)", "ok: '1 2 3'"},
      {"po(1, 2, c=4)", "ok: '1 2 4'"},
      {"po(1, 2, 3, 4)", "TypeError: po() takes from 2 to 3 positional arguments but 4 were given"},
      {"po(1, b=2)",
       "TypeError: po() got some positional-only arguments passed as keyword arguments: 'b'"},
      {"po(a=1, b=2)",
       "TypeError: po() got some positional-only arguments passed as keyword arguments: 'a' and "
       "'b'"},
      {"po(**{'a': 1, 'b': 2, 'c': 3})",
       "TypeError: po() got some positional-only arguments passed as keyword arguments: 'a' and "
       "'b'"},
      {"po(1, 2, **{5: 1})", "TypeError: keywords must be strings"},
  });
}

TEST_F(Kit, DefaultsAreConvertedOnceIntoTheParameterTypes) {
  expose<defaults<0>>("d", "d(a, sep=', ', n=None, tol=1e-9, flag=False, dom='positive', raw=None)");
  // Leaving dom out gives the default 'positive', printed as 3, while an explicit None empties it
  // to -1. An int is refused for flag even when it is 1, and 2**64 does not fit the int64 behind
  // n.
  expect_outcomes({
      {"d('x')", "ok: 'x|, |None|1e-09|false|3|None'"},
      {"d('x', ' ; ', 5, 0.5, True, 'complex', [])", "ok: 'x| ; |5|0.5|true|1|obj'"},
      {"d('x', n=None, dom=None)", "ok: 'x|, |None|1e-09|false|-1|None'"},
      {"d('x', flag=1)", "TypeError: argument 'flag': 'int' object cannot be converted to 'bool'"},
      {"d('x', n=2**64)", "OverflowError: int too big to convert"},
      {"d('x', tol='a')", "TypeError: argument 'tol': must be real number, not str"},
  });
}

TEST_F(Kit, DescriptionsThatCannotBeMadeAreRefusedWithTheirReason) {
  // Bad defaults of one description are gathered, not cut off at the first: defaults<2> has five,
  // joined by "; " in parameter order. Its n=None is valid and so does not appear.
  const std::pair<std::expected<const PyMethodDef*, std::string>, std::string> cases[] = {
      {try_function<defaults<1>>("d(a, sep=',', n=abc, tol=1e-9, flag=False, dom='real', raw=None)",
                              ""),
       "default n=abc of d(a, sep=',', n=abc, tol=1e-9, flag=False, dom='real', raw=None) does "
       "not convert: not an integer"},
      {try_function<defaults<2>>("d(a, sep=1, n=None, tol=x, flag=0, dom='reel', raw=3)", ""),
       "default sep=1 of d(a, sep=1, n=None, tol=x, flag=0, dom='reel', raw=3) does not convert: "
       "not a quoted string; default tol=x of d(a, sep=1, n=None, tol=x, flag=0, dom='reel', "
       "raw=3) does not convert: not a finite number; default flag=0 of d(a, sep=1, n=None, "
       "tol=x, flag=0, dom='reel', raw=3) does not convert: not True or False; default dom='reel' "
       "of d(a, sep=1, n=None, tol=x, flag=0, dom='reel', raw=3) does not convert: not a domain "
       "name; default raw=3 of d(a, sep=1, n=None, tol=x, flag=0, dom='reel', raw=3) does not "
       "convert: an object parameter defaults to None only"},
      {try_function<count_exprs<1>>("c(first=None, rest=None)", ""),
       "default first=None of c(first=None, rest=None) does not convert: this parameter type "
       "takes no default; default rest=None of c(first=None, rest=None) does not convert: this "
       "parameter type takes no default"},
      {try_function<key_params>("kw(a)", ""), "kw(a) names 1 parameters but its body takes 2"},
      {try_function<nothing>("nothing(*args)", ""), "variadic parameter in nothing(*args)"},
      {try_function<nothing>("nothing", ""), "malformed text signature: nothing"},
  };
  for (const auto& [made, reason] : cases) {
    ASSERT_FALSE(made) << reason;
    EXPECT_EQ(made.error(), reason);
  }
  EXPECT_TRUE(binding_faults().empty()) << "try_function records nothing";
}

TEST_F(Kit, ParameterCap) {
  // Stops the build if the cap changes, since sum24 and the expected counts below are written for
  // 24.
  static_assert(Args::kMax == 24);
  std::string names;
  // Builds "a0, a1, ..., a23", with no comma before the first name.
  for (std::size_t i = 0; i < Args::kMax; ++i) names += fmt::format("{}a{}", i ? ", " : "", i);
  expose<sum24>("s24", ("s24(" + names + ")").c_str());
  EXPECT_EQ(outcome("s24(*range(24))"), "ok: 276");
  EXPECT_EQ(outcome("s24(*range(25))"),
            "TypeError: s24() takes 24 positional arguments but 25 were given");
  // 25 names also disagree with the 24 parameters of the body, but the cap is the reason that must
  // be given.
  auto over = try_function<sum24>("s25(" + names + ", a24)", "");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "too many parameters in s25(" + names + ", a24)");
}

TEST_F(Kit, ExceptionsBecomePythonExceptions) {
  expose<fault_internal>("f_internal", "f_internal()");
  expose<fault_alloc>("f_alloc", "f_alloc()");
  expose<fault_set>("f_set", "f_set()");
  expose<fault_unset>("f_unset", "f_unset()");
  expose<fault_empty>("f_empty", "f_empty()");
  // Python's str() of a KeyError is the repr of its key, hence the inner quotes. The MemoryError
  // carries no message, so nothing follows its colon.
  expect_outcomes({
      {"f_internal()", "InternalFault: broken on purpose"},
      {"f_alloc()", "MemoryError: "},
      {"f_set()", "KeyError: 'already set'"},
      {"f_unset()", "InternalFault: error reported without a Python exception"},
      {"f_empty()", "InternalFault: a binding body returned no object"},
  });
  // The first handler would take any subclass of Exception. Reaching the second shows that
  // ordinary handlers in user code do not swallow an InternalFault.
  run("try:\n    f_internal()\nexcept Exception:\n    caught = 'Exception'\n"
      "except BaseException:\n    caught = 'BaseException'\n");
  EXPECT_EQ(testing::text_of(global("caught")), "BaseException");
}

TEST_F(Kit, ResultsAndEngineErrorsByType) {
  expose<twice>("twice", "twice(e, none)");
  expose<depth_result>("depth", "depth(fail)");
  expose<nothing>("nothing", "nothing()");
  run("p = vortanix.ExprPool(); x = p.symbol('x')");
  expect_outcomes({
      {"twice(x, False)", "ok: [x, (x + x)]"},
      {"twice(x, True)", "ok: None"},
      {"nothing()", "ok: None"},
      {"depth(False)", "ok: 7"},
  });
}

TEST_F(Kit, ExpectedErrorsAreRaisedThroughTheirFamily) {
  expose<depth_result>("depth", "depth(fail)");
  // The clause names DepthLimitError although the raised type prints as PyDepthLimitError. If it
  // did not match, code would never be set.
  run("try:\n    depth(True)\nexcept vortanix.DepthLimitError as e:\n    code = e.code\n");
  EXPECT_EQ(testing::text_of(global("code")), "E-DEPTH-001");
  // Only the start is compared, which leaves the rest of the message free to change.
  EXPECT_TRUE(outcome("depth(True)")
                  .starts_with("PyDepthLimitError: [E-DEPTH-001] expression nesting depth 4000 "
                               "exceeds the limit of 2048"));
}

TEST_F(Kit, ExprArgumentsOfOneCallShareOnePool) {
  expose<count_exprs<>>("count", "count(first, rest)");
  // x and y look alike to the caller but live in different pools, which is what the mismatch cases
  // need.
  run("p, q = vortanix.ExprPool(), vortanix.ExprPool()\n"
      "x, y = p.symbol('x'), q.symbol('y')\n");
  const std::string mismatch =
      "PyPoolError: expressions belong to different ExprPool instances; combine only symbols and "
      "values created from the same pool";
  // In count(1, [x]) the number comes before the expression that supplies its pool, so the pool
  // cannot be settled by the first argument alone; count(1, []) has none to offer. A str is a
  // sequence to Python but is refused as one here, not split into characters.
  expect_outcomes({
      {"count(x, [x, x + 1])", "ok: 3"},
      {"count(y, [])", "ok: 1"},
      {"count(x, [y])", mismatch},
      {"count(x, (x, y))", mismatch},
      // a number is made in the call's pool, wherever it stands
      {"count(x, [x, 1])", "ok: 3"},
      {"count(1, [x])", "ok: 2"},
      {"count(x, [x, '1'])", "TypeError: argument 'rest': 'str' object cannot be converted to 'Expr'"},
      {"count(x, 'xy')", "TypeError: argument 'rest': 'str' object cannot be converted to "
                         "'Sequence'"},
      {"count(1, [])", "TypeError: argument 'first': 'int' object cannot be converted to 'Expr': a "
                       "number is made in the pool of the call's Expr arguments, and this call "
                       "has none"},
  });
}

TEST_F(Kit, FailedConversionsAndResultsLeaveReferenceCountsAsTheyWere) {
  expose<count_exprs<>>("count", "count(first, rest)");
  expose<twice>("twice", "twice(e, none)");
  // The bad item stands last, so the conversion fails after two expressions were already read and
  // their references must be given back.
  run("p, q = vortanix.ExprPool(), vortanix.ExprPool()\n"
      "x, y = p.symbol('x'), q.symbol('y')\n"
      "items = [x, x, '1']\n");
  PyObject* pool = global("p");
  PyObject* x = global("x");
  // Counted after the setup, so the references held by the globals are part of the baseline.
  const Py_ssize_t pool_refs = Py_REFCNT(pool);
  const Py_ssize_t x_refs = Py_REFCNT(x);
  // One reference lost per call would add up to 200, far from the baseline. Each round takes a bad
  // item, a foreign pool, an iterator in place of a list, and a successful call.
  for (int i = 0; i < 200; ++i) {
    outcome("count(x, items)");
    outcome("count(x, [x, y])");
    outcome("count(x, iter([x]))");
    outcome("twice(x, False)");
  }
  run("r = None");
  EXPECT_EQ(Py_REFCNT(pool), pool_refs);
  EXPECT_EQ(Py_REFCNT(x), x_refs);
}

TEST_F(Kit, ReleasingTheLockIsPartOfTheDeclaration) {
  // The same body is bound twice and only the Gil argument differs, so the opposite answers can
  // come from nothing but the declaration.
  expose<lock_held, Gil::hold>("held", "held()");
  auto released = try_function<lock_held, Gil::release>("released()", "");
  ASSERT_TRUE(released) << released.error();
  expose("released", *released);
  expect_outcomes({{"held()", "ok: True"}, {"released()", "ok: False"}});
}

// The check happens as the argument is read: a deep first argument is refused
// before a later argument of another pool is looked at.
TEST_F(Kit, CheckedExprsAreRefusedAsTheyAreRead) {
  expose<checked_pair>("pair", "pair(a, b)");
  expose<checked_all>("all_of", "all_of(items)");
  // x itself counts as depth 1, so 2100 nested calls give 2101, over the limit of 2048, and 2000
  // give 2001, under it.
  run("p, q = vortanix.ExprPool(), vortanix.ExprPool()\n"
      "x, y = p.symbol('x'), q.symbol('y')\n"
      "deep = x\n"
      "for _ in range(2100):\n"
      "    deep = vortanix.sin(deep)\n"
      "shallow = x\n"
      "for _ in range(2000):\n"
      "    shallow = vortanix.sin(shallow)\n");
  const std::string too_deep =
      "PyDepthLimitError: [E-DEPTH-001] expression nesting depth 2101 exceeds the limit of 2048";
  // Compares only the beginning, because the successful calls return ids that the test does not
  // predict.
  auto starts = [&](const std::string& call, const std::string& want) {
    const std::string got = outcome(call);
    EXPECT_TRUE(got.starts_with(want)) << call << " -> " << got;
  };
  starts("pair(deep, y)", too_deep);
  starts("pair(x, deep)", "ok: ");  // only the checked parameter is checked
  starts("pair(shallow, x)", "ok: ");
  starts("all_of([x, shallow, deep])", too_deep);
  // Both items pass the depth check, so the pool mismatch is what remains to be reported.
  starts("all_of([x, y])", "PyPoolError: ");
  starts("all_of([])", "ok: 0");
  // A number is accepted for the checked parameter too, made in the pool of x.
  starts("pair(1, x)", "ok: ");
  starts("pair('1', x)", "TypeError: argument 'a': 'str' object cannot be converted to 'Expr'");
  run("try:\n    pair(deep, x)\nexcept vortanix.DepthLimitError as e:\n    code = e.code\n");
  EXPECT_EQ(testing::text_of(global("code")), "E-DEPTH-001");
}

TEST_F(Kit, FlagsAreBoolsOrNumpyBoolScalars) {
  expose<flags>("flags", "flags(a, b=True)");
  expect_outcomes({
      {"flags(False)", "ok: 'false true'"},
      {"flags(True, b=False)", "ok: 'true false'"},
      {"flags(1)", "TypeError: argument 'a': 'int' object cannot be converted to 'bool'"},
      {"flags(True, None)",
       "TypeError: argument 'b': 'NoneType' object cannot be converted to "
       "'bool'"},
  });
  // Binds the name to None when the import fails, so the lookup below finds it either way.
  run("try:\n    import numpy\nexcept ImportError:\n    numpy = None\n");
  // The cases above need no numpy and have already run by the time the test is skipped.
  if (global("numpy") == Py_None) GTEST_SKIP() << "numpy is not installed";
  // numpy.bool_ is not a subclass of bool and has to be accepted by its own rule; an integer
  // scalar stays refused, like a plain int.
  expect_outcomes({
      {"flags(numpy.bool_(True), numpy.bool_(False))", "ok: 'true false'"},
      {"flags(numpy.int64(1))",
       "TypeError: argument 'a': 'int64' object cannot be converted to "
       "'bool'"},
  });
}

TEST_F(Kit, ErrorsOfAnUnlockedBodyAreRaisedWithTheLockBack) {
  auto def = try_function<refuse_unlocked, Gil::release>("refuse(refuse)", "");
  ASSERT_TRUE(def) << def.error();
  expose("refuse", *def);
  expose<refuse_void>("refuse_void", "refuse_void(refuse)");
  // True means that the body saw the lock released, and its result still had to be converted with
  // the lock held.
  EXPECT_EQ(outcome("refuse(False)"), "ok: True");
  // Depth 3000 shows that the error was made while unlocked, yet it arrives as a normal Python
  // exception.
  EXPECT_TRUE(outcome("refuse(True)")
                  .starts_with("PyDepthLimitError: [E-DEPTH-001] expression nesting depth 3000 "))
      << outcome("refuse(True)");
  EXPECT_EQ(outcome("refuse_void(False)"), "ok: None");
  EXPECT_TRUE(outcome("refuse_void(True)")
                  .starts_with("PyDepthLimitError: [E-DEPTH-001] "
                               "expression nesting depth 2222 "));
}

}  // namespace
}  // namespace vortanix::py
