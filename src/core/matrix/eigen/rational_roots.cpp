// Closed forms of the roots of irreducible integer polynomials of degree one
// to three: the rational road of the eigenvalues.
#include <array>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/null_space.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::eigen {
namespace {

ExprId neg(ExprId e, const ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

BigRat coefficient(const std::vector<BigInt>& c, std::size_t k) {
  return k < c.size() ? BigRat(c[k]) : BigRat();
}

}  // namespace

ExprId linear_root(const UniPoly& f, const ExprPool& pool) {
  const auto c = f.coefficients();
  // An integral root as an Integer node, so that it equals the entries it is
  // compared with.
  return pool.number(BigRat(-c.at(0), c.at(1)));
}

std::array<ExprId, 2> quadratic_roots(const UniPoly& f, const ExprPool& pool) {
  const auto c = f.coefficients();
  const BigInt& c0 = c.at(0);
  const BigInt& c1 = c.at(1);
  const BigInt& c2 = c.at(2);
  if (c1.is_zero()) {
    const BigRat r = -(BigRat(c0) / BigRat(c2));
    const ExprId s = simp(pool.func(fn::sqrt(), {pool.number(r)}), pool);
    const ExprId t = simp(neg(s, pool), pool);
    return {s, t};
  }
  const BigInt disc = c1 * c1 - BigInt(4) * c0 * c2;
  const ExprId s = simp(pool.func(fn::sqrt(), {pool.integer_big(disc)}), pool);
  const ExprId h = pool.rational_big(BigInt(1), BigInt(2) * c2);
  const ExprId minus_c1 = pool.integer_big(-c1);
  const ExprId x1 = simp(pool.mul({h, simp(pool.add({minus_c1, s}), pool)}), pool);
  const ExprId x2 =
      simp(pool.mul({h, simp(pool.add({minus_c1, simp(neg(s, pool), pool)}), pool)}), pool);
  return {x1, x2};
}

// Depressed form t³ + p·t + q with λ = t − A/3. Three real roots (D < 0) take
// the trigonometric form. Otherwise Cardano's: u is one cube root and v is
// tied to it by u·v = −p/3, so u + v is a root whatever branch the cube root
// takes; cube roots of n ± r taken independently need not pair up.
std::array<ExprId, 3> cubic_roots(const UniPoly& f, const ExprPool& pool) {
  const auto c = f.coefficients();
  const BigRat c3 = coefficient(c, 3);
  if (c3.is_zero()) internal_fault("cubic_roots: leading coefficient is zero");
  const BigRat a = coefficient(c, 2) / c3;
  const BigRat b = coefficient(c, 1) / c3;
  const BigRat cc = coefficient(c, 0) / c3;
  const BigRat three(BigInt(3));
  const BigRat p = b - a * a / three;
  const BigRat q =
      (BigRat(BigInt(2)) * a * a * a - BigRat(BigInt(9)) * a * b) / BigRat(BigInt(27)) + cc;
  const BigRat half_q = q / BigRat(BigInt(2));
  const BigRat third_p = p / three;
  const BigRat d = half_q * half_q + third_p * third_p * third_p;
  const ExprId shift = simp(neg(pool.number(a / three), pool), pool);
  const ExprId one_half = pool.rational(1, 2);

  std::array<ExprId, 3> t{};
  if (d.sign() < 0) {
    const ExprId s = simp(pool.func(fn::sqrt(), {pool.number(-third_p)}), pool);
    const ExprId w = simp(pool.mul({pool.integer(2), s}), pool);
    const ExprId s3 = simp(pool.pow(s, pool.integer(3)), pool);
    const ExprId m = simp(pool.mul({pool.number(-half_q), pool.pow(s3, pool.integer(-1))}), pool);
    const ExprId acos_m = pool.func("acos", {m});
    const ExprId tau = pool.mul({pool.integer(2), walk::pi(pool)});
    for (int k = 0; k < 3; ++k) {
      const ExprId theta = simp(
          pool.mul({pool.rational(1, 3), pool.add({acos_m, pool.mul({tau, pool.integer(k)})})}),
          pool);
      t[static_cast<std::size_t>(k)] = simp(pool.mul({w, pool.func(fn::cos(), {theta})}), pool);
    }
  } else {
    const ExprId iota = imaginary_unit(pool);
    const ExprId rho = pool.func(fn::sqrt(), {pool.integer(3)});
    const ExprId third = pool.rational(1, 3);
    ExprId u;
    ExprId v;
    if (p.is_zero()) {
      u = simp(pool.pow(pool.number(-q), third), pool);
      v = pool.integer(0);
    } else {
      const ExprId r = simp(pool.func(fn::sqrt(), {pool.number(d)}), pool);
      const ExprId n = pool.number(-half_q);
      u = simp(pool.pow(pool.add({n, r}), third), pool);
      v = simp(pool.mul({pool.number(-third_p), pool.pow(u, pool.integer(-1))}), pool);
    }
    t[0] = simp(pool.add({u, v}), pool);
    const ExprId m = simp(pool.mul({pool.integer(-1), one_half, t[0]}), pool);
    const ExprId g =
        simp(pool.mul({one_half, rho, simp(pool.add({u, neg(v, pool)}), pool), iota}), pool);
    t[1] = simp(pool.add({m, g}), pool);
    t[2] = simp(pool.add({m, neg(g, pool)}), pool);
  }
  for (ExprId& x : t) x = simp(pool.add({x, shift}), pool);
  return t;
}

}  // namespace vortanix::eigen
