#pragma once
// The body of solve_system: include only where it is instantiated.
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/linear_solve.hpp"

namespace vortanix::dense {

template <class F>
std::optional<std::vector<typename F::Elem>> solve_system(
    const F& f, std::vector<std::vector<typename F::Elem>> rows,
    std::vector<typename F::Elem> rhs) {
  using E = typename F::Elem;
  const auto row_is_zero = [&](const std::vector<E>& row) {
    for (const E& e : row)
      if (!f.is_zero(e)) return false;
    return true;
  };
  if (rows.empty()) return std::vector<E>{};
  const std::size_t m = rows.size();
  const std::size_t cols = rows[0].size();
  std::size_t r = 0;
  for (std::size_t c = 0; r < m && c < cols; ++c) {
    budget::poll();
    std::size_t i = r;
    while (i < m && f.is_zero(rows[i][c])) ++i;
    if (i == m) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    const E pinv = *f.inv(rows[r][c]);
    for (std::size_t j = c; j < cols; ++j) rows[r][j] = f.mul(rows[r][j], pinv);
    rhs[r] = f.mul(rhs[r], pinv);
    for (std::size_t l = 0; l < m; ++l) {
      if (l == r || f.is_zero(rows[l][c])) continue;
      const E fac = rows[l][c];
      for (std::size_t j = c; j < cols; ++j)
        rows[l][j] = f.sub(rows[l][j], f.mul(fac, rows[r][j]));
      rhs[l] = f.sub(rhs[l], f.mul(fac, rhs[r]));
    }
    ++r;
  }
  for (std::size_t l = 0; l < m; ++l)
    if (row_is_zero(rows[l]) && !f.is_zero(rhs[l])) return std::nullopt;
  std::vector<E> x(cols, f.zero());
  for (std::size_t l = m; l > 0; --l) {
    const std::vector<E>& row = rows[l - 1];
    std::size_t j = 0;
    while (j < cols && f.is_zero(row[j])) ++j;
    if (j == cols) continue;
    E acc = rhs[l - 1];
    for (std::size_t c = j + 1; c < cols; ++c)
      if (!f.is_zero(row[c]) && !f.is_zero(x[c])) acc = f.sub(acc, f.mul(row[c], x[c]));
    x[j] = f.mul(acc, *f.inv(row[j]));
  }
  return x;
}

}  // namespace vortanix::dense
