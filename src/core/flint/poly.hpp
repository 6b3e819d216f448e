#pragma once
// Owning wrapper of one FLINT integer polynomial (fmpz_poly), held in opaque
// storage so that including this header costs no FLINT include; the .cpp
// files that call FLINT reach the struct through core/flint/raw.hpp.
// Move-only: copies are explicit (clone), since they copy every coefficient.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/kernel/number.hpp"

namespace vortanix {

struct FlintPolyFactors;
struct FlintPseudoDivRem;

class FlintPoly {
 public:
  static constexpr std::size_t kStorage = 24;

  FlintPoly();
  FlintPoly(FlintPoly&& o) noexcept;
  FlintPoly& operator=(FlintPoly&& o) noexcept;
  FlintPoly(const FlintPoly&) = delete;
  FlintPoly& operator=(const FlintPoly&) = delete;
  ~FlintPoly();
  FlintPoly clone() const;

  // Trailing zeros leave the length shorter.
  static FlintPoly from_coefficients(std::span<const std::int64_t> coeffs);
  static FlintPoly from_integers(std::span<const BigInt> coeffs);
  // A size beyond the cap (support::kMaxBits) is an internal fault.
  static FlintPoly cyclotomic(std::uint64_t n);
  // n ≤ 20 (degree 2^n); larger is an internal fault.
  static FlintPoly swinnerton_dyer(std::uint64_t n);

  std::int64_t degree() const;  // -1 for zero
  std::int64_t length() const;
  bool is_zero() const { return length() == 0; }
  // 0 beyond the length.
  FlintInteger coeff(std::int64_t i) const;
  // Meaningful only when the coefficient fits 64 bits.
  std::int64_t coeff_i64(std::int64_t i) const;
  // An index beyond the size cap is an internal fault.
  void set_coeff(std::int64_t i, const FlintInteger& c);
  std::vector<std::int64_t> coefficients_i64() const;
  // Lossless, constant term first, `length` entries.
  std::vector<BigInt> coefficients() const;
  FlintInteger leading_coefficient() const;

  FlintPoly derivative() const;
  // Absent for the zero polynomial.
  std::optional<FlintPolyFactors> factor() const;
  // FLINT's recombination step alone, without its squarefree and deflation
  // passes; absent unless the polynomial is primitive and squarefree with
  // positive leading coefficient, nonzero constant term and degree >= 1 (only
  // the cheap conditions are checked: squarefreeness is the caller's).
  std::optional<FlintPolyFactors> factor_squarefree_primitive() const;

  friend bool operator==(const FlintPoly& a, const FlintPoly& b);
  friend FlintPoly operator+(const FlintPoly& a, const FlintPoly& b);
  friend FlintPoly operator-(const FlintPoly& a, const FlintPoly& b);
  friend FlintPoly operator*(const FlintPoly& a, const FlintPoly& b);
  static FlintPoly gcd(const FlintPoly& a, const FlintPoly& b);
  // Quotient of the division over Q truncated to Z (FLINT's fmpz_poly_div);
  // absent for a zero divisor.
  static std::optional<FlintPoly> div(const FlintPoly& a, const FlintPoly& b);
  // lc(b)^d · a = b·q + r with deg r < deg b; absent for a zero divisor.
  static std::optional<FlintPseudoDivRem> pseudo_divrem(const FlintPoly& a, const FlintPoly& b);
  FlintPoly neg() const;
  // A result above the size cap (degree or coefficient bits) is an internal
  // fault; callers that take the exponent from a user check it first.
  FlintPoly pow(std::uint32_t e) const;
  FlintPoly scalar_mul(const FlintInteger& c) const;
  // The division must be exact; absent for c = 0.
  std::optional<FlintPoly> scalar_divexact(const FlintInteger& c) const;

  // "0" for zero, else FLINT's pretty form in x.
  std::string to_string() const;
  // "FlintPoly(" + to_string() + ")".
  std::string debug_string() const;

  // The fmpz_poly_struct; for core/flint/raw.hpp only.
  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

struct FlintPolyFactors {
  FlintInteger content;  // signed: the sign of the leading coefficient
  std::vector<std::pair<FlintPoly, std::uint32_t>> factors;
};

struct FlintPseudoDivRem {
  FlintPoly quotient;
  FlintPoly remainder;
  std::uint64_t d;
};

}  // namespace vortanix
