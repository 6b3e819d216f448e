#pragma once
// The tower Q(q) ⊂ Q(q)(y) ⊂ Q(q)(y)(z) with y = q^n and z = q^k, built on
// QFrac and QFrac2: a shift n → n + s is y → q^s·y and k → k + s is
// z → q^s·z, so every shift is a substitution. Values are plain and owned.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/telescope/qfrac2.hpp"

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
}  // namespace qzeil

// A polynomial in z over Q(q)(y), coefficient of z^i at position i, trimmed.
struct QFrac2Poly {
  std::vector<QFrac2> coeffs;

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

// num/den in Q(q)(y)(z): no common factor of positive degree in z when both
// have one, den monic in z; zero is []/[1].
struct QFrac3 {
  QFrac2Poly num;
  QFrac2Poly den;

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
