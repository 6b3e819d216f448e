#pragma once
// Square roots adjoined to number fields Q[x]/(m), with the tower flattened
// back to one simple extension Q(θ), θ = √β + t·α, by exact linear algebra.
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::alg_tower {

struct Adjoined {
  QList minimal_polynomial;  // M, monic of degree 2·deg m
  QList alpha;               // the old generator as a polynomial in θ
  QList sqrt_beta;           // √β as a polynomial in θ
};

// Tries t = 0..8 for a primitive element. Nothing when deg m < 2 or no
// candidate has degree 2·deg m. Neither m's irreducibility nor whether β
// is a square in K is tested, so M may be reducible: callers that need a
// field ask is_irreducible.
std::optional<Adjoined> adjoin_sqrt(const QList& m, const QList& beta);
// (A, B) ↦ the 2n coefficients of A, then of B; entries past n are not read.
std::vector<BigRat> coordinates(const std::pair<QList, QList>& e, std::size_t n);
// Solves Σ cᵢ·columnsᵢ = target by Gauss–Jordan; nothing when singular or
// not square.
std::optional<std::vector<BigRat>> solve_linear(const std::vector<std::vector<BigRat>>& columns,
                                                const std::vector<BigRat>& target);
// Irreducible over Q (FLINT's factoriser on the primitive integer multiple).
// False for constants.
bool is_irreducible(const QList& p);

}  // namespace vortanix::alg_tower
