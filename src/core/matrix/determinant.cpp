// Determinants: closed forms up to order 2, exact rational elimination when
// every entry is a number, cofactor expansion along row 0 otherwise.
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/rational_kernels.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

bool all_numbers(const Matrix& m, const ExprPool& pool) {
  for (ExprId e : m.entries())
    if (pool.integer_view(e) == nullptr && pool.rational_view(e) == nullptr) return false;
  return true;
}

// n!, saturated: the number of terms a full expansion of order n visits.
std::uint64_t expansion_terms(std::size_t n) {
  std::uint64_t t = 1;
  for (std::size_t k = 2; k <= n; ++k) {
    if (t > UINT64_MAX / k) return UINT64_MAX;
    t *= k;
  }
  return t;
}

std::expected<ExprId, MatrixOpError> det_rec(const Matrix& m, const ExprPool& pool) {
  const std::size_t n = m.rows();
  if (n == 0) return pool.integer(1);
  if (n == 1) return m.at(0, 0);
  if (n == 2) {
    const ExprId p = pool.mul({m.at(0, 0), m.at(1, 1)});
    const ExprId q = pool.mul({m.at(0, 1), m.at(1, 0)});
    return simplify::simplify(pool.add({p, pool.mul({pool.integer(-1), q})}), pool).value;
  }
  if (all_numbers(m, pool)) {
    auto grid = linear_algebra::to_rational_grid(m, pool);
    if (auto ok = budget::check_size(linear_algebra::grid_result_bits(*grid, n)); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
    return pool.number(linear_algebra::grid_det(*grid));
  }
  if (auto ok = budget::checkpoint(); !ok)
    return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
  std::vector<ExprId> terms;
  terms.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    auto d = det_rec(Matrix::minor(m, 0, j), pool);
    if (!d) return d;
    const ExprId sign = pool.integer(j % 2 == 0 ? 1 : -1);
    terms.push_back(pool.mul({sign, m.at(0, j), *d}));
  }
  return simplify::simplify(pool.add(std::move(terms)), pool).value;
}

}  // namespace

std::expected<ExprId, MatrixOpError> Matrix::det(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixOpError(matrix_op_error::NotSquare{}));
  // A symbolic expansion visits up to n! terms: refuse before starting one
  // that cannot finish rather than run out of memory or time under the lock.
  if (m.rows() >= 3 && !all_numbers(m, pool))
    if (auto ok = budget::check_size(expansion_terms(m.rows())); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
  return det_rec(m, pool);
}

}  // namespace vortanix
