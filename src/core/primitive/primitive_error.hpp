#pragma once
// The error of symbolic and forward differentiation of the primitive functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/budget/budget_error.hpp"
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
// The roots of a root sum's polynomial move with the variable.
struct RootSumDependsOnVariable {
  friend bool operator==(const RootSumDependsOnVariable&,
                         const RootSumDependsOnVariable&) = default;
};
// A derivative too large to build within the budget; reported as the budget
// error it carries.
struct Budget {
  BudgetError error;
  friend bool operator==(const Budget&, const Budget&) = default;
};
}  // namespace diff_op_error

// Symbolic, forward and reverse differentiation ("E-DIFF-001".."005"; the
// budget variant takes the budget code).
class DiffOpError
    : public VariantError<diff_op_error::UnknownFunction, diff_op_error::NonIntegerExponent,
                          diff_op_error::ForwardUnknownFunction,
                          diff_op_error::ForwardNonIntegerExponent,
                          diff_op_error::RootSumDependsOnVariable, diff_op_error::Budget> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(DiffOpError, "differentiation", DiffError,
                VX_STOP_RAISES_AS_BUDGET(DiffOpError, diff_op_error::Budget));

}  // namespace vortanix
