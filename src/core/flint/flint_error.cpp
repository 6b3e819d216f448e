#include "core/flint/flint_error.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

constexpr ErrorRow kFactor[] = {
    {"E-POLY-008", "factorization is only defined for non-zero polynomials"},
    {"E-POLY-009", "use a modulus ≥ 2 that fits in 64 bits"},
    {"E-POLY-010", "report the polynomial as a minimal failing example"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<FlintFactorError>::rows() {
  return table_of<FlintFactorError>(kFactor);
}

std::string FlintFactorError::message() const {
  switch (tag) {
    case Tag::ZeroPolynomial:
      return "cannot factor the zero polynomial";
    case Tag::ModulusTooSmall:
      return "modulus must be at least 2";
    case Tag::Internal:
      return "polynomial factorization failed internally (FLINT)";
  }
  internal_fault("FlintFactorError: unknown tag");
}
VX_TABLE_MEMBERS(FlintFactorError)

}  // namespace vortanix
