#pragma once
// Exact rational linear algebra for Gram matrices: all solutions of a linear
// system as a point plus a null-space basis, and the LDLᵀ factorisation that
// decides positive semidefiniteness without tolerance.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "support/bignum.hpp"

namespace vortanix::linalg {

using RatMatrix = std::vector<std::vector<BigRat>>;

struct AffineSolution {
  std::vector<BigRat> particular;
  std::vector<std::vector<BigRat>> directions;  // one per free unknown

  // x0 + Σ t_i·v_i over the first min(|t|, |directions|) parameters.
  std::vector<BigRat> point(std::span<const BigRat> t) const;
};

// Gauss–Jordan over the rationals; the unknowns are counted from the first
// row, right-hand sides past the rows are ignored. Nothing when inconsistent.
// Polls the budget once per pivot column.
std::optional<AffineSolution> solve_affine(const RatMatrix& rows, std::span<const BigRat> rhs);

struct SquareTerm {
  BigRat d;               // > 0
  std::vector<BigRat> l;  // 1 at the pivot, 0 at earlier pivots
};

// M = Σ d_k·l_k·l_kᵀ with the largest remaining positive diagonal as pivot
// (ties to the lowest index); nothing when M is not positive semidefinite.
std::optional<std::vector<SquareTerm>> ldl_psd(RatMatrix m);

}  // namespace vortanix::linalg
