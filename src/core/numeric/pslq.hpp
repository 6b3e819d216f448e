#pragma once
// Integer relations among real constants: integers a_i, not all zero, with
// Σ a_i·x_i ≈ 0, found by one LLL reduction of a scaled identity lattice.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/numeric/pslq_error.hpp"

namespace vortanix {

// The relation (entry i multiplies constant i), or nothing when no reduced row
// passes the tolerance n·2^(−⌊3q/4⌋) relative to the largest constant, q being
// the least of min(precision_bits, 16384) and the constants' known bits.
// `max_abs_coeff` bounds every coefficient. known_bits[i], where given, is the
// relative precision to which constant i is known (a double's 53, a decimal's
// digits): below the working precision it scales the lattice, sets the
// tolerance, and its uncertainty |a_i·x_i|·2^(−known_bits[i]) is added to the
// residual, so no relation is taken that holds only among the rounded values.
std::expected<std::optional<std::vector<BigInt>>, RelationSearchError> guess_integer_relation(
    const std::vector<BigFloat>& constants, std::uint32_t precision_bits,
    const std::optional<BigInt>& max_abs_coeff, std::span<const std::uint32_t> known_bits = {});

}  // namespace vortanix
