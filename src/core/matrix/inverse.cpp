// The inverse: exact Gauss-Jordan for rational matrices, the adjugate over a
// determinant proved non-zero for symbolic ones.
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/rational_kernels.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

MatrixOpError singular() { return MatrixOpError(matrix_op_error::SingularMatrix{}); }

std::expected<ExprId, MatrixOpError> expanded_det(const Matrix& m, const ExprPool& pool) {
  auto d = Matrix::det(m, pool);
  if (!d) return d;
  return simplify::simplify_expanded(*d, pool).value;
}

}  // namespace

std::expected<Matrix, MatrixOpError> Matrix::inverse(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixOpError(matrix_op_error::NotSquare{}));
  const std::size_t n = m.rows();
  // Matrices that load as exact take the rational route; the rest fall through to the adjugate. In
  // the exact result an outer error is a budget stop, while an empty inner value means singular.
  if (auto exact = linear_algebra::ExactMatrix::load(m, pool)) {
    if (auto ok = budget::check_size(exact->result_bits()); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
    auto inv = linear_algebra::exact_inverse(*exact, pool);
    if (!inv) return std::unexpected(MatrixOpError(matrix_op_error::Budget{inv.error()}));
    if (!*inv) return std::unexpected(singular());
    return std::move(**inv);
  }
  auto d = expanded_det(m, pool);
  if (!d) return std::unexpected(d.error());
  // An undecided determinant is refused like a zero one, because every entry is multiplied by its
  // inverse; the error then carries the details of the open test.
  switch (zero_test::is_zero(pool, *d)) {
    case ZeroVerdict::Zero:
      return std::unexpected(singular());
    case ZeroVerdict::Undecided:
      return std::unexpected(MatrixOpError(matrix_op_error::SingularMatrix{
          zero_test::undecided(pool, *d, ZeroTestSubject::Determinant)}));
    case ZeroVerdict::NonZero:
      break;
  }
  const ExprId inv = simplify::simplify(pool.pow(*d, pool.integer(-1)), pool).value;
  std::vector<ExprId> entries;
  entries.reserve(n * n);
  // Entry (k, i) of the inverse uses the minor without row i and column k, so the transposition is
  // built into the index order. In a 2 × 2 matrix, entry (0, 1) becomes -m01/det.
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = budget::checkpoint(); !ok)
        return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
      ExprId cofactor = pool.integer(1);
      // A 1 × 1 matrix has an empty minor with determinant 1, so the cofactor stays 1 and the
      // result is just inv.
      if (n > 1) {
        auto c = expanded_det(minor(m, i, k), pool);
        if (!c) return std::unexpected(c.error());
        cofactor = *c;
      }
      const ExprId sign = pool.integer((i + k) % 2 == 0 ? 1 : -1);
      entries.push_back(simplify::simplify(pool.mul({sign, cofactor, inv}), pool).value);
    }
  }
  return Matrix(n, n, std::move(entries));
}

}  // namespace vortanix
