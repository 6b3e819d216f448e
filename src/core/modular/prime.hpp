#pragma once
// Primality of machine words, the test every prime-field operation applies to
// its modulus before it divides by anything, and the word arithmetic that
// goes with it (core/modular/word.hpp).
#include <cstdint>

#include "core/modular/word.hpp"

namespace vortanix::modular {

// Exact for all 64-bit n: FLINT's test.
inline bool is_prime_u64(std::uint64_t n) { return is_prime_word(n); }

}  // namespace vortanix::modular
