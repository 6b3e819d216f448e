#include "core/modular/prime_proof.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <memory>

#include "core/budget/budget.hpp"
#include "core/flint/aprcl.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/thread.hpp"

namespace vortanix::number_theory {
namespace {

// Below this FLINT's proof takes milliseconds.
constexpr std::size_t kDirectBits = 256;

void poll() { budget::poll(); }

// FLINT's proof time, measured with FLINT 2.9 (0.12 s at 100 digits, 75 s
// at a thousand).
BudgetDuration flint_proof_time(std::size_t bits) {
  const double digits = static_cast<double>(bits) * 0.30103;
  const double s = std::min(1e9, 0.6 * std::pow(digits / 200.0, 3.0));
  return BudgetDuration::from_nanos(static_cast<std::uint64_t>(s * 1e9));
}

}  // namespace

bool is_prime_proved_polled(const BigInt& n) {
  if (n < BigInt(2)) return false;
  const std::size_t bits = mpz_sizeinbase(n.raw(), 2);
  if (bits <= kDirectBits) return flint::proved_prime(n);
  if (mpz_even_p(n.raw())) return false;
  budget::poll();
  switch (flint::aprcl_prove_polled(n, &poll)) {
    case flint::AprclVerdict::Prime: return true;
    case flint::AprclVerdict::Composite: return false;
    case flint::AprclVerdict::Undecided: break;
  }
  budget::poll_time(flint_proof_time(bits));
  // FLINT's proof is one call: it runs on a helper thread on its own copy of
  // n, so that a cancel, which no prediction refuses, is seen at once.
  auto proved = std::make_shared<bool>(false);
  flint::run_abandonable([proved, n] { *proved = flint::proved_prime(n); }, &poll);
  return *proved;
}

}  // namespace vortanix::number_theory
