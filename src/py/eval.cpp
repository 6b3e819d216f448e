// Point evaluation that raises on failure: eval_expr in doubles through the
// numeric sampler, interval_eval in ball arithmetic.
#include <Python.h>
#include <fmt/format.h>

#include "core/jit/sampler.hpp"
#include "core/validated/interval_eval.hpp"
#include "py/balls.hpp"
#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/exceptions.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// Serves both the expression argument and the binding keys. Since it does not return, py_eval_expr
// cannot go on with the null pool and zero id it starts from.
[[noreturn]] void not_an_expr(PyObject* o) {
  throw_error(PyExc_TypeError,
              fmt::format("'{}' object cannot be converted to 'Expr'", short_type_name(o)));
}

// PyDict_Next needs a real dict, so this check comes before either function walks the bindings.
void require_dict(PyObject* bindings) {
  if (!PyDict_Check(bindings)) throw_conversion_error("bindings", bindings, "PyDict");
}

// The key's id. A key of another pool is refused (PoolError): its id would
// name an unrelated node of this pool, or none, and bind the wrong symbol.
ExprId key_id(PyObject* key, PyObject* pool_obj) {
  if (!is_expr(key)) not_an_expr(key);
  // Pools are compared by object identity: an id has a meaning just within the pool that issued
  // it.
  if (expr_pool_object(key) != pool_obj) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
  return expr_id(key);
}

// Takes the pool and root id from either kind of argument, copies the bindings into C++ doubles,
// evaluates them with the interpreter lock released, and maps the two outcomes of failure to
// ValueError or DomainError.
double py_eval_expr(PyObject* expr, PyObject* bindings) {
  require_dict(bindings);
  PyObject* pool_obj = nullptr;
  ExprId id = 0;
  if (is_derived_result(expr)) {
    pool_obj = derived_pool_object(expr);
    id = derived_record(expr).value();
  } else if (is_expr(expr)) {
    pool_obj = expr_pool_object(expr);
    id = expr_id(expr);
  } else {
    not_an_expr(expr);
  }
  const ExprPool& pool = pool_of(pool_obj);
  require_depth(pool, id);
  // Filled completely while the lock is held, so the evaluation below works on plain ids and
  // doubles and touches no Python object.
  jit::sampler::Bindings values;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(bindings, &pos, &key, &value)) {
    const ExprId k = key_id(key, pool_obj);
    const double v = PyFloat_AsDouble(value);
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a valid binding. For {x: -1.0} no
    // error is pending and the value is kept; for {x: "a"} one is, and it travels on through
    // ErrorSet.
    if (v == -1.0 && PyErr_Occurred()) throw ErrorSet{};
    values.insert_or_assign(k, v);
  }
  auto r = run_without_gil([&] { return jit::sampler::eval_checked(id, values, pool); });
  if (r) return *r;
  // Unsupported becomes a plain ValueError. What remains is reported as a non-finite result, with
  // a code and a remediation.
  if (r.error() == jit::sampler::SampleError::Unsupported)
    throw_error(PyExc_ValueError,
                "expression could not be evaluated (unbound variable or unsupported node)");
  raise_coded(exc::DomainError(), "E-EVAL-009",
              "expression is undefined at this point: substituting the bindings produced a "
              "non-finite result (e.g. division by zero). This is not the same as a removable- "
              "singularity limit — if you want the limiting value, call cancel() first and "
              "evaluate the simplified expression.",
              "result is not finite");
  // raise_coded just sets the Python exception and returns; this throw is what leaves the function
  // with it.
  throw ErrorSet{};
}

// The ball counterpart of py_eval_expr: each value is read as an ArbBall and bound in a context of
// the chosen precision, and the result is handed back as a new ArbBall.
Ref py_interval_eval(CheckedExpr expr, PyObject* bindings, std::optional<std::uint32_t> prec) {
  require_dict(bindings);
  // Checked before the context is built from it; a missing prec counts as 128 bits.
  const std::uint32_t p = unwrap(check_precision_bits(prec.value_or(128)));
  interval_eval::Context ctx(p);
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(bindings, &pos, &key, &value)) {
    const ExprId k = key_id(key, expr.pool_obj);
    ctx.bind(k, read_arb_ball(value));
  }
  auto r = run_without_gil([&] { return interval_eval::eval(ctx, expr.id, expr.pool); });
  // The evaluator's own error detail is dropped here, so each evaluation failure reads the same to
  // the caller.
  if (!r) throw_error(PyExc_ValueError, "expression could not be evaluated with ball arithmetic");
  return new_arb_ball(std::move(*r));
}

const Registrar kEvalExpr{function<py_eval_expr>(
    "eval_expr(expr, bindings)",
    "The double value of `expr` (an Expr or a DerivedResult) with the symbols of `bindings`\n"
    "(a dict of Expr keys and float values) substituted. Raises ValueError when a symbol is\n"
    "unbound or a node cannot be evaluated, DomainError when the value is not finite.\n"
    "\n"
    "Returns a `float`; also `PoolError` for a key of another pool.\n"
    "\n"
    ">>> vx.eval_expr(x**2 + y, {x: 3.0, y: 0.5})\n"
    "9.5")};
const Registrar kIntervalEval{function<py_interval_eval>(
    "interval_eval(expr, bindings, prec=None)",
    "A rigorous ArbBall enclosing `expr` while each symbol of `bindings` (a dict of Expr keys\n"
    "and ArbBall values) ranges over its ball; numbers are taken at `prec` bits (default\n"
    "128).\n"
    "\n"
    "Returns an `ArbBall`. Raises `ValueError` when the expression cannot be evaluated with\n"
    "ball arithmetic, `TypeError` for a binding that is not an `ArbBall` and `PoolError` for a\n"
    "key of another pool.\n"
    "\n"
    ">>> b = vx.interval_eval(x**2, {x: vx.ArbBall(3.0, 0.5)})\n"
    ">>> b.contains(6.25), b.contains(12.25), b.contains(13.0)\n"
    "(True, True, False)")};

}  // namespace
}  // namespace vortanix::py
