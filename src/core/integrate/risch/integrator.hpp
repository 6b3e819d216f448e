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

namespace exp_case {
// One term c·exp(η)^k of the exponential case, c = c0·r, that the variants
// over Q and over number fields did not take: what the solvers over
// radicals read.
struct TermInput {
  ExprId r;
  std::int64_t k;
  const QList& deta;
  ExprId E;   // exp(η)^k
  ExprId c0;  // the constant factor of c
  ExprId c;   // the whole coefficient
  ExprId x;
  const ExprPool& pool;
  std::vector<RewriteStep>& steps;
};
}  // namespace exp_case

namespace integrate {

// Defined with its scope in core/integrate/algebraic/radicals/solver_seam.hpp.
struct RadicalSolvers;

// What lasts for one outermost call, nested calls included. Read through
// Integrator::state(); only the scopes below change it.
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
  // cases, for one term: a decline when every solver declines.
  virtual ResultOutcome radical_exp_term(const exp_case::TermInput& term) const = 0;
  // The radical methods tried before any tower level, in their order: the
  // first that answers, gives a verdict or declines for a reason (an
  // undecided failure, which the Risch stage reports) is the outcome; a
  // decline without one hands f to the next, and the last one's is the
  // outcome.
  virtual Outcome<Derivation> radical_methods(ExprId f, ExprId x, const ExprPool& pool) const = 0;

  const CallState& state() const { return state_; }

 private:
  friend class CallStateScope;
  // A method gets the context as const: the call's state changes under it
  // only through the scopes, each undone on leaving.
  mutable CallState state_;
};

// The base of the scopes that change the call's state: each changes one part
// for its lifetime and restores it on every exit, an unwinding fault
// included. None is copied.
class CallStateScope {
 public:
  CallStateScope(const CallStateScope&) = delete;
  CallStateScope& operator=(const CallStateScope&) = delete;

 protected:
  explicit CallStateScope(const Integrator& in) : state_(in.state_) {}
  ~CallStateScope() = default;
  CallState& state_;
};

// Sets the call's root-sum policy.
class RootSumPolicyScope : CallStateScope {
 public:
  RootSumPolicyScope(const Integrator& in, RootSumPolicy p)
      : CallStateScope(in), saved_(state_.policy) {
    state_.policy = p;
  }
  ~RootSumPolicyScope() { state_.policy = saved_; }

 private:
  RootSumPolicy saved_;
};

// The inverse-trigonometric by-parts family under way: the guard reads 1.
class TrigGuardScope : CallStateScope {
 public:
  explicit TrigGuardScope(const Integrator& in) : CallStateScope(in) { state_.trig_guard = 1; }
  ~TrigGuardScope() {
    if (state_.trig_guard > 0) --state_.trig_guard;
  }
};

// One level more of the rewrite stage: of its late rewrites with `late`.
class RewriteDepthScope : CallStateScope {
 public:
  RewriteDepthScope(const Integrator& in, bool late)
      : CallStateScope(in), depth_(late ? state_.rewrite_late_depth : state_.rewrite_depth) {
    ++depth_;
  }
  ~RewriteDepthScope() { --depth_; }

 private:
  std::uint32_t& depth_;
};

// One integration by parts more under way.
class ByPartsScope : CallStateScope {
 public:
  explicit ByPartsScope(const Integrator& in) : CallStateScope(in) { ++state_.by_parts_active; }
  ~ByPartsScope() {
    if (state_.by_parts_active > 0) --state_.by_parts_active;
  }
};

// One late route more under way.
class LateRouteScope : CallStateScope {
 public:
  explicit LateRouteScope(const Integrator& in) : CallStateScope(in) { ++state_.late_route_depth; }
  ~LateRouteScope() { --state_.late_route_depth; }
};

// One driver call more under way.
class DriverDepthScope : CallStateScope {
 public:
  explicit DriverDepthScope(const Integrator& in) : CallStateScope(in) { ++state_.driver_depth; }
  ~DriverDepthScope() { --state_.driver_depth; }
};

// An integrand (g, t, x) the logarithmic case handed to the complete
// integrator and has not got back; inserted() is false when it already was
// (the scope then leaves the set alone).
class LogBaseScope : CallStateScope {
 public:
  using Key = std::tuple<ExprId, ExprId, ExprId>;
  LogBaseScope(const Integrator& in, Key k)
      : CallStateScope(in), key_(k), inserted_(state_.log_bases.insert(k).second) {}
  ~LogBaseScope() {
    if (inserted_) state_.log_bases.erase(key_);
  }
  bool inserted() const { return inserted_; }

 private:
  Key key_;
  bool inserted_;
};

// Installs solvers in place of an outer scope's (null while none is alive).
class RadicalSolverSlotScope : CallStateScope {
 public:
  RadicalSolverSlotScope(const Integrator& in, const RadicalSolvers* s)
      : CallStateScope(in), saved_(state_.radical_solvers) {
    state_.radical_solvers = s;
  }
  ~RadicalSolverSlotScope() { state_.radical_solvers = saved_; }

 private:
  const RadicalSolvers* saved_;
};

}  // namespace integrate

}  // namespace vortanix
