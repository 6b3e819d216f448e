// solve and solve_side_conditions: the symbolic route (transcendental
// inversion, then the lex-basis solver) and the homotopy route.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/derivation.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/simplify/simplify.hpp"
#include "core/solver/homotopy/homotopy.hpp"
#include "core/solver/symbolic/transcendental.hpp"
#include "core/solver/symbolic/zero_dim.hpp"
#include "py/bind/kit.hpp"
#include "py/call_state.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/groebner.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

using Tuples = std::vector<std::vector<ExprId>>;

Ref put_dict(Ref dict, PyObject* key, PyObject* value) {
  if (PyDict_SetItem(dict.get(), key, value) < 0) throw ErrorSet{};
  return dict;
}

Ref float_dicts(const Expr& like, std::span<const ExprId> vars,
                const std::vector<std::vector<double>>& rows) {
  Ref list = check(PyList_New(0));
  for (const auto& row : rows) {
    Ref dict = check(PyDict_New());
    for (std::size_t i = 0; i < vars.size() && i < row.size(); ++i) {
      Ref key(wrap_expr(like.pool_obj, vars[i]));
      Ref value = check(PyFloat_FromDouble(row[i]));
      dict = put_dict(std::move(dict), key.get(), value.get());
    }
    if (PyList_Append(list.get(), dict.get()) < 0) throw ErrorSet{};
  }
  return list;
}

Ref homotopy_route(const Expr& like, std::span<const ExprId> eqs, std::span<const ExprId> vars) {
  auto r = run_without_gil(
      [&] { return homotopy::solve(eqs, vars, like.pool, homotopy::HomotopyOpts{}); });
  if (!r) raise_and_throw(r.error());
  std::vector<std::vector<double>> rows;
  for (const auto& s : *r) rows.push_back(s.coordinates);
  return float_dicts(like, vars, rows);
}

// A root as a float, or as a complex number when it needs i on the way
// (radicals of a negative number, a cubic's three real roots); a root neither
// evaluator can reach stays exact rather than becoming nan.
Ref numeric_value(const Expr& like, ExprId v) {
  if (auto d = jit::sampler::eval_at(v, {}, like.pool); d && std::isfinite(*d))
    return check(PyFloat_FromDouble(*d));
  if (auto z = eval::eval_complex_finite(like.pool, v, {})) {
    if (z->imag() == 0.0) return check(PyFloat_FromDouble(z->real()));
    return check(PyComplex_FromDoubles(z->real(), z->imag()));
  }
  return Ref(wrap_expr(like.pool_obj, v));
}

Ref solutions_to_py(const Expr& like, std::span<const ExprId> vars, const Tuples& tuples,
                    bool numeric) {
  const ExprPool& pool = like.pool;
  if (numeric) {
    Ref list = check(PyList_New(0));
    for (const auto& t : tuples) {
      Ref dict = check(PyDict_New());
      for (std::size_t i = 0; i < vars.size() && i < t.size(); ++i) {
        Ref key(wrap_expr(like.pool_obj, vars[i]));
        Ref value = numeric_value(like, t[i]);
        dict = put_dict(std::move(dict), key.get(), value.get());
      }
      if (PyList_Append(list.get(), dict.get()) < 0) throw ErrorSet{};
    }
    return list;
  }
  std::vector<ExprId> flat;
  for (const auto& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
  auto simplified = run_without_gil([&] { return simplify::simplify_many(flat, pool); });
  Ref list = check(PyList_New(0));
  std::size_t at = 0;
  for (const auto& t : tuples) {
    Ref dict = check(PyDict_New());
    for (std::size_t i = 0; i < t.size(); ++i, ++at) {
      Ref key(wrap_expr(like.pool_obj, vars[i]));
      Ref value(wrap_expr(like.pool_obj, simplified[at].value));
      dict = put_dict(std::move(dict), key.get(), value.get());
    }
    if (PyList_Append(list.get(), dict.get()) < 0) throw ErrorSet{};
  }
  return list;
}

void record_side_conditions(const ExprPool& pool) {
  std::vector<std::string> texts;
  for (const SideCondition& c : solver::with_thread_state())
    texts.push_back(side_condition_text(pool, c));
  SideConditions::replace(std::move(texts));
}

Ref py_solve(std::vector<Expr> equations, std::vector<Expr> vars, bool numeric,
             std::string_view method) {
  if (equations.empty() || vars.empty())
    throw_error(PyExc_ValueError, "solve requires at least one equation and one variable");
  const Expr& like = equations.front();
  const ExprPool& pool = like.pool;
  std::vector<ExprId> eqs = expr_ids(equations);
  const std::vector<ExprId> var_ids = expr_ids(vars);
  require_depth(pool, eqs);
  solver::with_thread_state();
  SideConditions::clear();
  if (method == "homotopy") return homotopy_route(like, eqs, var_ids);
  if (method != "groebner")
    throw_error(
        PyExc_ValueError,
        fmt::format("unknown solve method: {} (expected 'groebner' or 'homotopy')", method));

  if (eqs.size() == 1 && var_ids.size() == 1) {
    auto t = run_without_gil([&] { return transcendental::solve(eqs[0], var_ids[0], pool); });
    if (auto* s = std::get_if<transcendental::outcome::Solved>(&t)) {
      Tuples tuples;
      for (ExprId v : s->values) tuples.push_back({v});
      return solutions_to_py(like, var_ids, tuples, numeric);
    }
    // An identity is the zero equation to the polynomial route, whose answer
    // (a basis of the zero ideal) says that every value solves it.
    if (std::holds_alternative<transcendental::outcome::Identity>(t)) eqs[0] = pool.integer(0);
  }

  auto outcome =
      run_without_gil([&] { return solver::solve_polynomial_system(eqs, var_ids, pool); });
  record_side_conditions(pool);
  using namespace solver::solve_outcome;
  if (auto* f = std::get_if<Failed>(&outcome)) {
    if (numeric && f->error.is<poly_system_error::DegreeUnsupported>())
      return homotopy_route(like, eqs, var_ids);
    raise_and_throw(f->error);
  }
  if (std::holds_alternative<NoSolutions>(outcome)) return check(PyList_New(0));
  if (auto* b = std::get_if<Basis>(&outcome)) {
    std::vector<ExprId> basis_vars = var_ids;
    for (ExprId p : solver::collect_parameters(eqs, var_ids, pool)) basis_vars.push_back(p);
    return new_basis_object(std::move(b->basis), std::move(basis_vars), Ref::borrow(like.pool_obj));
  }
  return solutions_to_py(like, var_ids, std::get<Solutions>(outcome).tuples, numeric);
}

std::vector<std::string> py_solve_side_conditions() { return SideConditions::snapshot(); }

const Registrar kSolve{function<py_solve>(
    "solve(equations, vars, *, numeric=False, method='groebner')",
    "Solves equations (each read as = 0) for vars. One equation in one variable is first\n"
    "offered to inversion through sin/cos/tan, Lambert W, exp and log (principal values);\n"
    "otherwise a lex Gröbner basis is solved by back-substitution (degree ≤ 2). Returns a list\n"
    "of dicts from variable to value, [] when there is no solution, or the GroebnerBasis when\n"
    "no finite list can be given. numeric=True gives floats and falls back to homotopy\n"
    "continuation for higher degrees; method=\"homotopy\" uses it directly. Hypotheses the\n"
    "solver assumed (\"a ≠ 0\") are read with solve_side_conditions().\n\n"
    "Raises SolverError (E-SOLVE-001 for an equation that is not polynomial in vars),\n"
    "HomotopyError from the numeric route, ValueError for an unknown method and PoolError\n"
    "for arguments of different pools.\n"
    "\n"
    ">>> vx.solve([x + y - 3, x - y - 1], [x, y])\n"
    "[{x: 2, y: 1}]")};
const Registrar kSolveSideConditions{function<py_solve_side_conditions>(
    "solve_side_conditions()",
    "The non-vanishing hypotheses of this thread's last solve, as texts \"e ≠ 0\".\n\n"
    "Returns a list of str, [] when the last solve assumed nothing; it raises only\n"
    "TypeError, when given an argument.\n"
    "\n"
    ">>> vx.solve([y*x - 1], [x])\n"
    "[{x: y^-1}]\n"
    ">>> vx.solve_side_conditions()\n"
    "['y \u2260 0']")};

}  // namespace

}  // namespace vortanix::py
