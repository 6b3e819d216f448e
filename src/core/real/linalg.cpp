#include "core/real/linalg.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"

namespace vortanix::linalg {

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
  if (rows.empty()) return AffineSolution{};
  const std::size_t n = rows.front().size();
  const std::size_t r = rows.size();
  RatMatrix a(r);
  for (std::size_t i = 0; i < r; ++i) {
    a[i] = rows[i];
    a[i].resize(n);
    a[i].push_back(i < rhs.size() ? rhs[i] : BigRat());
  }
  std::vector<std::size_t> pivot_col;
  std::size_t k = 0;
  for (std::size_t c = 0; c < n && k < r; ++c) {
    budget::poll();
    std::size_t p = k;
    while (p < r && a[p][c].is_zero()) ++p;
    if (p == r) continue;
    std::swap(a[k], a[p]);
    const BigRat inv = BigRat(BigInt(1)) / a[k][c];
    for (std::size_t j = c; j <= n; ++j)
      if (!a[k][j].is_zero()) a[k][j] *= inv;
    for (std::size_t i = 0; i < r; ++i) {
      if (i == k || a[i][c].is_zero()) continue;
      const BigRat f = a[i][c];
      for (std::size_t j = c; j <= n; ++j)
        if (!a[k][j].is_zero()) a[i][j] -= f * a[k][j];
    }
    pivot_col.push_back(c);
    ++k;
  }
  for (std::size_t i = k; i < r; ++i)
    if (!a[i][n].is_zero()) return std::nullopt;
  AffineSolution s;
  s.particular.assign(n, BigRat());
  std::vector<bool> is_pivot(n, false);
  for (std::size_t i = 0; i < k; ++i) {
    s.particular[pivot_col[i]] = a[i][n];
    is_pivot[pivot_col[i]] = true;
  }
  for (std::size_t f = 0; f < n; ++f) {
    if (is_pivot[f]) continue;
    std::vector<BigRat> v(n);
    v[f] = BigRat(BigInt(1));
    for (std::size_t i = 0; i < k; ++i) v[pivot_col[i]] = -a[i][f];
    s.directions.push_back(std::move(v));
  }
  return s;
}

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
