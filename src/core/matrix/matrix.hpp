#pragma once
// The dense matrix of expressions: rows, cols and the row-major ids of one
// pool. A plain value: copying it copies ids, never expressions, and it does
// not hold its pool, so every operation takes the pool of its entries.
//
// The elementary operations build entries with the kernel constructors and
// simplify nothing; the algorithms (det, rref, inverse ...) say where they do.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/view.hpp"
#include "core/matrix/matrix_error.hpp"
#include "support/bignum.hpp"

namespace vortanix {

class ExprPool;
struct EchelonForm;
struct LuFactors;

class Matrix {
 public:
  Matrix() = default;
  // `entries` must hold rows * cols ids; anything else is an internal fault.
  Matrix(std::size_t rows, std::size_t cols, std::vector<ExprId> entries);

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  bool is_square() const { return rows_ == cols_; }
  std::span<const ExprId> entries() const { return entries_; }
  // Checked access: an index outside the matrix is an internal fault.
  ExprId at(std::size_t r, std::size_t c) const;
  friend bool operator==(const Matrix&, const Matrix&) = default;

  // --- construction ---
  // No rows: 0 x 0. Rows of differing length: DimensionMismatch
  // "expected {} columns, got {}".
  static std::expected<Matrix, MatrixOpError> from_rows(std::vector<std::vector<ExprId>> rows);
  static Matrix identity(std::size_t n, const ExprPool& pool);
  static Matrix zeros(std::size_t rows, std::size_t cols, const ExprPool& pool);
  // The n x 1 matrix with Integer 1 in row k and Integer 0 elsewhere.
  static Matrix unit_column(std::size_t n, std::size_t k, const ExprPool& pool);
  // Column vectors (each k x 1, all of one height) side by side; nothing for
  // an empty list or ill-shaped columns. Defined with the eigen code.
  static std::optional<Matrix> from_columns(std::span<const Matrix> columns, const ExprPool& pool);
  // Square blocks along the diagonal, Integer 0 elsewhere. Defined with the
  // normal-form code.
  static Matrix block_diagonal(std::span<const Matrix> blocks, const ExprPool& pool);

  // --- reading ---
  std::vector<ExprId> row(std::size_t i) const;
  std::vector<ExprId> column(std::size_t j) const;
  std::vector<std::vector<ExprId>> to_rows() const;
  // The 1 x cols matrix of row i when flags[i] is set, else nothing.
  std::optional<Matrix> row_vector(const std::vector<bool>& flags, std::size_t i) const;
  // "[[1, x], [0, 1]]"; the 0 x 0 matrix is "[]".
  std::string display(const ExprPool& pool) const;

  // --- elementary arithmetic (nothing simplified) ---
  Matrix transpose() const;
  static std::expected<Matrix, MatrixOpError> add(const Matrix& a, const Matrix& b,
                                                  const ExprPool& pool);
  static std::expected<Matrix, MatrixOpError> sub(const Matrix& a, const Matrix& b,
                                                  const ExprPool& pool);
  static std::expected<Matrix, MatrixOpError> mul(const Matrix& a, const Matrix& b,
                                                  const ExprPool& pool);
  static Matrix scalar_mul(const Matrix& m, ExprId scalar, const ExprPool& pool);
  static std::expected<Matrix, MatrixOpError> hadamard(const Matrix& a, const Matrix& b,
                                                       const ExprPool& pool);
  // exponent >= 0 (the caller refuses negative ones); repeated squaring, so
  // the product count is O(log exponent); polls the budget between products.
  static std::expected<Matrix, MatrixOpError> power(const Matrix& m, std::int64_t exponent,
                                                    const ExprPool& pool);
  // Every entry through the default simplifier.
  static Matrix simplify(const Matrix& m, const ExprPool& pool);
  // exp of the diagonal entries (simplified), Integer 0 off the diagonal.
  static Matrix exp_diagonal(const Matrix& d, const ExprPool& pool);

  // --- determinant, minors, inverse ---
  static std::expected<ExprId, MatrixOpError> det(const Matrix& m, const ExprPool& pool);
  // The square matrix without row r and column c.
  static Matrix minor(const Matrix& m, std::size_t r, std::size_t c);
  static std::expected<Matrix, MatrixOpError> inverse(const Matrix& m, const ExprPool& pool);

  // --- elimination ---
  static std::expected<EchelonForm, LinAlgError> rref(const Matrix& m, const ExprPool& pool);
  static std::expected<Matrix, LinAlgError> rref_matrix(const Matrix& m, const ExprPool& pool);
  static std::expected<LuFactors, LinAlgError> lu(const Matrix& m, const ExprPool& pool);
  static std::expected<std::size_t, LinAlgError> rank(const Matrix& m, const ExprPool& pool);
  static std::expected<std::vector<Matrix>, LinAlgError> row_space(const Matrix& m,
                                                                   const ExprPool& pool);
  static std::expected<std::vector<Matrix>, LinAlgError> column_space(const Matrix& m,
                                                                      const ExprPool& pool);
  static std::expected<Matrix, LinAlgError> cholesky(const Matrix& m, const ExprPool& pool);
  // Basis column vectors of the kernel; an undecided pivot is recorded
  // (entry) and reported as the outside-field variant.
  static std::expected<std::vector<Matrix>, LinAlgError> nullspace(const Matrix& m,
                                                                   const ExprPool& pool);

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<ExprId> entries_;  // (r, c) at r * cols + c
};

// The result of Matrix::rref.
struct EchelonForm {
  std::vector<std::size_t> pivots;  // pivot columns, increasing; its length is the rank
  std::vector<bool> pivot_rows;     // one per input row: true for rows 0 .. rank - 1
  Matrix matrix;                    // the reduced form, the input's shape
};

// The result of Matrix::lu: row i of l * u is input row perm[i].
struct LuFactors {
  Matrix l;  // rows x rows, unit lower triangular
  Matrix u;  // rows x cols
  std::vector<std::size_t> perm;
};

// True when the plain text of a sorts before that of b (bytewise, a proper
// prefix first): the order of eigenvalue lists.
bool display_order(const ExprPool& pool, ExprId a, ExprId b);

// Drops the trailing zeros of `coefficients` and compares what is left with
// `list`, entry by entry.
bool coefficient_list_equals(std::vector<support::BigRat> coefficients,
                             std::span<const support::BigRat> list);

}  // namespace vortanix
