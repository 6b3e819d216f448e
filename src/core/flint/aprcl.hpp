#pragma once
// The Jacobi-sum primality proof (APRCL) driven step by step on FLINT's
// arithmetic in Z[ζ]/(n): FLINT's aprcl_is_prime and fmpz_is_prime are one
// call each (seconds at a thousand digits, hours at three thousand), so the
// configuration, every Jacobi-sum power and the final divisions are done here
// with a poll between squarings.
#include <cstdint>

#include "core/kernel/number.hpp"

namespace vortanix::flint {

enum class AprclVerdict : std::uint8_t {
  Prime,      // proved prime
  Composite,  // proved composite
  Undecided,  // a condition of the proof could not be met: no claim either way
};

// n odd and above 2^64. `poll` runs between steps and may throw (a budget
// stop); every FLINT value is released on the way out.
AprclVerdict aprcl_prove_polled(const BigInt& n, void (*poll)());

// One Jacobi-sum check of the proof for the prime q (> 2) and the prime
// power p^k exactly dividing q - 1, as the proof computes it: h ≥ 0 when the
// power is ζ_{p^k}^h, -1 when it is not a root of unity. For tests beside
// FLINT's own check functions, on any odd n above 2^64 prime to q.
std::int64_t aprcl_check_polled(const BigInt& n, std::uint64_t q, std::uint64_t p,
                                std::uint64_t k, void (*poll)());
// FLINT's own check of the same pair (one unpolled call).
std::int64_t aprcl_check_flint(const BigInt& n, std::uint64_t q, std::uint64_t p,
                               std::uint64_t k);

}  // namespace vortanix::flint
