/*
 * Builds dense big-integer matrices, multiplies them and reduces them to Hermite form. Row lists
 * are checked for equal row lengths and then flattened into one row-major vector; 64-bit input is
 * widened first and takes the same path. The Hermite reduction itself runs in FLINT, with the
 * entries copied into a FlintMat and both results copied back through from_flint.
 */
#include "core/matrix/forms/int_matrix.hpp"

#include <gmp.h>

#include <utility>

#include "core/flint/mat.hpp"
#include "core/matrix/forms/shape_check.hpp"

namespace vortanix {

IntMatrix IntMatrix::identity(std::size_t n) {
  // Has to come before the allocation: it also catches an n * n that would wrap around in the
  // vector size below.
  forms_detail::check_entries(n, n);
  IntMatrix out{n, n, std::vector<BigInt>(n * n)};
  for (std::size_t i = 0; i < n; ++i) out.entries[i * n + i] = BigInt(1);
  return out;
}

std::expected<IntMatrix, MatrixShapeError> IntMatrix::from_rows(
    std::vector<std::vector<BigInt>> rows) {
  if (auto bad = forms_detail::ragged_row(rows)) return std::unexpected(*bad);
  // ragged_row has shown that row 0's width holds for every row. Three empty rows give a 3 × 0
  // matrix.
  IntMatrix out{rows.size(), rows.empty() ? 0 : rows[0].size(), {}};
  out.entries.reserve(out.rows * out.cols);
  for (auto& row : rows)
    for (auto& e : row) out.entries.push_back(std::move(e));
  return out;
}

std::expected<IntMatrix, MatrixShapeError> IntMatrix::from_i64_rows(
    const std::vector<std::vector<std::int64_t>>& rows) {
  std::vector<std::vector<BigInt>> big(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    big[i].reserve(rows[i].size());
    for (std::int64_t v : rows[i]) big[i].emplace_back(static_cast<long long>(v));
  }
  return from_rows(std::move(big));
}

std::expected<IntMatrix, MatrixShapeError> IntMatrix::mul(const IntMatrix& a, const IntMatrix& b) {
  if (a.cols != b.rows)
    return std::unexpected(matrix_shape_error::IncompatibleMultiply{a.cols, b.rows});
  forms_detail::check_entries(a.rows, b.cols);
  IntMatrix out{a.rows, b.cols, std::vector<BigInt>(a.rows * b.cols)};
  for (std::size_t i = 0; i < a.rows; ++i) {
    forms_detail::poll();
    for (std::size_t j = 0; j < b.cols; ++j) {
      // Products are summed in place into an entry of the fresh result, so a and b may be the same
      // matrix. With a.cols == 0 the entry stays zero.
      BigInt& acc = out.entries[i * b.cols + j];
      for (std::size_t k = 0; k < a.cols; ++k)
        mpz_addmul(acc.raw(), a.at(i, k).raw(), b.at(k, j).raw());
    }
  }
  return out;
}

IntMatrix IntMatrix::from_flint(const FlintMat& m) {
  const auto rows = static_cast<std::size_t>(m.rows());
  const auto cols = static_cast<std::size_t>(m.cols());
  IntMatrix out{rows, cols, {}};
  out.entries.reserve(rows * cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j)
      out.entries.push_back(flint::integer_to_big_int(m.entry(i, j)));
  return out;
}

IntMatrix::Hermite IntMatrix::hermite_normal_form(const IntMatrix& a) {
  // An empty matrix is its own form and skips FLINT. U is still square in the row count, so a 3 ×
  // 0 input gets the 3 × 3 identity.
  if (a.rows == 0 || a.cols == 0) return {IntMatrix{a.rows, a.cols, {}}, identity(a.rows)};
  FlintMat fa(a.rows, a.cols);
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < a.cols; ++j)
      fa.set_entry(i, j, flint::integer_from_big_int(a.at(i, j)));
  const auto t = FlintMat::hnf_transform(fa);
  return {from_flint(t.h), from_flint(t.u)};
}

}  // namespace vortanix
