#pragma once
// The instances of the dense layer for the rationals and one or two
// variables: Z[x] and Z[x][y] (RingPoly, Z[x] through FLINT), Q(x) as
// Fraction over RatUniPoly (Q[x], FLINT behind its gcd), Q(x)[y] as DensePoly
// over Q(x), and Q(x)(y) as Fraction over Q(x)[y] with fraction-free gcds in
// Z[x][y]. Q(x) serves every one-variable rational function field the
// callers name (Q(n), Q(q), Q(x)). Declarations only; instances.cpp holds the
// bodies.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/poly/dense/dense_poly.hpp"
#include "core/poly/dense/fraction.hpp"
#include "core/poly/dense/linear_solve.hpp"
#include "core/poly/dense/ring_poly.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix::dense {

// ---------------------------------------------------------------- Z and Z[x]

struct ZRing;
using ZPoly = RingPoly<ZRing>;

struct ZRing {
  using Elem = BigInt;
  static constexpr bool kPositiveLeading = true;
  static Elem zero() { return BigInt{}; }
  static Elem one() { return BigInt{1}; }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static bool is_one(const Elem& a) { return a == 1L; }
  static bool is_negative(const Elem& a) { return a.sign() < 0; }
  static Elem neg(const Elem& a) { return -a; }
  static Elem unit_normal(Elem a) { return a.abs(); }
  static Elem add(const Elem& a, const Elem& b) { return a + b; }
  static Elem sub(const Elem& a, const Elem& b) { return a - b; }
  static Elem mul(const Elem& a, const Elem& b) { return a * b; }
  static void addmul(Elem& acc, const Elem& a, const Elem& b);
  static void submul(Elem& acc, const Elem& a, const Elem& b);
  static std::optional<Elem> exquo(const Elem& a, const Elem& b);
  static Elem gcd(const Elem& a, const Elem& b) { return BigInt::gcd(a, b); }
  // FLINT's gcd (heuristic and modular), leading coefficient positive.
  static ZPoly poly_gcd(const ZPoly& a, const ZPoly& b);
};

// Z[x] as a coefficient ring, for Z[x][y].
struct QxRing;
template <class R>
struct Fraction;

struct ZxRing {
  using Elem = ZPoly;
  static std::vector<Fraction<QxRing>> to_qfrac_poly(const RingPoly<ZxRing>& p);
  static constexpr bool kPositiveLeading = false;
  static Elem zero() { return {}; }
  static Elem one() { return ZPoly{{BigInt{1}}}; }
  static bool is_zero(const Elem& a) { return a.coeffs.empty(); }
  static bool is_one(const Elem& a);
  static Elem unit_normal(Elem a) { return a; }
  static Elem add(const Elem& a, const Elem& b) { return ZPoly::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return ZPoly::sub(a, b); }
  static Elem mul(const Elem& a, const Elem& b) { return ZPoly::mul(a, b); }
  static Elem pow(const Elem& a, std::uint32_t e) { return ZPoly::pow(a, e); }
  static void addmul(Elem& acc, const Elem& a, const Elem& b) { acc = add(acc, mul(a, b)); }
  static void submul(Elem& acc, const Elem& a, const Elem& b) { acc = sub(acc, mul(a, b)); }
  static std::optional<Elem> exquo(const Elem& a, const Elem& b) { return ZPoly::exquo(a, b); }
  static Elem gcd(const Elem& a, const Elem& b) { return ZPoly::gcd(a, b); }
};
using ZxyPoly = RingPoly<ZxRing>;

// ------------------------------------------------- Q[x] helpers (RatUniPoly)

namespace qx {
// p(α·x + β).
RatUniPoly compose_affine(const RatUniPoly& p, const BigRat& alpha, const BigRat& beta);
// Absent when q is zero or the remainder is not zero.
std::optional<RatUniPoly> try_exquo(const RatUniPoly& p, const RatUniPoly& q);
// gcd(p, q(x + s)), monic.
RatUniPoly gcd_shifted(const RatUniPoly& p, const RatUniPoly& q, const BigRat& s);
// The coefficient of x^i; 0 outside the list.
BigRat coeff(const RatUniPoly& p, std::int64_t i);
RatUniPoly monic(const RatUniPoly& p);
BigRat eval(const RatUniPoly& p, const BigRat& t);
// L·p for L the lcm of the coefficient denominators.
ZPoly to_int_poly(const RatUniPoly& p);
RatUniPoly from_int_poly(const ZPoly& p);
// Monic gcd over Q[x], computed on integer polynomials.
RatUniPoly poly_gcd(const RatUniPoly& p, const RatUniPoly& q);
// (p/g, q/g) for their gcd g, or copies when g is constant.
std::pair<RatUniPoly, RatUniPoly> cancel_common(const RatUniPoly& p, const RatUniPoly& q);
RatUniPoly derivative(const RatUniPoly& p);
}  // namespace qx

// ------------------------------------------------------------------- Q(x)

// Q[x] as the ring of Fraction: sums and products by Henrici's rules, gcds
// on integer polynomials.
struct QxRing {
  using Poly = RatUniPoly;
  using Scalar = BigRat;
  static constexpr bool kHenrici = true;
  static constexpr char kVar = 'x';
  static Poly zero() { return {}; }
  static Poly one() { return RatUniPoly::one(); }
  static Poly from_int_poly(const ZPoly& p) { return qx::from_int_poly(p); }
  static Poly compose_affine(const Poly& p, const Scalar& alpha, const Scalar& beta) {
    return qx::compose_affine(p, alpha, beta);
  }
  static Poly var() { return RatUniPoly::x(); }
  static Poly constant(const Scalar& c) { return RatUniPoly::constant(c); }
  static Poly trim(Poly p) { return RatUniPoly::trim(std::move(p)); }
  static bool is_zero(const Poly& p) { return p.is_zero(); }
  static std::int64_t degree(const Poly& p) { return p.degree(); }
  static const Scalar& lc(const Poly& p) { return p.lc(); }
  static Poly add(const Poly& a, const Poly& b) { return RatUniPoly::add(a, b); }
  static Poly sub(const Poly& a, const Poly& b) { return RatUniPoly::sub(a, b); }
  static Poly mul(const Poly& a, const Poly& b) { return RatUniPoly::mul(a, b); }
  static Poly neg(const Poly& p);
  static Poly scale(const Poly& p, const Scalar& c) { return RatUniPoly::scale(p, c); }
  static bool scalar_is_zero(const Scalar& c) { return c.is_zero(); }
  static bool scalar_is_one(const Scalar& c);
  static Scalar scalar_inv(const Scalar& c);
  static Scalar scalar_div(const Scalar& a, const Scalar& b) { return a / b; }
  static Scalar scalar_from_int(std::int64_t n) { return BigRat{BigInt{static_cast<long>(n)}}; }
  static Poly gcd(const Poly& a, const Poly& b) { return qx::poly_gcd(a, b); }
  static std::optional<Poly> exquo(const Poly& a, const Poly& b) { return qx::try_exquo(a, b); }
  // Both of degree ≥ 1: divided by their gcd (RatUniPoly::gcd).
  static void cancel(Poly& num, Poly& den);
  static std::pair<Poly, Poly> cancel_common(const Poly& p, const Poly& q) {
    return qx::cancel_common(p, q);
  }
  static Poly shift(const Poly& p, std::int64_t s);
  static Poly derivative(const Poly& p) { return qx::derivative(p); }
  static Scalar eval(const Poly& p, const Scalar& t) { return qx::eval(p, t); }
};
using QxFrac = Fraction<QxRing>;

// Σ c_i y^i = scale · poly / den, poly of integer content 1, den monic.
struct IntegerForm {
  ZxyPoly poly;
  RatUniPoly den;
  BigRat scale;
};
IntegerForm to_integer_form(const std::vector<QxFrac>& coeffs);
std::vector<QxFrac> to_qfrac_poly(const ZxyPoly& p);

// Q(x) as a coefficient field.
struct QxFracField;
using QxFracPoly = DensePoly<QxFracField>;
struct QxFracField {
  using Elem = QxFrac;
  static constexpr char kVar = 'y';
  static IntegerForm to_integer_form(const std::vector<QxFrac>& c) {
    return dense::to_integer_form(c);
  }
  static Elem zero() { return QxFrac::zero(); }
  static Elem one() { return QxFrac::one(); }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static Elem add(const Elem& a, const Elem& b) { return QxFrac::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return QxFrac::sub(a, b); }
  static Elem neg(const Elem& a) { return QxFrac::neg(a); }
  static Elem mul(const Elem& a, const Elem& b) { return QxFrac::mul(a, b); }
  // Always present for a nonzero a.
  static std::optional<Elem> inv(const Elem& a) { return QxFrac::from_coprime(a.den, a.num); }
  static Elem from_int(std::int64_t k) { return QxFrac::from_i64(k); }
  static Elem shift(const Elem& a, std::int64_t s) { return QxFrac::shift(a, s); }
  // Monic, through a fraction-free gcd in Z[x][y].
  static QxFracPoly poly_gcd(const QxFracPoly& a, const QxFracPoly& b);
};


// ------------------------------------------------------------------ Q(x)(y)

struct QxyRing {
  using Poly = QxFracPoly;
  using Scalar = QxFrac;
  static constexpr bool kHenrici = false;
  static constexpr char kVar = 'y';
  static Poly zero() { return {}; }
  static Poly one() { return QxFracPoly::one(); }
  static Poly var() { return QxFracPoly::var(); }
  static Poly constant(const Scalar& c) { return QxFracPoly::constant(c); }
  static Poly trim(Poly p) { return QxFracPoly::trim(std::move(p)); }
  static bool is_zero(const Poly& p) { return p.is_zero(); }
  static std::int64_t degree(const Poly& p) { return p.degree(); }
  static Scalar lc(const Poly& p) { return QxFracPoly::leading_coeff(p); }
  static Poly add(const Poly& a, const Poly& b) { return QxFracPoly::add(a, b); }
  static Poly sub(const Poly& a, const Poly& b) { return QxFracPoly::sub(a, b); }
  static Poly mul(const Poly& a, const Poly& b) { return QxFracPoly::mul(a, b); }
  static Poly neg(const Poly& p) { return QxFracPoly::neg(p); }
  static Poly scale(const Poly& p, const Scalar& c) { return QxFracPoly::scale(p, c); }
  static bool scalar_is_zero(const Scalar& c) { return c.is_zero(); }
  static bool scalar_is_one(const Scalar& c) { return c == QxFrac::one(); }
  static Scalar scalar_inv(const Scalar& c) { return QxFrac::from_coprime(c.den, c.num); }
  static Scalar scalar_div(const Scalar& a, const Scalar& b) { return *QxFrac::div(a, b); }
  static Scalar scalar_from_int(std::int64_t n) { return QxFrac::from_i64(n); }
  static Poly gcd(const Poly& a, const Poly& b) { return QxFracPoly::gcd(a, b); }
  static std::optional<Poly> exquo(const Poly& a, const Poly& b) { return QxFracPoly::exquo(a, b); }
  // Both of degree ≥ 1 in y: divided by their gcd, found fraction-free.
  static void cancel(Poly& num, Poly& den);
  static Poly shift(const Poly& p, std::int64_t s) { return QxFracPoly::shift(p, s); }
  static Poly shift_var(const Poly& p, std::int64_t s) { return QxFracPoly::shift_var(p, s); }
  static Poly derivative(const Poly& p) { return QxFracPoly::derivative(p); }
  static Scalar eval(const Poly& p, const Scalar& t);
};
using QxyFrac = Fraction<QxyRing>;

extern template struct RingPoly<ZRing>;
extern template struct RingPoly<ZxRing>;
extern template struct Fraction<QxRing>;
extern template struct DensePoly<QxFracField>;
extern template struct Fraction<QxyRing>;
extern template std::optional<std::vector<QxFrac>> solve_system(const QxFracField&,
                                                               std::vector<std::vector<QxFrac>>,
                                                               std::vector<QxFrac>);

}  // namespace vortanix::dense
