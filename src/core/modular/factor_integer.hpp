#pragma once
// Integer factorisation and prime search in stages that poll the budget in
// between, for the number-theory functions: FLINT's fmpz_factor and
// fmpz_nextprime are single calls that run for minutes on large inputs.
#include <cstdint>
#include <vector>

#include "core/kernel/number.hpp"

namespace vortanix::number_theory {

struct PrimeFactor {
  BigInt prime;
  std::uint64_t exponent = 0;
};

// The prime factors of |n| (n nonzero), primes ascending: trial division,
// perfect powers, ECM curves a few at a time, then the quadratic sieve. The
// budget and the cancellation flag are polled between stages; a proof or a
// sieve predicted to outlast the wall budget is refused before it starts,
// since neither can be interrupted. A stop throws budget::Stop.
std::vector<PrimeFactor> factor_staged(const BigInt& n);

// The smallest prime above n, candidate by candidate (a small-prime sieve,
// then a probable-prime test, then the proof when `proved`), polled as
// factor_staged is.
BigInt next_prime_staged(const BigInt& n, bool proved);

}  // namespace vortanix::number_theory
