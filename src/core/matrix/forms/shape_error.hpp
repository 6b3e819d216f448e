#pragma once
// The shape error of the integer and polynomial matrices. Their callers build
// shapes that are right by construction, so it only ever surfaces inside an
// internal fault: it has a debug form and no code.
#include <cstddef>
#include <string>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace matrix_shape_error {
struct DimensionMismatch {
  std::size_t row;
  std::size_t expected_cols;
  std::size_t got;
  friend bool operator==(const DimensionMismatch&, const DimensionMismatch&) = default;
};
struct IncompatibleMultiply {
  std::size_t left_cols;
  std::size_t right_rows;
  friend bool operator==(const IncompatibleMultiply&, const IncompatibleMultiply&) = default;
};
}  // namespace matrix_shape_error

class MatrixShapeError : public VariantError<matrix_shape_error::DimensionMismatch,
                                             matrix_shape_error::IncompatibleMultiply> {
 public:
  using VariantError::VariantError;
  // "DimensionMismatch { row: 1, expected_cols: 2, got: 3 }".
  std::string debug() const;
  // "row 2 has 4 columns, expected 3"; "cannot multiply 2-wide matrix by matrix with 3 rows".
  std::string fmt() const;
};

}  // namespace vortanix
