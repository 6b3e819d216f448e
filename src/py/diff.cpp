// The differentiation functions: one engine call each. The differentiated
// expressions are depth-checked as they are read, and every Expr argument
// must come from the first one's pool (PoolError otherwise): an id of another
// pool would name an unrelated node, or none.
#include "core/diff/diff.hpp"

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"
#include "py/derived.hpp"
#include "py/errors.hpp"
#include "py/matrix.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// A derivation that records the variable it was taken with respect to.
struct Derivative {
  PyObject* pool_obj;  // borrowed: the call holds it
  ExprId var;
  Derivation derivation;
};

using DiffResult = std::expected<Derivative, DiffOpError>;

struct JacobianValue {
  PyObject* pool_obj;  // borrowed: the call holds it
  std::size_t rows, cols;
  std::vector<ExprId> entries;
};

DiffResult with_variable(const Expr& var, std::expected<Derivation, DiffOpError>&& d) {
  if (!d) return std::unexpected(std::move(d.error()));
  return Derivative{var.pool_obj, var.id, std::move(*d)};
}

}  // namespace

namespace kit {
template <>
struct To<JacobianValue> {
  static Ref convert(JacobianValue&& m) {
    return new_matrix(m.pool_obj, m.rows, m.cols, std::move(m.entries));
  }
};
template <>
struct To<Derivative> {
  static Ref convert(Derivative&& d) {
    return new_derived_result(d.pool_obj, derived_from_core(std::move(d.derivation), d.var));
  }
};
}  // namespace kit

namespace {

DiffResult py_diff(CheckedExpr expr, VarExpr var) {
  return with_variable(var, diff::diff(expr.id, var.id, expr.pool));
}

DiffResult py_diff_forward(CheckedExpr expr, VarExpr var) {
  return with_variable(var, diff::diff_forward(expr.id, var.id, expr.pool));
}

std::expected<std::vector<Expr>, DiffOpError> py_grad(CheckedExpr expr, std::vector<Expr> vars) {
  auto g = diff::grad(expr.id, expr_ids(vars), expr.pool);
  if (!g) return std::unexpected(std::move(g.error()));
  return exprs_like(expr, *g);
}

// A Jacobian refused: a budget stop stays a budget error, anything else (an
// empty list, a failed differentiation) is a ValueError with the bare
// message. Raised once the lock is back.
struct JacobianFailure {
  std::optional<DiffOpError> budget;
  std::string message;
};
[[maybe_unused]] void raise_error(const JacobianFailure& f) {
  if (f.budget) {
    py::raise_error(*f.budget);
    return;
  }
  PyErr_SetString(PyExc_ValueError, f.message.c_str());
}

std::expected<JacobianValue, JacobianFailure> py_jacobian(std::vector<CheckedExpr> f_vec,
                                                          std::vector<Expr> x_vec) {
  if (f_vec.empty() || x_vec.empty())
    return std::unexpected(JacobianFailure{std::nullopt, "f_vec and x_vec must be non-empty"});
  const Expr& first = f_vec.front();
  auto m = diff::jacobian(expr_ids(f_vec), expr_ids(x_vec), first.pool);
  if (!m) {
    if (m.error().is<diff_op_error::Budget>())
      return std::unexpected(JacobianFailure{std::move(m.error()), {}});
    return std::unexpected(JacobianFailure{std::nullopt, m.error().message()});
  }
  return JacobianValue{first.pool_obj, m->rows, m->cols, std::move(m->entries)};
}

constexpr const char* kGradDoc =
    "`vortanix.grad(expr, vars)` \u2014 compute all partial derivatives at once.\n\n"
    "Returns a list of `Expr` objects `[\u2202expr/\u2202vars[0], \u2202expr/\u2202vars[1], "
    "\u2026]`.\nReverse-mode (adjoint) accumulation costs O(DAG size) whatever the number of "
    "variables,\nagainst O(#vars \u00d7 DAG size) for repeated `diff`.\n\n"
    "Raises `PoolError` when an argument comes from another pool, `DepthLimitError` for an\n"
    "expression nested too deep and `DiffError` for a function without a derivative rule.\n\n"
    ">>> vx.grad(x**2 * y, [x, y])\n"
    "[(y * 2 * 1 * x^1), (x^2 * 1)]";
constexpr const char* kJacobianDoc =
    "`vortanix.jacobian(f_vec, x_vec)` \u2014 compute the Jacobian matrix.\n\n"
    "Returns the `Matrix` whose entry (i, j) is \u2202f_vec[i]/\u2202x_vec[j]. Raises\n"
    "`ValueError` for an empty list or a failed differentiation, `PoolError` for a mix of\n"
    "pools and `BudgetExceededError` when the budget runs out.\n\n"
    ">>> vx.jacobian([x * y, x + y], [x, y])\n"
    "[[y, x], [1, 1]]";
constexpr const char* kDiffDoc =
    "The derivative of `expr` with respect to the symbol `var`, as a `DerivedResult` whose\n"
    "`value` is the simplified derivative and whose steps are the rules applied.\n\n"
    "Raises `DiffError` (E-DIFF-001 a function without a derivative rule, E-DIFF-002 a power\n"
    "whose exponent is not a rational number), `PoolError` when `var` comes from another pool and\n"
    "`DepthLimitError` for an expression nested too deep.\n\n"
    ">>> vx.diff(x**2, x)\n"
    "DerivedResult(value=(x * 2))";
constexpr const char* kDiffForwardDoc =
    "The derivative of `expr` with respect to `var` by forward-mode (dual number)\n"
    "differentiation, as a `DerivedResult`.\n\n"
    "Raises `DiffError` (E-DIFF-003 a function forward mode has no rule for, E-DIFF-004 a\n"
    "power whose exponent is not a rational number), `PoolError` when `var` comes from another pool and\n"
    "`DepthLimitError` for an expression nested too deep.\n\n"
    ">>> vx.diff_forward(x**3, x).value\n"
    "(3 * x^2)";

// The engine calls run without the interpreter lock, so another thread can
// request a cancel (or use the pool) meanwhile.
const Registrar kDiff{function<py_diff, Gil::release>("diff(expr, var)", kDiffDoc)};
const Registrar kDiffForward{
    function<py_diff_forward, Gil::release>("diff_forward(expr, var)", kDiffForwardDoc)};
const Registrar kGrad{function<py_grad, Gil::release>("grad(expr, vars)", kGradDoc)};
const Registrar kJacobian{
    function<py_jacobian, Gil::release>("jacobian(f_vec, x_vec)", kJacobianDoc)};

}  // namespace

}  // namespace vortanix::py
