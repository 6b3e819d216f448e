// LU with row exchanges (Doolittle): largest-magnitude pivots on rational
// grids, the first provably non-zero candidate on symbolic ones.
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/rational_kernels.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

using linear_algebra::RationalGrid;

LinAlgError budget_error(const BudgetError& e) { return LinAlgError(lin_alg_error::Budget{e}); }

// The absolute values are taken in place, so the copies keep the caller's grid entries unchanged.
int cmpabs(const support::BigRat& a, const support::BigRat& b) {
  support::BigRat x = a;
  support::BigRat y = b;
  mpq_abs(x.raw(), x.raw());
  mpq_abs(y.raw(), y.raw());
  return mpq_cmp(x.raw(), y.raw());
}

std::vector<std::size_t> identity_perm(std::size_t n) {
  std::vector<std::size_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = i;
  return p;
}

// On return, row i of L·U equals row perm[i] of the input. L is square with a unit diagonal, and U
// has the shape of the input.
std::expected<LuFactors, LinAlgError> lu_rational(RationalGrid a, std::size_t cols,
                                                  const ExprPool& pool) {
  const std::size_t rows = a.size();
  const std::size_t s = std::min(rows, cols);
  std::vector<std::size_t> perm = identity_perm(rows);
  RationalGrid l(rows, std::vector<support::BigRat>(rows));
  for (std::size_t i = 0; i < rows; ++i) l[i][i] = support::BigRat(support::BigInt(1));
  RationalGrid u(rows, std::vector<support::BigRat>(cols));
  for (std::size_t k = 0; k < s; ++k) {
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_error(ok.error()));
    std::size_t best = k;
    // The strict comparison keeps the first of equal magnitudes: in a column of -3 and 3, the row
    // with -3 stays the pivot.
    for (std::size_t r = k + 1; r < rows; ++r)
      if (cmpabs(a[r][k], a[best][k]) > 0) best = r;
    if (!a[best][k].is_zero() && best != k) {
      std::swap(a[best], a[k]);
      std::swap(perm[best], perm[k]);
      // Only the k multipliers found so far move with their rows. Swapping whole rows of L would
      // carry the ones off its diagonal.
      for (std::size_t j = 0; j < k; ++j) std::swap(l[best][j], l[k][j]);
    }
    for (std::size_t j = k; j < cols; ++j) u[k][j] = a[k][j];
    // The largest candidate is zero here, so the column is zero from row k down and needs no
    // elimination. Row k of U has already been copied, and the multipliers in column k stay 0.
    if (a[k][k].is_zero()) continue;
    for (std::size_t r = k + 1; r < rows; ++r) {
      // The factor is taken before the inner loop, whose first pass at j = k clears a[r][k]. Pivot
      // 2 over entry 1 gives f = 1/2, which L records.
      const support::BigRat f = a[r][k] / a[k][k];
      for (std::size_t j = k; j < cols; ++j) a[r][j] -= f * a[k][j];
      l[r][k] = f;
    }
  }
  return LuFactors{linear_algebra::grid_to_matrix(l, rows, pool),
                   linear_algebra::grid_to_matrix(u, cols, pool), std::move(perm)};
}

std::expected<LuFactors, LinAlgError> lu_symbolic(const Matrix& m, const ExprPool& pool) {
  auto simp = [&](ExprId e) { return simplify::simplify(e, pool).value; };
  const std::size_t rows = m.rows();
  const std::size_t cols = m.cols();
  const std::size_t s = std::min(rows, cols);
  std::vector<std::vector<ExprId>> w = m.to_rows();
  // The pivot search looks at these entries, so they are simplified first; each later update is
  // simplified as well.
  for (auto& row : w)
    for (ExprId& e : row) e = simp(e);
  std::vector<std::size_t> perm = identity_perm(rows);
  std::vector<std::vector<ExprId>> l = Matrix::identity(rows, pool).to_rows();
  std::vector<std::vector<ExprId>> u(rows, std::vector<ExprId>(cols, pool.integer(0)));
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t k = 0; k < s; ++k) {
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_error(ok.error()));
    auto found = linear_algebra::find_pivot(w, k, rows, k, pool);
    if (!found) return std::unexpected(found.error());
    // With no pivot in column k, row k goes to U as it stands and L keeps its zeros there. An
    // error from the search has already ended the factorisation above.
    if (!*found) {
      for (std::size_t j = k; j < cols; ++j) u[k][j] = w[k][j];
      continue;
    }
    const std::size_t p = (*found)->row;
    if (p != k) {
      std::swap(w[p], w[k]);
      std::swap(perm[p], perm[k]);
      for (std::size_t j = 0; j < k; ++j) std::swap(l[p][j], l[k][j]);
    }
    // Inverted once per pivot and shared by all the rows below it.
    const ExprId inv = simp(pool.pow(w[k][k], minus_one));
    for (std::size_t j = k; j < cols; ++j) u[k][j] = w[k][j];
    for (std::size_t r = k + 1; r < rows; ++r) {
      // Read before the loop below overwrites w[r][k] at j = k.
      const ExprId f = simp(pool.mul({w[r][k], inv}));
      l[r][k] = f;
      for (std::size_t j = k; j < cols; ++j) {
        // The update w[r][j] - f·w[k][j] is written as a sum with a factor of -1, simplified at
        // each stage so that cancelled terms do not pile up from one pivot to the next.
        const ExprId t1 = simp(pool.mul({f, w[k][j]}));
        const ExprId t2 = simp(pool.mul({minus_one, t1}));
        w[r][j] = simp(pool.add({w[r][j], t2}));
      }
    }
  }
  // L is rows × rows while U is rows × cols, so the width comes from the caller.
  auto join = [&](std::vector<std::vector<ExprId>> g, std::size_t width) {
    std::vector<ExprId> flat;
    for (auto& row : g) flat.insert(flat.end(), row.begin(), row.end());
    return Matrix(g.size(), width, std::move(flat));
  };
  return LuFactors{join(std::move(l), rows), join(std::move(u), cols), std::move(perm)};
}

}  // namespace

std::expected<LuFactors, LinAlgError> Matrix::lu(const Matrix& m, const ExprPool& pool) {
  // U keeps the column count of the input even without rows.
  if (m.rows() == 0) return LuFactors{Matrix(), Matrix(0, m.cols(), {}), {}};
  if (auto grid = linear_algebra::to_rational_grid(m, pool)) {
    // The size check uses an estimate from the grid and runs before any elimination work.
    if (auto ok = budget::check_size(linear_algebra::grid_result_bits(*grid, m.cols())); !ok)
      return std::unexpected(budget_error(ok.error()));
    return lu_rational(std::move(*grid), m.cols(), pool);
  }
  return lu_symbolic(m, pool);
}

}  // namespace vortanix
