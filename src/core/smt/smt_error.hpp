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
class SmtExportError : public KindTextError<SmtErrorKind> {
 public:
  using Kind = SmtErrorKind;
  SmtExportError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

template <>
struct ErrorTraits<SmtExportError> {
  static constexpr std::string_view family = "smt";
  static constexpr ExceptionKind exception = ExceptionKind::VortanixError;
  static std::span<const ErrorRow> rows();
};

}  // namespace vortanix
