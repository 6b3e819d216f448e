/*
 * Exact rational linear algebra for affine families of matrices: solution sets of linear systems,
 * and a factorisation that decides semidefiniteness. Both signal failure by an empty optional.
 */
#include "core/real/linalg.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/poly/dense/echelon.hpp"

namespace vortanix::linalg {

// Missing parameters count as zero, so an empty t gives the particular solution.
std::vector<BigRat> AffineSolution::point(std::span<const BigRat> t) const {
  std::vector<BigRat> x = particular;
  for (std::size_t i = 0; i < std::min(t.size(), directions.size()); ++i) {
    if (t[i].is_zero()) continue;
    const auto& v = directions[i];
    for (std::size_t j = 0; j < std::min(x.size(), v.size()); ++j)
      if (!v[j].is_zero()) x[j] += t[i] * v[j];
  }
  return x;
}

std::optional<AffineSolution> solve_affine(const RatMatrix& rows, std::span<const BigRat> rhs) {
  // Without rows the number of unknowns is not known, so the solution has an empty point and no
  // directions.
  if (rows.empty()) return AffineSolution{};
  const std::size_t n = rows.front().size();
  const std::size_t r = rows.size();
  RatMatrix a(r);
  for (std::size_t i = 0; i < r; ++i) {
    a[i] = rows[i];
    // Fixes the width first, so that the right side lands in column n; a missing right side counts
    // as zero.
    a[i].resize(n);
    a[i].push_back(i < rhs.size() ? rhs[i] : BigRat());
  }
  auto s =
      dense::solve_affine(dense::QField{}, std::move(a), n, dense::EliminationPolls::kPerColumn);
  if (!s) return std::nullopt;
  return AffineSolution{std::move(s->particular), std::move(s->directions)};
}

// Repeatedly takes the largest remaining diagonal entry d and subtracts d·l·lᵀ. For [[4, 2], [2,
// 1]], d = 4 and l = (1, 1/2) leave zero, so one term suffices. m must be symmetric, since l is
// read from the pivot row alone.
std::optional<std::vector<SquareTerm>> ldl_psd(RatMatrix m) {
  const std::size_t n = m.size();
  std::vector<bool> done(n, false);
  std::vector<SquareTerm> out;
  for (std::size_t step = 0; step < n; ++step) {
    budget::poll();
    std::optional<std::size_t> piv;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      const int s = m[i][i].sign();
      if (s < 0) return std::nullopt;
      if (s > 0 && (!piv || m[i][i] > m[*piv][*piv])) piv = i;
    }
    // With a zero diagonal a semidefinite remainder must vanish entirely: [[0, 1], [1, 0]] takes
    // the value −2 at (1, −1).
    if (!piv) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (!done[i] && !done[j] && !m[i][j].is_zero()) return std::nullopt;
      break;
    }
    const std::size_t p = *piv;
    const BigRat d = m[p][p];
    std::vector<BigRat> l(n);
    for (std::size_t j = 0; j < n; ++j)
      if (!done[j] && !m[p][j].is_zero()) l[j] = m[p][j] / d;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] || l[i].is_zero()) continue;
      const BigRat di = d * l[i];
      for (std::size_t j = 0; j < n; ++j)
        if (!done[j] && !l[j].is_zero()) m[i][j] -= di * l[j];
    }
    done[p] = true;
    out.push_back({d, std::move(l)});
  }
  return out;
}

}  // namespace vortanix::linalg
