#pragma once
// The error of the FLINT-backed factorisation routines.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

// Factorisation failure, a one-byte tag ("E-POLY-008".."010").
class FlintFactorError {
 public:
  enum class Tag : std::uint8_t { ZeroPolynomial = 0, ModulusTooSmall = 1, Internal = 2 };
  using Kind = Tag;
  FlintFactorError(Tag t) : tag(t) {}  // NOLINT
  Tag tag;
  std::size_t index() const { return static_cast<std::size_t>(tag); }
  friend bool operator==(const FlintFactorError&, const FlintFactorError&) = default;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(FlintFactorError, "factorisation", FactorError);

}  // namespace vortanix
