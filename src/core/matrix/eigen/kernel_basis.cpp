/*
 * Computes null-space bases by trying three routes in turn: a closed form for 2×2 matrices,
 * Gauss–Jordan elimination over exact rationals, and the same elimination over expressions. The
 * closed form may decline, which passes the matrix on; the rational route always yields a basis,
 * while the symbolic one may instead return the entry that blocked it. Both eliminations reduce to
 * row echelon form with unit pivots and then read off one vector per free column. The shift that
 * builds M − λI also lives here.
 */
#include "core/matrix/eigen/kernel_basis.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix::eigen {
namespace {

using support::BigRat;

Matrix column_of(std::vector<ExprId> values) {
  const std::size_t n = values.size();
  return Matrix(n, 1, std::move(values));
}

ExprId neg_simplified(ExprId e, const ExprPool& pool) {
  return simp(pool.mul({pool.integer(-1), e}), pool);
}

// One vector of a 2×2 matrix known (or taken) to be singular: (−b, a) from
// the first row, else (−d, c) from the second; nothing when neither row is
// provably non-zero.
std::optional<std::vector<Matrix>> two_by_two(const Matrix& m, bool singular,
                                              const ExprPool& pool) {
  const ExprId a = simp(m.at(0, 0), pool), b = simp(m.at(0, 1), pool);
  const ExprId c = simp(m.at(1, 0), pool), d = simp(m.at(1, 1), pool);
  const ExprId det = simp(pool.add({pool.mul({a, d}), pool.mul({pool.integer(-1), b, c})}), pool);
  // A determinant that is a non-zero rational settles the matter even when the caller passed
  // singular: the kernel is trivial and the basis is empty.
  if (const auto q = pool.as_rational(det); q && !q->is_zero()) return std::vector<Matrix>{};
  if (!singular) {
    const ZeroVerdict v = zero_test::is_zero(pool, det);
    // Nothing is not the same as an empty basis: it hands the matrix to the elimination routes.
    if (v == ZeroVerdict::Undecided) return std::nullopt;
    if (v == ZeroVerdict::NonZero) return std::vector<Matrix>{};
  }
  const ZeroVerdict va = zero_test::is_zero(pool, a), vb = zero_test::is_zero(pool, b);
  // One provably non-zero entry is enough, whatever the other's verdict, as the vector is then
  // non-zero. (−b, a) cancels the first row outright and the second because ad − bc = 0: for rows
  // (1, 2) and (2, 4) it is (−2, 1).
  if (va == ZeroVerdict::NonZero || vb == ZeroVerdict::NonZero)
    return std::vector<Matrix>{column_of({neg_simplified(b, pool), a})};
  // The second row may be used only once the first is proven zero; otherwise (−d, c) need not
  // cancel the first.
  if (va == ZeroVerdict::Undecided || vb == ZeroVerdict::Undecided) return std::nullopt;
  if (zero_test::is_zero(pool, c) == ZeroVerdict::NonZero ||
      zero_test::is_zero(pool, d) == ZeroVerdict::NonZero)
    return std::vector<Matrix>{column_of({neg_simplified(d, pool), c})};
  // A zero matrix ends up here too. Its kernel has dimension two, which a single vector cannot
  // span, so elimination has to build the basis.
  return std::nullopt;
}

// The grid is taken by value because it is reduced in place. Zero is decided exactly here, so
// there is no undecided outcome.
std::vector<Matrix> rational_basis(linear_algebra::RationalGrid g, std::size_t cols,
                                   const ExprPool& pool) {
  const std::size_t rows = g.size();
  std::vector<std::size_t> pivot_col;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < rows; ++c) {
    std::size_t i = r;
    while (i < rows && g[i][c].is_zero()) ++i;
    // Without a pivot the column is free, and r stays put so that the same row is offered to the
    // next column.
    if (i == rows) continue;
    std::swap(g[i], g[r]);
    const BigRat inv = BigRat(support::BigInt(1)) / g[r][c];
    for (auto& x : g[r]) x *= inv;
    for (std::size_t k = 0; k < rows; ++k) {
      if (k == r || g[k][c].is_zero()) continue;
      // A copy is needed: the loop below overwrites g[k][c] when j reaches c, while later columns
      // still need the factor.
      const BigRat f = g[k][c];
      for (std::size_t j = 0; j < cols; ++j) g[k][j] -= f * g[r][j];
    }
    pivot_col.push_back(c);
    ++r;
  }
  std::vector<Matrix> out;
  std::vector<bool> is_pivot(cols, false);
  for (std::size_t p : pivot_col) is_pivot[p] = true;
  for (std::size_t f = 0; f < cols; ++f) {
    if (is_pivot[f]) continue;
    std::vector<BigRat> v(cols);
    v[f] = BigRat(support::BigInt(1));
    // Each reduced row says pivot variable = −(its entries times the free variables). With one
    // free variable set to 1 and the others 0, the row (1, 2, 3) gives (−2, 1, 0) and (−3, 0, 1).
    for (std::size_t k = 0; k < pivot_col.size(); ++k) v[pivot_col[k]] = -g[k][f];
    std::vector<ExprId> ids;
    ids.reserve(cols);
    for (const auto& q : v) ids.push_back(pool.rational_big(q.num(), q.den()));
    out.push_back(column_of(std::move(ids)));
  }
  return out;
}

std::variant<std::vector<Matrix>, ExprId> symbolic_basis(const Matrix& m, const ExprPool& pool) {
  const std::size_t rows = m.rows(), cols = m.cols();
  std::vector<std::vector<ExprId>> g(rows, std::vector<ExprId>(cols));
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) g[i][j] = simp(m.at(i, j), pool);
  const ExprId zero = pool.integer(0), minus_one = pool.integer(-1);
  std::vector<std::size_t> pivot_col;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < rows; ++c) {
    std::optional<std::size_t> pivot;
    std::optional<ExprId> undecided;
    // The search runs past undecided entries and stops at the first provably non-zero one, so an
    // undecided entry matters only when the column offers no certain pivot.
    for (std::size_t i = r; i < rows && !pivot; ++i) {
      const ExprId e = simp(g[i][c], pool);
      switch (zero_test::is_zero(pool, e)) {
        case ZeroVerdict::Zero:
          g[i][c] = zero;
          break;
        case ZeroVerdict::Undecided:
          if (!undecided) undecided = e;
          break;
        case ZeroVerdict::NonZero:
          g[i][c] = e;
          pivot = i;
          break;
      }
    }
    if (!pivot) {
      // Whether this column is free depends on the undecided entry, so no basis can be given; the
      // first such entry is returned for the caller's error.
      if (undecided) return *undecided;
      continue;
    }
    std::swap(g[*pivot], g[r]);
    const ExprId inv = simp(pool.pow(g[r][c], minus_one), pool);
    for (auto& x : g[r]) x = simp(pool.mul({inv, x}), pool);
    for (std::size_t k = 0; k < rows; ++k) {
      if (k == r) continue;
      const ExprId f = simp(g[k][c], pool);
      // Only a proven zero is skipped. Subtracting f times the pivot row is valid whatever f turns
      // out to be, so an undecided factor is eliminated like any other.
      if (zero_test::is_zero(pool, f) == ZeroVerdict::Zero) continue;
      for (std::size_t j = 0; j < cols; ++j) {
        const ExprId t = simp(pool.mul({minus_one, simp(pool.mul({f, g[r][j]}), pool)}), pool);
        g[k][j] = simp(pool.add({g[k][j], t}), pool);
      }
    }
    pivot_col.push_back(c);
    ++r;
  }
  std::vector<Matrix> out;
  std::vector<bool> is_pivot(cols, false);
  for (std::size_t p : pivot_col) is_pivot[p] = true;
  for (std::size_t f = 0; f < cols; ++f) {
    if (is_pivot[f]) continue;
    std::vector<ExprId> v(cols, zero);
    v[f] = pool.integer(1);
    for (std::size_t k = 0; k < pivot_col.size(); ++k)
      v[pivot_col[k]] = neg_simplified(g[k][f], pool);
    out.push_back(column_of(std::move(v)));
  }
  return out;
}

}  // namespace

std::variant<std::vector<Matrix>, ExprId> kernel_basis(const Matrix& m, bool singular,
                                                       const ExprPool& pool) {
  // An empty vector inside the optional is a real answer, a trivial kernel, and is returned as
  // such; only nullopt moves on to elimination.
  if (m.rows() == 2 && m.cols() == 2)
    if (auto v = two_by_two(m, singular, pool)) return std::move(*v);
  if (auto g = linear_algebra::to_rational_grid(m, pool))
    return rational_basis(std::move(*g), m.cols(), pool);
  return symbolic_basis(m, pool);
}

// Expects a square matrix, as the row count also serves as the stride to the diagonal. The sums
// can stay unsimplified because the 2×2 and symbolic routes simplify entries as they read them.
Matrix shifted(const Matrix& m, ExprId lambda, const ExprPool& pool) {
  const std::size_t n = m.rows();
  const ExprId minus_lambda = pool.mul({pool.integer(-1), lambda});
  std::vector<ExprId> e(m.entries().begin(), m.entries().end());
  for (std::size_t i = 0; i < n; ++i) e[i * n + i] = pool.add({e[i * n + i], minus_lambda});
  return Matrix(n, n, std::move(e));
}

}  // namespace vortanix::eigen
