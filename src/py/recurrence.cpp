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
#include "py/pool.hpp"
#include "py/registry.hpp"

namespace vortanix::py {
namespace {

// The Expr `o` of the call's pool: TypeError naming `what`, PoolError for
// another pool, DepthLimitError for one nested too deep.
ExprId same_pool_expr(PyObject* call_pool, PyObject* o, std::string_view what) {
  if (!is_expr(o)) throw_conversion_error(what, o, "Expr");
  if (expr_pool_object(o) != call_pool) {
    raise_pool_mismatch();
    throw ErrorSet{};
  }
  const ExprId id = expr_id(o);
  require_depth(pool_of(call_pool), id);
  return id;
}

// The initial values, read after the other arguments (whose errors come
// first), of the pool their Expr arguments fixed.
struct Initials {
  std::optional<std::map<std::int64_t, ExprId>> values;
};
// The (p, q) pairs of the homogeneous solver, read after its initial values.
struct PairCoefficients {
  std::vector<BigRat> values;
};

}  // namespace

template <>
struct kit::From<Initials> {
  static Initials read(PyObject* initials, std::string_view, CallPools& pools) {
    if (initials == Py_None) return {};
    if (PyDict_Check(initials) == 0)
      throw_error(PyExc_TypeError, "initials must be dict[int, Expr] or None");
    std::map<std::int64_t, ExprId> out;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(initials, &pos, &key, &value) != 0) {
      const std::int64_t index = arg_i64(key, "initials");
      out[index] = same_pool_expr(pools.pool(), value, "initials");
    }
    return Initials{std::move(out)};
  }
};

template <>
struct kit::From<PairCoefficients> {
  static PairCoefficients read(PyObject* coeffs, std::string_view, CallPools&) {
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
    return PairCoefficients{std::move(c)};
  }
};

namespace {

std::expected<Expr, RsolveOpError> py_rsolve(CheckedExpr equation, VarExpr n,
                                             std::string_view seq_name,
                                             Late<Initials> initials) {
  auto r = rsolve::solve(equation.pool, equation.id, n.id, seq_name, initials->values);
  if (!r) return std::unexpected(std::move(r.error()));
  return equation.with_id(simplify::simplify(*r, equation.pool).value);
}

std::expected<Expr, RecurrenceSolveError> py_solve_homogeneous(VarExpr n,
                                                               Late<PairCoefficients> coeffs,
                                                               std::vector<CheckedExpr> initials) {
  auto r = recurrence::solve_homogeneous(n.pool, n.id, coeffs->values, expr_ids(initials));
  if (!r) return std::unexpected(std::move(r.error()));
  return n.with_id(*r);
}

const Registrar kRsolve{function<py_rsolve, Gil::release>("rsolve(equation, n, seq_name, initials=None)",
                                            "rsolve(equation, n, seq_name, initials=None)")};
const Registrar kSolveHomogeneous{
    function<py_solve_homogeneous, Gil::release>(
        "solve_linear_recurrence_homogeneous(n, coeffs, initials)",
        "solve_linear_recurrence_homogeneous(n, coeffs, initials)")};

}  // namespace
}  // namespace vortanix::py
