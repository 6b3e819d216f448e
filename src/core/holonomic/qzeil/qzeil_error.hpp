#pragma once
// The error of q-holonomic summation.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

enum class QHolonomicKind : std::uint8_t {
  NotQHypergeometric,
  SearchExhausted,
  VerificationFailed,
  InvalidInput,
  Unsupported
};
// q-holonomic summation ("E-HOLO-020".."024").
VX_KIND_TEXT_ERROR(QHolonomicError, QHolonomicKind);

VX_ERROR_TRAITS(QHolonomicError, "q-holonomic", HolonomicError);

}  // namespace vortanix
