#pragma once
// Factorisation of a dense univariate polynomial over F_p (p a word-size
// prime) into monic irreducibles with multiplicities.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/flint/flint_error.hpp"
#include "core/modular/modular_error.hpp"

namespace vortanix {

struct UniFactorModP {
  // (coefficients in [0, p), constant term first; multiplicity), in FLINT's
  // order; the leading coefficient of the input is not kept.
  std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> factors;
  std::uint64_t modulus = 0;
};

// ModulusTooSmall for p < 2, ZeroPolynomial when the coefficients reduce to
// 0, and InvalidModulus for a composite p, which the factoriser cannot take.
using FactorModPError = std::variant<FlintFactorError, ModularOpError>;

std::expected<UniFactorModP, FactorModPError> factor_mod_p(std::span<const std::int64_t> coeffs,
                                                           std::uint64_t p);

}  // namespace vortanix
