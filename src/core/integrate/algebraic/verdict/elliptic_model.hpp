#pragma once
// Rational points on Y² = X³ + A·X + B: the chord-and-tangent law, orders up
// to 12, the function with a given principal divisor as a product of lines,
// and the maps from y² = P (deg 3, or deg 4 with a rational root) to such a
// model. The arithmetic is curve/elliptic's; this keeps the interface of the
// genus-one logarithm (its line lists, caps and budget polls).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::elliptic_model {

struct Curve {
  BigRat a, b;
};
struct Point {
  BigRat x, y;
  bool infinity = true;
  static Point at(BigRat x, BigRat y) { return {std::move(x), std::move(y), false}; }
  friend bool operator==(const Point&, const Point&) = default;
};
// Y − λX − ν, or X − x0 when vertical.
struct Line {
  bool vertical = false;
  BigRat lambda, nu, x0;
};
struct LineFunction {
  std::vector<Line> num, den;
};

// Multiples of a point of infinite order grow quadratically in height: a
// coordinate past this many bits ends the computation (nothing).
inline constexpr std::uint64_t kMaxPointBits = std::uint64_t{1} << 16;
bool too_big(const Point& p);

Point negate(const Point& p);
Point add(const Curve& c, const Point& p, const Point& q);
// k·P by doubling and adding; k ≥ 0. Nothing past kMaxPointBits. Polls the
// budget.
std::optional<Point> mul(const Curve& c, std::uint64_t k, const Point& p);
// The least n ≤ 12 with n·Q = O (1 for O), or nothing.
std::optional<std::uint32_t> order_up_to_12(const Curve& c, const Point& q);
bool on_curve(const Curve& c, const Point& p);

// Multiplicities past this total are refused: each unit is one line.
inline constexpr std::uint64_t kMaxTotalMultiplicity = 4096;
// The function with divisor Σ m·(P) (O taking what makes the degree 0) as
// lines; nothing when Σ m·P ≠ O, a point is off the curve, the
// multiplicities pass the cap or a partial sum passes kMaxPointBits. Polls
// the budget.
std::optional<LineFunction> divisor_function(const Curve& c,
                                             const std::vector<std::pair<Point, std::int64_t>>& d);

// y² = a₃x³ + a₂x² + a₁x + a₀ ↦ Y² = X³ + A·X + B by X = a₃·x + a₂/3, Y = a₃·y.
struct CubicModel {
  Curve curve;
  BigRat a3, a2;
};
// Nothing unless the cubic has degree 3 and a nonzero discriminant.
std::optional<CubicModel> weierstrass_model(const QList& cubic);
// u⁴·P(r + 1/u) for a root r of the quartic P: the cubic in u that
// v = y/(x − r)², u = 1/(x − r) satisfy. Nothing unless deg P = 4, P(r) = 0.
std::optional<QList> quartic_to_cubic(const QList& p, const BigRat& r);

// A quartic y² = P with a rational point (x₀, q), q ≠ 0: in w = x − x₀,
// P = q² + d·w + c·w² + b·w³ + a·w⁴, and
//   X = (2q(y + q) + d·w)/w², Y = (4q²(y + q) + 2q(d·w + c·w²) − d²w²/(2q))/w³
// satisfy Y² + a₁XY + a₃Y = X³ + a₂X² + a₄X + a₆ with a₁ = d/q,
// a₂ = c − d²/(4q²), a₃ = 2qb, a₄ = −4q²a, a₆ = a₂a₄; Y′ = Y + (a₁X + a₃)/2
// then lies on Y′² = cubic(X). (x₀, q) goes to infinity.
struct QuarticPointModel {
  BigRat x0, q, a, b, c, d, a1, a3;
  QList cubic;  // monic, in X
};
std::optional<QuarticPointModel> quartic_point_model(const QList& p, const BigRat& x0,
                                                     const BigRat& y0);
// (X, Y′) of a point (x, y) of the quartic; nothing over x₀.
std::optional<std::pair<BigRat, BigRat>> map_point(const QuarticPointModel& m, const BigRat& x,
                                                   const BigRat& y);
// A point (a/b, y), y ≠ 0, with |a|, b ≤ height, smallest height first, whose
// abscissa is none of `avoid`. Polls the budget.
std::optional<std::pair<BigRat, BigRat>> rational_point(const QList& p,
                                                        const std::vector<BigRat>& avoid,
                                                        std::int64_t height = 32);

// A rational root of p (from the factorisation), if any.
std::optional<BigRat> rational_root(const QList& p);

}  // namespace vortanix::elliptic_model
