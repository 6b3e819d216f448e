// series_solve: conversion and delegation to core/ode/series.
#include "core/ode/series/series_solve.hpp"

#include <fmt/format.h>

#include "py/bind/kit.hpp"
#include "py/convert.hpp"
#include "py/expr.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// A whole number comes out as a Python int and any other value as a Fraction: 1 stays 1, while
// -1/2 becomes Fraction(-1, 2).
Ref rational(const BigRat& q) { return unwrap(rational_to_py(q)); }

// The dict takes a reference of its own and the caller's Ref keeps its one, so a temporary can be
// passed and is released after the call.
void set(PyObject* dict, const char* key, const Ref& value) {
  if (PyDict_SetItemString(dict, key, value.get()) < 0) throw ErrorSet{};
}

// The solver's result and each solution's expression, for the dict the kit
// builds once the lock is back.
struct SolvedSeries {
  // A plain pointer without a reference of its own, copied while the lock is released; the call's
  // arguments have to keep the pool alive until convert has run.
  PyObject* pool_obj;
  SeriesSolveResult result;
  // Runs parallel to result.solutions: exprs[k] is the expression of solution k, and convert
  // indexes both with the same k.
  std::vector<ExprId> exprs;
};

}  // namespace

template <>
struct kit::To<SolvedSeries> {
  static Ref convert(SolvedSeries&& solved) {
    const SeriesSolveResult& res = solved.result;
    PyObject* pool_obj = solved.pool_obj;
    Ref out = check(PyDict_New());
    set(out.get(), "kind",
        new_str(res.kind == PointKind::Ordinary ? "ordinary" : "regular_singular"));
    set(out.get(), "order", check(PyLong_FromUnsignedLongLong(res.order)));
    set(out.get(), "x0", Ref(wrap_expr(pool_obj, res.x0)));
    Ref sols = check(PyList_New(0));
    for (std::size_t k = 0; k < res.solutions.size(); ++k) {
      const SeriesSolution& s = res.solutions[k];
      Ref d = check(PyDict_New());
      set(d.get(), "exponent", rational(s.exponent));
      // Created at full length with empty slots, which the loop has to fill one by one.
      // PyList_SetItem takes over the reference it is given, hence release(); keeping the Ref
      // would drop the reference twice.
      Ref coeffs = check(PyList_New(static_cast<Py_ssize_t>(s.coeffs.size())));
      for (std::size_t i = 0; i < s.coeffs.size(); ++i)
        PyList_SetItem(coeffs.get(), static_cast<Py_ssize_t>(i), rational(s.coeffs[i]).release());
      set(d.get(), "coeffs", coeffs);
      set(d.get(), "log_coeff", s.log_coeff ? rational(*s.log_coeff) : Ref::borrow(Py_None));
      set(d.get(), "expr", Ref(wrap_expr(pool_obj, solved.exprs[k])));
      // PyList_Append adds its own reference, unlike PyList_SetItem above, so d is passed without
      // release() and lets go of its one at the end of the round.
      if (PyList_Append(sols.get(), d.get()) < 0) throw ErrorSet{};
    }
    set(out.get(), "solutions", sols);
    return out;
  }
};

namespace {

// The solver and the solutions' expressions run without the interpreter
// lock: both grow with the order.
std::expected<SolvedSeries, ValueErrorText> py_series_solve(VarExpr x, CheckedExpr p,
                                                            CheckedExpr q, CheckedExpr r,
                                                            Expr x0, std::uint64_t order) {
  // Tested first, before any expression is walked; an order equal to kMaxOrder is still accepted.
  if (order > series_solve::kMaxOrder)
    return std::unexpected(ValueErrorText{fmt::format(
        "series_solve order must be at most {} (got {})", series_solve::kMaxOrder, order)});
  // All five ids are tested, the variable included. They are looked up in x.pool, so the arguments
  // have to share that pool.
  for (ExprId id : {x.id, p.id, q.id, r.id, x0.id})
    if (series_solve::holds_expansion_symbol(x.pool, id))
      return std::unexpected(ValueErrorText{
          fmt::format("the symbol name \"{}\" is reserved for the series solver; rename "
                      "that symbol",
                      series_solve::kExpansionSymbol)});
  // From here on the work grows with the order. A failure comes back as a value and is passed on
  // as text, since nothing can be raised without the lock.
  auto s = series_solve::series_solve(x.pool, x.id, p.id, q.id, r.id, x0.id, order);
  if (!s) return std::unexpected(ValueErrorText{s.error().message()});
  std::vector<ExprId> exprs;
  // Has to run before the return statement, which moves the result out of s. Appending in the
  // solver's order keeps exprs[k] matched to solution k.
  for (const SeriesSolution& sol : s->solutions)
    exprs.push_back(series_solve::solution_to_expr(x.pool, sol, x.id, s->x0, order));
  return SolvedSeries{x.pool_obj, std::move(*s), std::move(exprs)};
}

// Gil::release covers all of py_series_solve, so the dict is left to To<SolvedSeries>::convert.
const Registrar kSeriesSolve{function<py_series_solve, Gil::release>(
    "series_solve(x, p, q, r, x0, order)",
    "Power-series (ordinary point) or Frobenius (regular singular point) solutions of\n"
    "p·y'' + q·y' + r·y = 0 about x0. Returns a dict with the keys kind\n"
    "(\"ordinary\" or \"regular_singular\"), order, x0 and solutions, each a dict with\n"
    "exponent, coeffs, log_coeff (None without a logarithmic part) and expr. Every\n"
    "solution's residual is checked to vanish exactly below the order; failures raise\n"
    "ValueError \"series_solve: …\".\n\n"
    "A budget or a cancellation raises BudgetExceededError, arguments of different pools\n"
    "PoolError, and an order above the ceiling ValueError.\n"
    "\n"
    ">>> one, zero = pool.integer(1), pool.integer(0)\n"
    ">>> res = vx.series_solve(x, one, zero, one, zero, 4)\n"
    ">>> res[\"kind\"], [s[\"coeffs\"] for s in res[\"solutions\"]]\n"
    "('ordinary', [[1, 0, Fraction(-1, 2), 0], [0, 1, 0, Fraction(-1, 6)]])")};

}  // namespace
}  // namespace vortanix::py
