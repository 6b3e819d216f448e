#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/radical_risch/alg_rde.hpp"
#include "core/integrate/radical_risch/tower_rde.hpp"

namespace vortanix::tower_field {

std::optional<QList> solve_linear(std::vector<QList> rows, QList rhs, std::size_t n) {
  for (QList& r : rows) r.resize(std::max(r.size(), n));
  std::vector<std::optional<std::size_t>> pivot(n);
  std::size_t r = 0;
  for (std::size_t c = 0; c < n && r < rows.size(); ++c) {
    budget::poll();
    std::size_t p = r;
    while (p < rows.size() && rows[p][c].is_zero()) ++p;
    if (p == rows.size()) continue;
    std::swap(rows[p], rows[r]);
    std::swap(rhs[p], rhs[r]);
    const BigRat inv = BigRat(BigInt(1)) / rows[r][c];
    for (std::size_t j = c; j < n; ++j) rows[r][j] *= inv;
    rhs[r] *= inv;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i == r || rows[i][c].is_zero()) continue;
      const BigRat f = rows[i][c];
      for (std::size_t j = c; j < n; ++j)
        if (!rows[r][j].is_zero()) rows[i][j] -= f * rows[r][j];
      rhs[i] -= f * rhs[r];
    }
    pivot[c] = r++;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool zero_row =
        std::all_of(rows[i].begin(), rows[i].end(), [](const BigRat& v) { return v.is_zero(); });
    if (zero_row && !rhs[i].is_zero()) return std::nullopt;
  }
  QList out(n);
  for (std::size_t c = 0; c < n; ++c)
    if (pivot[c]) out[c] = rhs[*pivot[c]];
  return out;
}

}  // namespace vortanix::tower_field
