#pragma once
// The transcendental Risch algorithm over one exp or log level of Q(x): the
// entry the integration driver calls and the exponential and logarithmic
// cases under it. They re-enter the driver (which links this area, not the
// other way round) through the integration context it passes down.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/integrate/exact/integrate_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

namespace risch {

using integrate::Integrator;

bool applies(ExprId f, ExprId x, const ExprPool& pool);
std::expected<Derivation, IntegrateError> integrate_transcendental(const Integrator& in, ExprId f,
                                                                   ExprId x, const ExprPool& pool);
}  // namespace risch

IntegrateResult integrate_exp_tower(const risch::Integrator& in, ExprId f, const TowerLevel& level,
                                    ExprId x, const ExprPool& pool,
                                    std::vector<RewriteStep>& steps);
IntegrateResult integrate_log_tower(const risch::Integrator& in, ExprId f, const TowerLevel& level,
                                    ExprId x, const ExprPool& pool,
                                    std::vector<RewriteStep>& steps);

namespace exp_case {
bool applies(ExprId e, ExprId x, const ExprPool& pool);
bool has_x_radical(ExprId e, ExprId x, const ExprPool& pool);
ExprId exp_power_expr(std::int64_t k, ExprId eta, ExprId t, const ExprPool& pool);
// One term c·exp(η)^k, η' a polynomial.
IntegrateResult rde_variants(const risch::Integrator& in, ExprId c, std::int64_t k,
                             const QList& deta, ExprId deta_expr, ExprId eta, ExprId t, ExprId x,
                             const ExprPool& pool, std::vector<RewriteStep>& steps);
IntegrateError no_solution_error(std::int64_t k, ExprId deta, ExprId c, ExprId eta,
                                 const ExprPool& pool);
}  // namespace exp_case

namespace log_case {
bool applies(ExprId e, ExprId x, const ExprPool& pool);
// ∫ g in the base field of the level t; with reject_generator an answer
// that contains t is refused.
IntegrateResult integrate_base(const risch::Integrator& in, ExprId g, ExprId t, ExprId x,
                               const ExprPool& pool, std::vector<RewriteStep>& steps,
                               bool reject_generator);
}  // namespace log_case

}  // namespace vortanix
