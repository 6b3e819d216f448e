#pragma once
// The error of parametric Gröbner bases.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace param_gb_error {
struct NoGenerators {
  friend bool operator==(const NoGenerators&, const NoGenerators&) = default;
};
struct ShapeMismatch {
  std::uint64_t expected_vars, expected_params, got_vars, got_params;
  friend bool operator==(const ShapeMismatch&, const ShapeMismatch&) = default;
};
struct ValueCount {
  std::uint64_t expected, got;
  friend bool operator==(const ValueCount&, const ValueCount&) = default;
};
struct Degenerate {
  std::uint64_t vanishing;
  // The point is a pole of a coefficient of one polynomial, not a zero of a
  // condition.
  bool pole = false;
  friend bool operator==(const Degenerate&, const Degenerate&) = default;
};
}  // namespace param_gb_error

// Parametric Gröbner bases ("E-PARAMGB-001".."004").
class ParamGbError
    : public VariantError<param_gb_error::NoGenerators, param_gb_error::ShapeMismatch,
                          param_gb_error::ValueCount, param_gb_error::Degenerate> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(ParamGbError, "parametric groebner", ParamGroebnerError);

}  // namespace vortanix
