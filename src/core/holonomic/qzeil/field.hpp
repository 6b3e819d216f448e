#pragma once
// The tower Q(q) ⊂ Q(q)(y) ⊂ Q(q)(y)(z) with y = q^n and z = q^k, built on
// QFrac and QFrac2: a shift n → n + s is y → q^s·y and k → k + s is
// z → q^s·z, so every shift is a substitution. Values are plain and owned.
// Q(q)(y)[z] and Q(q)(y)(z) are the dense layer's DensePoly and Fraction over
// the field and ring policies below, division and gcd the layer's; this
// area's guards stay here as hooks of the user: every coefficient product
// checks the dense limit, division polls the budget once per step, and the
// gcd screens for coprimality first.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/telescope/qfrac2.hpp"
#include "core/poly/dense/dense_poly.hpp"
#include "core/poly/dense/fraction.hpp"

namespace vortanix {

namespace qzeil {
// Dense powers of q, q^n and q^k are built only up to this exponent, and
// polynomials in q^n and q^k only up to this degree. An operation that would
// pass it throws DenseLimit, which the entry points of this area report as
// their unsupported error (E-HOLO-024).
inline constexpr std::int64_t kMaxQPower = std::int64_t{1} << 20;
struct DenseLimit {
  std::int64_t exponent;
};
// The text of the unsupported error for a DenseLimit.
std::string dense_limit_text(const DenseLimit& d);

// q^e: |e| + 1 dense coefficients, so |e| must stay within kMaxQPower.
QFrac q_power(std::int64_t e);
// y^a = (q^n)^a.
QFrac2 qn_power(std::int64_t a);
// p(q^s·y).
QFracPoly q_shift(const QFracPoly& p, std::int64_t s);
// p(q^s) in Q(q).
QFrac eval_q_power(const QFracPoly& p, std::int64_t s);
// n → n + s.
QFrac2 q_shift(const QFrac2& r, std::int64_t s);
// r at n = a; absent at a pole.
std::optional<QFrac> eval_at(const QFrac2& r, std::int64_t a);
// (each entry times L, L): L the lcm of the denominators of the nonzero
// entries.
std::pair<std::vector<QFracPoly>, QFracPoly> clear_denominators(const std::vector<QFrac2>& list);
QFrac2 mul_frac2(const QFrac2& a, const QFrac2& b);

// Q(q)(y) as the dense layer's coefficient field: QFrac2's arithmetic, the
// product through mul_frac2 (the dense limit), zero when every numerator
// coefficient is, shift n → n + s. Its hooks for the layer: a polynomial
// product's length against the dense limit before any coefficient is formed;
// one poll per division step (each quotient term, so a long dividend never
// runs unpolled) and none per Euclid pass; the gcd's screen for coprimality
// at one point.
struct Frac2Field {
  using Elem = QFrac2;
  static Elem zero();
  static Elem one();
  static bool is_zero(const Elem& a);
  static Elem add(const Elem& a, const Elem& b);
  static Elem sub(const Elem& a, const Elem& b);
  static Elem neg(const Elem& a);
  static Elem mul(const Elem& a, const Elem& b);
  // Absent for zero.
  static std::optional<Elem> inv(const Elem& a);
  static Elem from_int(std::int64_t k);
  static Elem shift(const Elem& a, std::int64_t s);
  static void check_product(std::size_t len);
  static void division_step();
  static void gcd_step() {}
  static bool surely_coprime(const dense::DensePoly<Frac2Field>& a,
                             const dense::DensePoly<Frac2Field>& b);
};

struct Frac2PolyRing;
}  // namespace qzeil

}  // namespace vortanix

namespace vortanix::dense {
extern template struct DensePoly<qzeil::Frac2Field>;
}  // namespace vortanix::dense

namespace vortanix {

// A polynomial in z over Q(q)(y), coefficient of z^i at position i, trimmed:
// the dense layer's polynomial under this area's names, its products guarded
// by the dense limit and its division polled per step.
struct QFrac2Poly : dense::DensePoly<qzeil::Frac2Field> {
  using Base = dense::DensePoly<qzeil::Frac2Field>;
  QFrac2Poly() = default;
  QFrac2Poly(Base p) : Base(std::move(p)) {}  // NOLINT(google-explicit-constructor)
  // The coefficient list as it stands, constant term first.
  QFrac2Poly(std::vector<QFrac2> c) : Base{std::move(c)} {}  // NOLINT(google-explicit-constructor)

  static QFrac2Poly one();
  static QFrac2Poly x();
  static QFrac2Poly constant(QFrac2 w);
  static QFrac2Poly trim(QFrac2Poly p);
  static bool is_zero(const QFrac2Poly& p);
  static std::optional<std::size_t> degree(const QFrac2Poly& p);
  static QFrac2 leading_coefficient(const QFrac2Poly& p);
  static QFrac2 coeff(const QFrac2Poly& p, std::size_t i);
  static QFrac2Poly add(const QFrac2Poly& a, const QFrac2Poly& b);
  static QFrac2Poly neg(const QFrac2Poly& p);
  static QFrac2Poly sub(const QFrac2Poly& a, const QFrac2Poly& b);
  static QFrac2Poly mul(const QFrac2Poly& a, const QFrac2Poly& b);
  static QFrac2Poly scale(const QFrac2Poly& p, const QFrac2& c);
  static QFrac2Poly monic(const QFrac2Poly& p);
  static std::optional<std::pair<QFrac2Poly, QFrac2Poly>> divrem(const QFrac2Poly& a,
                                                                 const QFrac2Poly& b);
  static std::optional<QFrac2Poly> exact_div(const QFrac2Poly& a, const QFrac2Poly& b);
  // Monic; zero only for gcd(0, 0).
  static QFrac2Poly gcd(const QFrac2Poly& a, const QFrac2Poly& b);
  static QFrac2Poly lcm(const QFrac2Poly& a, const QFrac2Poly& b);
  static bool eq(const QFrac2Poly& a, const QFrac2Poly& b);
  // n → n + s in every coefficient.
  static QFrac2Poly shift_n(const QFrac2Poly& p, std::int64_t s);
  // k → k + s: z → q^s·z.
  static QFrac2Poly shift(const QFrac2Poly& p, std::int64_t s);
  // p at n = a, k = b; absent when a coefficient has a pole at n = a.
  static std::optional<QFrac> eval_at(const QFrac2Poly& p, std::int64_t a, std::int64_t b);
  // Exactly one coefficient is nonzero.
  static bool single_term(const QFrac2Poly& p);

  friend bool operator==(const QFrac2Poly&, const QFrac2Poly&) = default;
};

namespace qzeil {
// Q(q)(y)[z] as the dense layer's ring policy for Fraction: one reduction of
// the whole numerator and denominator per operation, through QFrac2Poly's
// screened gcd.
struct Frac2PolyRing {
  using Poly = QFrac2Poly;
  using Scalar = QFrac2;
  static constexpr bool kHenrici = false;
  // pow keeps this area's accounting: it polls only through its products.
  static constexpr bool kPowPolls = false;
  static Poly zero() { return {}; }
  static Poly one() { return QFrac2Poly::one(); }
  static Poly var() { return QFrac2Poly::x(); }
  static Poly constant(const Scalar& c) { return QFrac2Poly::constant(c); }
  static Poly trim(Poly p) { return QFrac2Poly::trim(std::move(p)); }
  static bool is_zero(const Poly& p) { return QFrac2Poly::is_zero(p); }
  static std::int64_t degree(const Poly& p) { return p.Base::degree(); }
  static Scalar lc(const Poly& p) { return QFrac2Poly::leading_coefficient(p); }
  static Poly add(const Poly& a, const Poly& b) { return QFrac2Poly::add(a, b); }
  static Poly sub(const Poly& a, const Poly& b) { return QFrac2Poly::sub(a, b); }
  static Poly neg(const Poly& p) { return QFrac2Poly::neg(p); }
  static Poly mul(const Poly& a, const Poly& b) { return QFrac2Poly::mul(a, b); }
  static Poly scale(const Poly& p, const Scalar& c) { return QFrac2Poly::scale(p, c); }
  static Poly shift(const Poly& p, std::int64_t s) { return QFrac2Poly::shift(p, s); }
  static Poly derivative(const Poly& p) { return Poly::Base::derivative(p); }
  // Divides both by their gcd when it has positive degree.
  static void cancel(Poly& num, Poly& den);
  static Scalar eval(const Poly& p, const Scalar& t);
  static bool scalar_is_zero(const Scalar& c) { return Frac2Field::is_zero(c); }
  static bool scalar_is_one(const Scalar& c) { return QFrac2::equals(c, QFrac2::one()); }
  static Scalar scalar_inv(const Scalar& c);
  static Scalar scalar_div(const Scalar& a, const Scalar& b);
  static Scalar scalar_from_int(std::int64_t n) { return Frac2Field::from_int(n); }
};
}  // namespace qzeil

}  // namespace vortanix

namespace vortanix::dense {
extern template struct Fraction<qzeil::Frac2PolyRing>;
}  // namespace vortanix::dense

namespace vortanix {

// num/den in Q(q)(y)(z): no common factor of positive degree in z when both
// have one, den monic in z; zero is []/[1]. The dense layer's fraction under
// this area's names.
struct QFrac3 : dense::Fraction<qzeil::Frac2PolyRing> {
  using Base = dense::Fraction<qzeil::Frac2PolyRing>;
  QFrac3() = default;
  QFrac3(Base f) : Base(std::move(f)) {}  // NOLINT(google-explicit-constructor)
  QFrac3(QFrac2Poly n, QFrac2Poly d) : Base{std::move(n), std::move(d)} {}

  static QFrac3 zero();
  static QFrac3 one();
  static QFrac3 x();
  static QFrac3 from_poly(QFrac2Poly p);
  static QFrac3 constant(QFrac2 w);
  static QFrac3 from_qfrac(QFrac w);
  static QFrac3 normalize(QFrac2Poly num, QFrac2Poly den);
  // q^e·y^a·z^b.
  static QFrac3 monomial(std::int64_t a, std::int64_t b, std::int64_t e);

  static QFrac3 add(const QFrac3& a, const QFrac3& b);
  static QFrac3 neg(const QFrac3& a);
  static QFrac3 sub(const QFrac3& a, const QFrac3& b);
  static QFrac3 mul(const QFrac3& a, const QFrac3& b);
  static std::optional<QFrac3> inv(const QFrac3& a);
  static std::optional<QFrac3> div(const QFrac3& a, const QFrac3& b);
  static std::optional<QFrac3> pow(const QFrac3& a, std::int32_t e);
  static bool is_zero(const QFrac3& a) { return QFrac2Poly::is_zero(a.num); }
  static bool eq(const QFrac3& a, const QFrac3& b);
  static QFrac3 shift_n(const QFrac3& a, std::int64_t s);
  static QFrac3 shift(const QFrac3& a, std::int64_t s);
  static std::optional<QFrac> eval_at(const QFrac3& f, std::int64_t a, std::int64_t b);

  friend bool operator==(const QFrac3&, const QFrac3&) = default;
};

}  // namespace vortanix
