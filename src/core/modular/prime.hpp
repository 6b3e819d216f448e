#pragma once
// Primality of machine words, the test every prime-field operation applies to
// its modulus before it divides by anything.
#include <cstdint>

namespace vortanix::modular {

// Deterministic Miller-Rabin for all 64-bit n: bases 2, 3, 5, 7 below
// 3,215,031,751 and the twelve primes 2..37 above, which has no 64-bit
// counterexample.
bool is_prime_u64(std::uint64_t n);

// a * b mod m and a^e mod m with 128-bit intermediates; m must be nonzero.
inline std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m);

}  // namespace vortanix::modular
