#pragma once
// A function with a given divisor on y² = P(x), P of odd degree (one place
// at infinity): Cantor's algorithm on Mumford pairs (u, v) over Q, keeping
// the product of the functions each composition and reduction produces.
// When the reduced divisor ends at zero that product has the divisor
// Σ mᵢ·(xᵢ, yᵢ) − (Σ mᵢ)·∞.
#include <optional>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::coates {

struct Point {
  BigRat x, y;
  BigInt m;
};

// On the monic model Y² = Q(X), X = c·x, Y = s·y, s = c^((d−1)/2): the
// function Πₖ (Y − vₖ(X)) · N(X) / D(X).
struct Function {
  BigRat c, s;
  QList q;  // Q, monic
  QList num{BigRat(BigInt(1))}, den{BigRat(BigInt(1))};
  std::vector<QList> factors;  // vₖ
};

// Multiplicities above this are refused: each unit is one composition.
inline constexpr std::uint64_t kMaxMultiplicity = 4096;
// A coefficient of the running pair past this many bits ends the search.
inline constexpr std::uint64_t kMaxBits = std::uint64_t{1} << 20;

// Nothing when P has even degree or degree below 3, a point is off the
// curve, a multiplicity passes kMaxMultiplicity, a step fails, or the
// divisor is not principal. Polls the budget (budget::Stop).
std::optional<Function> build(const QList& p, const std::vector<Point>& points);
// The function as an expression in x and sqrt(P(x)).
std::optional<ExprId> torsion_log(const QList& p, const std::vector<Point>& points, ExprId x,
                                  const ExprPool& pool);

QList linear_factor(const BigRat& x0);
BigRat rational_pow(const BigRat& a, std::int64_t e);
QList poly_rem(const QList& a, const QList& b);
// p(c·x).
QList scale_variable(const QList& p, const BigRat& c);

}  // namespace vortanix::coates
