#pragma once
// Integer relations among real constants: integers a_i, not all zero, with
// Σ a_i·x_i ≈ 0, found by one LLL reduction of a scaled identity lattice.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/numeric/pslq_error.hpp"

namespace vortanix {

// The relation (entry i multiplies constant i), or nothing when no reduced row
// passes the tolerance n·2^(−⌊3p/4⌋) relative to the largest constant, p being
// min(precision_bits, 16384). `max_abs_coeff` bounds every coefficient.
std::expected<std::optional<std::vector<BigInt>>, RelationSearchError> guess_integer_relation(
    const std::vector<BigFloat>& constants, std::uint32_t precision_bits,
    const std::optional<BigInt>& max_abs_coeff);

}  // namespace vortanix
