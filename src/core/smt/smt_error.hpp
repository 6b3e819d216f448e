#pragma once
// The error of the SMT-LIB 2 export: one kind per reason, all under one code.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

enum class SmtErrorKind : std::uint8_t {
  UnsupportedExpression,
  UnsupportedDomain,
  UnsupportedFunction,
  UnsupportedPower,
  UnusableLogic,
  SymbolConflict,
  NotAFormula,
};

// Renders as "to_smtlib: <kind words>: <text>"; code "E-SMT-002" for every kind.
VX_KIND_TEXT_ERROR(SmtExportError, SmtErrorKind);

VX_ERROR_TRAITS(SmtExportError, "smt", VortanixError);

}  // namespace vortanix
