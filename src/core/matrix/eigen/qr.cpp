// QR by the modified Gram–Schmidt process with exact square-root lengths; a
// column whose length the zero test proves zero gives a zero column of Q.
#include "core/budget/budget.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix::eigen {
namespace {

using Error = LinAlgError;

ExprId dot(const std::vector<ExprId>& a, const std::vector<ExprId>& b, const ExprPool& pool) {
  std::vector<ExprId> terms;
  terms.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) terms.push_back(simp(pool.mul({a[i], b[i]}), pool));
  return simp(pool.add(std::move(terms)), pool);
}

}  // namespace

std::expected<QrFactors, LinAlgError> qr(const Matrix& a, const ExprPool& pool) {
  const std::size_t m = a.rows(), n = a.cols();
  // Without rows there is no column space to make orthonormal, and Q would
  // have no shape that Q·R = A can hold for n > 0.
  if (m == 0) return std::unexpected(Error(lin_alg_error::Nullspace{}));
  if (n == 0) return QrFactors{Matrix(m, 0, {}), Matrix(0, 0, {})};
  const ExprId zero = pool.integer(0), minus_one = pool.integer(-1);
  std::vector<ExprId> r(n * n, zero);
  std::vector<std::vector<ExprId>> q;  // columns
  for (std::size_t j = 0; j < n; ++j) {
    if (auto b = budget::checkpoint(); !b)
      return std::unexpected(Error(lin_alg_error::Budget{b.error()}));
    std::vector<ExprId> v = a.column(j);
    for (std::size_t k = 0; k < j; ++k) {
      const ExprId coeff = dot(q[k], v, pool);
      r[k * n + j] = coeff;
      for (std::size_t i = 0; i < m; ++i)
        v[i] = pool.add({v[i], pool.mul({minus_one, pool.mul({coeff, q[k][i]})})});
    }
    const ExprId len = simp(pool.func(fn::sqrt(), {dot(v, v, pool)}), pool);
    switch (zero_test::is_zero(pool, len)) {
      case ZeroVerdict::Zero:
        q.emplace_back(m, zero);
        break;
      case ZeroVerdict::NonZero: {
        r[j * n + j] = len;
        const ExprId inv = simp(pool.pow(len, minus_one), pool);
        for (ExprId& x : v) x = pool.mul({inv, x});
        q.push_back(std::move(v));
        break;
      }
      case ZeroVerdict::Undecided:
        return std::unexpected(Error(
            lin_alg_error::OutsideField{zero_test::undecided(pool, len, ZeroTestSubject::Entry)}));
    }
  }
  std::vector<ExprId> qe(m * n);
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t i = 0; i < m; ++i) qe[i * n + c] = q[c][i];
  return QrFactors{Matrix(m, n, std::move(qe)), Matrix(n, n, std::move(r))};
}

}  // namespace vortanix::eigen
