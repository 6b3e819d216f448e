// Cholesky factor L with M = L·Lᵀ, row by row. Symmetry is checked, and every
// pivot must be shown positive (exact numbers) or non-zero (symbolic, by the
// zero test) before it is divided by; an irrational pivot keeps its sqrt.
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/rational_kernels.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/simplify.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix {
namespace {

using linear_algebra::RationalGrid;

LinAlgError not_pd() { return LinAlgError(lin_alg_error::NotPositiveDefinite{}); }
// Reports a zero test without a verdict as an error of its own, so that it is not mistaken for a
// matrix shown not to be positive definite.
LinAlgError undecided(const ExprPool& pool, ExprId e) {
  return LinAlgError(
      lin_alg_error::OutsideField{zero_test::undecided(pool, e, ZeroTestSubject::Entry)});
}

// All pivots rational: the factor as a grid. Nothing when a pivot is
// positive with an irrational root (the symbolic path then keeps the sqrt).
std::expected<std::optional<RationalGrid>, LinAlgError> cholesky_rational(const RationalGrid& a) {
  // Worked example: [[4, 2], [2, 5]] gives l[0][0] = 2, l[1][0] = 2 / 2 = 1, then d = 5 - 1 = 4
  // and l[1][1] = 2.
  const std::size_t n = a.size();
  // An asymmetric matrix is reported as not positive definite, with no separate error.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (a[i][j] != a[j][i]) return std::unexpected(not_pd());
  RationalGrid l(n, std::vector<support::BigRat>(n));
  for (std::size_t i = 0; i < n; ++i) {
    if (auto ok = budget::checkpoint(); !ok)
      return std::unexpected(LinAlgError(lin_alg_error::Budget{ok.error()}));
    for (std::size_t j = 0; j <= i; ++j) {
      support::BigRat s;
      for (std::size_t k = 0; k < j; ++k) s += l[i][k] * l[j][k];
      if (j < i) {
        // Row j is finished before row i > j, so l[j][j] is already set and was shown positive;
        // changing the loop order would divide by the initial zero.
        l[i][j] = (a[i][j] - s) / l[j][j];
        continue;
      }
      const support::BigRat d = a[i][i] - s;
      if (d.sign() <= 0) return std::unexpected(not_pd());
      // The root is rational only if numerator and denominator are both perfect squares: 4/9 gives
      // 2/3, while 2 ends the attempt with an empty optional, which is not an error.
      auto p = linear_algebra::exact_isqrt(d.num());
      auto q = linear_algebra::exact_isqrt(d.den());
      if (!p || !q) return std::optional<RationalGrid>();
      l[i][i] = support::BigRat(*p, *q);
    }
  }
  return std::optional<RationalGrid>(std::move(l));
}

// The sign of a closed constant by interval evaluation: -1, 1, or 0 when
// unknown (symbols, or a ball around 0).
int constant_sign(const ExprPool& pool, ExprId e) {
  // Exact numbers are settled first; the interval is only needed for constants such as those
  // containing a root.
  if (auto q = linear_algebra::exact_rational(pool, e)) return q->sign();
  interval_eval::Context ctx(128);
  auto ball = interval_eval::eval(ctx, e, pool);
  if (!ball || !ball->is_finite() || ball->contains_zero()) return 0;
  return ball->mid().sign();
}

// Runs the same recurrence as cholesky_rational on expressions, simplifying at each step so that
// sums do not pile up unsimplified and later zero tests see reduced pivots.
std::expected<Matrix, LinAlgError> cholesky_symbolic(const Matrix& m, const ExprPool& pool) {
  auto simp = [&](ExprId e) { return simplify::simplify(e, pool).value; };
  const std::size_t n = m.rows();
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const ExprId diff = pool.add({m.at(i, j), pool.mul({minus_one, m.at(j, i)})});
      switch (zero_test::is_zero(pool, diff)) {
        case ZeroVerdict::Zero:
          break;
        case ZeroVerdict::NonZero:
          return std::unexpected(not_pd());
        case ZeroVerdict::Undecided:
          return std::unexpected(undecided(pool, simp(diff)));
      }
    }
  // Stored row by row, entry (i, j) at i * n + j. Entries above the diagonal are never written and
  // keep this zero.
  std::vector<ExprId> l(n * n, pool.integer(0));
  for (std::size_t i = 0; i < n; ++i) {
    if (auto ok = budget::checkpoint(); !ok)
      return std::unexpected(LinAlgError(lin_alg_error::Budget{ok.error()}));
    for (std::size_t j = 0; j <= i; ++j) {
      ExprId s = pool.integer(0);
      for (std::size_t k = 0; k < j; ++k)
        s = simp(pool.add({s, pool.mul({l[i * n + k], l[j * n + k]})}));
      const ExprId t = simp(pool.add({m.at(i, j), pool.mul({minus_one, s})}));
      if (j < i) {
        l[i * n + j] = simp(pool.mul({t, pool.pow(l[j * n + j], minus_one)}));
        continue;
      }
      // The pivot must be shown non-zero before its root is stored, because later rows multiply by
      // the inverse of l[i][i].
      switch (zero_test::is_zero(pool, t)) {
        case ZeroVerdict::Zero:
          return std::unexpected(not_pd());
        case ZeroVerdict::Undecided:
          return std::unexpected(undecided(pool, t));
        case ZeroVerdict::NonZero:
          break;
      }
      // Only a proven negative sign is refused. An unknown sign, 0, passes: the matrix [[x]]
      // yields sqrt(x) without any proof that x is positive.
      if (constant_sign(pool, t) < 0) return std::unexpected(not_pd());
      l[i * n + i] = simp(pool.func(fn::sqrt(), {t}));
    }
  }
  return Matrix(n, n, std::move(l));
}

}  // namespace

std::expected<Matrix, LinAlgError> Matrix::cholesky(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LinAlgError(lin_alg_error::NotSquare{}));
  if (auto grid = linear_algebra::to_rational_grid(m, pool)) {
    // The size is checked before any elimination, so an oversized result is refused up front.
    if (auto ok = budget::check_size(linear_algebra::grid_result_bits(*grid, m.cols())); !ok)
      return std::unexpected(LinAlgError(lin_alg_error::Budget{ok.error()}));
    auto l = cholesky_rational(*grid);
    if (!l) return std::unexpected(l.error());
    // An empty optional means an irrational pivot; control then falls through and the symbolic
    // path starts over from the original matrix, discarding the partial grid.
    if (*l) return linear_algebra::grid_to_matrix(**l, m.cols(), pool);
  }
  return cholesky_symbolic(m, pool);
}

}  // namespace vortanix
