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
#include "core/kernel/walk.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/simplify/simplify.hpp"
#include "core/solver/homotopy/homotopy.hpp"
#include "core/solver/symbolic/transcendental.hpp"
#include "core/solver/symbolic/solution_check.hpp"
#include "core/solver/symbolic/zero_dim.hpp"
#include "core/validated/complex_interval_eval.hpp"
#include "py/bind/kit.hpp"
#include "py/checked_list.hpp"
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

// The variables whose domain admits non-real values: homotopy continuation
// returns the real end points only, so its list is complete only without them.
bool any_complex(std::span<const ExprId> vars, const ExprPool& pool) {
  for (ExprId v : vars)
    if (auto sym = pool.symbol_view(v); sym && sym->domain == Domain::Complex) return true;
  return false;
}

// The record of the substitution check on the solutions returned: each
// solution's status in ``solutions``; the whole list is "numerically_checked"
// when every one of them is (an empty list is "unverified": nothing was
// substituted).
Ref solve_verification(const std::vector<bool>& checked, std::string_view method) {
  bool all = !checked.empty();
  for (bool c : checked) all = all && c;
  Ref record = verification_record(all, "substitution_into_every_equation", method,
                                   SideConditions::snapshot());
  Ref per = check(PyList_New(0));
  for (bool c : checked)
    if (PyList_Append(per.get(), new_str(c ? "numerically_checked" : "unverified").get()) != 0)
      throw ErrorSet{};
  if (PyDict_SetItemString(record.get(), "solutions", per.get()) != 0) throw ErrorSet{};
  return record;
}

Ref homotopy_route(const Expr& like, std::span<const ExprId> eqs, std::span<const ExprId> vars) {
  if (any_complex(vars, like.pool))
    raise_and_throw(PolySystemError(poly_system_error::Declined{
        "homotopy continuation gives the real solutions only, and a variable is of domain "
        "Complex; its list would not be every solution"}));
  auto r = run_without_gil([&] {
    return homotopy::solve(eqs, vars, like.pool, homotopy::HomotopyOpts{});
  });
  if (!r) raise_and_throw(r.error());
  std::vector<std::vector<double>> rows;
  for (const auto& s : *r) rows.push_back(s.coordinates);
  auto checked =
      run_without_gil([&] { return solver::check_float_points(eqs, vars, rows, like.pool); });
  if (!checked) raise_and_throw(checked.error());
  // Every end point passed the residual test, or the answer was declined.
  return checked_list(float_dicts(like, vars, rows),
                      solve_verification(std::vector<bool>(rows.size(), true),
                                         "ball_residuals_at_float_points"));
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

// Every value handed out is first substituted back into every equation
// (solver::check_solutions); a refuted one withholds the whole answer.
solver::CheckReport net(std::span<const ExprId> eqs, std::span<const ExprId> vars,
                        const Tuples& tuples, std::span<const ExprId> hypotheses,
                        const ExprPool& pool,
                        std::span<const std::vector<solver::ComplexBall>> engine_balls) {
  auto r = run_without_gil([&] {
    return solver::check_solutions(eqs, vars, tuples, hypotheses, pool, engine_balls);
  });
  if (!r) raise_and_throw(r.error());
  return std::move(*r);
}

Tuples within_domains(const ExprPool& pool, std::span<const ExprId> vars, const Tuples& tuples,
                      const solver::CheckReport& report, std::vector<bool>* kept_checked);

// The polynomial route's tuples (`filter`) are cut to the variables' domains
// after the check; the inverter's principal values are taken as they are.
Ref solutions_to_py(const Expr& like, std::span<const ExprId> eqs, std::span<const ExprId> vars,
                    const Tuples& tuples, std::span<const ExprId> hypotheses, bool numeric,
                    bool filter,
                    std::span<const std::vector<solver::ComplexBall>> engine_balls = {}) {
  const ExprPool& pool = like.pool;
  Tuples shown = tuples;
  if (!numeric) {
    std::vector<ExprId> flat;
    for (const auto& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
    auto simplified = run_without_gil([&] { return simplify::simplify_many(flat, pool); });
    std::size_t at = 0;
    for (auto& row : shown)
      for (ExprId& v : row) v = simplified[at++].value;
  }
  const solver::CheckReport report = net(eqs, vars, shown, hypotheses, pool, engine_balls);
  std::vector<bool> checked;
  if (filter) {
    shown = within_domains(pool, vars, shown, report, &checked);
  } else {
    for (solver::TupleCheck c : report.status)
      checked.push_back(c == solver::TupleCheck::NumericallyChecked);
  }
  Ref list = check(PyList_New(0));
  for (const auto& t : shown) {
    Ref dict = check(PyDict_New());
    for (std::size_t i = 0; i < vars.size() && i < t.size(); ++i) {
      Ref key(wrap_expr(like.pool_obj, vars[i]));
      Ref value = numeric ? numeric_value(like, t[i]) : Ref(wrap_expr(like.pool_obj, t[i]));
      dict = put_dict(std::move(dict), key.get(), value.get());
    }
    if (PyList_Append(list.get(), dict.get()) < 0) throw ErrorSet{};
  }
  return checked_list(std::move(list), solve_verification(checked, "complex_ball_substitution"));
}

// Whether a value lies provably outside the declared domain of the symbol it
// is the value of: -2 or -√2 for a Positive q, 1/2 for an Integer n, √−4/2
// for a symbol of the default domain Real. A value that is not a number, or
// whose enclosure does not settle it, is kept.
bool outside_domain(const ExprPool& pool, ExprId var, ExprId value, bool non_real) {
  const auto sym = pool.symbol_view(var);
  if (!sym) return false;
  const Domain d = sym->domain;
  if (d == Domain::Complex) return false;
  // Shown off the real axis by the exit check's balls.
  if (non_real) return true;
  if (d == Domain::Real) return false;
  const ExprId v = simplify::simplify(value, pool).value;
  const auto q = walk::to_exact_rational(pool, v);
  if (!q) {
    // A closed form: outside a real domain when its enclosure is off the real
    // axis (1/2·√−4 for a Positive q), outside the positive ones when its
    // real part is negative throughout (−1/2·√8).
    const auto ball = interval_eval::eval_complex(interval_eval::Context(128), v, pool);
    if (!ball || !ball->is_finite()) return false;
    if (!ball->im.contains_zero()) return true;
    if (d == Domain::Real || d == Domain::NonZero) return false;
    if (d != Domain::Integer) return ball->re.hi_f64() < 0.0;
    // An integer value needs an integer in the real part's enclosure.
    const double lo = ball->re.lo_f64(), hi = ball->re.hi_f64();
    if (!(std::fabs(lo) < 0x1p52 && std::fabs(hi) < 0x1p52)) return false;
    return std::floor(lo) == std::floor(hi) && lo > std::floor(lo);
  }
  switch (d) {
    case Domain::Positive: return q->sign() <= 0;
    case Domain::NonNegative: return q->sign() < 0;
    case Domain::NonZero: return q->is_zero();
    case Domain::Integer: return !q->is_integer();
    default: return false;
  }
}

// The polynomial route lists every solution, so dropping those its
// variables' domains exclude leaves the complete list of admissible ones.
Tuples within_domains(const ExprPool& pool, std::span<const ExprId> vars, const Tuples& tuples,
                      const solver::CheckReport& report, std::vector<bool>* kept_checked) {
  Tuples out;
  for (std::size_t k = 0; k < tuples.size(); ++k) {
    const auto& t = tuples[k];
    bool outside = false;
    for (std::size_t i = 0; i < vars.size() && i < t.size() && !outside; ++i)
      outside = outside_domain(pool, vars[i], t[i], report.non_real[k][i]);
    if (outside) continue;
    out.push_back(t);
    if (kept_checked != nullptr)
      kept_checked->push_back(report.status[k] == solver::TupleCheck::NumericallyChecked);
  }
  return out;
}

// Publishes the solver's hypotheses and returns the expressions assumed
// non-zero, at which the exit check samples.
std::vector<ExprId> record_side_conditions(const ExprPool& pool,
                                          const solver::Hypotheses& hypotheses) {
  std::vector<std::string> texts;
  std::vector<ExprId> assumed;
  for (const SideCondition& c : hypotheses.conditions()) {
    texts.push_back(side_condition_text(pool, c));
    assumed.push_back(c.expr);
  }
  SideConditions::replace(std::move(texts));
  return assumed;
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
      return solutions_to_py(like, eqs, var_ids, tuples, {}, numeric, false);
    }
    // An identity is the zero equation to the polynomial route, whose answer
    // (a basis of the zero ideal) says that every value solves it.
    if (std::holds_alternative<transcendental::outcome::Identity>(t)) eqs[0] = pool.integer(0);
  }

  solver::Hypotheses assumed;
  auto outcome = run_without_gil(
      [&] { return solver::solve_polynomial_system(eqs, var_ids, pool, assumed); });
  const std::vector<ExprId> hypotheses = record_side_conditions(pool, assumed);
  using namespace solver::solve_outcome;
  if (auto* f = std::get_if<Failed>(&outcome)) {
    if (numeric && f->error.is<poly_system_error::DegreeUnsupported>())
      return homotopy_route(like, eqs, var_ids);
    raise_and_throw(f->error);
  }
  if (std::holds_alternative<NoSolutions>(outcome))
    return checked_list(check(PyList_New(0)), solve_verification({}, "complex_ball_substitution"));
  if (auto* b = std::get_if<Basis>(&outcome)) {
    std::vector<ExprId> basis_vars = var_ids;
    for (ExprId p : solver::collect_parameters(eqs, var_ids, pool)) basis_vars.push_back(p);
    return new_basis_object(std::move(b->basis), std::move(basis_vars), Ref::borrow(like.pool_obj));
  }
  const auto& solved = std::get<Solutions>(outcome);
  return solutions_to_py(like, eqs, var_ids, solved.tuples, hypotheses, numeric, true,
                         solved.balls);
}

std::vector<std::string> py_solve_side_conditions() { return SideConditions::snapshot(); }

const Registrar kSolve{function<py_solve>(
    "solve(equations, vars, *, numeric=False, method='groebner')",
    "Solves equations (each read as = 0) for vars. One equation in one variable is first\n"
    "offered to inversion through sin/cos/tan, Lambert W, exp and log (principal values);\n"
    "otherwise a lex Gröbner basis is solved by back-substitution (degree ≤ 2). Returns a list\n"
    "of dicts from variable to value, [] when there is no solution, or the GroebnerBasis when\n"
    "no finite list can be given. Solutions are over each variable's domain: those provably\n"
    "outside it (non-real for the default Real, and for Positive, NonNegative, Integer,\n"
    "NonZero) are left out; a Complex variable keeps them. numeric=True gives floats and falls\n"
    "back to homotopy continuation for higher degrees; method=\"homotopy\" uses it directly.\n"
    "Homotopy finds real solutions only, so it declines (E-SOLVE-005) for a Complex variable.\n"
    "Every solution is substituted into every equation in 256-bit balls (parameters at fixed\n"
    "generic values) before it is returned; a refuted one withholds the answer (E-SOLVE-005).\n"
    "The list (a list subclass) records that check in its ``verification`` dict: the keys of\n"
    "DerivedResult.verification, ``status`` \"numerically_checked\" when every solution's\n"
    "residuals were enclosed tightly around 0, and ``solutions``, each solution's status.\n"
    "Hypotheses the solver assumed (\"a ≠ 0\") are read with solve_side_conditions().\n\n"
    "Raises SolverError (E-SOLVE-001 for an equation that is not polynomial in vars,\n"
    "E-SOLVE-005 for a declined answer),\n"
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
