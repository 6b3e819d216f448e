#pragma once
// Number theory on FLINT integers, beside FlintInteger so that the widely
// included integer.hpp stays small: primality proofs, the Chinese remainder
// step and rational reconstruction. Word-size functions are in word.hpp.
#include <cstdint>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// True only when FLINT proves n prime (fmpz_is_prime); false for a
// composite and when it cannot tell.
bool proved_prime(const BigInt& n);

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
