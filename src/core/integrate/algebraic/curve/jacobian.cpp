/*
 * Adds and multiplies divisor classes on a hyperelliptic Jacobian, over F_p and over Q, with one
 * templated body for both. cantor composes two pairs (u, v) and reduces the result, drawing its
 * polynomial arithmetic from ModOps or QOps; scalar repeats such additions by doubling. The public
 * functions choose the operations and supply the neutral element (1, 0). The poly_*_mod functions
 * wrap the dense layer and turn its failures into internal faults.
 */
#include "core/integrate/algebraic/curve/jacobian.hpp"

#include "core/budget/budget.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/word.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"

namespace vortanix::jacobian_torsion {

namespace {
// Residue arithmetic modulo the prime p; every inverse taken is of a nonzero
// residue. The polynomial loops are the dense layer's over F_p, unpolled.
using modular::inv_mod;
using modular::mul_mod;
using modular::pow_mod;

// Drops zero leading coefficients, so that a polynomial has one representation and its size gives
// its degree.
ModPoly trim(ModPoly a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
  return a;
}
ModPoly add_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p) {
  return dense::list::add(dense::FpField(p), a, b);
}
ModPoly sub_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p) {
  return dense::list::sub(dense::FpField(p), a, b);
}

// The two coefficient rings behind one Cantor implementation.
struct ModOps {
  using Poly = ModPoly;
  std::uint64_t p;
  Poly mul(const Poly& a, const Poly& b) const { return poly_mul_mod(a, b, p); }
  Poly add(const Poly& a, const Poly& b) const { return add_mod(a, b, p); }
  Poly sub(const Poly& a, const Poly& b) const { return sub_mod(a, b, p); }
  std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) const {
    return poly_divrem_mod(a, b, p);
  }
  Poly monic(const Poly& a) const { return poly_monic_mod(a, p).first; }
  auto xgcd(const Poly& a, const Poly& b) const { return poly_xgcd_mod(a, b, p); }
  // Zero has degree −1, which keeps it apart from a nonzero constant of degree 0.
  static std::int64_t deg(const Poly& a) { return static_cast<std::int64_t>(trim(a).size()) - 1; }
};
struct QOps {
  using Poly = QList;
  Poly mul(const Poly& a, const Poly& b) const { return poly_rde::mul(a, b); }
  Poly add(const Poly& a, const Poly& b) const { return poly_rde::add(a, b); }
  Poly sub(const Poly& a, const Poly& b) const { return rational_rde::sub(a, b); }
  std::pair<Poly, Poly> divrem(const Poly& a, const Poly& b) const {
    auto [q, r] = rational_rde::divrem(a, b);
    // Both parts are trimmed because divisors are compared by their coefficient lists.
    return {poly_rde::trim(std::move(q)), poly_rde::trim(std::move(r))};
  }
  Poly monic(const Poly& a) const { return rational_rde::monic(a); }
  auto xgcd(const Poly& a, const Poly& b) const { return poly_xgcd_q(a, b); }
  static std::int64_t deg(const Poly& a) { return poly_rde::degree(a); }
};

// Inputs must satisfy u | f − v², which the result keeps. Doubling (2, 3) on y² = x³ + 1: u =
// (x−2)², v = (x³+10)/6 mod u = 2x − 1; one reduction gives u = (f − v²)/u = x and v = 1, the
// point (0, 1).
template <class Ops, class D>
D cantor(const Ops& o, const typename Ops::Poly& f, std::uint64_t g, const D& a, const D& b) {
  using P = typename Ops::Poly;
  auto [d1, e1, e2] = o.xgcd(a.u, b.u);
  auto [d, c1, c2] = o.xgcd(d1, o.add(a.v, b.v));
  // Joining the two gcd identities gives d = s1·a.u + s2·b.u + s3·(a.v + b.v), the combination
  // that t below relies on to be divisible by d.
  const P s1 = o.mul(c1, e1), s2 = o.mul(c1, e2), s3 = c2;
  P u = o.monic(o.divrem(o.mul(a.u, b.u), o.mul(d, d)).first);
  const P t = o.add(o.add(o.mul(s1, o.mul(a.u, b.v)), o.mul(s2, o.mul(b.u, a.v))),
                    o.mul(s3, o.add(o.mul(a.v, b.v), f)));
  P v = o.divrem(o.divrem(t, d).first, u).second;
  const auto sg = static_cast<std::int64_t>(g);
  // With deg f = 2g + 1, replacing u by (f − v²)/u lowers its degree whenever it exceeds g, so the
  // loop ends. The new v takes the opposite sign because the replaced points lie on the other side
  // of the curve's involution.
  while (Ops::deg(u) > sg) {
    P u2 = o.monic(o.divrem(o.sub(f, o.mul(v, v)), u).first);
    P minus_v = o.sub(P{}, v);
    v = Ops::deg(u2) >= 1 ? o.divrem(minus_v, u2).second : P{};
    u = std::move(u2);
  }
  // A monic u of degree at most g with v reduced modulo u is the unique form of a class, so equal
  // classes compare equal with ==.
  u = o.monic(u);
  if (Ops::deg(u) < 1)
    v = P{};
  else
    v = o.divrem(v, u).second;
  return D{std::move(u), std::move(v)};
}

// Binary doubling from the lowest bit; k = 0 returns zero. For k = 6 the bits 0, 1, 1 add 2d and
// then 4d.
template <class F, class D>
D scalar(F add, std::uint64_t k, const D& d, D zero) {
  D acc = std::move(zero), base = d;
  while (k > 0) {
    budget::poll();
    if (k & 1u) acc = add(acc, base);
    k >>= 1;
    // The doubling after the last bit would go unused, and over Q it would be the costliest, as
    // the coefficients grow.
    if (k > 0) base = add(base, base);
  }
  return acc;
}
}  // namespace

ModPoly poly_mul_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p) {
  if (p == 0) internal_fault("remainder by zero");
  return dense::list::mul(dense::FpField(p), a, b);
}

std::pair<ModPoly, ModPoly> poly_divrem_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p) {
  auto qr = dense::list::divrem(dense::FpField(p), a, b);
  if (!qr) internal_fault("jacobian_torsion::poly_divrem_mod: division by zero");
  return std::move(*qr);
}

std::pair<ModPoly, std::uint64_t> poly_monic_mod(const ModPoly& a_in, std::uint64_t p) {
  const dense::FpField f(p);
  ModPoly a = dense::list::trim(f, a_in);
  // Zero has no leading coefficient to invert.
  if (a.empty()) return {{}, 0};
  const std::uint64_t lc = a.back();
  return {dense::list::scale(f, a, inv_mod(lc, p)), lc};
}

dense::Xgcd<ModPoly> poly_xgcd_mod(const ModPoly& a, const ModPoly& b, std::uint64_t p) {
  const dense::FpField f(p);
  // gcd(0, 0) comes with the cofactors 0 here, not the layer's (1, 0).
  if (dense::list::degree(f, a) < 0 && dense::list::degree(f, b) < 0) return {{}, {}, {}};
  auto x = dense::list::xgcd(f, a, b);
  if (!x) internal_fault("jacobian_torsion::poly_xgcd_mod: a residue has no inverse");
  return std::move(*x);
}

std::optional<ModPoly> poly_mod(const QList& a, std::uint64_t p) {
  ModPoly r;
  for (const BigRat& c : a) {
    auto v = modular::reduce_rational(c, p);
    if (!v) return std::nullopt;
    r.push_back(*v);
  }
  // Leading coefficients divisible by p vanish, so the degree can fall: {0, 1, 5} modulo 5 becomes
  // {0, 1}.
  return trim(std::move(r));
}

// The pair (x − x0, y0); for p = 7 and x0 = 3, u is {4, 1}. A zero y0 leaves v empty, the trimmed
// form. The caller must pass a point of the curve, which is not checked here.
MumfordDivisorModP point_divisor_mod(std::uint64_t p, std::uint64_t x0, std::uint64_t y0) {
  MumfordDivisorModP d;
  d.u = {modular::sub_mod(0, x0 % p, p), 1 % p};
  if (y0 % p != 0) d.v = {y0 % p};
  return d;
}

MumfordDivisorModP cantor_add_mod(const HyperellipticCurveModP& c, const MumfordDivisorModP& a,
                                  const MumfordDivisorModP& b) {
  return cantor(ModOps{c.p}, c.f, c.genus, a, b);
}

MumfordDivisorModP neg_mod(std::uint64_t p, const MumfordDivisorModP& d) {
  ModPoly v;
  // A zero residue must stay 0, since p − 0 = p is not a reduced residue.
  for (std::uint64_t c : d.v) v.push_back(c == 0 ? 0 : p - c);
  v = trim(std::move(v));
  if (ModOps::deg(d.u) >= 1) v = poly_divrem_mod(v, d.u, p).second;
  return {d.u, std::move(v)};
}

MumfordDivisorModP mul_mod(const HyperellipticCurveModP& c, std::uint64_t k,
                           const MumfordDivisorModP& d) {
  return scalar([&](const auto& a, const auto& b) { return cantor_add_mod(c, a, b); }, k, d,
                MumfordDivisorModP{{1 % c.p}, {}});
}

// Tests for a nonzero constant u; an empty u has degree −1 and does not count as the neutral
// element.
bool is_zero_divisor(const MumfordDivisorModP& d) { return ModOps::deg(d.u) == 0; }

dense::Xgcd<QList> poly_xgcd_q(const QList& a, const QList& b) {
  return number_field::poly_xgcd(number_field::Rationals{}, a, b);
}

MumfordDivisor cantor_add(const HyperellipticCurve& c, const MumfordDivisor& a,
                          const MumfordDivisor& b) {
  return cantor(QOps{}, c.f, c.genus, a, b);
}

MumfordDivisor mul_q(const HyperellipticCurve& c, std::uint64_t k, const MumfordDivisor& d) {
  return scalar([&](const auto& a, const auto& b) { return cantor_add(c, a, b); }, k, d,
                MumfordDivisor{poly_rde::one(), {}});
}

bool is_zero_divisor(const MumfordDivisor& d) { return QOps::deg(d.u) == 0; }

}  // namespace vortanix::jacobian_torsion
