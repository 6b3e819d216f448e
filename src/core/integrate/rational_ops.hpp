#pragma once
// Helpers of rational integration over Q.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/risch/poly_rde.hpp"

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
// increasing kᵢ; c is dropped. Empty for zero; [([1], 1)] for a constant;
// nothing only if Yun's loop runs past its bound (a broken invariant).
std::optional<std::vector<SquarefreeFactor>> squarefree(const QList& p);

// e itself for c = 1, else c·e (no simplification).
ExprId scale_by_coefficient(const BigRat& c, ExprId e, const ExprPool& pool);
BigRat coefficient_or_zero(const QList& list, std::size_t i);

}  // namespace vortanix::rational_integrate
