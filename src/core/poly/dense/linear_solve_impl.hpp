/*
 * Reduces a matrix over a field by exact elimination and reads solutions, solution spaces and
 * determinants from the result. row_echelon does the elimination for the other functions, which
 * differ in the options they pass and in how they read its rows. The solvers work on augmented
 * rows: the coefficients fill the first cols columns and the right-hand side follows in column
 * cols, which is carried along but never searched for a pivot. In the result, row i belongs to the
 * unknown pivots[i].
 */
#pragma once
// The bodies of echelon.hpp and linear_solve.hpp: include only where they
// are instantiated.
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/echelon.hpp"
#include "core/poly/dense/linear_solve.hpp"

namespace vortanix::dense {

namespace detail {
// acc −= a·b, in place where the field allows it.
template <class F>
void sub_product(const F& f, typename F::Elem& acc, const typename F::Elem& a,
                 const typename F::Elem& b, typename F::Elem& scratch) {
  // The caller reuses one scratch element across calls; the other branch leaves it untouched.
  if constexpr (list::InPlaceField<F>) {
    f.submul(acc, a, b, scratch);
  } else {
    acc = f.sub(acc, f.mul(a, b));
  }
}
template <class F>
void scale_by(const F& f, typename F::Elem& a, const typename F::Elem& c) {
  if constexpr (list::InPlaceField<F>) {
    // Result and first operand are the same element, so the field's mul_to must allow that.
    f.mul_to(a, a, c);
  } else {
    a = f.mul(a, c);
  }
}
}  // namespace detail

// Before each column, rows 0 to r − 1 hold the pivots found so far, in rising columns. With rows
// (1 2 | 5) and (3 4 | 11), column 0 turns the second into (0 −2 | −4); column 1 scales it to (0 1
// | 2) and, with reduce_above, clears the first to (1 0 | 1). The determinant is 1·(−2) = −2.
template <class F>
RowEchelon<F> row_echelon(const F& f, std::vector<std::vector<typename F::Elem>> rows,
                          const Elimination& how) {
  using E = typename F::Elem;
  // Products with a zero entry of the pivot row are skipped among the
  // coefficients; the carried columns are always recomputed, so a
  // right-hand side comes out in the field's normal form.
  const auto skip = [&](const std::vector<E>& row, std::size_t j) {
    return j < how.cols && f.is_zero(row[j]);
  };
  RowEchelon<F> out{{}, {}, true, false, f.one()};
  const std::size_t m = rows.size();
  E scratch = f.zero();
  std::size_t r = 0;
  for (std::size_t c = 0; c < how.cols && r < m; ++c) {
    if (how.polls == EliminationPolls::kPerColumn) budget::poll();
    std::size_t i = r;
    while (i < m && f.is_zero(rows[i][c])) ++i;
    if (i == m) {
      // A free column leaves r where it is, so the next column looks for its pivot in the same
      // row.
      if (!how.stop_at_free_column) continue;
      out.complete = false;
      break;
    }
    if (i != r) {
      std::swap(rows[i], rows[r]);
      if (how.determinant) out.determinant = f.sub(f.zero(), out.determinant);
    }
    std::vector<E>& pivot_row = rows[r];
    // Taken before the row is scaled, which turns the pivot into 1 and would lose the factor.
    if (how.determinant) out.determinant = f.mul(out.determinant, pivot_row[c]);
    const std::optional<E> inverse = f.inv(pivot_row[c]);
    if (!inverse) {
      out.complete = false;
      out.no_inverse = true;
      break;
    }
    const E& pinv = *inverse;
    for (std::size_t j = c; j < pivot_row.size(); ++j)
      if (!skip(pivot_row, j)) detail::scale_by(f, pivot_row[j], pinv);
    for (std::size_t l = how.reduce_above ? 0 : r + 1; l < m; ++l) {
      if (l == r || f.is_zero(rows[l][c])) continue;
      // A copy, not a reference: the first step of the loop below overwrites rows[l][c].
      const E fac = rows[l][c];
      std::vector<E>& row = rows[l];
      for (std::size_t j = c; j < pivot_row.size(); ++j)
        if (!skip(pivot_row, j)) detail::sub_product(f, row[j], fac, pivot_row[j], scratch);
    }
    out.pivots.push_back(c);
    ++r;
  }
  // With fewer pivots than columns the matrix is singular, and the product so far covers only the
  // pivots found.
  if (how.determinant && (!out.complete || out.pivots.size() < how.cols))
    out.determinant = f.zero();
  out.rows = std::move(rows);
  return out;
}

template <class F>
std::optional<std::vector<typename F::Elem>> free_zero_solution(const F& f, const RowEchelon<F>& e,
                                                                std::size_t cols) {
  // Rows past the last pivot have only zero coefficients, so a nonzero carried entry there reads 0
  // = b and the system has no solution.
  for (std::size_t l = e.pivots.size(); l < e.rows.size(); ++l)
    if (!f.is_zero(e.rows[l][cols])) return std::nullopt;
  std::vector<typename F::Elem> x(cols, f.zero());
  for (std::size_t i = 0; i < e.pivots.size(); ++i) x[e.pivots[i]] = e.rows[i][cols];
  return x;
}

template <class F>
std::optional<std::vector<typename F::Elem>> solve_augmented(
    const F& f, std::vector<std::vector<typename F::Elem>> rows, std::size_t cols,
    EliminationPolls polls) {
  const RowEchelon<F> e = row_echelon(f, std::move(rows), Elimination{cols, polls});
  return free_zero_solution(f, e, cols);
}

template <class F>
std::optional<std::vector<typename F::Elem>> solve_system(
    const F& f, std::vector<std::vector<typename F::Elem>> rows,
    std::vector<typename F::Elem> rhs) {
  if (rows.empty()) return std::vector<typename F::Elem>{};
  const std::size_t cols = rows[0].size();
  // The width was read before this, so cols is the index of the appended right-hand side.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].push_back(std::move(rhs[i]));
  return solve_augmented(f, std::move(rows), cols, EliminationPolls::kPerColumn);
}

template <class F>
std::optional<std::vector<typename F::Elem>> solve_unique(
    const F& f, std::vector<std::vector<typename F::Elem>> rows, EliminationPolls polls) {
  const std::size_t n = rows.size();
  const RowEchelon<F> e = row_echelon(f, std::move(rows), Elimination{n, polls, true, true});
  // Fewer than n pivots rules out both an inconsistent system and one with many solutions. With n
  // pivots in n columns, pivot i is column i, so the loop below needs no lookup.
  if (!e.complete || e.pivots.size() < n) return std::nullopt;
  std::vector<typename F::Elem> x;
  x.reserve(n);
  for (std::size_t i = 0; i < n; ++i) x.push_back(e.rows[i][n]);
  return x;
}

template <class F>
std::optional<AffineSolution<F>> solve_affine(const F& f,
                                              std::vector<std::vector<typename F::Elem>> rows,
                                              std::size_t cols, EliminationPolls polls) {
  const RowEchelon<F> e = row_echelon(f, std::move(rows), Elimination{cols, polls});
  auto particular = free_zero_solution(f, e, cols);
  if (!particular) return std::nullopt;
  AffineSolution<F> s{std::move(*particular), {}};
  std::vector<bool> is_pivot(cols, false);
  for (std::size_t c : e.pivots) is_pivot[c] = true;
  for (std::size_t free = 0; free < cols; ++free) {
    if (is_pivot[free]) continue;
    std::vector<typename F::Elem> v(cols, f.zero());
    v[free] = f.one();
    // Setting one free unknown to 1 in the homogeneous system makes each pivot unknown minus that
    // column's entry. The row (1 2 | 5) gives the particular solution (5, 0) and the direction
    // (−2, 1).
    for (std::size_t i = 0; i < e.pivots.size(); ++i) v[e.pivots[i]] = f.neg(e.rows[i][free]);
    s.directions.push_back(std::move(v));
  }
  return s;
}

// The matrix must be square. With no rows, the initial one comes back, the determinant of the
// empty matrix.
template <class F>
typename F::Elem determinant(const F& f, std::vector<std::vector<typename F::Elem>> rows,
                             EliminationPolls polls) {
  const std::size_t n = rows.size();
  return row_echelon(f, std::move(rows), Elimination{n, polls, false, true, true}).determinant;
}

}  // namespace vortanix::dense
