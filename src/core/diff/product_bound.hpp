#pragma once
// Rules whose output grows with the square of an operand count (the product
// rule of n factors builds n products of n − 1 factors; forward mode rebuilds
// a growing sum or product per operand) check that size against the budget's
// size cap before building anything.
#include <cstddef>
#include <expected>

#include "core/budget/budget.hpp"
#include "core/primitive/primitive_error.hpp"

namespace vortanix::diff {

inline std::expected<void, DiffOpError> check_quadratic_size(std::size_t factors) {
  if (factors <= 64) return {};
  const auto n = static_cast<std::uint64_t>(factors);
  if (auto ok = budget::check_size(n * (n - 1)); !ok)
    return std::unexpected(DiffOpError(diff_op_error::Budget{ok.error()}));
  return {};
}

}  // namespace vortanix::diff
