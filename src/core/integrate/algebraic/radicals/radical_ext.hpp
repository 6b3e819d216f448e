#pragma once
// ∫ exp(u)·g with g in K[y]/(yⁿ − P), K = Q(x)(θ) one tower level and u a
// polynomial: an antiderivative exp(u)·h solves h' + u'·h = g, which splits
// over the powers of y (y'/y = P'/(n·P)) into one Risch equation over K
// each; the assembled h is checked exactly in the extension, then
// numerically as an expression.
#include <cstdint>
#include <optional>

#include "core/integrate/algebraic/radicals/radical_ring.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix::integrate {
class Integrator;
}  // namespace vortanix::integrate

namespace vortanix::radical_ext {

// K[y]/(yⁿ − P) with its derivation: θ'/θ = eta (Exp) or θ' = eta (Log).
template <TowerLevel::Kind K>
struct RadicalExt {
  RatFn eta;
  TExpr radicand;
  std::uint64_t n;

  // n = 0 is an internal fault.
  static RadicalExt make(RatFn eta, TExpr radicand, std::uint64_t n);
  // P'/P; none for P = 0.
  std::optional<TExpr> radicand_log_derivative() const;
  Elem derivative(const Elem& h) const;
  // The product with yⁿ replaced by P, below n coefficients.
  Elem mul(const Elem& a, const Elem& b) const;
  static Elem add(const Elem& a, const Elem& b);
  static bool eq(const Elem& a, const Elem& b);
};

// The integer k of K; exact for every 64-bit k.
TExpr integer(std::int64_t k);
// b/a; a = 0 is an internal fault.
TExpr int_ratio(std::int64_t a, std::int64_t b);

// y with y' + A·y = B in K under the level's derivation, or none: a solver
// of the tower Risch equation, the bounded one unless a test puts another in
// its place for one call (integrate::RadicalSolversScope).
using TowerRdeSolver = std::optional<TExpr> (*)(TowerLevel::Kind kind, const RatFn& eta,
                                                const TExpr& A, const TExpr& B);

// The antiderivative with the one step "risch_exp_times_radical_over_tower",
// or nothing (declined). eta and u' are the caller's, computed from θ's and
// E's arguments; theta and E = exp(u) are nodes of the pool.
template <TowerLevel::Kind K>
std::optional<Derivation> exp_times_radical_over_tower(const integrate::Integrator& in,
                                                       const RatFn& eta, ExprId theta, ExprId E,
                                                       const RatFn& du, ExprId f, std::uint64_t n,
                                                       ExprId P, ExprId x, const ExprPool& pool);

}  // namespace vortanix::radical_ext
