// Jordan form from the nullities of the powers of M − λI: the block sizes of
// each eigenvalue, then one chain per block grown down from a top vector.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/null_space.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix::eigen {

using Error = LinAlgError;

// Alternatives are tested one by one and their payload is carried across where there is one.
// Anything not matched falls through to Nullspace, so an EigenOpError kind that needs its own
// report has to be handled before the last return.
LinAlgError linalg_from_eigen(const EigenOpError& e) {
  using namespace eigen_op_error;
  if (e.is<NotSquare>()) return Error(lin_alg_error::NotSquare{});
  if (const auto* c = e.get_if<CharPoly>()) return Error(lin_alg_error::CharPoly{c->error});
  if (const auto* f = e.get_if<Factorization>())
    return Error(lin_alg_error::Factorization{f->error});
  if (const auto* d = e.get_if<IrreducibleDegree>())
    return Error(lin_alg_error::MinpolyDegree{d->degree});
  if (e.is<SymbolicSize>()) return Error(lin_alg_error::OutsideField{});
  if (const auto* b = e.get_if<eigen_op_error::Budget>())
    return Error(lin_alg_error::Budget{b->error});
  return Error(lin_alg_error::Nullspace{});
}

namespace {

const Error kNullspace{lin_alg_error::Nullspace{}};

// An ExprId in the result means elimination met an entry it could not decide; it becomes an
// OutsideField error that carries the reason, so callers see either a whole basis or an error.
std::expected<std::vector<Matrix>, Error> basis_of(const Matrix& a, const ExprPool& pool) {
  auto b = null_space(pool, a, false);
  if (const ExprId* undecided = std::get_if<ExprId>(&b)) {
    ZeroTestError why = zero_test::undecided(pool, *undecided, ZeroTestSubject::Entry);
    return std::unexpected(Error(lin_alg_error::OutsideField{std::move(why)}));
  }
  return std::move(std::get<std::vector<Matrix>>(b));
}

// Simplifying every product keeps entries from growing as powers and chains are multiplied up. A
// budget error keeps its cause; other failures collapse into Nullspace.
std::expected<Matrix, Error> product(const Matrix& a, const Matrix& b, const ExprPool& pool) {
  auto p = Matrix::mul(a, b, pool);
  if (!p) {
    if (const auto* bud = p.error().get_if<matrix_op_error::Budget>())
      return std::unexpected(Error(lin_alg_error::Budget{bud->error}));
    return std::unexpected(kNullspace);
  }
  return Matrix::simplify(*p, pool);
}

// Rank of the columns side by side, by the elimination that decides pivots
// with the zero test; an undecided column counts as dependent, which keeps P
// invertible whenever the rank is exact.
std::expected<std::size_t, Error> column_rank(const std::vector<Matrix>& cols,
                                              const ExprPool& pool) {
  if (cols.empty()) return 0;
  auto m = Matrix::from_columns(cols, pool);
  if (!m) return std::unexpected(kNullspace);
  auto basis = null_space(pool, *m, true);
  // Rank 0 can never equal the size of a trial list, which holds at least one column, so
  // jordan_form drops the candidate and tries the next one.
  if (std::holds_alternative<ExprId>(basis)) return 0;
  // Rank is the column count minus the nullity: three columns with one null vector have rank 2.
  return cols.size() - std::get<std::vector<Matrix>>(basis).size();
}

// The block sizes must sum to at most n, or the writes run past e; jordan_form checks its column
// count first. With n = 3 and blocks of sizes 2 and 1, the second block starts at f = 2 and its
// entry goes to index 2·3 + 2 = 8.
Matrix block_diagonal(const std::vector<Matrix>& blocks, std::size_t n, const ExprPool& pool) {
  std::vector<ExprId> e(n * n, pool.integer(0));
  std::size_t f = 0;
  for (const Matrix& b : blocks) {
    for (std::size_t r = 0; r < b.rows(); ++r)
      for (std::size_t c = 0; c < b.cols(); ++c) e[(f + r) * n + f + c] = b.at(r, c);
    f += b.rows();
  }
  return Matrix(n, n, std::move(e));
}

Matrix jordan_block(ExprId lambda, std::size_t s, const ExprPool& pool) {
  std::vector<ExprId> e(s * s, pool.integer(0));
  for (std::size_t i = 0; i < s; ++i) {
    e[i * s + i] = lambda;
    // The ones sit above the diagonal because jordan_form orders each chain with its eigenvector
    // first.
    if (i + 1 < s) e[i * s + i + 1] = pool.integer(1);
  }
  return Matrix(s, s, std::move(e));
}

}  // namespace

std::expected<SimilarityPair, LinAlgError> jordan_form(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(Error(lin_alg_error::NotSquare{}));
  auto values = eigenvals(m, pool);
  if (!values) return std::unexpected(linalg_from_eigen(values.error()));
  const std::size_t n = m.rows();
  std::vector<Matrix> columns, blocks;
  for (const auto& [lambda, mult] : *values) {
    // A multiplicity above n cannot belong to an n×n matrix; stopping here also bounds the number
    // of powers computed below.
    if (mult > n) return std::unexpected(kNullspace);
    const Matrix nm = shift_diagonal(m, lambda, pool);
    // Nullities of N, N², …; they stop growing once the eigenspace is full.
    std::vector<std::size_t> dims{0};
    Matrix q = Matrix::identity(n, pool);
    // powers[k] holds N^k. The identity at index 0 is needed for blocks of size 1, where powers[s
    // - 1] must leave the vector unchanged.
    std::vector<Matrix> powers{q};
    for (std::uint64_t k = 1; k <= mult; ++k) {
      if (auto b = budget::checkpoint(); !b)
        return std::unexpected(Error(lin_alg_error::Budget{b.error()}));
      auto next = product(q, nm, pool);
      if (!next) return std::unexpected(next.error());
      q = std::move(*next);
      powers.push_back(q);
      auto basis = basis_of(q, pool);
      if (!basis) return std::unexpected(basis.error());
      dims.push_back(basis->size());
    }
    std::vector<std::size_t> sizes;
    for (std::size_t i = 1; i <= mult; ++i) {
      // The growth of the nullity at step i counts the blocks of size at least i, so the
      // difference of two growths counts those of size exactly i. For dims 0, 2, 3, 3 the growths
      // are 2, 1, 0, which gives one block of size 1 and one of size 2.
      const std::size_t ge_i = dims[i] - dims[i - 1];
      const std::size_t ge_next = i < mult ? dims[i + 1] - dims[i] : 0;
      // The subtractions above are unsigned, so a falling nullity would wrap to a huge count. This
      // test returns before such a count can reach the insert.
      if (dims[i] < dims[i - 1] || ge_i < ge_next) return std::unexpected(kNullspace);
      sizes.insert(sizes.end(), ge_i - ge_next, i);
    }
    // Largest blocks go first. With sizes 2 and 1, the size 1 block could otherwise take the
    // eigenvector at the bottom of the longer chain and leave that chain no independent bottom.
    std::sort(sizes.rbegin(), sizes.rend());
    // Bottoms are compared within one eigenvalue only, since eigenvectors of different eigenvalues
    // are independent anyway. Independent bottoms make the whole chains independent.
    std::vector<Matrix> bottoms;
    for (std::size_t s : sizes) {
      auto basis = basis_of(powers[s], pool);
      if (!basis) return std::unexpected(basis.error());
      if (basis->empty()) return std::unexpected(kNullspace);
      std::optional<std::vector<Matrix>> chain;
      for (std::size_t k = basis->size(); k-- > 0 && !chain;) {
        // A vector v of ker N^s tops a chain of length s only if N^(s-1)·v is non-zero. One that
        // already lies in ker N^(s-1) gives a zero bottom here and fails the rank test.
        auto bottom = product(powers[s - 1], (*basis)[k], pool);
        if (!bottom) return std::unexpected(bottom.error());
        std::vector<Matrix> trial = bottoms;
        trial.push_back(*bottom);
        auto rank = column_rank(trial, pool);
        if (!rank) return std::unexpected(rank.error());
        if (*rank != trial.size()) continue;
        std::vector<Matrix> c{(*basis)[k]};
        for (std::size_t j = 1; j < s; ++j) {
          auto next = product(nm, c.back(), pool);
          if (!next) return std::unexpected(next.error());
          c.push_back(std::move(*next));
        }
        // The chain was grown from the top vector down. Reversed, it satisfies M·c[i] = λ·c[i] +
        // c[i-1], which is what the ones above the diagonal state.
        std::reverse(c.begin(), c.end());
        bottoms.push_back(c.front());
        chain = std::move(c);
      }
      if (!chain) return std::unexpected(kNullspace);
      columns.insert(columns.end(), chain->begin(), chain->end());
      blocks.push_back(jordan_block(lambda, s, pool));
    }
  }
  // Fewer columns than n means the eigenvalues or their nullities did not account for the whole
  // space, so P could not be square.
  if (columns.size() != n) return std::unexpected(kNullspace);
  auto p = Matrix::from_columns(columns, pool);
  if (!p) return std::unexpected(kNullspace);
  return SimilarityPair{std::move(*p), block_diagonal(blocks, n, pool)};
}

}  // namespace vortanix::eigen
