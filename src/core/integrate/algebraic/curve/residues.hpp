#pragma once
// Residues of ω = f·dx on y^n = P(x), f = Σ D[i]·yⁱ: the rational places
// where ω has a nonzero residue, found through Puiseux branches with
// rational coefficients at the roots of P and of the denominators and at
// infinity; and, for n = 2, the residue divisor of the logarithmic part of
// ∫ B·√P certified complete by the residue theorem.
//
// Places whose branches need algebraic coefficients are not enumerated; the
// divisor builder detects them through a nonzero residue sum. Budget stops
// inside the expansions are thrown (budget::Stop).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/algebraic/curve/local_series.hpp"
#include "core/integrate/algebraic/curve/place.hpp"

namespace vortanix {

namespace dense {
// lcm(a, b) = a·b / gcd(a, b); the constant [1] when either is zero.
QList lcm(const QList& a, const QList& b);
}  // namespace dense

namespace residues {

using vanhoeij::LocalSeries;

// The distinct rational roots, 0 first, from the factorisation.
std::vector<BigRat> rational_roots(const QList& p);
// Finite places by increasing x, then by branch. Empty for n < 2 and when
// the term budget of the expansions passes INT32_MAX.
std::vector<Place> finite_places(std::uint64_t n, const QList& p, const std::vector<RatFn>& d);
// The branches of w = 1/y in u = 1/x at u = 0.
std::vector<puiseux::RatPuiseuxExpansion> branches_at_infinity(std::uint64_t n, const QList& p,
                                                               std::uint32_t budget);
// p at x = t^−e, below n.
LocalSeries poly_series_at_infinity(const QList& p, std::int64_t e, std::int64_t n);
// a at x = t^−e, exact below n.
LocalSeries ratfn_series_at_infinity(const RatFn& a, std::int64_t e, std::int64_t n);
std::vector<Place> infinite_places(std::uint64_t n, const QList& p, const std::vector<RatFn>& d);
std::vector<Place> enumerate_places(std::uint64_t n, const QList& p, const std::vector<RatFn>& d);
std::vector<PlaceResidue> finite_place_residues(std::uint64_t n, const QList& p,
                                                const std::vector<RatFn>& d);
std::vector<PlaceResidue> infinite_place_residues(std::uint64_t n, const QList& p,
                                                  const std::vector<RatFn>& d);
std::vector<PlaceResidue> place_residues(std::uint64_t n, const QList& p,
                                         const std::vector<RatFn>& d);

// ------------------------------------------------------------ residue divisor

bool is_rational_square(const BigRat& q);
BigRat eval_at(const QList& p, const BigRat& r);
// The monic irreducible factors over Q (x last, when it divides p).
std::vector<puiseux::RationalFactor> irreducible_factors(const QList& p);

// Residues at infinity of (D[0] + D[1]·y)·dx on y² = P.
struct InfinityResidues {
  enum class Kind : std::uint8_t { OddDegree, EvenDegree };
  BigRat const_residue;     // of D[0]·dx, at each place over ∞
  BigRat sqrt_coefficient;  // r with residue σ·√lc·r of D[1]·y·dx (even degree)
  BigRat leading;           // lc(P)
  Kind kind = Kind::OddDegree;
};
std::optional<InfinityResidues> residue_data(const QList& p, const std::vector<RatFn>& d);

// The places over the roots α of min_poly, with residues
// residue_const(α) ± residue_sqrt(α)·√P(α).
struct ResidueComponent {
  QList min_poly;
  QList residue_const;
  QList residue_sqrt;
  std::uint64_t degree = 0;
  friend bool operator==(const ResidueComponent&, const ResidueComponent&) = default;
};
std::vector<ResidueComponent> algebraic_components(std::uint64_t n, const QList& p,
                                                   const std::vector<RatFn>& d);

struct ResidueDivisor {
  std::vector<Place> places;  // finite, then at infinity
  std::vector<ResidueComponent> components;
};
// Nothing unless n = 2, P squarefree of degree ≥ 1, D = [A0, A1] with A0
// free of poles at the roots of P, and the residues found sum to zero.
std::optional<ResidueDivisor> residue_divisor(std::uint64_t n, const QList& p,
                                              const std::vector<RatFn>& d);
BigRat total_residue(std::uint64_t n, const QList& p, const std::vector<RatFn>& d);

}  // namespace residues
}  // namespace vortanix
