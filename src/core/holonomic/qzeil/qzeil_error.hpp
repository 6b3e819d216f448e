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
class QHolonomicError : public KindTextError<QHolonomicKind> {
 public:
  using Kind = QHolonomicKind;
  QHolonomicError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

template <>
struct ErrorTraits<QHolonomicError> {
  static constexpr std::string_view family = "q-holonomic";
  static constexpr ExceptionKind exception = ExceptionKind::HolonomicError;
  static std::span<const ErrorRow> rows();
};

}  // namespace vortanix
