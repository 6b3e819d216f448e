/*
 * Integrates an f built on a single exponential exp(β), with β in a radical extension of Q(x), by
 * looking for an antiderivative v·exp(β). The entry function finds the exponential, builds the
 * field from the radical in β, divides f by exp(β) to get R, and hands v' + β'·v = R to the
 * solver. An empty result means the method does not apply or its answer failed the final check. A
 * verdict or a decline passes on what the solver proved or could not decide. A solution is
 * returned only after its derivative agrees numerically with f.
 */
#include "core/integrate/algebraic/radicals/exp_algebraic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/integrate/algebraic/radicals/radical_field.hpp"
#include "core/integrate/algebraic/radicals/solver_seam.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace exp_algebraic {

namespace {
// The equation over E = Q(x)[y]/(yⁿ − c), by the algebraic Risch solver.
alg_rde::AlgRdeOutcome algebraic_solver(const AlgField& field, std::uint64_t n, const QList& c,
                                        const AlgElem& dbeta, const AlgElem& r) {
  // The size test has to come first: an n above INT64_MAX would not survive the cast, so it counts
  // as unproved without being tested.
  const bool unproved = n > static_cast<std::uint64_t>(INT64_MAX) ||
                        alg_rde::irreducibility_unproved(static_cast<std::int64_t>(n), c);
  return alg_rde::solve(field, dbeta, r, unproved);
}

// The call's fixture solver, if a test installed one, else the real one.
RdeSolver solver_of(const integrate::Integrator& in) {
  const integrate::RadicalSolvers* seam = in.state().radical_solvers;
  return seam != nullptr && seam->rde != nullptr ? seam->rde : &algebraic_solver;
}
}  // namespace

bool is_algebraic_exponent(ExprId beta, ExprId x, const ExprPool& pool) {
  // An exponent free of x makes exp(β) a mere constant, which needs no field.
  if (tower::is_free_of(beta, x, pool)) return false;
  if (!tower::atoms(beta, x, pool).empty()) return false;
  return exp_case::classify(beta, x, pool).has_value();
}

void collect_algebraic_exps(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) collect_algebraic_exps(c, x, pool, out);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) collect_algebraic_exps(c, x, pool, out);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    collect_algebraic_exps(p->first, x, pool, out);
    collect_algebraic_exps(p->second, x, pool, out);
    return;
  }
  // The walk goes through sums, products and powers only. An exponential inside another function's
  // argument, the exponent of a collected exp included, is not reported.
  auto fn = pool.func_view(e);
  if (!fn || fn->head.name() != "exp" || fn->args.size() != 1) return;
  // Repeats of the same node are listed once, so exp(√x) + x·exp(√x) still counts as one
  // exponential.
  if (is_algebraic_exponent(fn->args[0], x, pool) &&
      std::find(out.begin(), out.end(), e) == out.end())
    out.push_back(e);
}

bool numeric_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  // The derivative is only evaluated: its unsimplified form has the same
  // values and saves two passes of the simplifier.
  auto d = diff::diff_unsimplified(F, x, pool);
  if (!d) return false;
  const ExprId D = d->value;
  int agree = 0;
  for (double p : {0.55, 1.3, 2.1, 3.4}) {
    auto dv = tower::eval_f64(D, x, p, pool), fv = tower::eval_f64(f, x, p, pool);
    // Points where f or the derivative cannot be evaluated, or where f is not finite, say nothing
    // either way and are skipped. A derivative that is not finite where f is finite refutes F.
    if (!dv || !fv || !std::isfinite(*fv)) continue;
    // The tolerance is absolute near zero and relative for large values: 1e-6 at f = 0, about 1e-3
    // at f = 1000.
    if (!std::isfinite(*dv) || std::abs(*dv - *fv) > 1e-6 * (std::abs(*fv) + 1.0)) return false;
    ++agree;
  }
  // Two agreeing points are required, so an F that could hardly be evaluated is rejected. An f
  // defined only for x > 2 is still tested at 2.1 and 3.4.
  return agree >= 2;
}

}  // namespace exp_algebraic

namespace {
constexpr std::string_view kEquation = "the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α)";

// Σ v_i·c^(i/n), the exponent i/n exact whatever n is.
ExprId field_elem_expr(const AlgElem& v, std::uint64_t n, ExprId C, ExprId x,
                       const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].is_zero()) continue;
    const ExprId coef = exp_case::ratfn_to_expr(v[i].num, v[i].den, x, pool);
    if (i == 0) {
      terms.push_back(coef);
      continue;
    }
    const ExprId root = pool.pow(C, pool.rational_big(BigInt(static_cast<unsigned long>(i)),
                                                      BigInt(static_cast<unsigned long>(n))));
    terms.push_back(pool.mul({coef, root}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}
}  // namespace

integrate::Outcome<Derivation> risch_exp_of_algebraic(const integrate::Integrator& in, ExprId f,
                                                      ExprId x, const ExprPool& pool) {
  using Out = integrate::Outcome<Derivation>;
  std::vector<ExprId> exps;
  exp_algebraic::collect_algebraic_exps(f, x, pool, exps);
  // The ansatz has one exponential factor, so two different exponentials end the attempt here.
  if (exps.size() != 1) return std::nullopt;
  const ExprId node = exps[0], beta = pool.func_view(node)->args[0];
  auto rad = exp_case::classify(beta, x, pool);
  // With n < 2 there is no proper radical in β, and this method leaves the integrand alone.
  if (!rad || rad->n < 2) return std::nullopt;
  auto field = AlgField::radical(rad->n, rad->c);
  if (!field) return std::nullopt;
  const exp_case::RadicalContext ctx{rad->n, rad->c, *field, x, pool};
  auto b = exp_case::expr_to_algfield(beta, ctx);
  if (!b) return std::nullopt;
  // For f = exp(√x), y² = x and β' = y/(2x). With R = 1 the solution is v = 2y − 2, that is F =
  // (2√x − 2)·exp(√x).
  const AlgElem dbeta = field->derivative(*b);

  const ExprId inv = pool.pow(node, pool.integer(-1));
  ExprId R;
  if (auto terms = pool.as_add(f)) {
    std::vector<ExprId> parts;
    // Each term is divided on its own, so the exponential can cancel inside a product before the
    // sum is simplified.
    for (ExprId t : *terms) parts.push_back(simplify::simplify(pool.mul({t, inv}), pool).value);
    R = simplify::simplify(pool.add(std::move(parts)), pool).value;
  } else {
    R = simplify::simplify(pool.mul({f, inv}), pool).value;
  }
  // An exponential left in R means f is not a field element times exp(β): exp(β)² leaves exp(β),
  // and a term without the exponential leaves its inverse.
  if (pool.occurs(R, node)) return std::nullopt;
  auto r = exp_case::expr_to_algfield(R, ctx);
  if (!r) return std::nullopt;

  const exp_algebraic::RdeSolver solve = exp_algebraic::solver_of(in);
  const alg_rde::AlgRdeOutcome ans = solve(*field, rad->n, rad->c, dbeta, *r);
  const std::string shown = plain_text(pool, f);
  // The verdict and the decline must both be handled before the solution is read from ans further
  // down.
  if (ans.decided())
    return Out::verdict(integrate_error::NonElementary{fmt::format(
        "∫ {} dx: {} has no rational solution, so no antiderivative of the form v·exp(β) exists",
        shown, kEquation)});
  if (ans.declined())
    return Out::decline(integrate_error::NotImplemented{
        fmt::format("∫ {} dx: {} could not be decided: {}", shown, kEquation, ans.error().text())});

  const ExprId C = poly_rde::to_expr(rad->c, x, pool);
  const ExprId V = field_elem_expr(*ans, rad->n, C, x, pool);
  const ExprId F = simplify::simplify(pool.mul({V, node}), pool).value;
  // A failed check gives up without a verdict, because it proves nothing about whether an
  // antiderivative exists.
  if (!exp_algebraic::numeric_check(F, f, x, pool)) return std::nullopt;
  RewriteStep step;
  step.rule = "risch_exp_of_algebraic";
  step.before = f;
  step.after = F;
  return Derivation{F, {std::move(step)}};
}

}  // namespace vortanix
