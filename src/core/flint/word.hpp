#pragma once
// FLINT's arithmetic on single machine words, for the areas that work with
// word-size residues without including FLINT's headers.
#include <cstdint>
#include <vector>

namespace vortanix::flint {

// Primality of n, exact for every 64-bit n (FLINT's n_is_prime: trial
// division, then a BPSW test, checked against the tables of base-2
// pseudoprimes below 2^64).
bool word_is_prime(std::uint64_t n);
// a^e mod m for m >= 1 (0 when m = 1), a any word.
std::uint64_t word_pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m);

struct WordPrimePower {
  std::uint64_t prime = 0;
  std::uint32_t exponent = 0;
};
// The prime factorisation of n ≥ 1, primes ascending and proved (FLINT's
// n_factor); empty for 1.
std::vector<WordPrimePower> word_factor(std::uint64_t n);

// The smallest prime above n (FLINT's n_nextprime, proved); n at or above
// the largest 64-bit prime is an internal fault.
std::uint64_t word_next_prime(std::uint64_t n);

}  // namespace vortanix::flint
