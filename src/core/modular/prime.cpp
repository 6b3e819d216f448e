/*
 * Decides primality of 64-bit integers without randomness: is_prime_u64 settles small values and
 * multiples of 2, 3 and 5 directly, writes n - 1 as d·2^s with d odd, and runs passes_base, built
 * on pow_mod, over fixed bases.
 */
#include "core/modular/prime.hpp"

#include <array>

namespace vortanix::modular {

std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m) {
  // Gives 0 for m = 1, whose only residue is 0; m itself must not be 0.
  std::uint64_t result = 1 % m;
  a %= m;
  while (e != 0) {
    if ((e & 1) != 0) result = mul_mod(result, a, m);
    a = mul_mod(a, a, m);
    e >>= 1;
  }
  return result;
}

namespace {

// One strong-probable-prime round: false when `a` witnesses that n is composite.
bool passes_base(std::uint64_t n, std::uint64_t d, unsigned s, std::uint64_t a) {
  std::uint64_t x = pow_mod(a, d, n);
  if (x == 1 || x == n - 1) return true;
  for (unsigned r = 1; r < s; ++r) {
    x = mul_mod(x, x, n);
    if (x == n - 1) return true;
  }
  return false;
}

}  // namespace

bool is_prime_u64(std::uint64_t n) {
  if (n < 8) return n == 2 || n == 3 || n == 5 || n == 7;
  if (n % 2 == 0 || n % 3 == 0 || n % 5 == 0) return false;
  std::uint64_t d = n - 1;
  unsigned s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  static constexpr std::array<std::uint64_t, 12> kBases = {2,  3,  5,  7,  11, 13,
                                                           17, 19, 23, 29, 31, 37};
  // 3215031751 is the smallest composite that passes bases 2, 3, 5 and 7, so four rounds are exact
  // below it; the twelve primes up to 37 are exact for all 64-bit n.
  const std::size_t used = n < 3'215'031'751ull ? 4 : kBases.size();
  for (std::size_t i = 0; i < used; ++i) {
    const std::uint64_t a = kBases[i];
    if (a >= n) continue;
    if (!passes_base(n, d, s, a)) return false;
  }
  return true;
}

}  // namespace vortanix::modular
