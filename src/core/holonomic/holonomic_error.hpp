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
class HolonomicOpError : public KindTextError<HolonomicOpKind> {
 public:
  using Kind = HolonomicOpKind;
  HolonomicOpError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class Telescoping2dKind : std::uint8_t { NotProper, SearchExhausted, InvalidInput };
// Creative telescoping in two variables ("E-HOLO-040".."042").
class Telescoping2dError : public KindTextError<Telescoping2dKind> {
 public:
  using Kind = Telescoping2dKind;
  Telescoping2dError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

enum class ModRecurrenceKind : std::uint8_t {
  UnsupportedModulus,
  NotPAdic,
  WorkLimit,
  InvalidInput
};
// Recurrences modulo prime powers ("E-HOLO-006".."008", "E-HOLO-004").
class ModRecurrenceError : public KindTextError<ModRecurrenceKind> {
 public:
  using Kind = ModRecurrenceKind;
  ModRecurrenceError(Kind k, std::string t) : KindTextError{k, std::move(t)} {}
  VX_ERROR_TABLE_ACCESS;
};

template <>
struct ErrorTraits<HolonomicOpError> {
  static constexpr std::string_view family = "holonomic";
  static constexpr ExceptionKind exception = ExceptionKind::HolonomicError;
  static std::span<const ErrorRow> rows();
};

template <>
struct ErrorTraits<Telescoping2dError> {
  static constexpr std::string_view family = "telescoping2d";
  static constexpr ExceptionKind exception = ExceptionKind::HolonomicError;
  static std::span<const ErrorRow> rows();
};

template <>
struct ErrorTraits<ModRecurrenceError> {
  static constexpr std::string_view family = "modular recurrence";
  static constexpr ExceptionKind exception = ExceptionKind::HolonomicError;
  static std::span<const ErrorRow> rows();
};

}  // namespace vortanix
