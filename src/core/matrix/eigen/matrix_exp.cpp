// exp(M) in closed form: entry by entry for a diagonal matrix, P·exp(D)·P⁻¹
// for a diagonalisable one, else through the Jordan form, whose blocks have
// exp(λ)·N^k/k! above the diagonal.
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix::eigen {
namespace {

using Error = LinAlgError;

// An off-diagonal entry that is merely undecided makes the matrix count as non-diagonal, so the
// entrywise shortcut is taken only on proof. Diagonal entries are not tested.
bool is_diagonal(const Matrix& m, const ExprPool& pool) {
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j) {
      const ExprId s = simp(m.at(i, j), pool);
      if (i != j && zero_test::is_zero(pool, s) != ZeroVerdict::Zero) return false;
    }
  return true;
}

// Only the inverse can fail in normal use and is reported as SingularSimilarity; the products have
// matching n×n shapes, so a failure there is an internal fault.
std::expected<Matrix, Error> conjugate(const Matrix& p, const Matrix& e, const ExprPool& pool) {
  auto inv = Matrix::inverse(p, pool);
  if (!inv) return std::unexpected(Error(lin_alg_error::SingularSimilarity{}));
  auto pe = Matrix::mul(p, e, pool);
  auto out = pe ? Matrix::mul(*pe, *inv, pool) : pe;
  if (!out) internal_fault("matrix_exp: n×n products cannot fail");
  return std::move(*out);
}

BigInt factorial(std::size_t k) {
  BigInt f(1);
  for (std::size_t i = 2; i <= k; ++i) f *= BigInt(static_cast<std::uint64_t>(i));
  return f;
}

}  // namespace

std::expected<Matrix, LinAlgError> matrix_exp(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(Error(lin_alg_error::NotSquare{}));
  const std::size_t n = m.rows();
  if (n == 0) return Matrix(0, 0, {});
  if (is_diagonal(m, pool)) return Matrix::exp_diagonal(m, pool);
  // Any failure of diagonalize, whatever its cause, is dropped in favour of the Jordan route,
  // whose error is the one the caller sees.
  if (auto pd = diagonalize(m, pool))
    return conjugate(pd->p, Matrix::exp_diagonal(pd->d, pool), pool);
  auto pj = jordan_form(m, pool);
  if (!pj) return std::unexpected(pj.error());
  const Matrix& j = pj->d;
  std::vector<ExprId> e(n * n, pool.integer(0));
  const ExprId one = pool.integer(1), minus_one = pool.integer(-1);
  for (std::size_t i = 0; i < n;) {
    const ExprId lambda = j.at(i, i);
    std::size_t size = 1;
    // Block bounds are read back from the matrix: a block goes on while there is a 1 above the
    // diagonal and the same λ follows. Both tests compare ids, not values.
    while (i + size < n && j.at(i + size - 1, i + size) == one &&
           j.at(i + size, i + size) == lambda)
      ++size;
    const ExprId ex = simp(pool.func(fn::exp(), {lambda}), pool);
    for (std::size_t r = 0; r < size; ++r)
      for (std::size_t c = r; c < size; ++c) {
        const ExprId k = pool.integer_big(factorial(c - r));
        // Entry (r, c) depends only on its distance from the diagonal, exp(λ)/(c − r)!. The first
        // row of a block of size 3 is exp(λ), exp(λ), exp(λ)/2.
        e[(i + r) * n + i + c] = simp(pool.mul({ex, pool.pow(k, minus_one)}), pool);
      }
    i += size;
  }
  return conjugate(pj->p, Matrix(n, n, std::move(e)), pool);
}

}  // namespace vortanix::eigen
