#pragma once
// Exact arithmetic on rational points of y² = x³ + A·x + B: the chord-and-
// tangent law, multiples, orders up to 12, the line functions that record
// each addition (and from them the function of a principal divisor), and
// the short Weierstrass models of genus-one radicands of degree 3 and 4.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::elliptic {

struct Coords {
  BigRat x, y;
  friend bool operator==(const Coords&, const Coords&) = default;
};
// Absent is the point at infinity O, the neutral element.
using EllipticPoint = std::optional<Coords>;

// (λ, ν) is the line y − λ·x − ν; (c, absent) the vertical line x − c.
struct EllipticLine {
  BigRat slope_or_abscissa;
  std::optional<BigRat> intercept;
  friend bool operator==(const EllipticLine&, const EllipticLine&) = default;
};
// Π numerator / Π denominator; empty lists are the constant 1.
struct LineFunction {
  std::vector<EllipticLine> numerator, denominator;
  friend bool operator==(const LineFunction&, const LineFunction&) = default;
};
// Divisor (P) + (Q) − (sum) − (O) of numerator/denominator.
struct LineSum {
  std::vector<EllipticLine> numerator, denominator;
  EllipticPoint sum;
};

// y² = C(x), C = p0 + p1x + p2x² + p3x³, as v² = u³ + a·u + b through
// u = lead·x + shift/3, v = lead·y.
struct WeierstrassModel {
  BigRat a, b, lead, shift;
};
struct QuarticRootModel {
  WeierstrassModel model;
  BigRat root;
};
// For s = x − x0 ≠ 0: W = (y − y0 − α·s)/s² and
// Z = 2s(W² − q4) + 2αW − q3 satisfy Z² = R(W).
struct QuarticPointModel {
  QList cubic;  // R, four coefficients, constant first
  BigRat x0, y0, alpha, q3, q4;
};

BigRat discriminant(const BigRat& a, const BigRat& b);
bool is_nonsingular(const BigRat& a, const BigRat& b);
EllipticPoint point_add(const BigRat& a, const EllipticPoint& p, const EllipticPoint& q);
EllipticPoint point_neg(const EllipticPoint& p);
// Double-and-add. Coordinates grow with n on a point of infinite order, so
// every step polls the budget with their size (budget::Stop).
EllipticPoint point_mul(const BigRat& a, std::uint64_t n, const EllipticPoint& p);
// The least k ≤ 12 with k·P = O; nothing past 12 (infinite order over Q).
std::optional<std::uint32_t> point_order(const BigRat& a, const EllipticPoint& p);
bool is_on_curve(const BigRat& a, const BigRat& b, const EllipticPoint& p);

LineSum add_points(const BigRat& a, const EllipticPoint& p, const EllipticPoint& q);
LineSum double_point(const BigRat& a, const EllipticPoint& p);
// The function with divisor Σ mᵢ(Pᵢ) − (Σ mᵢ)(O); nothing when the points do
// not sum to O. Each unit of a multiplicity is one addition and a line or
// two: the budget bounds the work, and more than 2^16 lines are refused
// (both as budget::Stop).
std::optional<LineFunction> principal_function(
    const BigRat& a, const std::vector<std::pair<EllipticPoint, std::int64_t>>& entries);
// Divisor n(P) − ([n]P) − (n − 1)(O); the lists double per bit, with the
// same refusal as principal_function.
LineFunction multiple_function(const BigRat& a, const EllipticPoint& p, std::uint32_t n);
void cancel_common_lines(LineFunction& f);
// Untrimmed product; empty when either factor is.
QList poly_mul(const QList& f, const QList& g);

std::optional<WeierstrassModel> weierstrass_model(const QList& cubic);
// x = r + 1/t, Y = y·t²: the cubic C(t) with Y² = C(t), untrimmed.
std::optional<QList> quartic_root_to_cubic(const QList& p, const BigRat& r);
std::optional<QuarticRootModel> quartic_root_model(const QList& p, const BigRat& r);
std::optional<QuarticPointModel> quartic_point_to_cubic(const QList& p, const BigRat& x0,
                                                        const BigRat& y0);

}  // namespace vortanix::elliptic
