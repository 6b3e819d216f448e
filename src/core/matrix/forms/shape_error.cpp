/*
 * Renders a matrix shape error as text, either in a struct-like debug form or as a readable
 * sentence, by visiting the variant with one lambda per alternative.
 */
#include "core/matrix/forms/shape_error.hpp"

#include <fmt/format.h>

#include "support/overload.hpp"

namespace vortanix {

std::string MatrixShapeError::debug() const {
  using namespace matrix_shape_error;
  // A new alternative needs its own lambda here and in fmt(), or the visit does not compile.
  return std::visit(
      support::Overload{
          [](const DimensionMismatch& e) {
            // Doubled braces print as single literal ones.
            return fmt::format("DimensionMismatch {{ row: {}, expected_cols: {}, got: {} }}", e.row,
                               e.expected_cols, e.got);
          },
          [](const IncompatibleMultiply& e) {
            return fmt::format("IncompatibleMultiply {{ left_cols: {}, right_rows: {} }}",
                               e.left_cols, e.right_rows);
          },
      },
      variant());
}

std::string MatrixShapeError::fmt() const {
  using namespace matrix_shape_error;
  return std::visit(
      support::Overload{
          [](const DimensionMismatch& e) {
            // Rows count from 0, and the found width comes before the expected one, unlike the
            // field order.
            return fmt::format("row {} has {} columns, expected {}", e.row, e.got, e.expected_cols);
          },
          [](const IncompatibleMultiply& e) {
            return fmt::format("cannot multiply {}-wide matrix by matrix with {} rows", e.left_cols,
                               e.right_rows);
          },
      },
      variant());
}

}  // namespace vortanix
