#pragma once
// The error of symbolic and forward differentiation of the primitive functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace diff_op_error {
struct UnknownFunction {
  std::string name;
  friend bool operator==(const UnknownFunction&, const UnknownFunction&) = default;
};
struct NonIntegerExponent {
  friend bool operator==(const NonIntegerExponent&, const NonIntegerExponent&) = default;
};
struct ForwardUnknownFunction {
  std::string name;
  friend bool operator==(const ForwardUnknownFunction&, const ForwardUnknownFunction&) = default;
};
struct ForwardNonIntegerExponent {
  friend bool operator==(const ForwardNonIntegerExponent&,
                         const ForwardNonIntegerExponent&) = default;
};
}  // namespace diff_op_error

// Symbolic and forward differentiation ("E-DIFF-001".."004").
class DiffOpError
    : public VariantError<diff_op_error::UnknownFunction, diff_op_error::NonIntegerExponent,
                          diff_op_error::ForwardUnknownFunction,
                          diff_op_error::ForwardNonIntegerExponent> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

template <>
struct ErrorTraits<DiffOpError> {
  static constexpr std::string_view family = "differentiation";
  static constexpr ExceptionKind exception = ExceptionKind::DiffError;
  static std::span<const ErrorRow> rows();
};

}  // namespace vortanix
