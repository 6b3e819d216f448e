/*
 * Runs both simplex phases on one tableau that solve builds with an artificial column per row. The
 * first phase minimises the sum of the artificials; those still basic at zero are then pivoted out
 * or lose their row, and the second phase continues from that basis with the real objective. Both
 * phases share one pivot count.
 */
#include "core/real/lp.hpp"

#include "core/budget/budget.hpp"

namespace vortanix::lp {

namespace {

// Column basis[i] is a unit vector with its 1 in row i, so the last entry of row i is that
// variable's current value; simplex keeps it nonnegative.
struct Tableau {
  std::vector<std::vector<BigRat>> a;  // rows; the last entry is the right-hand side
  std::vector<std::size_t> basis;
  std::size_t cols = 0;  // columns before the right-hand side
};

void pivot(Tableau& t, std::size_t r, std::size_t q) {
  budget::poll();
  std::vector<BigRat>& row = t.a[r];
  const BigRat inv = BigRat(BigInt(1)) / row[q];
  for (BigRat& v : row)
    if (!v.is_zero()) v *= inv;
  for (std::size_t i = 0; i < t.a.size(); ++i) {
    if (i == r || t.a[i][q].is_zero()) continue;
    // Copied because the loop below overwrites this entry when j reaches q.
    const BigRat f = t.a[i][q];
    for (std::size_t j = 0; j <= t.cols; ++j)
      if (!row[j].is_zero()) t.a[i][j] -= f * row[j];
  }
  t.basis[r] = q;
}

// Minimises cost·x over the columns allowed; Bland's rule picks the lowest
// entering and leaving indices.
LpStatus simplex(Tableau& t, const std::vector<BigRat>& cost, std::size_t allowed,
                 std::uint64_t& pivots, std::uint64_t max_pivots) {
  for (;;) {
    // Reduced costs: c_j − c_B·column j.
    std::vector<char> basic(t.cols, 0);
    for (std::size_t b : t.basis) basic[b] = 1;
    std::size_t enter = allowed;
    for (std::size_t j = 0; j < allowed && enter == allowed; ++j) {
      if (basic[j]) continue;
      // Phase one on the row x + y = 2 gives x the reduced cost 0 - 1*1 = -1, so x enters.
      BigRat d = cost[j];
      for (std::size_t i = 0; i < t.a.size(); ++i)
        if (!t.a[i][j].is_zero() && !cost[t.basis[i]].is_zero()) d -= cost[t.basis[i]] * t.a[i][j];
      if (d.sign() < 0) enter = j;
    }
    if (enter == allowed) return LpStatus::Optimal;
    std::size_t leave = t.a.size();
    BigRat best;
    for (std::size_t i = 0; i < t.a.size(); ++i) {
      // Only positive entries limit the entering variable. Right-hand sides 4 and 6 over entries 2
      // and 1 give ratios 2 and 6; pivoting on the second would leave the first at 4 - 2*6 = -8.
      if (t.a[i][enter].sign() <= 0) continue;
      BigRat ratio = t.a[i][t.cols] / t.a[i][enter];
      if (leave == t.a.size() || ratio < best || (ratio == best && t.basis[i] < t.basis[leave])) {
        leave = i;
        best = std::move(ratio);
      }
    }
    if (leave == t.a.size()) return LpStatus::Unbounded;
    if (++pivots > max_pivots) return LpStatus::IterationLimit;
    pivot(t, leave, enter);
  }
}

}  // namespace

LpResult LinearProgram::solve(std::uint64_t max_pivots) const {
  const std::size_t m = rows.size();
  // Columns: the n variables, then one artificial per row.
  Tableau t;
  t.cols = n + m;
  budget::poll_size(static_cast<std::uint64_t>(m + 1) * (t.cols + 1) * sizeof(BigRat));
  t.a.assign(m, std::vector<BigRat>(t.cols + 1));
  t.basis.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Negating the row makes its right-hand side nonnegative, so the artificial basis starts
    // feasible: -x = -3 becomes x = 3.
    const bool flip = rhs[i].sign() < 0;
    for (std::size_t j = 0; j < n && j < rows[i].size(); ++j)
      t.a[i][j] = flip ? -rows[i][j] : rows[i][j];
    t.a[i][n + i] = BigRat(BigInt(1));
    t.a[i][t.cols] = flip ? -rhs[i] : rhs[i];
    t.basis[i] = n + i;
  }
  std::uint64_t pivots = 0;
  std::vector<BigRat> phase1(t.cols);
  for (std::size_t j = n; j < t.cols; ++j) phase1[j] = BigRat(BigInt(1));
  LpStatus s = simplex(t, phase1, t.cols, pivots, max_pivots);
  // Unbounded cannot occur here, as a sum of nonnegative artificials is at least 0.
  if (s == LpStatus::IterationLimit) return {s, {}};
  for (std::size_t i = 0; i < m; ++i)
    if (t.basis[i] >= n && !t.a[i][t.cols].is_zero()) return {LpStatus::Infeasible, {}};
  // Drive the artificials (all at zero) out of the basis; a row with no
  // program column left is redundant and goes.
  for (std::size_t i = 0; i < t.a.size();) {
    if (t.basis[i] < n) {
      ++i;
      continue;
    }
    std::size_t q = n;
    for (std::size_t j = 0; j < n && q == n; ++j)
      if (!t.a[i][j].is_zero()) q = j;
    if (q == n) {
      t.a.erase(t.a.begin() + static_cast<std::ptrdiff_t>(i));
      t.basis.erase(t.basis.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The entry may be negative: this row's right-hand side is zero, so the pivot changes no other
    // right-hand side.
    pivot(t, i, q);
    ++i;
  }
  if (!objective.empty()) {
    std::vector<BigRat> cost(t.cols);
    for (std::size_t j = 0; j < n && j < objective.size(); ++j) cost[j] = objective[j];
    // Allowing only the first n columns keeps the artificials from entering again.
    s = simplex(t, cost, n, pivots, max_pivots);
    if (s != LpStatus::Optimal) return {s, {}};
  }
  LpResult out{LpStatus::Optimal, std::vector<BigRat>(n)};
  for (std::size_t i = 0; i < t.a.size(); ++i)
    if (t.basis[i] < n) out.x[t.basis[i]] = t.a[i][t.cols];
  return out;
}

}  // namespace vortanix::lp
