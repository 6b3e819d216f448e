// The recurrence solvers: rsolve (general, with initial values) and the
// homogeneous order-one-and-two solver. The equation is depth-checked and
// every Expr argument, initial values included, must share its pool.
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"
#include "core/sum/rsolve.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// The Expr `o` of `like`'s pool: TypeError naming `what`, PoolError for
// another pool, DepthLimitError for one nested too deep.
ExprId same_pool_expr(const Expr& like, PyObject* o, std::string_view what) {
  if (!is_expr(o)) throw_conversion_error(what, o, "Expr");
  if (expr_pool_object(o) != like.pool_obj) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
  const ExprId id = expr_id(o);
  require_depth(like.pool, id);
  return id;
}

std::optional<std::map<std::int64_t, ExprId>> read_initials(const Expr& like, PyObject* initials) {
  if (initials == Py_None) return std::nullopt;
  if (PyDict_Check(initials) == 0)
    throw_error(PyExc_TypeError, "initials must be dict[int, Expr] or None");
  std::map<std::int64_t, ExprId> out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(initials, &pos, &key, &value) != 0) {
    const std::int64_t index = arg_i64(key, "initials");
    out[index] = same_pool_expr(like, value, "initials");
  }
  return out;
}

std::expected<Expr, RsolveOpError> py_rsolve(CheckedExpr equation, VarExpr n,
                                             std::string_view seq_name, PyObject* initials) {
  const auto init = read_initials(equation, initials);
  auto r = run_without_gil(
      [&] { return rsolve::solve(equation.pool, equation.id, n.id, seq_name, init); });
  if (!r) return std::unexpected(std::move(r.error()));
  return equation.with_id(simplify::simplify(*r, equation.pool).value);
}

std::expected<Expr, RecurrenceSolveError> py_solve_homogeneous(VarExpr n, PyObject* coeffs,
                                                               std::vector<CheckedExpr> initials) {
  if (PyUnicode_Check(coeffs) != 0 || PySequence_Check(coeffs) == 0)
    throw_conversion_error("coeffs", coeffs, "sequence of (int, int) pairs");
  const Py_ssize_t len = PySequence_Size(coeffs);
  if (len < 0) throw ErrorSet{};
  std::vector<BigRat> c;
  for (Py_ssize_t i = 0; i < len; ++i) {
    Ref item{PySequence_GetItem(coeffs, i)};
    if (!item) throw ErrorSet{};
    if (PyTuple_Check(item.get()) == 0 || PyTuple_Size(item.get()) != 2)
      throw_conversion_error("coeffs", item.get(), "(int, int) pair");
    const std::int64_t p = arg_i64(PyTuple_GetItem(item.get(), 0), "coeffs");
    const std::int64_t q = arg_i64(PyTuple_GetItem(item.get(), 1), "coeffs");
    if (q == 0) throw_error(PyExc_ValueError, "coeffs: a coefficient has denominator 0");
    c.push_back(BigRat::from_i64_pair(p, q));
  }
  auto r = run_without_gil(
      [&] { return recurrence::solve_homogeneous(n.pool, n.id, c, expr_ids(initials)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return n.with_id(*r);
}

const Registrar kRsolve{function<py_rsolve>("rsolve(equation, n, seq_name, initials=None)",
                                            "rsolve(equation, n, seq_name, initials=None)")};
const Registrar kSolveHomogeneous{
    function<py_solve_homogeneous>("solve_linear_recurrence_homogeneous(n, coeffs, initials)",
                                   "solve_linear_recurrence_homogeneous(n, coeffs, initials)")};

}  // namespace
}  // namespace vortanix::py
