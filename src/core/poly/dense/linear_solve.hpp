#pragma once
// Exact Gauss–Jordan elimination over a field policy F of the dense layer.
// Bodies in linear_solve_impl.hpp.
#include <optional>
#include <vector>

namespace vortanix::dense {

// One solution of rows·u = rhs with every free unknown zero, or absent when
// the system is inconsistent. Rows must share the first row's length and
// rhs holds one entry per row. Polls the budget once per pivot column.
template <class F>
std::optional<std::vector<typename F::Elem>> solve_system(
    const F& f, std::vector<std::vector<typename F::Elem>> rows,
    std::vector<typename F::Elem> rhs);

}  // namespace vortanix::dense
