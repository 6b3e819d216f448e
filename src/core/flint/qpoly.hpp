#pragma once
// Owning wrapper of one FLINT rational polynomial (fmpq_poly: integer
// coefficients over one common denominator), opaque like FlintPoly. Copyable,
// since its users keep them in vectors; the in-place operations take their
// output first and allow it to alias an operand, so hot loops reuse storage.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/rational.hpp"
#include "core/kernel/number.hpp"

namespace vortanix {

class FlintQPoly {
 public:
  static constexpr std::size_t kStorage = 32;

  FlintQPoly();  // zero
  FlintQPoly(const FlintQPoly& o);
  FlintQPoly(FlintQPoly&& o) noexcept;
  FlintQPoly& operator=(const FlintQPoly& o);
  FlintQPoly& operator=(FlintQPoly&& o) noexcept;
  ~FlintQPoly();
  void swap(FlintQPoly& o) noexcept;

  // Constant term first; trailing zeros leave the length shorter.
  static FlintQPoly from_rationals(std::span<const BigRat> coeffs);
  static FlintQPoly from_integers(std::span<const BigInt> coeffs);
  static FlintQPoly from_flint_poly(const FlintPoly& p);
  // The polynomial of degree < n through (i, ys_i), i = 0 … n − 1 (FLINT's
  // interpolation at distinct integer points).
  static FlintQPoly interpolate_naturals(std::span<const BigInt> ys);

  std::int64_t length() const;
  std::int64_t degree() const;  // -1 for zero
  bool is_zero() const { return length() == 0; }
  bool is_one() const;
  void zero();
  // An index beyond the size cap is an internal fault.
  void set_coeff(std::int64_t i, const BigRat& c);
  BigRat coeff(std::int64_t i) const;  // 0 beyond the length
  // The same into reused storage, for hot loops.
  void set_coeff(std::int64_t i, const FlintRational& c);
  void get_coeff(FlintRational& out, std::int64_t i) const;
  // Coefficients 0 … out.size() − 1 (zeros beyond the length) as FLINT's
  // doubles (fmpq_get_d).
  void coeffs_to_double(std::span<double> out) const;
  // Coefficient i := v, an integral double (as std::rint gives); a value
  // that is not integral or not finite is an internal fault.
  void set_coeff_integral_double(std::int64_t i, double v);
  // Σ_{k ≥ from} |c_k|, exactly.
  void abs_coeff_sum(FlintRational& out, std::int64_t from) const;
  // Lossless, constant term first, `length` entries.
  std::vector<BigRat> coefficients() const;
  // The integer numerator polynomial (coefficients over the common
  // denominator) and that denominator, positive.
  std::vector<BigInt> numerator_coefficients() const;
  BigInt denominator() const;
  FlintInteger denominator_integer() const;
  // The least i with a nonzero coefficient; the length for zero.
  std::int64_t valuation() const;
  // The numerator divided by x^n (its terms below x^n dropped).
  FlintPoly numerator_shifted_right(std::int64_t n) const;
  // Numerator coefficient i (0 ≤ i < length) modulo p ≥ 1, without a copy.
  std::uint64_t numerator_coeff_mod(std::int64_t i, std::uint64_t p) const;
  // The common denominator modulo p ≥ 1.
  std::uint64_t denominator_mod(std::uint64_t p) const;

  friend bool operator==(const FlintQPoly& a, const FlintQPoly& b);

  static void add(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  static void sub(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  static void mul(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  static void neg(FlintQPoly& out, const FlintQPoly& a);
  static void scalar_mul(FlintQPoly& out, const FlintQPoly& a, const BigRat& c);
  static void scalar_mul(FlintQPoly& out, const FlintQPoly& a, const BigInt& c);
  // Division by a zero divisor (polynomial or scalar) is an internal fault,
  // never FLINT's abort.
  static void scalar_div(FlintQPoly& out, const FlintQPoly& a, const BigInt& c);
  static void scalar_div(FlintQPoly& out, const FlintQPoly& a, const FlintInteger& c);
  static void div(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  static void rem(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  // Monic gcd (zero for two zeros).
  static void gcd(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  // g = s·a + t·b, g monic; out-parameters distinct from each other and from
  // the operands.
  static void xgcd(FlintQPoly& g, FlintQPoly& s, FlintQPoly& t, const FlintQPoly& a,
                   const FlintQPoly& b);
  // a(b(x)).
  static void compose(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b);
  // Coefficients 0 … size − 1 set at once over the lcm of their
  // denominators: no rescaling per coefficient, for long series.
  static FlintQPoly from_rationals_common_denominator(std::span<const BigRat> coeffs);
  // Truncated power series to length n ≥ 1 (FLINT's *_series, in
  // qpoly_series.cpp). An operand FLINT would abort on is an internal fault:
  // constant term 0 for exp, sin, cos, revert and the inner series of
  // compose_series, 1 for log; revert also needs a nonzero linear term.
  static void exp_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void log_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void sin_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void cos_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void compose_series(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b,
                             std::int64_t n);
  static void revert_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  // tan, sinh, cosh, tanh, atan, atanh, asin and asinh need constant term 0,
  // inv a nonzero one.
  static void tan_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void atan_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void atanh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void asin_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void asinh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void sinh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void cosh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void tanh_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static void inv_series(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  // a·b truncated to length n.
  static void mullow(FlintQPoly& out, const FlintQPoly& a, const FlintQPoly& b, std::int64_t n);
  // x^n · a; n above the size cap is an internal fault.
  static void shift_left(FlintQPoly& out, const FlintQPoly& a, std::int64_t n);
  static BigRat resultant(const FlintQPoly& a, const FlintQPoly& b);
  bool is_squarefree() const;

  // The fmpq_poly_struct; for core/flint/raw.hpp only.
  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

}  // namespace vortanix
