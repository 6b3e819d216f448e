#pragma once
// The simplified sum of a list of expressions, for callers that only want
// the value.
#include <span>

#include "core/kernel/pool.hpp"

namespace vortanix::expr {

// The Integer 0 for an empty list (without simplifying); otherwise the sum,
// flattened and sorted by the pool, through the default simplification.
ExprId sum_simplified(std::span<const ExprId> terms, const ExprPool& pool);

}  // namespace vortanix::expr
