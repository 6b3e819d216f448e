// bound_on_box, verified_sign, verified_no_roots, verified_integral and
// bounds_supported with their result classes Enclosure and BoundsSupport.
// The expression and every box variable must share one pool (PoolError).
#include "core/validated/bounds/bounds.hpp"

#include <Python.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "core/kernel/derivation.hpp"
#include "core/kernel/post_order.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// The payload inside a Python Enclosure. It holds plain numbers copied out of the engine's result,
// so reading an attribute later needs neither the expression nor its pool.
struct EnclosureValue {
  double lower;
  double upper;
  std::uint64_t subdivisions;
  bool budget_exhausted;
};

// The payload inside a Python BoundsSupport. `blocker` alone carries the answer: empty means
// supported, and the `supported` attribute, the truth value and the repr are all derived from it,
// so there is no second flag to keep in step. `functions` is filled only when a blocker is set.
struct SupportValue {
  std::optional<std::string> blocker;
  std::vector<std::string> functions;
  std::string detail;
};

// A text in double quotes with backslash escapes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that the bytes of a multi-byte UTF-8 character (0x80 and up) compare above 0x20
    // and pass through unchanged. As a signed char they would be negative and be escaped as
    // control characters.
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Shortest round-trip digits, positional, no exponent; 2.0 as 2.
std::string plain(double v) {
  // NaN and the infinities have no positional digits, so they are settled here and plain_decimal
  // gets finite values only.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return plain_decimal(v);
}

TypeCell g_enclosure_type;
TypeCell g_support_type;
// Declared ahead because new_enclosure and py_bounds_supported need the types, while the makers
// further down need the accessors defined in between.
PyObject* enclosure_type();
PyObject* support_type();

const EnclosureValue& enc(PyObject* o) { return payload<EnclosureValue>(o); }
const SupportValue& sup(PyObject* o) { return payload<SupportValue>(o); }

// Shared by py_bound_on_box and py_verified_integral. It creates a Python object, so it must run
// with the interpreter lock held, after the engine call has returned.
Ref new_enclosure(const bounds::RangeEnclosure& r) {
  return new_boxed(enclosure_type(), EnclosureValue{r.ball.lo_f64(), r.ball.hi_f64(),
                                                    r.subdivisions, r.budget_exhausted});
}

double enc_lower(PyObject* s) { return enc(s).lower; }
double enc_upper(PyObject* s) { return enc(s).upper; }
std::uint64_t enc_subdivisions(PyObject* s) { return enc(s).subdivisions; }
bool enc_exhausted(PyObject* s) { return enc(s).budget_exhausted; }
// An ordinary double subtraction, rounded to nearest; ends of -inf and inf give a width of inf.
double enc_width(PyObject* s) { return enc(s).upper - enc(s).lower; }
// Closed at both ends: for [-0.25, 0] both -0.25 and 0.0 are contained. A NaN argument gives
// False, since both comparisons fail.
bool enc_contains(PyObject* s, double v) { return enc(s).lower <= v && v <= enc(s).upper; }

// The interpreter calls this slot directly, so the body runs inside `guarded` with nullptr as the
// failure result of a repr. The budget flag is written in lower case, unlike Python's own True and
// False: an interval from -0.25 to 2 prints as Enclosure([-0.25, 2], budget_exhausted=false,
// subdivisions=8).
PyObject* enc_repr(PyObject* s) {
  return guarded<PyObject*>(nullptr, [&] {
    const EnclosureValue& e = enc(s);
    return new_str(fmt::format("Enclosure([{}, {}], budget_exhausted={}, subdivisions={})",
                               plain(e.lower), plain(e.upper),
                               e.budget_exhausted ? "true" : "false", e.subdivisions))
        .release();
  });
}

PyObject* make_enclosure_type() {
  constexpr std::string_view C = "Enclosure";
  // Static because the type keeps pointing into this table after the function returns; a local
  // array would leave its attributes dangling. The all-null entry marks the end.
  static PyGetSetDef getset[] = {
      {"lower", &getter<enc_lower>, nullptr, nullptr, nullptr},
      {"upper", &getter<enc_upper>, nullptr, nullptr, nullptr},
      {"subdivisions", &getter<enc_subdivisions>, nullptr, nullptr, nullptr},
      {"budget_exhausted", &getter<enc_exhausted>, nullptr, nullptr, nullptr},
      {"width", &getter<enc_width>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "",
                "A **rigorous** enclosure: the true value is guaranteed to lie in\n"
                "``[lower, upper]``.",
                sizeof(Boxed<EnclosureValue>));
  // With `no_constructor` in the tp_new slot, instances come from new_boxed on the C++ side, so
  // each one carries a computed payload.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<EnclosureValue>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&enc_repr))
      .slot(Py_tp_getset, getset);
  cls.methods({method<enc_contains>(C, "contains($self, v)", "lower <= v <= upper.")});
  return cls.create();
}
PyObject* enclosure_type() { return g_enclosure_type.get(make_enclosure_type); }

// These accessors back both the attributes and sup_as_dict, so the two views of a result agree.
bool sup_supported(PyObject* s) { return !sup(s).blocker; }
std::optional<std::string> sup_blocker(PyObject* s) { return sup(s).blocker; }
std::vector<std::string> sup_functions(PyObject* s) { return sup(s).functions; }
std::string sup_detail(PyObject* s) { return sup(s).detail; }

Ref sup_as_dict(PyObject* s) {
  Ref d = check(PyDict_New());
  // A null `v` means the conversion failed with a Python error already set, and ErrorSet passes
  // that error on. The dict takes its own reference to the value, so `v` may drop its own when the
  // lambda returns.
  auto set = [&](const char* k, Ref v) {
    if (!v || PyDict_SetItemString(d.get(), k, v.get()) < 0) throw ErrorSet{};
  };
  set("supported", kit::To<bool>::convert(sup_supported(s)));
  set("blocker", kit::To<std::optional<std::string>>::convert(sup_blocker(s)));
  set("functions", kit::To<std::vector<std::string>>::convert(sup_functions(s)));
  set("detail", kit::To<std::string>::convert(sup_detail(s)));
  return d;
}

// Makes `if bounds_supported(e):` test the answer. The slot's error result of -1 is not needed, as
// the body only reads a field.
int sup_bool(PyObject* s) { return sup(s).blocker ? 0 : 1; }

// The blocker goes through `quoted`, so quotes or line breaks in it cannot break up the repr: a
// blocker f prints as BoundsSupport(supported=False, blocker="f"). `functions` and `detail` are
// left out.
PyObject* sup_repr(PyObject* s) {
  return guarded<PyObject*>(nullptr, [&] {
    const auto& b = sup(s).blocker;
    return new_str(b ? fmt::format("BoundsSupport(supported=False, blocker={})", quoted(*b))
                     : std::string("BoundsSupport(supported=True)"))
        .release();
  });
}

PyObject* make_support_type() {
  constexpr std::string_view C = "BoundsSupport";
  static PyGetSetDef getset[] = {
      {"supported", &getter<sup_supported>, nullptr, nullptr, nullptr},
      {"blocker", &getter<sup_blocker>, nullptr, nullptr, nullptr},
      {"functions", &getter<sup_functions>, nullptr, nullptr, nullptr},
      {"detail", &getter<sup_detail>, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls(C, "", "Whether the validated-bounds subsystem can bound an expression at all.",
                sizeof(Boxed<SupportValue>));
  // Unlike EnclosureValue, this payload owns heap memory (strings and a vector), so the
  // deallocator has to be the one instantiated for SupportValue.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<SupportValue>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&sup_repr))
      .slot(Py_nb_bool, reinterpret_cast<void*>(&sup_bool))
      .slot(Py_tp_getset, getset);
  cls.methods({method<sup_as_dict>(C, "as_dict($self)",
                                   "The four fields as a dict, in declaration order.")});
  return cls.create();
}
PyObject* support_type() { return g_support_type.get(make_support_type); }

// The box items as (variable, lo, hi), every variable of expr's pool.
std::vector<bounds::BoxTriple> read_box(const Expr& expr, PyObject* box) {
  // Only lists and tuples pass. A generator, set or dict is refused, because the loop below needs
  // a known size and access by index.
  if (!PyList_Check(box) && !PyTuple_Check(box)) throw_conversion_error("box", box, "Sequence");
  const Py_ssize_t n = PySequence_Size(box);
  std::vector<bounds::BoxTriple> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // An owned reference, because converting an end point below can run Python code (a `__float__`
    // method) that changes the list. Should the list have shrunk by then, the next fetch fails
    // with an IndexError, which ErrorSet passes on.
    Ref item(PySequence_GetItem(box, i));
    if (!item) throw ErrorSet{};
    if (!PyTuple_Check(item.get())) throw_conversion_error("box", item.get(), "PyTuple");
    const Py_ssize_t len = PyTuple_Size(item.get());
    // The exact length makes the indices 0 to 2 used below valid. The pointers fetched from the
    // tuple are borrowed and live as long as `item` holds it.
    if (len != 3)
      throw_error(PyExc_ValueError,
                  fmt::format("expected tuple of length 3, but got tuple of length {}", len));
    PyObject* var = PyTuple_GetItem(item.get(), 0);
    if (!is_expr(var)) throw_conversion_error("box", var, "Expr");
    // An ExprId has meaning only within its own pool; in another pool the same id could name an
    // unrelated node. The pools are therefore compared by the identity of their Python objects
    // before the id is taken.
    if (expr_pool_object(var) != expr.pool_obj) {
      raise_pool_mismatch();
      throw ErrorSet{};
    }
    double ends[2];
    for (int k = 0; k < 2; ++k) {
      ends[k] = PyFloat_AsDouble(PyTuple_GetItem(item.get(), k + 1));
      // -1.0 is both a legal end point and the error result of PyFloat_AsDouble, so only a pending
      // exception tells them apart: (x, -1.0, 1.0) passes. The original exception is cleared
      // first, so that the conversion error naming the box can take its place.
      if (ends[k] == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw_conversion_error("box", PyTuple_GetItem(item.get(), k + 1), "f64");
      }
    }
    out.push_back({expr_id(var), ends[0], ends[1]});
  }
  return out;
}

// The configuration is filled by position, and its field order (order, tol, max_subdivisions,
// prec) differs from the parameter order used by the Python functions. Keeping the reordering in
// one place spares each entry point from repeating it.
bounds::EnclosureConfig config_of(std::uint64_t order, std::uint32_t prec, double tol,
                                  std::uint64_t max_subdivisions) {
  return {order, tol, max_subdivisions, prec};
}

// The checks every box entry makes, in order: box, precision, depth.
std::vector<bounds::BoxTriple> prepare(const char* fn, const Expr& expr, PyObject* box,
                                       std::uint32_t prec) {
  // Reading the box touches Python objects, so it has to finish before the caller gives up the
  // interpreter lock. Because it comes first, a call with both a malformed box and a bad precision
  // reports the box.
  auto triples = read_box(expr, box);
  if (triples.empty())
    throw_error(PyExc_ValueError,
                fmt::format("{}: the box must constrain at least one variable", fn));
  unwrap(check_precision_bits(prec));
  require_depth(expr.pool, expr.id);
  return triples;
}

// The verdict is returned as text so that the undecided case stays visible. All three strings are
// truthy in Python, so callers must compare them, not test them. The switch has no default, which
// lets a compiler warn when an enumerator is added; any value not matched ends up as "undecided".
std::string verdict_text(bounds::Verdict v) {
  switch (v) {
    case bounds::Verdict::True:
      return "true";
    case bounds::Verdict::False:
      return "false";
    case bounds::Verdict::Undecided:
      break;
  }
  return "undecided";
}

Ref py_bound_on_box(Expr expr, PyObject* box, std::uint64_t order, std::uint32_t prec, double tol,
                    std::uint64_t max_subdivisions) {
  const auto triples = prepare("bound_on_box", expr, box, prec);
  const auto config = config_of(order, prec, tol, max_subdivisions);
  // The lambda touches no Python object, which is what allows it to run without the interpreter
  // lock. It captures by reference, so `triples` and `config` must outlive it; they do, because
  // the call returns before they are destroyed. value_or_raise works on the result afterwards,
  // since raising a Python exception needs the lock again.
  return new_enclosure(value_or_raise(run_without_gil(
      [&] { return bounds::enclose_on_box(expr.id, expr.pool, triples, config); })));
}

std::string py_verified_sign(Expr expr, PyObject* box, std::string_view predicate,
                             std::uint64_t order, std::uint32_t prec, double tol,
                             std::uint64_t max_subdivisions) {
  const auto triples = prepare("verified_sign", expr, box, prec);
  static constexpr std::pair<std::string_view, bounds::SignPredicate> kPreds[] = {
      {"positive", bounds::SignPredicate::Positive},
      {"negative", bounds::SignPredicate::Negative},
      {"nonnegative", bounds::SignPredicate::NonNegative},
      {"nonpositive", bounds::SignPredicate::NonPositive}};
  // An exact, case-sensitive match: "Positive" is refused. The lookup comes after `prepare`, so a
  // bad box is reported before a bad predicate.
  const auto it = std::find_if(std::begin(kPreds), std::end(kPreds),
                               [&](const auto& p) { return p.first == predicate; });
  if (it == std::end(kPreds))
    throw_error(PyExc_ValueError,
                "verified_sign: predicate must be one of 'positive', 'negative', "
                "'nonnegative', 'nonpositive', got " +
                    quoted(predicate));
  const auto config = config_of(order, prec, tol, max_subdivisions);
  const bounds::SignPredicate pred = it->second;
  return verdict_text(value_or_raise(run_without_gil(
      [&] { return bounds::verified_sign(expr.id, expr.pool, triples, pred, config); })));
}

std::string py_verified_no_roots(Expr expr, PyObject* box, std::uint64_t order, std::uint32_t prec,
                                 double tol, std::uint64_t max_subdivisions) {
  const auto triples = prepare("verified_no_roots", expr, box, prec);
  const auto config = config_of(order, prec, tol, max_subdivisions);
  return verdict_text(value_or_raise(run_without_gil(
      [&] { return bounds::verified_no_roots(expr.id, expr.pool, triples, config); })));
}

Ref py_verified_integral(Expr expr, VarExpr var, double a, double b, std::uint64_t order,
                         std::uint32_t prec, double tol, std::uint64_t max_subdivisions) {
  // There is no box to read here, so `prepare` is not used, but precision and depth are checked in
  // the same order as there.
  unwrap(check_precision_bits(prec));
  require_depth(expr.pool, expr.id);
  const auto config = config_of(order, prec, tol, max_subdivisions);
  return new_enclosure(value_or_raise(run_without_gil(
      [&] { return bounds::verified_integral(expr.id, expr.pool, var.id, a, b, config); })));
}

// The free symbols and function names of expr. Each node is pushed once,
// when a parent first shows it: the symbols keep the order that fixes the
// probe box's variables.
void collect(const ExprPool& pool, ExprId root, std::vector<ExprId>& symbols,
             std::set<std::string>& funcs) {
  // Nodes are marked when pushed, not when visited. In sin(x) + x the sum marks both sin(x) and x,
  // so the x below sin is not pushed again and `symbols` holds x once.
  std::unordered_set<ExprId> seen{root};
  walk::pre_order_until(root, [&](ExprId e, std::vector<ExprId>& next) {
    if (pool.kind(e) == NodeKind::Symbol) symbols.push_back(e);
    // A sorted set, so a function used several times is listed once and `functions` later comes
    // out in alphabetical order.
    if (const auto f = pool.func_view(e)) funcs.emplace(f->head.name());
    for (ExprId c : pool.children(e))
      if (seen.insert(c).second) next.push_back(c);
    // Pushed in the order shown: the last one shown comes off first.
    std::reverse(next.begin(), next.end());
    // False for every node, so the walk is never ended early and reaches the whole expression.
    return false;
  });
}

// Support is found by running the engine on a small box instead of consulting a separate list of
// rules. The whole expression is tried first; only if it is refused are its function names tried
// one by one to find which of them lack a rule.
Ref py_bounds_supported(Expr expr) {
  require_depth(expr.pool, expr.id);
  std::vector<ExprId> symbols;
  std::set<std::string> names;
  collect(expr.pool, expr.id, symbols, names);
  // A probe box on which no rule meets a domain edge: only a missing rule
  // refuses there.
  auto probe = [&](ExprId e, const std::vector<ExprId>& vars) -> std::optional<std::string> {
    bounds::Box box;
    // Both ends are exact in binary, so 64 bits hold them without rounding. The interval lies
    // strictly between 0 and 1, away from the edges of functions such as log, 1/x and asin.
    for (ExprId s : vars) box.push_back({s, BigFloat(0.25, 64), BigFloat(0.5, 64)});
    // A constant expression has no symbols, so an otherwise unused symbol is added to keep the box
    // from being empty.
    if (box.empty())
      box.push_back({expr.pool.symbol("_", Domain::Real), BigFloat(0.25, 64), BigFloat(0.5, 64)});
    // Order 1 and 64 bits keep the probe cheap: the width of the enclosure is thrown away, and
    // only the kind of a possible error counts.
    auto r = bounds::enclose(e, expr.pool, box, 1, 64);
    // Errors of another kind do not count as a blocker. For log(x - 1) the argument lies in
    // [-0.75, -0.5] on this box, which is a domain violation and not a missing rule.
    if (!r && r.error().kind == EnclosureKind::NoTaylorRule) return r.error().text;
    return std::nullopt;
  };
  SupportValue v;
  v.blocker = probe(expr.id, symbols);
  if (v.blocker) {
    const ExprId t = expr.pool.symbol("_", Domain::Real);
    // Each name is applied alone to the symbol `_`, so a refusal can be put down to that function
    // and not to its surroundings. With sin and an unsupported f in one expression only f is
    // listed. The list stays empty when every name passes alone, as when the blocker is not a
    // named function.
    for (const std::string& n : names)
      if (probe(expr.pool.func(n, {t}), {t})) v.functions.push_back(n);
    v.detail = fmt::format(
        "the validated-bounds subsystem has no rigorous Taylor-model rule for {}; bound_on_box "
        "would refuse with E-VALIDATED-001",
        *v.blocker);
  } else {
    v.detail =
        "every construct has a rigorous Taylor-model rule; the validated-bounds entry points will "
        "not refuse this expression with E-VALIDATED-001 (a particular box may still hit a domain "
        "violation)";
  }
  return new_boxed(support_type(), std::move(v));
}

// The names in the signature text follow the parameter order of py_bound_on_box, and the defaults
// stand only in this text, not in the C++ declaration; keep the two in step. In the example x**2 -
// x runs from -0.25 at x = 0.5 to 0 at both ends, a true width of 0.25, so 0.3 leaves room for
// overestimation.
const Registrar kBoundOnBox{function<py_bound_on_box>(
    "bound_on_box(expr, box, *, order=6, prec=128, tol=1e-09, max_subdivisions=2048)",
    "A rigorous Enclosure of the range of expr over the box [(var, lo, hi), ...]: wide but "
    "true, also when the budget runs out.\n"
    "\n"
    "Raises `ValidatedError` (E-VALIDATED-001 for a construct without a rigorous rule,\n"
    "E-VALIDATED-003 for a domain violation on the box), `ValueError` for an empty or\n"
    "malformed box, `PoolError` for a box variable of another pool and `DepthLimitError` for\n"
    "an expression nested too deep.\n"
    "\n"
    ">>> e = vx.bound_on_box(x**2 - x, [(x, 0.0, 1.0)])\n"
    ">>> e.lower <= -0.25 <= e.upper, e.width < 0.3\n"
    "(True, True)")};
// "false" means that the predicate fails somewhere in the box, not that the opposite sign holds
// throughout: x - 1 is -1 at x = 0 but 1 at x = 2.
const Registrar kVerifiedSign{function<py_verified_sign>(
    "verified_sign(expr, box, predicate, *, order=6, prec=128, tol=1e-09, "
    "max_subdivisions=2048)",
    "\"true\", \"false\" or \"undecided\": whether expr is positive, negative, nonnegative or "
    "nonpositive on the whole box; both definite answers are proven.\n"
    "\n"
    "Raises `ValidatedError` (E-VALIDATED-001 for a construct without a rigorous rule,\n"
    "E-VALIDATED-003 for a domain violation on the box), `ValueError` for an empty or\n"
    "malformed box, `PoolError` for a box variable of another pool and `DepthLimitError` for\n"
    "an expression nested too deep.\n"
    "An unknown `predicate` is a `ValueError`.\n"
    "\n"
    ">>> vx.verified_sign(x**2 + 1, [(x, -2.0, 2.0)], \"positive\")\n"
    "'true'\n"
    ">>> vx.verified_sign(x - 1, [(x, 0.0, 2.0)], \"positive\")\n"
    "'false'")};
const Registrar kVerifiedNoRoots{function<py_verified_no_roots>(
    "verified_no_roots(expr, box, *, order=6, prec=128, tol=1e-09, max_subdivisions=2048)",
    "\"true\" (no root in the box), \"false\" (a root is proven) or \"undecided\".\n"
    "\n"
    "Raises `ValidatedError` (E-VALIDATED-001 for a construct without a rigorous rule,\n"
    "E-VALIDATED-003 for a domain violation on the box), `ValueError` for an empty or\n"
    "malformed box, `PoolError` for a box variable of another pool and `DepthLimitError` for\n"
    "an expression nested too deep.\n"
    "\n"
    ">>> vx.verified_no_roots(x**2 + 1, [(x, -2.0, 2.0)])\n"
    "'true'")};
// The defaults differ from those of the box functions: order 8 instead of 6 and 4096 subdivisions
// instead of 2048. The number in the example is e - 1, the exact integral of exp over [0, 1].
const Registrar kVerifiedIntegral{function<py_verified_integral>(
    "verified_integral(expr, var, a, b, *, order=8, prec=128, tol=1e-09, "
    "max_subdivisions=4096)",
    "A rigorous Enclosure of the integral of expr d(var) from a to b.\n"
    "\n"
    "Raises `ValidatedError` (E-VALIDATED-001 for a construct without a rigorous rule,\n"
    "E-VALIDATED-003 for a domain violation such as a singular integrand), `TypeError`\n"
    "for bounds that are not numbers, `PoolError` for a variable of another pool and\n"
    "`DepthLimitError` for an expression nested too deep.\n"
    "\n"
    ">>> e = vx.verified_integral(vx.exp(x), x, 0.0, 1.0)\n"
    ">>> e.lower <= 1.718281828459045 <= e.upper, e.budget_exhausted\n"
    "(True, False)")};
const Registrar kBoundsSupported{function<py_bounds_supported>(
    "bounds_supported(expr)",
    "Whether every construct of expr has a rigorous Taylor-model rule (BoundsSupport).\n"
    "\n"
    "Returns a `BoundsSupport`. Raises `DepthLimitError` for an expression nested too deep\n"
    "and `TypeError` for an argument that is not an `Expr`.\n"
    "\n"
    ">>> vx.bounds_supported(vx.sin(x) * x).supported\n"
    "True")};
// The classes are registered through functions, not finished type objects, because these globals
// are initialised when the library loads, and creating a type needs a running interpreter.
const Registrar kEnclosureClass{"Enclosure", &enclosure_type};
const Registrar kSupportClass{"BoundsSupport", &support_type};

}  // namespace
}  // namespace vortanix::py
