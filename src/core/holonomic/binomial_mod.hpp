#pragma once
// Binomial coefficients modulo prime powers on machine words, without the
// binomial coefficient itself: the cost grows with the upper index only
// through its number of base-p digits.
#include <cstdint>
#include <expected>

#include "core/holonomic/holonomic_error.hpp"

namespace vortanix::modular_recurrence {

// binomial(a, b) mod p^k in [0, p^k); 0 when b < 0 or b > a. p must be prime,
// k >= 1 and p^k < 2^62 (UnsupportedModulus otherwise); a request whose cost
// estimate p·k·(k² + digits of a) passes 2^31 unit operations is refused with
// WorkLimit before any work. Polls the budget and cancellation while it works.
std::expected<std::uint64_t, ModRecurrenceError> binomial_mod(std::uint64_t a, __int128 b,
                                                              std::uint64_t p, std::uint32_t k);

}  // namespace vortanix::modular_recurrence
