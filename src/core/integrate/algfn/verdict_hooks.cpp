/*
 * Answers each call without looking at its arguments, with an empty optional or a Declined
 * outcome. Callers must read that as "no answer from here", not as a proof that no closed form
 * exists.
 */
#include "core/integrate/algfn/verdict_hooks.hpp"

namespace vortanix::algebraic::pending {

std::optional<ExprId> genus1_log(const QList&, const RatFn&, const RatFn&, ExprId,
                                 const ExprPool&) {
  return std::nullopt;
}
std::optional<ExprId> elliptic_first_kind(ExprId, ExprId, ExprId, ExprId, const ExprPool&) {
  return std::nullopt;
}
std::optional<ExprId> elliptic_higher_kind(ExprId, ExprId, ExprId, ExprId, const ExprPool&) {
  return std::nullopt;
}
RouteOutcome generator_substitution(ExprId, ExprId, const ExprPool&) {
  return RouteOutcome{RouteOutcome::Declined{}};
}

}  // namespace vortanix::algebraic::pending
