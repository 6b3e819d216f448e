// det(λI − M) in a fresh symbol λ. A matrix of exact rationals takes its
// coefficients from the number-theory library (no expansion of a symbolic
// determinant); any other matrix goes through the determinant of λI − M.
#include <atomic>
#include <string>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/poly.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"

namespace vortanix::eigen {
namespace {

std::atomic<std::uint64_t> eigen_lambda_counter{0};

ExprId fresh_lambda(const ExprPool& pool) {
  const std::uint64_t n = eigen_lambda_counter.fetch_add(1, std::memory_order_relaxed);
  return pool.symbol("__eigen_lambda_" + std::to_string(n), Domain::Complex, true);
}

FlintInteger to_flint(const support::BigInt& v) {
  if (v.fits_i64()) return FlintInteger::from_i64(v.to_i64());
  return flint::integer_from_big_int(v);
}

// Σ c_k λ^k in the shape the simplifier keeps (numbers first, powers of λ
// bare when the coefficient is 1), then simplified.
ExprId polynomial_expr(const std::vector<support::BigRat>& c, ExprId lambda, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k].is_zero()) continue;
    const ExprId coeff = pool.number(c[k]);
    if (k == 0) {
      terms.push_back(coeff);
      continue;
    }
    const ExprId power =
        k == 1 ? lambda : pool.pow(lambda, pool.integer_i64(static_cast<std::int64_t>(k)));
    terms.push_back(c[k] == support::BigRat(support::BigInt(1)) ? power : pool.mul({coeff, power}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return simp(terms[0], pool);
  return simp(pool.add(std::move(terms)), pool);
}

}  // namespace

std::optional<std::vector<support::BigRat>> rational_charpoly(const Matrix& m,
                                                              const ExprPool& pool) {
  auto grid = linear_algebra::to_rational_grid(m, pool);
  if (!grid) return std::nullopt;
  const std::size_t n = m.rows();
  if (n == 0) return std::vector<support::BigRat>{support::BigRat(support::BigInt(1))};
  // M = A/d with A integral: det(λI − M) = Σ a_k d^(k−n) λ^k for
  // det(μI − A) = Σ a_k μ^k.
  support::BigInt d(1);
  for (const auto& row : *grid)
    for (const auto& q : row) d.lcm_assign(q.den());
  FlintMat a(n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const support::BigRat& q = (*grid)[i][j];
      a.set_entry(i, j, to_flint(q.num() * d.tdiv(q.den())));
    }
  const FlintPoly cp = a.charpoly(false);
  std::vector<support::BigInt> ak = cp.coefficients();
  std::vector<support::BigRat> out;
  out.reserve(n + 1);
  support::BigInt scale(1);  // d^(n−k), from k = n down
  std::vector<support::BigInt> scales(n + 1);
  for (std::size_t k = n + 1; k-- > 0;) {
    scales[k] = scale;
    scale *= d;
  }
  for (std::size_t k = 0; k <= n; ++k) {
    const support::BigInt num = k < ak.size() ? ak[k] : support::BigInt();
    out.emplace_back(num, scales[k]);
  }
  return out;
}

std::expected<CharPolyResult, EigenOpError> charpoly(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(EigenOpError(eigen_op_error::NotSquare{}));
  // Every road costs about n³ operations at least, and the library's kernel
  // cannot be interrupted: the work is bounded before it starts.
  const std::uint64_t n64 = m.rows();
  const std::uint64_t work = n64 > (std::uint64_t{1} << 21) ? ~std::uint64_t{0} : n64 * n64 * n64;
  if (auto ok = budget::check_size(work); !ok)
    return std::unexpected(EigenOpError(eigen_op_error::Budget{ok.error()}));
  const ExprId lambda = fresh_lambda(pool);
  if (auto c = rational_charpoly(m, pool))
    return CharPolyResult{polynomial_expr(*c, lambda, pool), lambda};
  const std::size_t n = m.rows();
  const ExprId minus_one = pool.integer(-1);
  std::vector<ExprId> a;
  a.reserve(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const ExprId neg = pool.mul({minus_one, m.at(i, j)});
      a.push_back(i == j ? pool.add({lambda, neg}) : neg);
    }
  auto det = Matrix::det(Matrix(n, n, std::move(a)), pool);
  if (!det) {
    if (const auto* b = det.error().get_if<matrix_op_error::Budget>())
      return std::unexpected(EigenOpError(eigen_op_error::Budget{b->error}));
    return std::unexpected(EigenOpError(eigen_op_error::NotSquare{}));
  }
  return CharPolyResult{simp(*det, pool), lambda};
}

}  // namespace vortanix::eigen
