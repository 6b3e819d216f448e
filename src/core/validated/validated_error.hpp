#pragma once
// The error of validated numerics (rigorous enclosures).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

enum class EnclosureKind : std::uint8_t {
  NoTaylorRule,
  UnboundSymbol,
  DomainViolation,
  NotFinite,
  InvalidRequest
};
// Validated numerics ("E-VALIDATED-001".."005").
VX_KIND_TEXT_ERROR(EnclosureError, EnclosureKind);

VX_ERROR_TRAITS(EnclosureError, "validated", ValidatedError);

}  // namespace vortanix
