#pragma once
// Is a degree-zero divisor on y² = P(x), genus ≥ 2, torsion in the
// Jacobian, and of which order? Orders modulo small primes of good
// reduction, stepped up to the Hasse–Weil bound, combined prime by prime
// into a candidate that one exact multiplication over Q confirms.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::jacobian_torsion {

struct TorsionVerdict {
  static constexpr std::uint8_t kTorsion = 0, kNonTorsion = 1, kUndecided = 2;
  std::uint8_t outcome = kUndecided;
  std::uint32_t order = 0;  // meaningful with kTorsion only
  friend bool operator==(const TorsionVerdict&, const TorsionVerdict&) = default;
};

// A rational place of the residue divisor: its coefficient is its weight.
struct RationalPlace {
  BigRat x, y, coefficient;
  bool at_infinity = false;
};
// The points (A(t), B(t)) over the roots t of m: all of them when flag is
// nonzero, a single one otherwise.
struct AlgebraicPlace {
  QList minimal_polynomial, x, y;
  BigInt multiplicity;
  std::uint8_t flag = 0;
};
struct DivisorPoint {
  BigRat x, y;
  BigInt weight;
};

// Steps through the multiples of a divisor modulo p stop here: a prime
// whose bound passes it is skipped.
inline constexpr std::uint64_t kMaxStepsPerPrime = std::uint64_t{1} << 16;
// The exact confirmation gives up (Undecided) when a coefficient passes this.
inline constexpr std::uint64_t kMaxConfirmBits = std::uint64_t{1} << 16;

// d is the exponent of y (only 2 is handled). Polls the budget while it
// steps (budget::Stop).
TorsionVerdict find_order(std::uint64_t d, const QList& p, const std::vector<RationalPlace>& places,
                          const std::vector<AlgebraicPlace>& algebraic);
TorsionVerdict find_order_rational(std::uint64_t d, const QList& p,
                                   const std::vector<RationalPlace>& places);
TorsionVerdict search_order(const QList& p, const std::vector<DivisorPoint>& points,
                            const std::vector<AlgebraicPlace>& algebraic);
// x ↦ 1/(x − a) for a simple root a of P of even degree N: the odd model
// t^N·P(a + 1/t) and the points on it.
std::optional<std::pair<QList, std::vector<DivisorPoint>>> move_root_to_infinity(
    const QList& p, const BigRat& a, const std::vector<DivisorPoint>& points);
AlgebraicPlace weight_algebraic_place(const AlgebraicPlace& place, BigInt multiplicity);

}  // namespace vortanix::jacobian_torsion
