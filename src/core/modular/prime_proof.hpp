#pragma once
// Primality proofs that stop on the budget and on cancellation: the
// Jacobi-sum proof in polled steps (core/flint/aprcl.hpp), FLINT's own proof
// for small numbers and when a condition of the polled proof cannot be met.
#include "core/kernel/number.hpp"

namespace vortanix::number_theory {

// Whether n is prime, proved; n ≥ 0. A stop throws budget::Stop. Where the
// polled proof leaves the question open, FLINT's single-call proof decides,
// refused up front when its predicted time passes the wall budget.
bool is_prime_proved_polled(const BigInt& n);

}  // namespace vortanix::number_theory
