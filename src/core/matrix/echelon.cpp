// Shared pieces of elimination, and the reduced row echelon form with the
// rank and the row and column spaces read from it.
#include "core/matrix/echelon.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/rational_kernels.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace linear_algebra {

// Reduces matrices to row echelon form, and supplies the exact-number conversions and the pivot
// search that elimination needs. Matrix::rref first tries to load the matrix as an exact one; when
// that fails, rref_symbolic eliminates on simplified expressions and asks find_pivot for a pivot
// in each column. rref_matrix, rank, row_space and column_space all run a full rref and read its
// result, so calling several of them repeats the elimination. Budget failures and pivots that
// cannot be decided travel up as LinAlgError.
std::optional<support::BigRat> exact_rational(const ExprPool& pool, ExprId expr) {
  if (const BigInt* n = pool.integer_view(expr)) return support::BigRat(*n);
  if (const BigRat* q = pool.rational_view(expr)) return *q;
  // Nested sums and products recurse, and one term without an exact value fails the whole
  // expression: 1/2 + 2·3 gives 13/2, while 1/2 + x gives nothing.
  if (auto terms = pool.as_add(expr)) {
    support::BigRat sum;
    for (ExprId t : *terms) {
      auto v = exact_rational(pool, t);
      if (!v) return std::nullopt;
      sum += *v;
    }
    return sum;
  }
  if (auto factors = pool.as_mul(expr)) {
    support::BigRat prod(support::BigInt(1));
    for (ExprId f : *factors) {
      auto v = exact_rational(pool, f);
      if (!v) return std::nullopt;
      prod *= *v;
    }
    return prod;
  }
  return std::nullopt;
}

std::optional<RationalGrid> to_rational_grid(const Matrix& m, const ExprPool& pool) {
  RationalGrid grid(m.rows());
  for (std::size_t i = 0; i < m.rows(); ++i) {
    grid[i].reserve(m.cols());
    for (std::size_t j = 0; j < m.cols(); ++j) {
      auto v = exact_rational(pool, m.at(i, j));
      if (!v) return std::nullopt;
      grid[i].push_back(std::move(*v));
    }
  }
  return grid;
}

Matrix grid_to_matrix(const RationalGrid& grid, std::size_t cols, const ExprPool& pool) {
  std::vector<ExprId> entries;
  entries.reserve(grid.size() * cols);
  for (const auto& row : grid) {
    // Entries are stored flat, row after row, so a row of another width would shift all that
    // follow it.
    if (row.size() != cols) internal_fault("rational grid");
    for (const auto& q : row) entries.push_back(pool.rational_of(q));
  }
  return Matrix(grid.size(), grid.empty() ? 0 : cols, std::move(entries));
}

std::expected<std::optional<PivotFound>, LinAlgError> find_pivot(
    std::vector<std::vector<ExprId>>& rows, std::size_t start, std::size_t end, std::size_t col,
    const ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  std::optional<ExprId> undecided;
  for (std::size_t r = start; r < end; ++r) {
    // The simplified value goes back only through PivotFound; the grid itself changes only where
    // an entry is proved zero.
    const ExprId e = simplify::simplify(rows[r][col], pool).value;
    switch (zero_test::is_zero(pool, e)) {
      case ZeroVerdict::Zero:
        rows[r][col] = zero;
        break;
      case ZeroVerdict::NonZero:
        return PivotFound{r, e};
      case ZeroVerdict::Undecided:
        // An undecided entry does not end the search, since a later row may still hold a proved
        // non-zero: a column of (undecided, 0, 5) yields the row of 5. Without such a row the
        // search must fail, because treating the entry as zero could give a wrong rank.
        if (!undecided) undecided = e;
        break;
    }
  }
  if (undecided) {
    ZeroTestError why = zero_test::undecided(pool, *undecided, ZeroTestSubject::Entry);
    return std::unexpected(LinAlgError(lin_alg_error::OutsideField{std::move(why)}));
  }
  return std::nullopt;
}

std::optional<support::BigInt> exact_isqrt(const support::BigInt& n) {
  // Must come before mpz_sqrt, which does not accept negative numbers.
  if (n.sign() < 0) return std::nullopt;
  support::BigInt r;
  mpz_sqrt(r.raw(), n.raw());
  // mpz_sqrt rounds down, so squaring back detects non-squares: 10 gives 3, and 9 differs from 10.
  if (r * r != n) return std::nullopt;
  return r;
}

}  // namespace linear_algebra

namespace {

LinAlgError budget_error(const BudgetError& e) { return LinAlgError(lin_alg_error::Budget{e}); }

using simplify::simplified;

std::expected<EchelonForm, LinAlgError> rref_symbolic(const Matrix& m, const ExprPool& pool) {
  std::vector<std::vector<ExprId>> rows = m.to_rows();
  for (auto& row : rows)
    for (ExprId& e : row) e = simplified(e, pool);
  const ExprId minus_one = pool.integer(-1);
  EchelonForm out{{}, std::vector<bool>(m.rows(), false), Matrix()};
  // Number of pivots placed so far, and also the row that receives the next one.
  std::size_t pos = 0;
  for (std::size_t c = 0; c < m.cols() && pos < m.rows(); ++c) {
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_error(ok.error()));
    auto found = linear_algebra::find_pivot(rows, pos, m.rows(), c, pool);
    if (!found) return std::unexpected(found.error());
    // A column without a pivot leaves pos alone, so the next column searches the same rows.
    if (!*found) continue;
    if ((*found)->row != pos) std::swap(rows[(*found)->row], rows[pos]);
    const ExprId inv = simplified(pool.pow((*found)->entry, minus_one), pool);
    for (ExprId& x : rows[pos]) x = simplified(pool.mul({inv, x}), pool);
    // Rows above the pivot are cleared as well as those below, which makes the form reduced.
    for (std::size_t r = 0; r < m.rows(); ++r) {
      if (r == pos) continue;
      // Taken before the inner loop, which overwrites rows[r][c]. With pivot row (1, 2) and row
      // (3, 4), f is 3 and the row becomes (0, -2).
      const ExprId f = simplified(rows[r][c], pool);
      // An undecided factor is still eliminated, as subtracting f times the pivot row is valid
      // whatever f is.
      if (zero_test::is_zero(pool, f) == ZeroVerdict::Zero) continue;
      for (std::size_t j = 0; j < m.cols(); ++j) {
        const ExprId t1 = simplified(pool.mul({f, rows[pos][j]}), pool);
        const ExprId t2 = simplified(pool.mul({minus_one, t1}), pool);
        rows[r][j] = simplified(pool.add({rows[r][j], t2}), pool);
      }
    }
    out.pivots.push_back(c);
    out.pivot_rows[pos] = true;
    ++pos;
  }
  auto joined = Matrix::from_rows(std::move(rows));
  if (!joined) internal_fault("row echelon grid");
  out.matrix = std::move(*joined);
  return out;
}

}  // namespace

std::expected<EchelonForm, LinAlgError> Matrix::rref(const Matrix& m, const ExprPool& pool) {
  auto exact = linear_algebra::ExactMatrix::load(m, pool);
  if (!exact) return rref_symbolic(m, pool);
  // The size of the result is checked before the exact elimination starts.
  if (auto ok = budget::check_size(exact->result_bits()); !ok)
    return std::unexpected(budget_error(ok.error()));
  auto reduced = linear_algebra::exact_rref(*exact, pool);
  EchelonForm out{std::move(reduced.pivots), std::vector<bool>(m.rows(), false),
                  std::move(reduced.reduced)};
  // Pivot rows come first in the reduced matrix: pivots {0, 2} of a three-row matrix give true,
  // true, false.
  for (std::size_t k = 0; k < out.pivots.size(); ++k) out.pivot_rows[k] = true;
  return out;
}

std::expected<Matrix, LinAlgError> Matrix::rref_matrix(const Matrix& m, const ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  return std::move(r->matrix);
}

std::expected<std::size_t, LinAlgError> Matrix::rank(const Matrix& m, const ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  return r->pivots.size();
}

std::expected<std::vector<Matrix>, LinAlgError> Matrix::row_space(const Matrix& m,
                                                                  const ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<Matrix> out;
  for (std::size_t i = 0; i < r->pivot_rows.size(); ++i)
    if (auto v = r->matrix.row_vector(r->pivot_rows, i)) out.push_back(std::move(*v));
  return out;
}

std::expected<std::vector<Matrix>, LinAlgError> Matrix::column_space(const Matrix& m,
                                                                     const ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<Matrix> out;
  // Columns come from m, not from the reduced matrix, because row operations change the column
  // space. Rows (1, 2) and (2, 4) have pivot column 0: m gives (1, 2), where the reduced matrix
  // would give (1, 0).
  for (std::size_t c : r->pivots) out.push_back(Matrix(m.rows(), 1, m.column(c)));
  return out;
}

}  // namespace vortanix
