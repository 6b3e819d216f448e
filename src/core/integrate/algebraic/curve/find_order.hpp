#pragma once
// FIND-ORDER: is a degree-zero divisor with rational coefficients on
// y^n = P(x) of finite order in the divisor class group, and of which order?
// Exact for genus 0, and for genus 1 with n = 2 through a short Weierstrass
// model (cubic, quartic with a rational root, quartic with a rational point);
// genus 2 and more go to the Jacobian search. Also the genus of y^n = P, the
// two small searches the models start from, and the three maps that carry a
// place onto its model point.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/curve/elliptic.hpp"
#include "core/integrate/algebraic/curve/place.hpp"
#include "core/integrate/algebraic/curve/torsion.hpp"
#include "core/poly/genus_one_map.hpp"

namespace vortanix::find_order {

using jacobian_torsion::TorsionVerdict;

// Budget stops of the searches and the group arithmetic are thrown
// (budget::Stop).
TorsionVerdict torsion_order(std::uint64_t n, const QList& p, const std::vector<Place>& places);
// Riemann–Hurwitz for squarefree P; nothing for n < 2, a constant or zero P,
// or a P that is not squarefree.
std::optional<std::uint64_t> superelliptic_genus(std::uint64_t n, const QList& p);
// The first rational root in the order of the candidates ±p/q (p over the
// divisors of the constant term, q over those of the leading coefficient),
// 0 when the constant term vanishes. The roots come from the factorisation,
// so coefficient size costs no trial division.
std::optional<BigRat> rational_root(const QList& p);
// A point (x0, y0), y0 > 0, of y² = P(x) for a quartic P with x0 = o/m,
// m = 1..4, o = −8..8.
std::optional<std::pair<BigRat, BigRat>> rational_point(const QList& p);
// The decision on records without y: genus 0 only.
TorsionVerdict torsion_order_records(std::uint64_t n, const QList& p,
                                     const std::vector<PlaceResidue>& records);
BigRat coefficient_sum(const std::vector<PlaceResidue>& records);

// ------------------------------------------------------------ place maps
using ModelPoint = std::pair<BigRat, BigRat>;

// (e0·s + e1/3, e0·t): (x, y) on y² = e0·x³ + e1·x² + … to the model without
// an x² term.
ModelPoint scale_shift(const BigRat& e0, const BigRat& e1, const BigRat& s, const BigRat& t);

// Each map has no image for a place over infinity. The && form releases the
// captured rationals after the call.
struct PlaceToModelPoint {
  BigRat a, b;
  std::optional<ModelPoint> operator()(const Place& pl) const&;
  std::optional<ModelPoint> operator()(const Place& pl) &&;
};
// The model of a quartic whose rational root r went to infinity; the place
// over r has no image.
struct PlaceToModelPointViaRoot {
  BigRat r, r_model, a, b;
  std::optional<ModelPoint> operator()(const Place& pl) const&;
  std::optional<ModelPoint> operator()(const Place& pl) &&;
};
// Through the point map of a quartic with a rational base point.
struct PlaceToModelPointMapped {
  GenusOneModel map;
  BigRat a, b;
  std::optional<ModelPoint> operator()(const Place& pl) const&;
  std::optional<ModelPoint> operator()(const Place& pl) &&;
};

}  // namespace vortanix::find_order
