#pragma once
// Helpers of rational integration over Q.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix {
class MultiPoly;
// The largest exponent of variable i over the terms of p (0 without terms;
// a term whose exponent vector is shorter counts 0): what sizes the
// monomial box of an ansatz.
std::uint32_t degree_in(const MultiPoly& p, std::size_t i);
}  // namespace vortanix

namespace vortanix::rational_integrate {

// A monic squarefree factor with its multiplicity.
struct SquarefreeFactor {
  QList factor;
  std::uint32_t multiplicity;
  friend bool operator==(const SquarefreeFactor&, const SquarefreeFactor&) = default;
};

// p = c·∏ Vᵢ^kᵢ, the Vᵢ monic, squarefree and pairwise coprime, by
// increasing kᵢ; c is dropped. Empty for zero; [([1], 1)] for a constant.
// Always a value (Yun's bound is an internal fault); polls the budget.
std::optional<std::vector<SquarefreeFactor>> squarefree(const QList& p);

// e as num/den over Q, den monic and coprime to num; nothing when e is not a
// rational function of x with rational coefficients.
std::optional<std::pair<RatUniPoly, RatUniPoly>> as_fraction(ExprId e, ExprId x,
                                                             const ExprPool& pool);

// e itself for c = 1, else c·e (no simplification).
ExprId scale_by_coefficient(const BigRat& c, ExprId e, const ExprPool& pool);
BigRat coefficient_or_zero(const QList& list, std::size_t i);

using dense::qx::derivative;
// The sum of cᵢ·x^i (no simplification); the Integer 0 for zero.
ExprId poly_expr(const RatUniPoly& p, ExprId x, const ExprPool& pool);
// s with s·a ≡ c (mod b), deg s < deg b, for coprime a and b.
RatUniPoly solve_mod(const RatUniPoly& a, const RatUniPoly& b, const RatUniPoly& c);

// The logarithmic part of ∫a/d for d monic and squarefree, deg a < deg d,
// gcd(a, d) = 1, as a list of terms, or nothing. rothstein_trager answers
// only when every residue is rational (one log per residue);
// log_part_by_factors treats each irreducible factor of d by its degree and
// gives nothing when a RootSum is needed and the policy refuses it.
// Both throw budget::Stop when the budget runs out.
std::optional<std::vector<ExprId>> rothstein_trager(const RatUniPoly& a, const RatUniPoly& d,
                                                    ExprId x, const ExprPool& pool);
std::optional<std::vector<ExprId>> log_part_by_factors(const RatUniPoly& a, const RatUniPoly& d,
                                                       ExprId x, const ExprPool& pool,
                                                       RootSumPolicy policy);
}  // namespace vortanix::rational_integrate
