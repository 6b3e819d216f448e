/*
 * Turns the result of a radical solver for c·exp(η)^k into what the integrator returns: a finished
 * term with its recorded step, or one of two failures kept strictly apart, undecided and proved
 * without a solution.
 */
#include "core/integrate/algebraic/radicals/delegate_common.hpp"

#include <fmt/format.h>

#include "core/integrate/risch/case_helpers.hpp"

namespace vortanix::exp_case {

IntegrateResult finish_term(const TermInput& in, const char* tag, ExprId y) {
  const ExprId F = mul_unless_one(in.c0, mul_unless_one(y, in.E, in.pool), in.pool);
  in.steps.push_back(risch_case::make_step(tag, in.c, F));
  return F;
}

// An undecided equation becomes NotImplemented, never NonElementary, since only a proof may claim
// that no antiderivative exists; the underlying reason is kept in the text.
IntegrateResult undecided(const std::string& subject, const IntegrateError& why) {
  return std::unexpected(integrate_error::NotImplemented{
      fmt::format("the Risch differential equation for {} could not be decided: {}", subject,
                  why.text())});
}

IntegrateResult no_solution(std::string text) {
  return std::unexpected(integrate_error::NonElementary{std::move(text)});
}

std::string term_subject(const TermInput& in) {
  return fmt::format("∫ {} · exp(η)^{} dx", risch_case::show(in.pool, in.c), in.k);
}

ExprId alg_elem_to_expr(const std::vector<RatFn>& y, ExprId theta, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < y.size(); ++i) {
    // Zero coefficients leave no term: y = (1/x, 0, 2) gives 1/x + 2·θ^2, and an empty or all-zero
    // y gives 0.
    if (y[i].is_zero()) continue;
    const ExprId c = ratfn_to_expr(y[i].num, y[i].den, x, pool);
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    terms.push_back(pool.mul({c, pool.pow(theta, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

RatFn k_times(const QList& deta, std::int64_t k) {
  return RatFn::from_poly(dense::scale(deta, BigRat(BigInt(static_cast<long>(k)))));
}

}  // namespace vortanix::exp_case
