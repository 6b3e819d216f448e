#pragma once
// The Baillie–PSW probable-prime test (a strong test to base 2, then the
// Lucas test with Selfridge's parameters) in steps that poll the budget: on
// numbers of thousands of digits one test takes a second, and FLINT's
// fmpz_is_probabprime, which decides the same predicate, is one call.
#include <cstdint>

#include "core/kernel/number.hpp"

namespace vortanix::number_theory {

// From this size on FLINT's one-call probable-prime test takes tens of
// milliseconds (0.08 s at 4095 bits, 4 s at 20000, 30 s at 44500) and sees
// no budget stop: numbers this large take the polled test below.
inline constexpr std::uint64_t kPolledPrimeTestBits = 4096;

// n odd and above 2^64. A stop throws budget::Stop.
bool is_strong_probable_prime_base2_polled(const BigInt& n);
bool is_lucas_probable_prime_polled(const BigInt& n);

// Both of the above; for n odd, above 2^64 and without prime factors below
// 2^16 the answer of FLINT's fmpz_is_probabprime.
bool is_probable_prime_polled(const BigInt& n);

}  // namespace vortanix::number_theory
