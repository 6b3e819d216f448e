#pragma once
// Shared by the integer and polynomial matrices: the shape rules of a row
// list, and the size guard of a product.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/matrix/forms/shape_error.hpp"

namespace vortanix::forms_detail {

// The first row whose length differs from row 0's.
template <class T>
std::optional<MatrixShapeError> ragged_row(const std::vector<std::vector<T>>& rows) {
  const std::size_t width = rows.empty() ? 0 : rows[0].size();
  for (std::size_t k = 1; k < rows.size(); ++k)
    if (rows[k].size() != width)
      return matrix_shape_error::DimensionMismatch{k, width, rows[k].size()};
  return std::nullopt;
}

// A result of rows × cols entries, refused before it is allocated when the
// budget's size cap is smaller; a count past 64 bits saturates, so the cap
// refuses it too.
inline void check_entries(std::size_t rows, std::size_t cols) {
  const bool overflows = rows != 0 && cols > UINT64_MAX / rows;
  budget::poll_size(overflows ? UINT64_MAX : static_cast<std::uint64_t>(rows) * cols);
}

inline void poll() { budget::poll(); }

}  // namespace vortanix::forms_detail
