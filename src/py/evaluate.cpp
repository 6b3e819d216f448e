// evaluate(expr, bindings, *, mode, precision_bits): one numeric evaluation
// in the exact, double, complex or ball evaluator, chosen by the mode, with
// an EvaluationResult that reports an evaluation failure instead of raising.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/eval/complex_eval.hpp"
#include "core/integrate/evaluate.hpp"
#include "core/kernel/walk.hpp"
#include "core/validated/interval_eval.hpp"
#include "py/balls.hpp"
#include "py/bind/boxed.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/exact_binding.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// The fields behind an EvaluationResult. With status "ok" the value is set and reason is empty;
// with "unsupported" the value is null, reason holds the code and backend is "none". py_evaluate
// fills it once and the getters just read it.
struct EvaluationRecord {
  std::string status;
  std::string backend;
  std::string requested_mode;
  std::optional<std::string> reason;
  std::optional<std::uint32_t> requested_bits;
  std::optional<std::uint32_t> achieved_bits;
  // Owned reference, null when the evaluation failed; get_value shows that null as None.
  Ref value;
  bool enclosure = false;  // value is the enclosure ball
};

TypeCell g_type;
PyObject* result_type();

const EvaluationRecord& rec(PyObject* o) { return payload<EvaluationRecord>(o); }
Ref none() { return Ref::borrow(Py_None); }
Ref text_or_none(const std::optional<std::string>& t) { return t ? new_str(*t) : none(); }
Ref bits_or_none(const std::optional<std::uint32_t>& b) {
  return b ? check(PyLong_FromUnsignedLong(*b)) : none();
}

// The record keeps its reference and the caller receives another one to the same object.
Ref get_value(PyObject* s) { return rec(s).value ? Ref::borrow(rec(s).value.get()) : none(); }
Ref get_status(PyObject* s) { return new_str(rec(s).status); }
Ref get_backend(PyObject* s) { return new_str(rec(s).backend); }
Ref get_mode(PyObject* s) { return new_str(rec(s).requested_mode); }
Ref get_reason(PyObject* s) { return text_or_none(rec(s).reason); }
Ref get_requested(PyObject* s) { return bits_or_none(rec(s).requested_bits); }
Ref get_achieved(PyObject* s) { return bits_or_none(rec(s).achieved_bits); }
// Hands out the very object that value returns, not a copy, so both attributes are identical for a
// ball.
Ref get_enclosure(PyObject* s) { return rec(s).enclosure ? Ref::borrow(rec(s).value.get()) : none(); }
Ref get_is_enclosure(PyObject* s) { return Ref::borrow(rec(s).enclosure ? Py_True : Py_False); }

PyObject* make_type() {
  // Static because the type object keeps pointing into this table after make_type has returned.
  static PyGetSetDef getset[] = {
      {"value", &getter<get_value>, nullptr, "The value, or None when unsupported.", nullptr},
      {"status", &getter<get_status>, nullptr, "\"ok\" or \"unsupported\".", nullptr},
      {"backend", &getter<get_backend>, nullptr,
       "The evaluator that produced the value: \"exact_rational\", \"interpreter_f64\", "
       "\"interpreter_complex_f64\", \"mpfr_ball\", or \"none\".",
       nullptr},
      {"requested_mode", &getter<get_mode>, nullptr, "The mode argument as given.", nullptr},
      {"requested_precision_bits", &getter<get_requested>, nullptr,
       "The precision_bits argument, or None.", nullptr},
      {"achieved_precision_bits", &getter<get_achieved>, nullptr,
       "53 for a float or complex value, the ball's precision for a ball, else None.", nullptr},
      {"enclosure", &getter<get_enclosure>, nullptr,
       "For a ball value, the same ArbBall as value; else None.", nullptr},
      {"reason", &getter<get_reason>, nullptr,
       "The evaluation failure's code (\"E-EVAL-005\" ...) when unsupported; else None.",
       nullptr},
      {"is_enclosure", &getter<get_is_enclosure>, nullptr, "True when enclosure is not None.",
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  ClassSpec cls("EvaluationResult", "", "", sizeof(Boxed<EvaluationRecord>));
  // The deallocator must name the same record type as the size above, since it destroys that
  // payload. Construction from Python is blocked by no_constructor; instances come from new_boxed
  // at the end of py_evaluate.
  cls.slot(Py_tp_dealloc, reinterpret_cast<void*>(&boxed_dealloc<EvaluationRecord>))
      .slot(Py_tp_new, reinterpret_cast<void*>(&no_constructor))
      .slot(Py_tp_getset, getset);
  return cls.create();
}
PyObject* result_type() { return g_type.get(make_type); }

enum class Mode { Auto, Exact, F64, Complex, Interval };

// Matches the whole text and its case, so "F64" or an empty string raises ValueError.
Mode mode_of(std::string_view m) {
  static constexpr std::array<std::pair<std::string_view, Mode>, 5> kModes = {{
      {"auto", Mode::Auto},
      {"exact", Mode::Exact},
      {"f64", Mode::F64},
      {"complex", Mode::Complex},
      {"interval", Mode::Interval},
  }};
  for (const auto& [name, mode] : kModes)
    if (name == m) return mode;
  throw_error(PyExc_ValueError, "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'");
}

// The key's id; an Expr of another pool would name another symbol.
ExprId key_of(const Expr& expr, PyObject* key) {
  if (!is_expr(key))
    throw_error(PyExc_TypeError,
                fmt::format("'{}' object cannot be converted to 'Expr'", short_type_name(key)));
  // Checked before the id is read: ids are comparable just within one pool, so the pool objects
  // must be identical.
  if (expr_pool_object(key) != expr.pool_obj) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
  return expr_id(key);
}

// Calls f with borrowed references to each key and value. f may throw to stop the walk, and the
// exception passes straight out; it must not add or remove entries of the dict while the walk
// runs.
template <class F>
void each_binding(PyObject* bindings, F&& f) {
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(bindings, &pos, &key, &value)) f(key, value);
}

// Recognises complex numbers and pairs: (1, 2) gives 1+2i. A plain 2.5 gives nullopt, as does a
// tuple of another length, so in mode "auto" real scalars do not select the complex evaluator.
std::optional<std::pair<double, double>> py_to_complex(PyObject* v) {
  if (PyComplex_Check(v)) return std::pair{PyComplex_RealAsDouble(v), PyComplex_ImagAsDouble(v)};
  if (PyTuple_Check(v) && PyTuple_Size(v) == 2) {
    const double re = PyFloat_AsDouble(PyTuple_GetItem(v, 0));
    if (re == -1.0 && PyErr_Occurred()) {
      // The caller is merely probing the value, so a part that is not a number means "not
      // complex-like" and must leave no Python error pending.
      PyErr_Clear();
      return std::nullopt;
    }
    const double im = PyFloat_AsDouble(PyTuple_GetItem(v, 1));
    if (im == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return std::pair{re, im};
  }
  return std::nullopt;
}

// The code follows from the position of the error's alternative in its variant: index 4 gives
// "E-EVAL-005". Reordering the alternatives would therefore change the published codes. A branch
// cut in complex evaluation has a code of its own, although it shares the UnsupportedExpression
// alternative with other kinds.
std::string code_of(const EvalError& e, bool complex_mode) {
  const std::size_t i = e.index();
  if (complex_mode)
    if (auto* u = std::get_if<eval_error::UnsupportedExpression>(&e.value());
        u != nullptr && u->kind == kBranchCut)
      return "E-EVAL-011";
  return fmt::format("E-EVAL-{:03}", i + 1);
}

Ref fraction_of(const BigRat& q) { return unwrap(fraction_to_py(q)); }

// What an evaluator hands back to py_evaluate. A set error marks failure, and value is then null.
// The backend is filled in on failure too, but py_evaluate replaces it with "none" in that case.
struct Outcome {
  std::optional<std::string> error;  // the reason code
  std::string backend;
  Ref value;
  std::optional<std::uint32_t> bits;
  bool ball = false;
};

// Tells whether an exact failure means "no rational value here", which a double can still answer,
// or a real failure. For sin(1/2) the function is unsupported in exact arithmetic, so mode "auto"
// goes on to doubles.
bool irrational_value(const EvalError& e) {
  if (std::holds_alternative<eval_error::UnsupportedFunction>(e.value()) ||
      std::holds_alternative<eval_error::NonIntegerExponent>(e.value()))
    return true;
  const auto* u = std::get_if<eval_error::UnsupportedExpression>(&e.value());
  // Comparing through string_view compares the characters, not the addresses of two literals.
  return u != nullptr && u->kind == std::string_view("irrational_constant");
}

// Runs in up to two stages: convert the bindings to rationals and evaluate exactly, then, if the
// mode and the outcome allow it, convert them again to doubles and evaluate in floating point.
// Mode "exact" ends in the first stage, and mode "f64" skips its evaluation.
Outcome exact_then_double(const Expr& expr, PyObject* bindings, Mode mode) {
  eval::ExactBindings exact;
  // Set when a value has no rational form. The walk stops there, so exact may be incomplete and
  // must not be evaluated; the condition below sees to that.
  bool failed = false;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(bindings, &pos, &key, &value)) {
    const ExprId k = key_of(expr, key);
    auto q = exact_binding_to_rational(value);
    if (!q) {
      // In mode "exact" a value that does not convert is an error of the
      // call; "auto" falls back to the double evaluator.
      if (mode == Mode::Exact) q.error().throw_it();
      failed = true;
      break;
    }
    exact.insert_or_assign(k, std::move(*q));
  }
  if (mode == Mode::Exact || (mode == Mode::Auto && !failed)) {
    auto r = run_without_gil([&] { return eval::exact(expr.id, expr.pool, exact); });
    if (r) return {std::nullopt, "exact_rational", fraction_of(*r), std::nullopt, false};
    // In "auto" a value that is a real number but no rational one (sin(1/2),
    // 2^(1/2), pi) is given as a double; every other failure is the answer.
    if (mode == Mode::Exact || !irrational_value(r.error()))
      return {code_of(r.error(), false), "exact_rational", {}, std::nullopt, false};
  }
  // Reached in mode "f64", in "auto" when a value did not convert, and in "auto" when the exact
  // result would be irrational.
  eval::DoubleBindings doubles;
  // Starts again from the dict instead of reusing exact, since the first walk may have stopped
  // early. Keys behind that point have their type and pool checked here for the first time.
  each_binding(bindings, [&](PyObject* k, PyObject* v) {
    const ExprId id = key_of(expr, k);
    const double d = PyFloat_AsDouble(v);
    // A binding of -1.0 looks like the error return, so the pending error decides.
    if (d == -1.0 && PyErr_Occurred()) throw ErrorSet{};
    doubles.insert_or_assign(id, d);
  });
  auto r = run_without_gil([&] { return eval::f64_finite(expr.id, expr.pool, doubles); });
  if (!r) return {code_of(r.error(), false), "interpreter_f64", {}, std::nullopt, false};
  // 53 is the number of significand bits in a double, reported as the achieved precision.
  return {std::nullopt, "interpreter_f64", check(PyFloat_FromDouble(*r)), 53, false};
}

// Tries each value as a complex number or pair, then as a float, then as an integer, and raises
// TypeError when none fits. Real values get a zero imaginary part, so 3 is bound as 3+0i.
Outcome complex_eval(const Expr& expr, PyObject* bindings) {
  ComplexBindings values;
  each_binding(bindings, [&](PyObject* k, PyObject* v) {
    const ExprId id = key_of(expr, k);
    if (auto c = py_to_complex(v)) {
      values.insert_or_assign(id, Complex(c->first, c->second));
      return;
    }
    const double d = PyFloat_AsDouble(v);
    if (!(d == -1.0 && PyErr_Occurred())) {
      values.insert_or_assign(id, Complex(d, 0.0));
      return;
    }
    // The error of the failed float conversion must go before the next attempt; otherwise the
    // PyErr_Occurred test below would mistake it for a failure on the integer -1.
    PyErr_Clear();
    const long long n = PyLong_AsLongLong(v);
    if (!(n == -1 && PyErr_Occurred())) {
      values.insert_or_assign(id, Complex(static_cast<double>(n), 0.0));
      return;
    }
    // Drops the integer conversion's error so that the message below, which names the accepted
    // types, is the one reported.
    PyErr_Clear();
    throw_error(PyExc_TypeError,
                "complex bindings must be complex numbers (or real scalars in mode='complex')");
  });
  auto r = run_without_gil([&] { return eval::eval_complex_finite(expr.pool, expr.id, values); });
  if (!r) return {code_of(r.error(), true), "interpreter_complex_f64", {}, std::nullopt, false};
  // The 53 bits hold for the real and the imaginary part separately.
  return {std::nullopt, "interpreter_complex_f64",
          check(PyComplex_FromDoubles(r->real(), r->imag())), 53, false};
}

// Accepts ArbBall values and nothing else: a plain number raises TypeError rather than being
// widened to a ball. The bits set the precision of the context, while the result reports the
// precision of the ball that came out.
Outcome ball_eval(const Expr& expr, PyObject* bindings, std::uint32_t bits) {
  interval_eval::Context ctx(bits);
  each_binding(bindings, [&](PyObject* k, PyObject* v) {
    const ExprId id = key_of(expr, k);
    if (!is_arb_ball(v)) throw_error(PyExc_TypeError, "interval bindings must be ArbBall values");
    // The context gets its own copy, so the caller's ArbBall keeps its value and the evaluation
    // without the interpreter lock does not depend on a Python object.
    ctx.bind(id, arb_ball_of(v).clone());
  });
  auto r = run_without_gil([&] { return interval_eval::eval(ctx, expr.id, expr.pool); });
  // Every failure of the ball evaluator has this one code; its error is not looked at further.
  if (!r) return {"E-EVAL-010", "mpfr_ball", {}, std::nullopt, false};
  // Read before the return, because the braced list is evaluated from left to right and would have
  // moved the ball away by the time it reached the precision.
  const std::uint32_t prec = r->prec();
  return {std::nullopt, "mpfr_ball", new_arb_ball(std::move(*r)), prec, true};
}

// The exact-then-double path, unless the expression holds a constant that
// has no rational value: the imaginary unit takes the complex evaluator, pi
// the double one.
Outcome auto_by_constants(const Expr& expr, PyObject* bindings) {
  const walk::ConstantsUsed used = walk::constants_used(expr.pool, expr.id);
  // Tested before pi, so an expression holding both constants goes to the complex evaluator.
  if (used.imaginary) return complex_eval(expr, bindings);
  // With pi present, passing F64 skips an exact evaluation that could not give a rational. The
  // double path then also handles bindings that are exact, such as {x: 1}.
  return exact_then_double(expr, bindings, used.pi ? Mode::F64 : Mode::Auto);
}

// Stops at the first match. An empty dict gives false, so in mode "auto" an expression without
// bindings is judged by its constants.
bool any_value(PyObject* bindings, bool (*test)(PyObject*)) {
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(bindings, &pos, &key, &value))
    if (test(value)) return true;
  return false;
}

// Checks the arguments, picks one evaluator and packs its Outcome into an EvaluationResult.
// Malformed arguments leave as exceptions, while an evaluator's failure comes back in
// Outcome.error and becomes a normal result.
Ref py_evaluate(CheckedExpr expr, PyObject* bindings, std::string_view mode,
                std::optional<std::uint32_t> precision_bits) {
  if (!PyDict_Check(bindings)) throw_conversion_error("bindings", bindings, "PyDict");
  const Mode m = mode_of(mode);
  // Checked in whichever mode is given, including those that do not use the precision afterwards.
  if (precision_bits) unwrap(check_precision_bits(*precision_bits));
  Outcome o;
  switch (m) {
    case Mode::Interval: o = ball_eval(expr, bindings, precision_bits.value_or(128)); break;
    case Mode::Complex: o = complex_eval(expr, bindings); break;
    case Mode::Exact:
    case Mode::F64: o = exact_then_double(expr, bindings, m); break;
    case Mode::Auto:
      // The order of these tests is the precedence. An explicit precision wins over the kinds of
      // the values, so precision_bits=200 with {x: 3} reaches ball_eval and raises TypeError. One
      // ArbBall among the values selects balls before any complex value is considered.
      if (precision_bits)
        o = ball_eval(expr, bindings, *precision_bits);
      else if (any_value(bindings, &is_arb_ball))
        o = ball_eval(expr, bindings, 128);
      else if (any_value(bindings, [](PyObject* v) { return py_to_complex(v).has_value(); }))
        o = complex_eval(expr, bindings);
      else
        o = auto_by_constants(expr, bindings);
      break;
  }
  EvaluationRecord r;
  // Keeps the mode as the caller wrote it, so "auto" stays "auto"; the backend tells which
  // evaluator answered.
  r.requested_mode = std::string(mode);
  r.requested_bits = precision_bits;
  // On failure value, achieved_bits and enclosure keep their defaults, so their getters give None
  // and is_enclosure is False.
  if (o.error) {
    r.status = "unsupported";
    r.backend = "none";
    r.reason = std::move(o.error);
  } else {
    r.status = "ok";
    r.backend = std::move(o.backend);
    r.value = std::move(o.value);
    r.achieved_bits = o.bits;
    r.enclosure = o.ball;
  }
  return new_boxed(result_type(), std::move(r));
}

constexpr const char* kDoc =
    "The value of `expr` at the point given by `bindings` (a dict of Expr keys), as an "
    "EvaluationResult.\n\n"
    "Modes: \"exact\" (int and Fraction values, a Fraction result), \"f64\" (floats), "
    "\"complex\" (complex values or (re, im) pairs), \"interval\" (ArbBall values, a rigorous "
    "ball at precision_bits, default 128), and \"auto\": a given precision_bits or an ArbBall "
    "value selects the ball evaluator, a complex-like value the complex one, else exact "
    "evaluation when every value is exact (and, when the value is real but not rational, such "
    "as sin(1/2), double evaluation) and double evaluation otherwise. A failure of the "
    "evaluator is a result with status \"unsupported\" and its code as reason; malformed "
    "arguments raise. Keys must belong to the pool of `expr` (PoolError otherwise).\n"
    "\n"
    "Returns an `EvaluationResult`. Raises `PoolError` for a key of another pool, `TypeError`\n"
    "for a value of an unusable type and `ValueError` for an unknown mode.\n"
    "\n"
    ">>> vx.evaluate(x**2 + 1, {x: 3}).value\n"
    "Fraction(10, 1)\n"
    ">>> vx.evaluate(x / 4, {x: 1.0}, mode=\"f64\").value\n"
    "0.25";

const Registrar kEvaluate{function<py_evaluate>(
    "evaluate(expr, bindings, *, mode='auto', precision_bits=None)", kDoc)};
const Registrar kResultClass{"EvaluationResult", &result_type};

}  // namespace
}  // namespace vortanix::py
