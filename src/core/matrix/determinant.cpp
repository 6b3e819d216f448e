// Determinants: closed forms up to order 2, exact rational elimination when
// every entry is a number, cofactor expansion along row 0 otherwise.
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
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

// Cofactor expansion along the first remaining row, each minor named by the
// set of columns it keeps (its rows are the last ones, as many as columns).
// Minors with equal column sets are equal, so each is expanded and simplified
// once: 2^n minors instead of the n!/k! paths that reach them (a 6×6 matrix
// built its 15 distinct 2×2 minors 360 times). The expression is the one the
// plain recursion builds, node for node.
class CofactorExpansion {
 public:
  CofactorExpansion(const Matrix& m, const ExprPool& pool) : m_(m), pool_(pool), simplify_(pool) {}

  std::expected<ExprId, MatrixOpError> det(std::uint64_t cols) {
    if (auto it = memo_.find(cols); it != memo_.end()) return it->second;
    auto d = expand(cols);
    if (d) memo_.emplace(cols, *d);
    return d;
  }

 private:
  std::expected<ExprId, MatrixOpError> expand(std::uint64_t cols) {
    std::vector<std::size_t> c;
    for (std::size_t j = 0; j < m_.cols(); ++j)
      if (cols >> j & 1) c.push_back(j);
    const std::size_t k = c.size(), r0 = m_.rows() - k;
    if (k == 0) return pool_.integer(1);
    if (k == 1) return m_.at(r0, c[0]);
    if (k == 2) {
      const ExprId p = pool_.mul({m_.at(r0, c[0]), m_.at(r0 + 1, c[1])});
      const ExprId q = pool_.mul({m_.at(r0, c[1]), m_.at(r0 + 1, c[0])});
      return simplify_(pool_.add({p, pool_.mul({pool_.integer(-1), q})})).value;
    }
    if (numbers_only(r0, c)) {
      // Read straight into FLINT form: no grid of pool values in between.
      const auto exact = linear_algebra::ExactMatrix::load(submatrix(r0, c), pool_);
      if (!exact) internal_fault("determinant: a number without an exact value");
      if (auto ok = budget::check_size(exact->result_bits()); !ok)
        return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
      return pool_.number(linear_algebra::exact_det(*exact));
    }
    if (auto ok = budget::checkpoint(); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
    std::vector<ExprId> terms;
    terms.reserve(k);
    for (std::size_t j = 0; j < k; ++j) {
      auto d = det(cols & ~(std::uint64_t{1} << c[j]));
      if (!d) return d;
      const ExprId sign = pool_.integer(j % 2 == 0 ? 1 : -1);
      terms.push_back(pool_.mul({sign, m_.at(r0, c[j]), *d}));
    }
    return simplify_(pool_.add(std::move(terms))).value;
  }

  bool numbers_only(std::size_t r0, const std::vector<std::size_t>& c) const {
    for (std::size_t r = r0; r < m_.rows(); ++r)
      for (std::size_t j : c)
        if (pool_.integer_view(m_.at(r, j)) == nullptr &&
            pool_.rational_view(m_.at(r, j)) == nullptr)
          return false;
    return true;
  }

  Matrix submatrix(std::size_t r0, const std::vector<std::size_t>& c) const {
    std::vector<ExprId> e;
    e.reserve(c.size() * c.size());
    for (std::size_t r = r0; r < m_.rows(); ++r)
      for (std::size_t j : c) e.push_back(m_.at(r, j));
    return Matrix(c.size(), c.size(), std::move(e));
  }

  const Matrix& m_;
  const ExprPool& pool_;
  // One table for every level's simplification: a level's sum holds the
  // minors the level below simplified, which are not walked again.
  simplify::SimplifyRun simplify_;
  std::unordered_map<std::uint64_t, ExprId> memo_;
};

}  // namespace

std::expected<ExprId, MatrixOpError> Matrix::det(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixOpError(matrix_op_error::NotSquare{}));
  // A symbolic expansion visits up to n! terms: refuse before starting one
  // that cannot finish rather than run out of memory or time under the lock.
  if (m.rows() >= 3 && !all_numbers(m, pool))
    if (auto ok = budget::check_size(expansion_terms(m.rows())); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
  if (m.rows() > 63) {  // past any size the check above admits
    if (auto ok = budget::check_size(UINT64_MAX); !ok)
      return std::unexpected(MatrixOpError(matrix_op_error::Budget{ok.error()}));
    throw InternalFault("determinant: order above 63 admitted by the size check");
  }
  return CofactorExpansion(m, pool).det((std::uint64_t{1} << m.rows()) - 1);
}

}  // namespace vortanix
