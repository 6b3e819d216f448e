#pragma once
// The integration context. The driver builds one Integrator for each
// outermost call and passes it down (const Integrator&) to every method it
// runs; a method re-enters the complete integrator, the rule table or the
// rational integrator for its sub-integrals only through it (its members,
// or engine::integrate_nested and integrate_elementary, which take it and
// hand every stop on as budget::Stop), and keeps what
// must last for the call under way (nesting counters, re-entry guards, the
// root-sum policy) in its state. A method cannot run without one, so no call
// finds the driver unregistered. The driver's area sits above the methods':
// only the driver implements this interface.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "core/integrate/exact/integrate_error.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

// Whether rational integration may answer with RootSum nodes. Per call:
// nested integrals that must come back in closed form forbid them.
// ExpandableOnly (a RootSum only when its roots can be written with square
// roots, so that the caller can expand it) is set while a genus-0 route of
// the algebraic integrator integrates its substituted integrand.
enum class RootSumPolicy : std::uint8_t { Allow = 0, ExpandableOnly = 1, Forbid = 2 };

using IntegrateResult = std::expected<ExprId, IntegrateError>;

namespace engine {
enum class Verification : std::uint8_t { Exact = 0, Numeric = 1, Unverified = 2 };
}  // namespace engine

namespace integrate {

// Defined with its scope in core/integrate/algebraic/radicals/solver_seam.hpp.
struct RadicalSolvers;

// What lasts for one outermost call, nested calls included.
struct CallState {
  RootSumPolicy policy = RootSumPolicy::Allow;
  // Nonzero while the inverse-trigonometric by-parts family runs: its nested
  // integrals must not enter it again.
  std::uint32_t trig_guard = 0;
  std::uint32_t rewrite_depth = 0;
  std::uint32_t rewrite_late_depth = 0;
  // Integration by parts under way (it recurses through the integrator).
  std::uint32_t by_parts_active = 0;
  // The late routes under way, and the driver calls under way.
  int late_route_depth = 0;
  int driver_depth = 0;
  // The integrands the logarithmic case handed to the complete integrator
  // and has not got back (its re-entry guard): (g, t, x).
  std::set<std::tuple<ExprId, ExprId, ExprId>> log_bases;
  // Solvers the radical methods call in place of their own, a test's
  // fixtures; null while no RadicalSolversScope is alive.
  const RadicalSolvers* radical_solvers = nullptr;
};

// A method that answers for good or declines without a reason: its answer
// is the call's result, a failure included (the solvers of radical_exp_term).
using ResultOutcome = Outcome<IntegrateResult, NoReason>;

class Integrator {
 public:
  Integrator() = default;
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;
  virtual ~Integrator() = default;

  // The complete integrator, for a sub-integral of the call under way. Every
  // budget stop inside goes on as budget::Stop, a refusal that leaves the
  // budget to other work (a size over the cap) too: a method that takes
  // such a refusal for its decline runs the call in budget::catch_refusal.
  virtual std::expected<Derivation, IntegrateError> integrate(ExprId f, ExprId x,
                                                              const ExprPool& pool) const = 0;
  // The driver's rule table, its budget stops thrown on as integrate's.
  virtual std::expected<ExprId, IntegrateError> integrate_by_rules(
      ExprId f, ExprId x, const ExprPool& pool, std::vector<RewriteStep>& steps) const = 0;
  // Rational integration over Q under the call's root-sum policy.
  virtual std::optional<ExprId> integrate_rational(ExprId f, ExprId x,
                                                   const ExprPool& pool) const = 0;
  // F′ = f exactly or at sample points, the symbols named pi bound to π.
  virtual bool verify(ExprId F, ExprId f, ExprId x, const ExprPool& pool) const = 0;
  virtual engine::Verification verify_antiderivative(ExprId F, ExprId f, ExprId x,
                                                     const ExprPool& pool) const = 0;
  // verify_antiderivative(...) != Unverified, the samples asked first.
  virtual bool antiderivative_holds(ExprId F, ExprId f, ExprId x, const ExprPool& pool) const = 0;
  virtual std::uint64_t operation_count(ExprId e, const ExprPool& pool) const = 0;

  // The solvers over radicals, in areas above the transcendental Risch
  // cases. A term c·exp(η)^k, c = c0·r, that the variants over Q and over
  // number fields did not take (E = exp(η)^k): a decline when every solver
  // declines.
  virtual ResultOutcome radical_exp_term(ExprId r, std::int64_t k, const QList& deta, ExprId E,
                                         ExprId c0, ExprId c, ExprId x, const ExprPool& pool,
                                         std::vector<RewriteStep>& steps) const = 0;
  // The radical methods tried before any tower level, in their order: the
  // first that answers, gives a verdict or declines for a reason (an
  // undecided failure, which the Risch stage reports) is the outcome; a
  // decline without one hands f to the next, and the last one's is the
  // outcome.
  virtual Outcome<Derivation> radical_methods(ExprId f, ExprId x, const ExprPool& pool) const = 0;

  CallState& state() const { return state_; }

 private:
  mutable CallState state_;
};

// Sets the call's root-sum policy for its lifetime and restores the previous
// one on every exit, an unwinding fault included.
class RootSumPolicyScope {
 public:
  RootSumPolicyScope(const Integrator& in, RootSumPolicy p)
      : state_(in.state()), saved_(state_.policy) {
    state_.policy = p;
  }
  ~RootSumPolicyScope() { state_.policy = saved_; }
  RootSumPolicyScope(const RootSumPolicyScope&) = delete;
  RootSumPolicyScope& operator=(const RootSumPolicyScope&) = delete;

 private:
  CallState& state_;
  RootSumPolicy saved_;
};

}  // namespace integrate

}  // namespace vortanix
