#pragma once
// Exact Gauss–Jordan elimination over Q(x) for the ansatz searches.
#include <optional>
#include <vector>

#include "core/holonomic/qfield.hpp"

namespace vortanix {

// One solution of rows·u = rhs with every free unknown zero, or absent when
// the system is inconsistent. Rows must share the first row's length and
// rhs holds one entry per row. Polls the budget once per pivot column.
std::optional<std::vector<QFrac>> solve_qfrac_system(std::vector<std::vector<QFrac>> rows,
                                                     std::vector<QFrac> rhs);

}  // namespace vortanix
