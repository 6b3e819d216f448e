#pragma once
// Residues in machine words for moduli up to 2^62: 128-bit products, one
// conditional correction for sums, and the extended Euclidean inverse.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/modular/prime.hpp"

namespace vortanix::modular_recurrence {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// The largest working modulus.
inline constexpr u64 kModulusCeiling = u64{1} << 62;

// a·b mod m for a, b < m ≤ 2^62 without a 128-bit division: the quotient
// estimated in extended precision (64-bit mantissa) is off by at most one,
// and the remainder computed modulo 2^64 is corrected once.
inline u64 mul_mod(u64 a, u64 b, u64 m) {
  const auto q = static_cast<u64>(static_cast<long double>(a) * b / m);
  const auto r = static_cast<std::int64_t>(a * b - q * m);
  const std::int64_t sm = static_cast<std::int64_t>(m);
  return static_cast<u64>(r < 0 ? r + sm : (r >= sm ? r - sm : r));
}

// a + b and a − b for a, b < m ≤ 2^62: one conditional correction.
inline u64 add_mod(u64 a, u64 b, u64 m) {
  const u64 s = a + b;
  return s >= m ? s - m : s;
}
inline u64 sub_mod(u64 a, u64 b, u64 m) { return a >= b ? a - b : a + (m - b); }

// The inverse of a modulo m; nothing when gcd(a, m) != 1.
inline std::optional<u64> inverse_mod(u64 a, u64 m) {
  __int128 r0 = m, r1 = a % m, s0 = 0, s1 = 1;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    r0 -= q * r1;
    std::swap(r0, r1);
    s0 -= q * s1;
    std::swap(s0, s1);
  }
  if (r0 != 1) return std::nullopt;
  if (s0 < 0) s0 += m;
  return static_cast<u64>(s0 % m);
}

// R(x) mod m by Horner, constant first.
inline u64 horner(const std::vector<u64>& r, u64 x, u64 m) {
  u64 v = 0;
  for (auto it = r.rbegin(); it != r.rend(); ++it) v = add_mod(mul_mod(v, x, m), *it, m);
  return v;
}

// p^k when it does not pass 2^62 (2^62 itself is allowed).
inline std::optional<u64> prime_power(u64 p, std::uint64_t k) {
  u64 m = 1;
  for (std::uint64_t i = 0; i < k; ++i) {
    const u128 next = u128{m} * p;
    if (next > kModulusCeiling) return std::nullopt;
    m = static_cast<u64>(next);
  }
  return m;
}

}  // namespace vortanix::modular_recurrence
