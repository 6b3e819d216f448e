#pragma once
// Number theory on FLINT integers and machine words, beside FlintInteger so
// that the widely included integer.hpp stays small: primality proofs, word
// factorisation and prime search, the Chinese remainder step and rational
// reconstruction.
#include <cstdint>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// True only when FLINT proves n prime (fmpz_is_prime); false for a
// composite and when it cannot tell.
bool proved_prime(const BigInt& n);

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

// v as a FlintInteger, and a := a·v in place, for any 64-bit word.
FlintInteger integer_from_word(std::uint64_t v);
void mul_word(FlintInteger& a, std::uint64_t v);

// The value ≡ r1 (mod m1) and ≡ r2 (mod m2) in [0, m1·m2), for m1 ≥ 1 and a
// prime m2 not dividing m1 (both the caller's to ensure); r1 in [0, m1).
// `out` may alias r1.
void crt_word(FlintInteger& out, const FlintInteger& r1, const FlintInteger& m1, std::uint64_t r2,
              std::uint64_t m2);
// The rational n/d ≡ a (mod m) with |n|, d ≤ √(m/2) (FLINT's
// fmpq_reconstruct_fmpz), into `out`; false when there is none. m ≥ 1 and
// 0 ≤ a < m, else an internal fault.
bool reconstruct_rational(BigRat& out, const FlintInteger& a, const FlintInteger& m);

}  // namespace vortanix::flint
