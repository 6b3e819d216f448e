#pragma once
// The transcendental Risch algorithm over one exp or log level of Q(x): the
// entry the integration driver calls, the exponential and logarithmic cases
// under it, and the hooks through which they re-enter the driver (which
// links this area, not the other way round).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/integrate/risch/integrate_error.hpp"
#include "core/integrate/transcendental/tower.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

using IntegrateResult = std::expected<ExprId, IntegrateError>;

namespace risch {

// What the Risch cases need of the driver: its complete integrator, its rule
// table and rational integration over Q.
struct Hooks {
  std::expected<Derivation, IntegrateError> (*integrate)(ExprId f, ExprId x,
                                                         const ExprPool& pool) = nullptr;
  std::expected<ExprId, IntegrateError> (*integrate_by_rules)(
      ExprId f, ExprId x, const ExprPool& pool, std::vector<RewriteStep>& steps) = nullptr;
  std::optional<ExprId> (*integrate_rational)(ExprId f, ExprId x, const ExprPool& pool) = nullptr;
  // F′ = f exactly or at sample points.
  bool (*verify)(ExprId F, ExprId f, ExprId x, const ExprPool& pool) = nullptr;
};
void set_hooks(const Hooks& h);
// An internal fault when the driver has not registered them.
const Hooks& hooks();

// The solvers over radicals live in an area above this one and register
// here; unregistered, they decline.
struct RadicalHooks {
  // A term c·exp(η)^k, c = c0·r, that the variants over Q and over number
  // fields did not take (E = exp(η)^k): nothing when every solver declines.
  std::optional<IntegrateResult> (*exp_term)(ExprId r, std::int64_t k, const QList& deta, ExprId E,
                                             ExprId c0, ExprId c, ExprId x, const ExprPool& pool,
                                             std::vector<RewriteStep>& steps) = nullptr;
};
void set_radical_hooks(const RadicalHooks& h);
const RadicalHooks& radical_hooks();
// The radical methods tried before any tower level, in this order; each
// answers nothing when it does not apply, and any answer it gives is final.
// They live in areas above this one, so the driver registers them.
using MethodOutcome = std::optional<std::expected<Derivation, IntegrateError>>;
using Method = MethodOutcome (*)(ExprId f, ExprId x, const ExprPool& pool);
struct RadicalMethods {
  Method radical_over_transcendental = nullptr;
  Method exp_or_log_times_radical = nullptr;
  Method exp_of_algebraic = nullptr;
  Method radical_over_exp_subst = nullptr;
};
void set_radical_methods(const RadicalMethods& m);

bool applies(ExprId f, ExprId x, const ExprPool& pool);
// The routes of the driver's last resort: the integrand split over the
// monomials of its generators, the logarithmic derivative of a denominator
// factor, and the substitutions t = erf(v) and t = W(e^(a·x+b)) or W(c·x).
// Nothing when none answers; a budget stop is the one error.
MethodOutcome integrate_late(ExprId f, ExprId x, const ExprPool& pool);
// The driver calls under way on this thread, kept by the driver. The last
// resort runs for the outermost call and for what it hands on itself, so
// that the sub-integrals of the other methods keep their answers.
class DriverDepth {
 public:
  DriverDepth();
  ~DriverDepth();
  DriverDepth(const DriverDepth&) = delete;
  DriverDepth& operator=(const DriverDepth&) = delete;
};
bool last_resort_open();
// The counters behind DriverDepth and the late routes, on this thread.
int& late_route_depth();
int& driver_call_depth();
std::expected<Derivation, IntegrateError> integrate_transcendental(ExprId f, ExprId x,
                                                                   const ExprPool& pool);
}  // namespace risch

IntegrateResult integrate_exp_tower(ExprId f, const TowerLevel& level, ExprId x,
                                    const ExprPool& pool, std::vector<RewriteStep>& steps);
IntegrateResult integrate_log_tower(ExprId f, const TowerLevel& level, ExprId x,
                                    const ExprPool& pool, std::vector<RewriteStep>& steps);

namespace exp_case {
bool applies(ExprId e, ExprId x, const ExprPool& pool);
bool has_x_radical(ExprId e, ExprId x, const ExprPool& pool);
ExprId exp_power_expr(std::int64_t k, ExprId eta, ExprId t, const ExprPool& pool);
// One term c·exp(η)^k, η' a polynomial.
IntegrateResult rde_variants(ExprId c, std::int64_t k, const QList& deta, ExprId deta_expr,
                             ExprId eta, ExprId t, ExprId x, const ExprPool& pool,
                             std::vector<RewriteStep>& steps);
IntegrateError no_solution_error(std::int64_t k, ExprId deta, ExprId c, ExprId eta,
                                 const ExprPool& pool);
}  // namespace exp_case

namespace log_case {
bool applies(ExprId e, ExprId x, const ExprPool& pool);
// ∫ g in the base field of the level t; with reject_generator an answer
// that contains t is refused.
IntegrateResult integrate_base(ExprId g, ExprId t, ExprId x, const ExprPool& pool,
                               std::vector<RewriteStep>& steps, bool reject_generator);
// The integrands handed to the complete integrator and not yet back, on
// this thread (the re-entry guard of integrate_base).
std::vector<std::tuple<ExprId, ExprId, ExprId>> active_bases();
void set_active_bases(const std::vector<std::tuple<ExprId, ExprId, ExprId>>& bases);
}  // namespace log_case

}  // namespace vortanix
