#pragma once
// The error of lattice reduction.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/budget/budget_error.hpp"
#include "core/kernel/errors.hpp"
#include "core/kernel/number.hpp"

namespace vortanix {

namespace lattice_op_error {
struct NoRows {
  friend bool operator==(const NoRows&, const NoRows&) = default;
};
struct RowLength {
  std::uint64_t row;
  std::uint64_t length;
  std::uint64_t expected;
  friend bool operator==(const RowLength&, const RowLength&) = default;
};
// The rejected factor; none when it had no denominator (or a zero one).
struct BadDelta {
  std::optional<BigRat> delta;
  friend bool operator==(const BadDelta&, const BadDelta&) = default;
};
struct SwapLimit {
  std::uint64_t swaps;
  friend bool operator==(const SwapLimit&, const SwapLimit&) = default;
};
struct Budget {
  BudgetError error;
  friend bool operator==(const Budget&, const Budget&) = default;
};
}  // namespace lattice_op_error

// LLL reduction ("E-LAT-001".."004"; a budget stop reports the budget error).
class LatticeOpError : public VariantError<lattice_op_error::NoRows, lattice_op_error::RowLength,
                                           lattice_op_error::BadDelta, lattice_op_error::SwapLimit,
                                           lattice_op_error::Budget> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(LatticeOpError, "lattice", LatticeError,
                VX_STOP_RAISES_AS_BUDGET(LatticeOpError, lattice_op_error::Budget));

using LllError = LatticeOpError;

}  // namespace vortanix
