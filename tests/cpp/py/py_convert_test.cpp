// The argument conversions of the binding, run against an embedded interpreter
// that has the module built in. Most of them have no Python-level caller yet, so
// this is where their contract is held.
#include <string>

#include "core/kernel/pool.hpp"
#include "py/bind/bind.hpp"
#include "py/convert.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py_embed.hpp"

namespace vortanix::py {
namespace {

using testing::text_of;

// Sets up two pools, so that a test can offer an expression from the wrong one, and two helper
// classes. Ratio is no number type: it only has numerator and denominator attributes. NoModule has
// an int where Python normally keeps the module name as text.
class Convert : public testing::Embedded {
 protected:
  void SetUp() override {
    Embedded::SetUp();
    run("pool = vortanix.ExprPool()\n"
        "other = vortanix.ExprPool()\n"
        "x = pool.symbol('x')\n"
        "y = other.symbol('y')\n"
        "class Ratio:\n"
        "    def __init__(self, n, d): self.numerator, self.denominator = n, d\n"
        "class NoModule: pass\n"
        "NoModule.__module__ = 5\n");
    // A borrowed reference: the globals dict keeps the pool alive, so test code must not rebind or
    // delete the name pool.
    pool_ = global("pool");
    ASSERT_NE(pool_, nullptr);
  }

  // "TypeName: message" of a pending error, which is left unraised.
  static std::string describe(const PendingError& e) {
    Ref name(PyType_GetName(reinterpret_cast<PyTypeObject*>(e.type())));
    return text_of(name.get()) + ": " + text_of(e.value());
  }

  PyObject* pool_ = nullptr;
};

TEST_F(Convert, RationalsInLowestTerms) {
  // (6, -4) is divided by 2 and its sign moves to the numerator, giving -3/2. In (-2**63, -1) both
  // entries fit in a signed 64-bit integer but the quotient 2^63 does not, so a 64-bit negation
  // would overflow. True counts as 1.
  const std::pair<const char*, const char*> cases[] = {
      {"3", "3"},
      {"(6, -4)", "-3/2"},
      {"(-2**63, -1)", "9223372036854775808"},
      {"(True, 2)", "1/2"},
      {"fractions.Fraction(2, 6)", "1/3"},
      {"fractions.Fraction(-3, 9)", "-1/3"},
      {"2**100", "1267650600228229401496703205376"},
      {"Ratio(10, -4)", "-5/2"},
      {"'7'", "7"},
  };
  for (const auto& [src, want] : cases) {
    Ref o = eval(src);
    auto r = py_to_rational(o.get());
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(r) << src << " -> " << describe(r.error());
    EXPECT_EQ(r->to_string(), want) << src;
  }
}

TEST_F(Convert, RationalRefusals) {
  // A float is refused even when its value is exact, as 0.5 is. The pair (2**70, 3) is refused
  // although a bare 2**100 converts, so the entries of a tuple have a narrower range than a lone
  // int.
  const std::pair<const char*, const char*> cases[] = {
      {"(1, 0)", "ZeroDivisionError: Fps coefficient denominator is zero"},
      {"Ratio(1, 0)", "ZeroDivisionError: Fps coefficient denominator is zero"},
      {"0.5", "TypeError: cannot coerce 0.5 to a rational"},
      {"(2**70, 3)", "TypeError: cannot coerce (1180591620717411303424, 3) to a rational"},
      {"Ratio('a', 1)", "TypeError: invalid numerator: a"},
      {"Ratio(1, 'b')", "TypeError: invalid denominator: b"},
  };
  for (const auto& [src, want] : cases) {
    Ref o = eval(src);
    auto r = py_to_rational(o.get());
    ASSERT_FALSE(r) << src;
    EXPECT_EQ(describe(r.error()), want) << src;
    EXPECT_FALSE(PyErr_Occurred()) << "helpers return the error, they do not raise it";
  }
}

TEST_F(Convert, RationalsBackToPython) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"7", "1"}, "7"},
      {{"-1", "3"}, "Fraction(-1, 3)"},
      {{"6", "-4"}, "Fraction(-3, 2)"},
      {{"-1267650600228229401496703205376", "1"}, "-1267650600228229401496703205376"},
  };
  for (const auto& [nd, want] : cases) {
    // The parse results are dereferenced unchecked, so the table may hold only valid decimal
    // integers.
    BigRat q(*BigInt::parse(nd.first), *BigInt::parse(nd.second));
    auto r = rational_to_py(q);
    ASSERT_TRUE(r) << describe(r.error());
    Ref repr(PyObject_Repr(r->get()));
    EXPECT_EQ(text_of(repr.get()), want);
    // Read from the denominator's text, not from the value: a row {"6", "3"} would wrongly expect
    // a Fraction for 2, so integral rows must be written with "1".
    const bool integral = std::string(nd.second) == "1";
    EXPECT_EQ(PyLong_CheckExact(r->get()) != 0, integral) << want;
  }
}

TEST_F(Convert, ExprOrIntBounds) {
  Ref x = eval("x");
  auto same = expr_or_int_to_id(pool_, x.get(), "k_lo");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, expr_id(x.get()));

  Ref three = eval("3");
  auto n = expr_or_int_to_id(pool_, three.get(), "k_lo");
  ASSERT_TRUE(n);
  // Ids are compared, so the conversion must yield the very node that the pool itself gives for 3.
  EXPECT_EQ(*n, pool_of(pool_).integer_i64(3));

  // 2**70 is an int but too large here, so its message still reports class int. y is a proper Expr
  // of the other pool and gets the pool error, not a TypeError.
  const std::pair<const char*, const char*> refused[] = {
      {"2**70", "TypeError: k_lo must be an vortanix Expr or an int, got <class 'int'>"},
      {"1.5", "TypeError: k_lo must be an vortanix Expr or an int, got <class 'float'>"},
      {"y",
       "PyPoolError: expressions belong to different ExprPool instances; combine only symbols "
       "and values created from the same pool"},
  };
  for (const auto& [src, want] : refused) {
    Ref o = eval(src);
    auto r = expr_or_int_to_id(pool_, o.get(), "k_lo");
    ASSERT_FALSE(r) << src;
    EXPECT_EQ(describe(r.error()), want);
  }
}

TEST_F(Convert, TypeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.5", "builtins.float"},
      {"None", "builtins.NoneType"},
      {"vortanix.Domain.Positive", "vortanix.Domain"},
      {"x", "vortanix.Expr"},
      {"NoModule()", "<unknown>"},
  };
  // NoModule() ends as <unknown> because its __module__ is the int 5, from which no qualified name
  // can be built.
  for (const auto& [src, want] : cases) {
    Ref o = eval(src);
    EXPECT_EQ(py_type_name(o.get()), want) << src;
  }
}

}  // namespace
}  // namespace vortanix::py
