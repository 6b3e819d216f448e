#pragma once
// The tower Q(x)[y] ⊂ Q(x)(y) over QFrac: polynomials in a second variable y
// with rational-function coefficients, and reduced fractions of them. In the
// creative-telescoping code x is the recurrence variable and y the summation
// index. The gcds run fraction-free on integer forms in Z[x][y].
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/int_poly.hpp"
#include "core/holonomic/qfield.hpp"

namespace vortanix {

struct QFracPoly;

// A polynomial in y over Z[x], coefficient of y^i at position i, trimmed.
struct IntPoly2 {
  std::vector<IntPoly> coeffs;

  static IntPoly2 trim(IntPoly2 p);
  bool is_zero() const;
  // -1 for zero; trailing empty entries skipped.
  std::int32_t degree() const;

  static std::vector<QFrac> to_qfrac_poly(const IntPoly2& p);
  // gcd over Z[x] of all coefficients; zero for zero.
  static IntPoly content(const IntPoly2& a);
  // Absent when one coefficient is not divisible by d.
  static std::optional<IntPoly2> div_coeffs(const IntPoly2& a, const IntPoly& d);
  static IntPoly2 primitive_part(const IntPoly2& a);
  // q with a = q·d, or absent.
  static std::optional<IntPoly2> exquo(const IntPoly2& a, const IntPoly2& d);
  // A gcd in Z[x][y] by the subresultant remainder sequence.
  static IntPoly2 gcd(const IntPoly2& a, const IntPoly2& b);

  friend bool operator==(const IntPoly2&, const IntPoly2&) = default;
};

// Σ c_i y^i = scale · poly / den, poly of integer content 1, den monic.
struct IntegerForm {
  IntPoly2 poly;
  RatUniPoly den;
  BigRat scale;
};

struct QFracPoly {
  std::vector<QFrac> coeffs;

  static QFracPoly trim(QFracPoly p);
  static QFracPoly zero() { return {}; }
  static QFracPoly one();
  static QFracPoly y();
  static QFracPoly constant(QFrac u);

  // -1 for zero; trailing zero coefficients are skipped.
  std::int32_t degree() const;
  bool is_zero() const { return degree() < 0; }
  static QFrac coeff(const QFracPoly& p, std::int64_t i);
  static QFrac leading_coeff(const QFracPoly& p);
  static bool equals(const QFracPoly& a, const QFracPoly& b);

  static QFracPoly add(const QFracPoly& a, const QFracPoly& b);
  static QFracPoly sub(const QFracPoly& a, const QFracPoly& b);
  static QFracPoly neg(const QFracPoly& p);
  static QFracPoly mul(const QFracPoly& a, const QFracPoly& b);
  static QFracPoly scale(const QFracPoly& p, const QFrac& u);
  static QFracPoly monic(const QFracPoly& p);
  static std::optional<std::pair<QFracPoly, QFracPoly>> divrem(const QFracPoly& a,
                                                               const QFracPoly& b);
  static std::optional<QFracPoly> exquo(const QFracPoly& a, const QFracPoly& b);
  static QFracPoly gcd(const QFracPoly& a, const QFracPoly& b);
  // a·b / gcd(a, b), not made monic.
  static QFracPoly lcm(const QFracPoly& a, const QFracPoly& b);
  // x → x + s in every coefficient; s = 0 copies as is.
  static QFracPoly shift(const QFracPoly& p, std::int64_t s);
  // p(y + s).
  static QFracPoly shift_y(const QFracPoly& p, std::int64_t s);
  static QFracPoly derivative(const QFracPoly& p);

  static IntegerForm to_integer_form(const std::vector<QFrac>& coeffs);

  friend bool operator==(const QFracPoly&, const QFracPoly&) = default;
};

// num/den in Q(x)(y): coprime in y over Q(x), den monic in y; zero is []/[1].
struct QFrac2 {
  QFracPoly num;
  QFracPoly den;

  static QFrac2 zero();
  static QFrac2 one();
  static QFrac2 y();
  static QFrac2 from_poly(QFracPoly p);
  static QFrac2 from_qfrac(QFrac u);
  // Never absent: a zero denominator with a nonzero numerator comes back as
  // it went in.
  static QFrac2 normalize(QFracPoly num, QFracPoly den);

  bool is_zero() const { return num.is_zero(); }
  static bool equals(const QFrac2& a, const QFrac2& b);

  static QFrac2 add(const QFrac2& a, const QFrac2& b);
  static QFrac2 sub(const QFrac2& a, const QFrac2& b);
  static QFrac2 mul(const QFrac2& a, const QFrac2& b);
  static QFrac2 neg(const QFrac2& a);
  static std::optional<QFrac2> div(const QFrac2& a, const QFrac2& b);
  static std::optional<QFrac2> inv(const QFrac2& a);
  // Square and multiply; polls the budget with the size of the result.
  static std::optional<QFrac2> pow(const QFrac2& a, std::int32_t n);
  static QFrac2 shift(const QFrac2& a, std::int64_t s);
  static QFrac2 shift_y(const QFrac2& a, std::int64_t s);
  static QFrac2 derivative_y(const QFrac2& a);

  friend bool operator==(const QFrac2&, const QFrac2&) = default;
};

}  // namespace vortanix
