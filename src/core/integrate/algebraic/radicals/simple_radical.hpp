#pragma once
// ∫ f(x, y) dx in Q(x)(y), y^n = c(x), n ≥ 3, c a polynomial: y′ = (c′/(n·c))·y,
// so each component f_k·y^k with k ≥ 1 integrates to h·y^k exactly when h in
// Q(x) solves h′ + (k·c′/(n·c))·h = f_k; the component k = 0 is a rational
// integral, handed to the caller's rule integrator. No logarithmic part is
// looked for.
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "core/integrate/exact/outcome.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix::algebraic {

// The integrator of the rational component: the value, appending its steps.
using RuleIntegrator = std::function<std::expected<ExprId, IntegrateError>(
    ExprId f, ExprId x, const ExprPool& pool, std::vector<RewriteStep>& steps)>;

// Declined unless the integrand holds exactly one radical c^(k/n), n ≥ 3,
// with c a non-constant polynomial (squarefree, or monic with repeated
// factors, which are pulled out first) and converts into Q(x)(y). The rule
// integrator's failure is kept (a decline with it as the reason, or its
// verdict); a component's equation without a rational solution gives the
// NonElementary verdict, one not decided a decline with the reason. Budget
// stops below are thrown (budget::Stop), the rule integrator's too.
integrate::Outcome<Derivation> simple_radical_risch(ExprId integrand, ExprId var,
                                                    const ExprPool& pool,
                                                    const RuleIntegrator& rules);

}  // namespace vortanix::algebraic

namespace vortanix {
namespace simple_radical_risch {
// The failure of a component whose Risch differential equation stayed
// undecided (`why`, the solver's decline): not implemented, so the driver
// goes on with its next method.
IntegrateError rde_undecided(const IntegrateError& why, ExprId integrand, const ExprPool& pool);
}  // namespace simple_radical_risch
}  // namespace vortanix
