/*
 * Builds, transposes and multiplies dense matrices of rational polynomials, held row by row in one
 * vector. Input rows are checked for equal length and trimmed in from_rows, while transpose copies
 * entries as they stand. A product is checked for shape, then for size, and polls the budget once
 * per result row.
 */
#include "core/matrix/forms/poly_matrix.hpp"

#include <utility>

#include "core/matrix/forms/shape_check.hpp"

namespace vortanix {

PolyMatrix PolyMatrix::identity(std::size_t n) {
  forms_detail::check_entries(n, n);
  PolyMatrix out{n, n, std::vector<RatUniPoly>(n * n)};
  for (std::size_t i = 0; i < n; ++i) out.entries[i * n + i] = RatUniPoly::one();
  return out;
}

std::expected<PolyMatrix, MatrixShapeError> PolyMatrix::from_rows(
    std::vector<std::vector<RatUniPoly>> rows) {
  if (auto bad = forms_detail::ragged_row(rows)) return std::unexpected(*bad);
  PolyMatrix out{rows.size(), rows.empty() ? 0 : rows[0].size(), {}};
  out.entries.reserve(out.rows * out.cols);
  // The row list is owned here, so each polynomial is moved through trim rather than copied.
  for (auto& row : rows)
    for (auto& e : row) out.entries.push_back(RatUniPoly::trim(std::move(e)));
  return out;
}

PolyMatrix PolyMatrix::transpose(const PolyMatrix& m) {
  PolyMatrix out{m.cols, m.rows, {}};
  out.entries.reserve(m.rows * m.cols);
  // Walking m column by column is the row order of the result, so m's entry (i, j) lands at j *
  // m.rows + i.
  for (std::size_t j = 0; j < m.cols; ++j)
    for (std::size_t i = 0; i < m.rows; ++i) out.entries.push_back(m.at(i, j));
  return out;
}

std::expected<PolyMatrix, MatrixShapeError> PolyMatrix::mul(const PolyMatrix& a,
                                                            const PolyMatrix& b) {
  if (a.cols != b.rows)
    return std::unexpected(matrix_shape_error::IncompatibleMultiply{a.cols, b.rows});
  forms_detail::check_entries(a.rows, b.cols);
  PolyMatrix out{a.rows, b.cols, std::vector<RatUniPoly>(a.rows * b.cols)};
  for (std::size_t i = 0; i < a.rows; ++i) {
    forms_detail::poll();
    for (std::size_t j = 0; j < b.cols; ++j) {
      // Starts as the zero polynomial, which is also the entry when a.cols is 0.
      RatUniPoly acc;
      for (std::size_t k = 0; k < a.cols; ++k)
        acc = RatUniPoly::add(acc, RatUniPoly::mul(a.at(i, k), b.at(k, j)));
      out.entries[i * b.cols + j] = std::move(acc);
    }
  }
  return out;
}

}  // namespace vortanix
