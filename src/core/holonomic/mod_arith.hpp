#pragma once
// Residues in machine words for moduli up to 2^62, with the word arithmetic
// of core/modular/word.hpp: products without a 128-bit division, one
// conditional correction for sums, and the extended Euclidean inverse.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/modular/prime.hpp"
#include "core/modular/word.hpp"

namespace vortanix::modular_recurrence {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// The largest working modulus.
inline constexpr u64 kModulusCeiling = u64{1} << 62;

// a·b and a + b mod m for a, b < m ≤ 2^62.
inline u64 mul_mod(u64 a, u64 b, u64 m) { return modular::mul_mod_below_2_62(a, b, m); }
inline u64 add_mod(u64 a, u64 b, u64 m) { return modular::add_mod_below_2_63(a, b, m); }
using modular::inverse_mod;
using modular::sub_mod;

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
