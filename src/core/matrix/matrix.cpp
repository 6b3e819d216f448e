// The Matrix value and its elementary operations: nothing here simplifies
// except Matrix::simplify and Matrix::exp_diagonal.
#include "core/matrix/matrix.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

MatrixOpError mismatch(std::string msg) {
  return MatrixOpError(matrix_op_error::DimensionMismatch{std::move(msg)});
}

std::string shape_pair(const Matrix& a, const Matrix& b) {
  return fmt::format("{}×{} vs {}×{}", a.rows(), a.cols(), b.rows(), b.cols());
}

// Entry-wise combination of two matrices of one shape.
template <class F>
Matrix zip(const Matrix& a, const Matrix& b, F&& f) {
  // Both matrices must have the same shape, which the callers check: b is indexed by the entry
  // count of a.
  std::vector<ExprId> out;
  out.reserve(a.entries().size());
  for (std::size_t k = 0; k < a.entries().size(); ++k)
    out.push_back(f(a.entries()[k], b.entries()[k]));
  return Matrix(a.rows(), a.cols(), std::move(out));
}

}  // namespace

Matrix::Matrix(std::size_t rows, std::size_t cols, std::vector<ExprId> entries)
    : rows_(rows), cols_(cols), entries_(std::move(entries)) {
  // The division finds an oversized shape without computing rows·cols, which could wrap around.
  // With a 64-bit size, 2^32 × 2^32 would wrap to 0 and match an empty entry list in the next
  // check.
  if (cols != 0 && rows > entries_.max_size() / cols) internal_fault("Matrix: shape too large");
  if (entries_.size() != rows * cols) internal_fault("Matrix: entry count differs from its shape");
}

ExprId Matrix::at(std::size_t r, std::size_t c) const {
  // A bad index is a fault of the caller, not a reportable error. Without the column test, an
  // index past the row's end could silently read from the next row.
  if (r >= rows_ || c >= cols_)
    internal_fault(fmt::format("Matrix: index ({}, {}) outside {}x{}", r, c, rows_, cols_));
  return entries_[r * cols_ + c];
}

std::expected<Matrix, MatrixOpError> Matrix::from_rows(std::vector<std::vector<ExprId>> rows) {
  // An empty list gives the default matrix, as there is no row to take a width from. A list of n
  // empty rows keeps its row count and becomes n × 0.
  if (rows.empty()) return Matrix();
  const std::size_t w = rows.front().size();
  for (const auto& r : rows)
    if (r.size() != w)
      return std::unexpected(mismatch(fmt::format("expected {} columns, got {}", w, r.size())));
  std::vector<ExprId> entries;
  entries.reserve(rows.size() * w);
  for (auto& r : rows) entries.insert(entries.end(), r.begin(), r.end());
  return Matrix(rows.size(), w, std::move(entries));
}

Matrix Matrix::zeros(std::size_t rows, std::size_t cols, const ExprPool& pool) {
  // The constructor makes the same check, but only after the entry vector exists. Here rows·cols
  // sizes that vector, so the check has to come first.
  if (cols != 0 && rows > std::vector<ExprId>().max_size() / cols)
    internal_fault("Matrix: shape too large");
  return Matrix(rows, cols, std::vector<ExprId>(rows * cols, pool.integer(0)));
}

Matrix Matrix::identity(std::size_t n, const ExprPool& pool) {
  Matrix m = zeros(n, n, pool);
  const ExprId one = pool.integer(1);
  for (std::size_t i = 0; i < n; ++i) m.entries_[i * n + i] = one;
  return m;
}

Matrix Matrix::unit_column(std::size_t n, std::size_t k, const ExprPool& pool) {
  if (k >= n) internal_fault("Matrix: unit column index outside the column");
  Matrix m = zeros(n, 1, pool);
  m.entries_[k] = pool.integer(1);
  return m;
}

std::vector<ExprId> Matrix::row(std::size_t i) const {
  if (i >= rows_) internal_fault("Matrix: row index out of range");
  return {entries_.begin() + static_cast<std::ptrdiff_t>(i * cols_),
          entries_.begin() + static_cast<std::ptrdiff_t>((i + 1) * cols_)};
}

std::vector<ExprId> Matrix::column(std::size_t j) const {
  if (j >= cols_) internal_fault("Matrix: column index out of range");
  std::vector<ExprId> out;
  out.reserve(rows_);
  for (std::size_t i = 0; i < rows_; ++i) out.push_back(entries_[i * cols_ + j]);
  return out;
}

// Copies each row, so changes to the lists do not reach the matrix. An n × 0 matrix gives n empty
// rows, from which from_rows restores the shape.
std::vector<std::vector<ExprId>> Matrix::to_rows() const {
  std::vector<std::vector<ExprId>> out;
  out.reserve(rows_);
  for (std::size_t i = 0; i < rows_; ++i) out.push_back(row(i));
  return out;
}

// Gives row i as a 1 × cols matrix only when its flag is set; an index past the flags counts as
// not set. A set flag for a row that does not exist ends in the range fault of row().
std::optional<Matrix> Matrix::row_vector(const std::vector<bool>& flags, std::size_t i) const {
  if (i >= flags.size() || !flags[i]) return std::nullopt;
  return Matrix(1, cols_, row(i));
}

// Nested brackets, row by row: a 2 × 2 matrix reads [[a, b], [c, d]], a 2 × 0 matrix [[], []] and
// one without rows [].
std::string Matrix::display(const ExprPool& pool) const {
  std::string out = "[";
  for (std::size_t r = 0; r < rows_; ++r) {
    if (r > 0) out += ", ";
    out += '[';
    for (std::size_t c = 0; c < cols_; ++c) {
      if (c > 0) out += ", ";
      render_plain(pool, entries_[r * cols_ + c], out);
    }
    out += ']';
  }
  out += ']';
  return out;
}

Matrix Matrix::transpose() const {
  std::vector<ExprId> out;
  out.reserve(entries_.size());
  // Walking the columns in the outer loop emits the new rows in storage order: the 2 × 3 entries a
  // b c d e f come out as a d b e c f.
  for (std::size_t j = 0; j < cols_; ++j)
    for (std::size_t i = 0; i < rows_; ++i) out.push_back(entries_[i * cols_ + j]);
  return Matrix(cols_, rows_, std::move(out));
}

std::expected<Matrix, MatrixOpError> Matrix::add(const Matrix& a, const Matrix& b,
                                                 const ExprPool& pool) {
  if (a.rows_ != b.rows_ || a.cols_ != b.cols_) return std::unexpected(mismatch(shape_pair(a, b)));
  return zip(a, b, [&](ExprId x, ExprId y) { return pool.add({x, y}); });
}

std::expected<Matrix, MatrixOpError> Matrix::sub(const Matrix& a, const Matrix& b,
                                                 const ExprPool& pool) {
  if (a.rows_ != b.rows_ || a.cols_ != b.cols_) return std::unexpected(mismatch(shape_pair(a, b)));
  // The difference is built as x + (-1)·y, with one -1 shared by all the entries.
  const ExprId minus_one = pool.integer(-1);
  return zip(a, b, [&](ExprId x, ExprId y) { return pool.add({x, pool.mul({minus_one, y})}); });
}

std::expected<Matrix, MatrixOpError> Matrix::mul(const Matrix& a, const Matrix& b,
                                                 const ExprPool& pool) {
  if (a.cols_ != b.rows_)
    return std::unexpected(mismatch(
        fmt::format("cannot multiply {}×{} by {}×{}", a.rows_, a.cols_, b.rows_, b.cols_)));
  // The result's size is checked before space for it is reserved, with the product widened to 64
  // bits. The checkpoint in the loop then runs once per result row.
  if (auto ok = budget::check_size(std::uint64_t{a.rows_} * b.cols_); !ok)
    return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
  const ExprId zero = pool.integer(0);
  std::vector<ExprId> out;
  out.reserve(a.rows_ * b.cols_);
  // One buffer serves all entries and is cleared for each, so its capacity is reused.
  std::vector<ExprId> products;
  for (std::size_t i = 0; i < a.rows_; ++i) {
    if (auto ok = budget::checkpoint(); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
    for (std::size_t j = 0; j < b.cols_; ++j) {
      products.clear();
      for (std::size_t k = 0; k < a.cols_; ++k)
        products.push_back(pool.mul({a.at(i, k), b.at(k, j)}));
      // An inner dimension of 0 makes each entry an empty sum, so 2 × 0 times 0 × 3 is a 2 × 3
      // matrix of zeros. A single product is stored as it is, without wrapping it in a one-term
      // sum.
      if (products.empty())
        out.push_back(zero);
      else if (products.size() == 1)
        out.push_back(products.front());
      else
        out.push_back(pool.add(products));
    }
  }
  return Matrix(a.rows_, b.cols_, std::move(out));
}

Matrix Matrix::scalar_mul(const Matrix& m, ExprId scalar, const ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(m.entries_.size());
  for (ExprId e : m.entries_) out.push_back(pool.mul({scalar, e}));
  return Matrix(m.rows_, m.cols_, std::move(out));
}

std::expected<Matrix, MatrixOpError> Matrix::hadamard(const Matrix& a, const Matrix& b,
                                                      const ExprPool& pool) {
  if (a.rows_ != b.rows_ || a.cols_ != b.cols_)
    return std::unexpected(
        mismatch(fmt::format("cannot take Hadamard product of {}×{} and {}×{}: shapes must match",
                             a.rows_, a.cols_, b.rows_, b.cols_)));
  return zip(a, b, [&](ExprId x, ExprId y) { return pool.mul({x, y}); });
}

std::expected<Matrix, MatrixOpError> Matrix::power(const Matrix& m, std::int64_t exponent,
                                                   const ExprPool& pool) {
  if (!m.is_square())
    return std::unexpected(mismatch(
        fmt::format("cannot raise a non-square {}×{} matrix to a power", m.rows_, m.cols_)));
  // From here on the exponent is at least 1, so the search for the top bit finds one and stops.
  if (exponent <= 0) return identity(m.rows_, pool);
  // Square-and-multiply from the top bit: m^(2k) = (m^k)^2, m^(2k+1) = m^(2k) m.
  int top = 63;
  while (((exponent >> top) & 1) == 0) --top;
  // Starting from m accounts for the top bit, so the loop begins one below it. Exponent 13 is 1101
  // in binary: m, then m² · m = m³, then m⁶, then m¹² · m = m¹³. An error from any product, such
  // as a budget stop, is returned at once.
  Matrix acc = m;
  for (int bit = top - 1; bit >= 0; --bit) {
    auto sq = mul(acc, acc, pool);
    if (!sq) return sq;
    acc = std::move(*sq);
    if ((exponent >> bit) & 1) {
      auto next = mul(acc, m, pool);
      if (!next) return next;
      acc = std::move(*next);
    }
  }
  return acc;
}

Matrix Matrix::simplify(const Matrix& m, const ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(m.entries_.size());
  for (ExprId e : m.entries_) out.push_back(simplify::simplify(e, pool).value);
  return Matrix(m.rows_, m.cols_, std::move(out));
}

// Reads only the diagonal of d and ignores whatever lies off it. The result is n × n for n rows;
// extra columns are allowed, but fewer would leave d(i, i) outside the matrix.
Matrix Matrix::exp_diagonal(const Matrix& d, const ExprPool& pool) {
  const std::size_t n = d.rows_;
  if (d.cols_ < n) internal_fault("Matrix: exp_diagonal of a matrix with fewer columns than rows");
  Matrix out = zeros(n, n, pool);
  for (std::size_t i = 0; i < n; ++i)
    out.entries_[i * n + i] = simplify::simplify(pool.func(fn::exp(), {d.at(i, i)}), pool).value;
  return out;
}

// Drops row r and column c and keeps the order of the rest: without row 0 and column 1, [[a, b],
// [c, d]] leaves [[c]]. The range check also ensures n ≥ 1, so n - 1 cannot wrap; a 1 × 1 matrix
// gives a 0 × 0 one.
Matrix Matrix::minor(const Matrix& m, std::size_t r, std::size_t c) {
  if (!m.is_square() || r >= m.rows_ || c >= m.cols_)
    internal_fault("Matrix: minor of a non-square matrix or outside it");
  const std::size_t n = m.rows_;
  std::vector<ExprId> out;
  out.reserve((n - 1) * (n - 1));
  for (std::size_t i = 0; i < n; ++i) {
    if (i == r) continue;
    for (std::size_t j = 0; j < n; ++j)
      if (j != c) out.push_back(m.entries_[i * n + j]);
  }
  return Matrix(n - 1, n - 1, std::move(out));
}

// Orders by rendered text and not by value, so 10 comes before 2. Two expressions with the same
// text count as equal in this order. Both are rendered again on each call.
bool display_order(const ExprPool& pool, ExprId a, ExprId b) {
  return plain_text(pool, a) < plain_text(pool, b);
}

// Trailing zeros are dropped from the coefficients only, which is why they come by value: 1, 2, 0
// matches the list 1, 2, and all zeros match an empty list. The list must be trimmed already,
// since one that ends in zero can never match.
bool coefficient_list_equals(std::vector<support::BigRat> coefficients,
                             std::span<const support::BigRat> list) {
  while (!coefficients.empty() && coefficients.back().is_zero()) coefficients.pop_back();
  return std::equal(coefficients.begin(), coefficients.end(), list.begin(), list.end());
}

}  // namespace vortanix
