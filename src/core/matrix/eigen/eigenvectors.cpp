// Eigenvectors per eigenvalue, and the diagonalisation M = P·D·P⁻¹ accepted
// only after M·P = P·D has been checked entry by entry: equal canonical
// forms, or a difference the zero test proves 0.
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/null_space.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix {

std::optional<Matrix> Matrix::from_columns(std::span<const Matrix> columns, const ExprPool&) {
  if (columns.empty()) return std::nullopt;
  const std::size_t n = columns[0].rows();
  for (const Matrix& c : columns)
    if (c.cols() != 1 || c.rows() != n) return std::nullopt;
  const std::size_t k = columns.size();
  std::vector<ExprId> e(n * k);
  for (std::size_t c = 0; c < k; ++c)
    for (std::size_t r = 0; r < n; ++r) e[r * k + c] = columns[c].at(r, 0);
  return Matrix(n, k, std::move(e));
}

namespace eigen {

// sqrt(a)^n = a^(n/2) for even n and a^((n-1)/2)·sqrt(a) for odd n under the
// principal branch, for every a; the default rules keep such powers as they
// are, so without this the check could not see sqrt(2)·sqrt(2) = 2.
ExprId fold_unit_squares(ExprId e, const ExprPool& pool) {
  if (const auto p = pool.as_pow(e)) {
    const BigInt* k = pool.integer_view(p->second);
    const auto root = pool.func_view(p->first);
    if (k != nullptr && k->fits_i64() && root && root->head == fn::sqrt() &&
        root->args.size() == 1) {
      const std::int64_t n = k->to_i64();
      const ExprId a = root->args[0];
      if (n % 2 == 0 && n != 0) return n == 2 ? a : pool.pow(a, pool.integer_i64(n / 2));
      if (n >= 3 || n <= -3)
        return pool.mul({pool.pow(a, pool.integer_i64((n - 1) / 2)), p->first});
    }
    return pool.pow(fold_unit_squares(p->first, pool), fold_unit_squares(p->second, pool));
  }
  const bool is_mul = pool.kind(e) == NodeKind::Mul;
  if (!is_mul && pool.kind(e) != NodeKind::Add) return e;
  std::vector<ExprId> ops;
  for (ExprId c : pool.operands(e)) ops.push_back(fold_unit_squares(c, pool));
  return is_mul ? pool.mul(std::move(ops)) : pool.add(std::move(ops));
}

// The fold runs in every round: squares of roots appear only once the
// simplifier has gathered the factors.
ExprId canonical_form(ExprId e, const ExprPool& pool) {
  ExprId x = fold_unit_squares(e, pool);
  for (int round = 0; round < 12; ++round) {
    const ExprId y = fold_unit_squares(simp(simp_expanded(x, pool), pool), pool);
    if (y == x) break;
    x = y;
  }
  return x;
}

std::expected<std::vector<EigenTriple>, EigenOpError> eigenvects(const Matrix& m,
                                                                 const ExprPool& pool) {
  auto values = eigenvals(m, pool);
  if (!values) return std::unexpected(values.error());
  std::vector<EigenTriple> out;
  for (const auto& [lambda, mult] : *values) {
    auto basis = null_space(pool, shift_diagonal(m, lambda, pool), false);
    if (const ExprId* undecided = std::get_if<ExprId>(&basis)) {
      ZeroTestError why = zero_test::undecided(pool, *undecided, ZeroTestSubject::Entry);
      return std::unexpected(EigenOpError(eigen_op_error::Eigenvectors{std::move(why)}));
    }
    out.push_back({mult, lambda, std::move(std::get<std::vector<Matrix>>(basis))});
  }
  return out;
}

std::expected<SimilarityPair, EigenOpError> diagonalize(const Matrix& m, const ExprPool& pool) {
  auto triples = eigenvects(m, pool);
  if (!triples) return std::unexpected(triples.error());
  const EigenOpError not_diagonal(eigen_op_error::NotDiagonalizable{});
  std::vector<Matrix> columns;
  std::vector<ExprId> diagonal;
  for (const EigenTriple& t : *triples) {
    if (t.basis.size() != t.multiplicity) return std::unexpected(not_diagonal);
    for (const Matrix& v : t.basis) {
      columns.push_back(v);
      diagonal.push_back(t.eigenvalue);
    }
  }
  const std::size_t n = m.rows();
  if (columns.size() != n) return std::unexpected(not_diagonal);
  auto p = Matrix::from_columns(columns, pool);
  if (!p) return std::unexpected(EigenOpError(eigen_op_error::Eigenvectors{}));
  Matrix d = Matrix::zeros(n, n, pool);
  std::vector<ExprId> de(d.entries().begin(), d.entries().end());
  for (std::size_t i = 0; i < n; ++i) de[i * n + i] = diagonal[i];
  d = Matrix(n, n, std::move(de));
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = 0; r < n; ++r) {
      std::vector<ExprId> products;
      for (std::size_t k = 0; k < n; ++k) products.push_back(pool.mul({m.at(r, k), p->at(k, c)}));
      const ExprId left = simp(pool.add(std::move(products)), pool);
      const ExprId right = simp(pool.mul({diagonal[c], p->at(r, c)}), pool);
      const ExprId l = canonical_form(left, pool), rt = canonical_form(right, pool);
      if (l == rt) continue;
      // Equal values need not share a canonical form (nested radicals):
      // the zero test decides the difference.
      const ExprId diff = pool.add({l, pool.mul({pool.integer(-1), rt})});
      switch (zero_test::is_zero(pool, diff)) {
        case ZeroVerdict::Zero:
          continue;
        case ZeroVerdict::NonZero:
          return std::unexpected(not_diagonal);
        case ZeroVerdict::Undecided: {
          ZeroTestError why = zero_test::undecided(pool, diff, ZeroTestSubject::Entry);
          return std::unexpected(EigenOpError(eigen_op_error::Eigenvectors{std::move(why)}));
        }
      }
    }
  return SimilarityPair{std::move(*p), std::move(d)};
}

}  // namespace eigen
}  // namespace vortanix
