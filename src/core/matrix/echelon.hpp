#pragma once
// What the elimination algorithms share: exact rational values of entries,
// the rational grid of a matrix, and the pivot search over a column of
// expressions decided by the zero test.
#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "core/kernel/view.hpp"
#include "core/matrix/matrix.hpp"
#include "support/bignum.hpp"

namespace vortanix {

class ExprPool;

namespace linear_algebra {

using RationalGrid = std::vector<std::vector<support::BigRat>>;

// Integer, Rational, and sums and products of them; nothing for anything else
// (floats and powers included).
std::optional<support::BigRat> exact_rational(const ExprPool& pool, ExprId expr);
// Row by row; nothing when one entry has no exact value.
std::optional<RationalGrid> to_rational_grid(const Matrix& m, const ExprPool& pool);
// Every value a Rational node; rows joined by Matrix::from_rows. `cols` gives
// the width when the grid has no rows.
Matrix grid_to_matrix(const RationalGrid& grid, std::size_t cols, const ExprPool& pool);

struct PivotFound {
  std::size_t row;
  ExprId entry;  // simplified
};
// Searches rows[start .. end) in column `col`: the first provably non-zero
// candidate, nothing when all are proved zero (they are set to Integer 0), or
// the outside-field error with the first undecided candidate recorded.
std::expected<std::optional<PivotFound>, LinAlgError> find_pivot(
    std::vector<std::vector<ExprId>>& rows, std::size_t start, std::size_t end, std::size_t col,
    const ExprPool& pool);

// The exact square root of n, nothing for negatives and non-squares.
std::optional<support::BigInt> exact_isqrt(const support::BigInt& n);

}  // namespace linear_algebra
}  // namespace vortanix
