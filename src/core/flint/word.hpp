#pragma once
// FLINT's arithmetic on single machine words, for the areas that work with
// word-size residues without including FLINT's headers.
#include <cstdint>

namespace vortanix::flint {

// Primality of n, exact for every 64-bit n (FLINT's n_is_prime: trial
// division, then a BPSW test, checked against the tables of base-2
// pseudoprimes below 2^64).
bool word_is_prime(std::uint64_t n);
// a^e mod m for m >= 1 (0 when m = 1), a any word.
std::uint64_t word_pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m);

}  // namespace vortanix::flint
