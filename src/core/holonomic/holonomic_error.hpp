#pragma once
// Errors of holonomic summation: Zeilberger search, creative telescoping in
// two variables and recurrences modulo prime powers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

enum class HolonomicOpKind : std::uint8_t {
  NotProper,
  SearchExhausted,
  VerificationFailed,
  InvalidInput
};
// Zeilberger search ("E-HOLO-001".."004").
VX_KIND_TEXT_ERROR(HolonomicOpError, HolonomicOpKind);

enum class Telescoping2dKind : std::uint8_t { NotProper, SearchExhausted, InvalidInput };
// Creative telescoping in two variables ("E-HOLO-040".."042").
VX_KIND_TEXT_ERROR(Telescoping2dError, Telescoping2dKind);

enum class ModRecurrenceKind : std::uint8_t {
  UnsupportedModulus,
  NotPAdic,
  WorkLimit,
  InvalidInput
};
// Recurrences modulo prime powers ("E-HOLO-006".."008", "E-HOLO-004").
VX_KIND_TEXT_ERROR(ModRecurrenceError, ModRecurrenceKind);

VX_ERROR_TRAITS(HolonomicOpError, "holonomic", HolonomicError);

VX_ERROR_TRAITS(Telescoping2dError, "telescoping2d", HolonomicError);

VX_ERROR_TRAITS(ModRecurrenceError, "modular recurrence", HolonomicError);

}  // namespace vortanix
