#pragma once
// Dense polynomials over the integers: coefficients constant term first,
// trimmed (zero is the empty list). Used for gcds over Q[x] without
// rational growth in the remainder sequence.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/kernel/number.hpp"

namespace vortanix {

struct IntPoly {
  std::vector<BigInt> coeffs;

  static IntPoly trim(IntPoly p);
  bool is_zero() const { return coeffs.empty(); }
  std::int64_t degree() const { return static_cast<std::int64_t>(coeffs.size()) - 1; }
  const BigInt& lc() const { return coeffs.back(); }

  // Non-negative gcd of the coefficients; 0 for zero.
  static BigInt content(const IntPoly& a);
  // Divided by the content, leading coefficient positive.
  static IntPoly primitive_part(const IntPoly& a);
  // Absent for z = 0 or when z does not divide every coefficient.
  static std::optional<IntPoly> exquo_scalar(const IntPoly& a, const BigInt& z);
  static IntPoly scale(const IntPoly& a, const BigInt& z);
  static IntPoly mul(const IntPoly& a, const IntPoly& b);
  static IntPoly sub(const IntPoly& a, const IntPoly& b);
  // Exact quotient in Z[x]; absent when b is zero or does not divide a.
  static std::optional<IntPoly> exquo(const IntPoly& a, const IntPoly& b);
  static IntPoly pow(const IntPoly& a, std::uint32_t e);
  // Leading coefficient positive; gcd(0, 0) = 0.
  static IntPoly gcd(const IntPoly& a, const IntPoly& b);

  friend bool operator==(const IntPoly&, const IntPoly&) = default;
};

}  // namespace vortanix
