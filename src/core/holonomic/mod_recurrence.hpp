#pragma once
// P-recursive sequences modulo a prime power: Σ_{i=0}^{J} a_i(n)·S(n+i) =
// b(n) run forward in machine words modulo p^K, where K is k plus the
// p-adic precision that the singular steps (p | a_J(n)) cost.
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "core/holonomic/holonomic_error.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::modular_recurrence {

struct ModularEvaluation {
  std::vector<std::uint64_t> residues;         // in increasing target order
  std::vector<std::int64_t> singular_indices;  // the first 64
  std::uint64_t prime = 0;
  std::uint64_t modulus = 0;
  std::uint64_t n_singular = 0;
  std::uint64_t steps = 0;
  std::uint32_t precision = 0;
  std::uint32_t working_precision = 0;
};

class ModularRecurrence {
 public:
  // coeffs a_0 … a_J lowest degree first; initial S(start) … S(start+J−1)
  // as (numerator, denominator); rhs empty for a homogeneous recurrence.
  static std::expected<ModularRecurrence, ModRecurrenceError> make(
      std::vector<std::vector<BigInt>> coeffs, std::vector<std::pair<BigInt, BigInt>> initial,
      std::vector<BigInt> rhs, std::int64_t start);

  // S(t) mod p^k for strictly increasing targets t ≥ start. Polls the budget
  // and cancellation once per block of 1024 steps.
  std::expected<ModularEvaluation, ModRecurrenceError> values_mod(
      const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k) const;
  std::expected<std::uint64_t, ModRecurrenceError> value_mod(std::int64_t n, std::uint64_t p,
                                                             std::uint32_t k) const;

  std::uint64_t order() const { return coeffs_.size() - 1; }
  std::uint64_t degree() const;
  bool is_homogeneous() const;
  std::int64_t start() const { return start_; }
  const std::vector<std::vector<BigInt>>& coeffs() const { return coeffs_; }
  const std::vector<BigInt>& rhs() const { return rhs_; }
  const std::vector<std::pair<BigInt, BigInt>>& initial() const { return initial_; }

 private:
  std::expected<std::vector<std::uint64_t>, ModRecurrenceError> forward_pass(
      const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k, std::uint32_t K,
      std::uint64_t M, std::uint64_t m, std::uint64_t steps) const;
  template <class A>
  std::expected<std::vector<std::uint64_t>, ModRecurrenceError> run_pass(
      const A& arith, const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k,
      std::uint32_t K, std::uint64_t m, std::uint64_t steps) const;

  std::vector<std::vector<BigInt>> coeffs_;
  std::vector<BigInt> rhs_;
  std::vector<std::pair<BigInt, BigInt>> initial_;
  std::int64_t start_ = 0;
};

}  // namespace vortanix::modular_recurrence
