/*
 * Decides whether some multiple of the divisor described by residues at places of yⁿ = P(x) is
 * principal, and the least such multiple. torsion_order settles zero residues and genus 0
 * directly, passes genus 2 and up to jacobian_torsion, and sends genus 1 with n = 2 to genus_one.
 * There the places are mapped onto a Weierstrass model, summed with their integer weights, and the
 * order of the sum is the answer. A case that cannot be carried through ends as undecided rather
 * than non-torsion.
 */
#include "core/integrate/algebraic/curve/find_order.hpp"

#include <gmp.h>

#include <variant>

#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/integrate/algebraic/curve/residues.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::find_order {

namespace {
using V = TorsionVerdict;
constexpr V kUndecided{V::kUndecided, 0};
constexpr V kOrderOne{V::kTorsion, 1};

using algebraic::rat;

std::optional<BigInt> exact_sqrt(const BigInt& n) {
  // The sign is tested first, and a non-square yields nothing rather than a rounded root.
  if (n.sign() < 0 || !mpz_perfect_square_p(n.raw())) return std::nullopt;
  BigInt r;
  mpz_sqrt(r.raw(), n.raw());
  return r;
}

// Euclid over Q for the small degrees of genus one and two (the integer gcd's
// conversions cost more there), the integer gcd beyond. On the small side a
// constant is not taken as squarefree.
bool squarefree(const QList& p) {
  if (p.size() > 7) return dense::is_squarefree(p);
  const QList dp = poly_rde::trim(dense::derivative(p));
  // A constant has zero derivative and stops here, before a gcd with zero.
  if (dp.empty()) return false;
  return poly_rde::degree(dense::qlist::euclid_gcd(p, dp, true)) < 1;
}

using PlaceMap = std::variant<PlaceToModelPoint, PlaceToModelPointViaRoot, PlaceToModelPointMapped>;
struct Model {
  BigRat a, b;
  PlaceMap map;
};

// The genus-one model of y² = P and the map onto it, or nothing (undecided).
std::optional<Model> genus_one_model(const QList& p, const std::vector<Place>& places) {
  const std::int64_t deg = poly_rde::degree(p);
  if (deg == 3) {
    auto w = elliptic::weierstrass_model(p);
    if (!w) return std::nullopt;
    return Model{w->a, w->b, PlaceToModelPoint{w->lead, w->shift}};
  }
  if (deg != 4) return std::nullopt;
  for (const Place& pl : places)
    if (pl.at_infinity && !pl.residue.is_zero() && pl.y.is_zero()) return std::nullopt;
  if (auto r = rational_root(p)) {
    auto m = elliptic::quartic_root_model(p, *r);
    if (!m) return std::nullopt;
    const elliptic::WeierstrassModel& w = m->model;
    return Model{w.a, w.b, PlaceToModelPointViaRoot{*r, m->root, w.lead, w.shift}};
  }
  auto pt = rational_point(p);
  if (!pt) return std::nullopt;
  for (const Place& pl : places)
    if (!pl.at_infinity && pl.x == pt->first) return std::nullopt;
  auto q = elliptic::quartic_point_to_cubic(p, pt->first, pt->second);
  if (!q) return std::nullopt;
  auto w = elliptic::weierstrass_model(q->cubic);
  if (!w) return std::nullopt;
  GenusOneModel g{q->x0, q->y0, q->alpha, q->q3, q->q4};
  // The last two values are the cubic's leading and square coefficients, the lead and shift of its
  // Weierstrass model.
  return Model{w->a, w->b, PlaceToModelPointMapped{std::move(g), q->cubic[3], q->cubic[2]}};
}

// The places at infinity of a quartic with their y ~ Y·x² (Y² the leading
// coefficient), read off the branch w = 1/y = u²/Y + … each residue was
// taken on; unchanged when a branch does not have that form.
std::vector<Place> with_infinite_y(const QList& p, std::vector<Place> places) {
  if (poly_rde::degree(p) != 4) return places;
  std::optional<std::vector<puiseux::RatPuiseuxExpansion>> branches;
  for (Place& pl : places) {
    if (!pl.at_infinity || pl.residue.is_zero()) continue;
    // The expansion is computed once, and not at all unless an infinite place has a nonzero
    // residue.
    if (!branches) branches = residues::branches_at_infinity(2, p, 8);
    if (pl.branch >= branches->size()) continue;
    const auto& terms = (*branches)[pl.branch].terms;
    if (terms.empty() || !(terms.front().exp == rat(2)) || terms.front().coeff.is_zero()) continue;
    const BigRat Y = rat(1) / terms.front().coeff;
    // Y is stored after checking that its square is the leading coefficient, so a branch of
    // another shape leaves the place as it was.
    if (Y * Y == p.back()) pl.y = Y;
  }
  return places;
}

TorsionVerdict genus_one(const QList& p, const std::vector<Place>& places_in) {
  const std::vector<Place> places = with_infinite_y(p, places_in);
  auto model = genus_one_model(p, places);
  if (!model) return kUndecided;
  // Residues are scaled to integers and divided by their gcd. For 2/3, −4/3, 2/3: l = 3, the
  // integers are 2, −4, 2, g = 2, and the weights become 1, −2, 1.
  BigInt l(1);
  for (const Place& pl : places) l = number_theory::lcm(l, pl.residue.den());
  std::vector<BigInt> m;
  BigInt g(0);
  for (const Place& pl : places) {
    m.push_back((pl.residue * BigRat(l)).num());
    g = BigInt::gcd(g, m.back());
  }
  if (g.is_zero()) return kOrderOne;
  elliptic::EllipticPoint acc;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto image = std::visit([&](const auto& f) { return f(places[i]); }, model->map);
    // A place without an image counts as O, the neutral element, so it adds nothing to the sum.
    if (!image) continue;
    elliptic::EllipticPoint pt =
        elliptic::Coords{std::move(image->first), std::move(image->second)};
    // Guards the group law, which takes a alone and would give meaningless sums for a point off
    // the curve.
    if (!elliptic::is_on_curve(model->a, model->b, pt)) return kUndecided;
    const BigInt k = m[i].tdiv(g);
    if (!k.fits_i64()) return kUndecided;
    const std::int64_t ki = k.to_i64();
    std::uint64_t mag =
        ki < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(ki) : static_cast<std::uint64_t>(ki);
    // The sign goes into the point, since point_mul takes an unsigned multiplier.
    if (ki < 0) pt = elliptic::point_neg(pt);
    // A torsion point needs only its multiplicity modulo its order; a point
    // of infinite order is multiplied out under the budget.
    if (auto ord = elliptic::point_order(model->a, pt)) mag %= *ord;
    acc = elliptic::point_add(model->a, acc, elliptic::point_mul(model->a, mag, pt));
  }
  // torsion_order has checked that the residues sum to zero, so the divisor has degree 0 and its
  // class is this sum. k times the divisor is principal exactly when k·acc = O; acc = O itself
  // gives order 1.
  if (auto k = elliptic::point_order(model->a, acc)) return {V::kTorsion, *k};
  return {V::kNonTorsion, 0};
}
}  // namespace

// Twice the genus is D(n − 1) − n − gcd(n, D) + 2 for squarefree P of degree D. For n = 2 and D =
// 3 that is 3 − 2 − 1 + 2 = 2, genus 1; for D = 5 it is 4, genus 2.
std::optional<std::uint64_t> superelliptic_genus(std::uint64_t n, const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (p.empty()) return std::nullopt;
  const auto deg = static_cast<std::uint64_t>(poly_rde::degree(p));
  if (n < 2 || deg == 0) return std::nullopt;
  if (!squarefree(p)) return std::nullopt;
  std::uint64_t a = n, b = deg;
  while (b != 0) a = std::exchange(b, a % b);
  // D·(n − 1) − n − d + 2 in 128 bits: n is any 64-bit value.
  const __int128 count = static_cast<__int128>(deg) * (n - 1) - static_cast<__int128>(n) -
                         static_cast<__int128>(a) + 2;
  if (count < 0 || count % 2 != 0 || count / 2 > static_cast<__int128>(UINT64_MAX))
    return std::nullopt;
  return static_cast<std::uint64_t>(count / 2);
}

std::optional<BigRat> rational_root(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) < 1) return std::nullopt;
  std::vector<BigRat> roots = puiseux::rational_roots(p);
  if (roots.empty()) return std::nullopt;
  return std::move(roots.front());
}

// Tries x = o/m for m from 1 to 4 and o from −8 to 8 and returns the first hit with y > 0. For x⁴
// + 1 that is (0, 1).
std::optional<std::pair<BigRat, BigRat>> rational_point(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) != 4) return std::nullopt;
  for (long m = 1; m <= 4; ++m)
    for (long o = -8; o <= 8; ++o) {
      const BigRat x = BigRat::from_i64_pair(o, m);
      const BigRat v = dense::eval(p, x);
      // A zero value is skipped as well, because quartic_point_to_cubic cannot use a point with y
      // = 0.
      if (v.sign() <= 0) continue;
      auto s = exact_sqrt(v.num()), t = exact_sqrt(v.den());
      if (s && t) return std::pair{x, BigRat(*s, *t)};
    }
  return std::nullopt;
}

// The order of the tests matters: a nonzero residue sum is not a degree-0 divisor and has no
// order, so it is ruled out before the shortcuts below.
TorsionVerdict torsion_order(std::uint64_t n, const QList& p_in, const std::vector<Place>& places) {
  BigRat sum;
  bool all_zero = true;
  for (const Place& pl : places) {
    sum += pl.residue;
    all_zero = all_zero && pl.residue.is_zero();
  }
  if (!sum.is_zero()) return kUndecided;
  if (all_zero) return kOrderOne;
  const auto genus = superelliptic_genus(n, p_in);
  if (!genus) return kUndecided;
  // On a genus 0 curve a degree-0 divisor is already principal.
  if (*genus == 0) return kOrderOne;
  if (*genus >= 2) {
    std::vector<jacobian_torsion::RationalPlace> rational;
    rational.reserve(places.size());
    for (const Place& pl : places) rational.push_back({pl.x, pl.y, pl.residue, pl.at_infinity});
    return jacobian_torsion::find_order(n, p_in, rational, {});
  }
  // Genus 1 also occurs for other n, such as n = 3 with a cubic P, but genus_one handles square
  // roots alone.
  if (n != 2) return kUndecided;
  return genus_one(poly_rde::trim(p_in), places);
}

// Answers from residues and genus alone; where the position of the places would matter, the
// verdict is undecided.
TorsionVerdict torsion_order_records(std::uint64_t n, const QList& p,
                                     const std::vector<PlaceResidue>& records) {
  bool all_zero = true;
  for (const PlaceResidue& r : records) all_zero = all_zero && r.residue.is_zero();
  if (!coefficient_sum(records).is_zero()) return kUndecided;
  if (all_zero) return kOrderOne;
  if (superelliptic_genus(n, p) == std::optional<std::uint64_t>(0)) return kOrderOne;
  return kUndecided;
}

BigRat coefficient_sum(const std::vector<PlaceResidue>& records) {
  BigRat s;
  for (const PlaceResidue& r : records) s += r.residue;
  return s;
}

// ------------------------------------------------------------ place maps

ModelPoint scale_shift(const BigRat& e0, const BigRat& e1, const BigRat& s, const BigRat& t) {
  return {e0 * s + e1 / rat(3), e0 * t};
}

std::optional<ModelPoint> PlaceToModelPoint::operator()(const Place& pl) const& {
  // An odd-degree curve has one place at infinity, and it goes to O.
  if (pl.at_infinity) return std::nullopt;
  return scale_shift(a, b, pl.x, pl.y);
}
std::optional<ModelPoint> PlaceToModelPoint::operator()(const Place& pl) && {
  PlaceToModelPoint self = std::move(*this);
  // self is an lvalue, so this call selects the const& overload; calling on an rvalue would
  // recurse.
  return self(pl);
}

std::optional<ModelPoint> PlaceToModelPointViaRoot::operator()(const Place& pl) const& {
  // x → ∞: 1/d → 0 and y/d² → Y, the place's y ~ Y·x².
  if (pl.at_infinity && !pl.y.is_zero()) return scale_shift(a, b, BigRat(), pl.y);
  // At x = r the parameter t = 1/(x − r) is infinite, so that place goes to O.
  if (pl.at_infinity || pl.x == r) return std::nullopt;
  const BigRat d = pl.x - r_model;
  return scale_shift(a, b, rat(1) / d, pl.y / (d * d));
}
std::optional<ModelPoint> PlaceToModelPointViaRoot::operator()(const Place& pl) && {
  PlaceToModelPointViaRoot self = std::move(*this);
  return self(pl);
}

// At infinity W − Y behaves like (q3/2Y − α)/s, so 2s(W² − q4) tends to 2(q3 − 2αY); adding 2αY −
// q3 leaves the limit of Z used below.
std::optional<ModelPoint> PlaceToModelPointMapped::operator()(const Place& pl) const& {
  // With y = Y·s² + (q3/2Y)·s + O(1): W → Y and Z → q3 − 2αY.
  if (pl.at_infinity && !pl.y.is_zero())
    return scale_shift(a, b, pl.y, map.coef3 - rat(2) * map.slope * pl.y);
  if (pl.at_infinity) return std::nullopt;
  auto p = elliptic::map_point(map, pl.x, pl.y);
  if (!p) return std::nullopt;
  return scale_shift(a, b, p->first, p->second);
}
std::optional<ModelPoint> PlaceToModelPointMapped::operator()(const Place& pl) && {
  PlaceToModelPointMapped self = std::move(*this);
  return self(pl);
}

}  // namespace vortanix::find_order
