#pragma once
// What the radical solvers of the exponential case share: the antiderivative
// term with its step, and the failure texts.
#include <string>

#include "core/integrate/algebraic/radicals/exp_radicals.hpp"
#include "core/integrate/risch/rde.hpp"

namespace vortanix::exp_case {

// c0·(y·E) with the step `tag`, before c.
IntegrateResult finish_term(const TermInput& in, const char* tag, ExprId y);
// "the Risch differential equation for <subject> could not be decided: …"
IntegrateResult undecided(const std::string& subject, const IntegrateError& why);
IntegrateResult no_solution(std::string text);
// "∫ c · exp(η)^k dx"
std::string term_subject(const TermInput& in);
// The coefficients of Σ yᵢ·θ^i as a sum (θ^1 kept as a power); 0 for none.
ExprId alg_elem_to_expr(const std::vector<RatFn>& y, ExprId theta, ExprId x, const ExprPool& pool);
// f = k·η' as a rational function.
RatFn k_times(const QList& deta, std::int64_t k);

}  // namespace vortanix::exp_case
