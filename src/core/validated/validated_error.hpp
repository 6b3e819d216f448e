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
class EnclosureError : public KindTextError<EnclosureKind> {
 public:
  using Kind = EnclosureKind;
  EnclosureError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

template <>
struct ErrorTraits<EnclosureError> {
  static constexpr std::string_view family = "validated";
  static constexpr ExceptionKind exception = ExceptionKind::ValidatedError;
  static std::span<const ErrorRow> rows();
};

}  // namespace vortanix
