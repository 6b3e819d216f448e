#pragma once
// Q(x): rational functions in one unnamed variable over the rationals, kept
// in lowest terms with a monic denominator, and the operations on dense
// rational polynomials that their arithmetic and Gosper's algorithm need.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/int_poly.hpp"
#include "core/poly/dense_q.hpp"

namespace vortanix {

namespace qfield {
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
IntPoly to_int_poly(const RatUniPoly& p);
RatUniPoly from_int_poly(const IntPoly& p);
// Monic gcd over Q[x], computed on integer polynomials.
RatUniPoly poly_gcd(const RatUniPoly& p, const RatUniPoly& q);
// (p/g, q/g) for their gcd g, or copies when g is constant.
std::pair<RatUniPoly, RatUniPoly> cancel_common(const RatUniPoly& p, const RatUniPoly& q);
}  // namespace qfield

class QFrac {
 public:
  RatUniPoly num;
  RatUniPoly den;

  static QFrac zero();
  static QFrac one();
  static QFrac x();
  static QFrac from_rational(const BigRat& r);
  static QFrac from_i64(std::int64_t n);
  // p over 1, p taken as it stands.
  static QFrac from_poly(RatUniPoly p);
  static QFrac from_poly_normalized(RatUniPoly p);
  static QFrac from_int_poly(const IntPoly& p);
  // The normal form of num/den (den nonzero).
  static QFrac make(RatUniPoly num, RatUniPoly den);
  // For a pair coprime by construction: trimmed and made monic only.
  static QFrac from_coprime(RatUniPoly num, RatUniPoly den);

  bool is_zero() const { return num.is_zero(); }

  static QFrac add(const QFrac& a, const QFrac& b);
  static QFrac sub(const QFrac& a, const QFrac& b);
  static QFrac neg(const QFrac& a);
  static QFrac mul(const QFrac& a, const QFrac& b);
  // Product through one gcd of the whole numerator and denominator.
  static QFrac mul_reduce(const QFrac& a, const QFrac& b);
  static std::optional<QFrac> div(const QFrac& a, const QFrac& b);
  static std::optional<QFrac> inv(const QFrac& a);
  static bool equals(const QFrac& a, const QFrac& b);
  static QFrac shift(const QFrac& a, std::int64_t s);
  static QFrac compose_affine(const QFrac& a, const BigRat& alpha, const BigRat& beta);
  static QFrac derivative(const QFrac& a);
  // Absent at a zero of the denominator.
  static std::optional<BigRat> eval(const QFrac& a, const BigRat& t);

  friend bool operator==(const QFrac&, const QFrac&) = default;
};

namespace qfield {
QFrac neg(QFrac a);
// Integer polynomials over a common denominator, one per element, scaled
// together to content 1 with the last nonzero one's leading coefficient
// positive.
std::vector<RatUniPoly> clear_common_denominator(const std::vector<QFrac>& items);
void integer_primitive_list(std::vector<RatUniPoly>& items);
}  // namespace qfield

}  // namespace vortanix
