#include "core/holonomic/telescope/qfrac_solve.hpp"

#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {

bool row_is_zero(const std::vector<QFrac>& row) {
  for (const QFrac& e : row)
    if (!e.is_zero()) return false;
  return true;
}

}  // namespace

std::optional<std::vector<QFrac>> solve_qfrac_system(std::vector<std::vector<QFrac>> rows,
                                                     std::vector<QFrac> rhs) {
  if (rows.empty()) return std::vector<QFrac>{};
  const std::size_t m = rows.size();
  const std::size_t cols = rows[0].size();
  std::size_t r = 0;
  for (std::size_t c = 0; r < m && c < cols; ++c) {
    budget::poll();
    std::size_t i = r;
    while (i < m && rows[i][c].is_zero()) ++i;
    if (i == m) continue;
    std::swap(rows[i], rows[r]);
    std::swap(rhs[i], rhs[r]);
    const QFrac pinv = QFrac::from_coprime(rows[r][c].den, rows[r][c].num);
    for (std::size_t j = c; j < cols; ++j) rows[r][j] = QFrac::mul(rows[r][j], pinv);
    rhs[r] = QFrac::mul(rhs[r], pinv);
    for (std::size_t l = 0; l < m; ++l) {
      if (l == r || rows[l][c].is_zero()) continue;
      const QFrac f = rows[l][c];
      for (std::size_t j = c; j < cols; ++j)
        rows[l][j] = QFrac::add(rows[l][j], qfield::neg(QFrac::mul(f, rows[r][j])));
      rhs[l] = QFrac::sub(rhs[l], QFrac::mul(f, rhs[r]));
    }
    ++r;
  }
  for (std::size_t l = 0; l < m; ++l)
    if (row_is_zero(rows[l]) && !rhs[l].is_zero()) return std::nullopt;
  std::vector<QFrac> x(cols, QFrac::zero());
  for (std::size_t l = m; l > 0; --l) {
    const std::vector<QFrac>& row = rows[l - 1];
    std::size_t j = 0;
    while (j < cols && row[j].is_zero()) ++j;
    if (j == cols) continue;
    QFrac acc = rhs[l - 1];
    for (std::size_t c = j + 1; c < cols; ++c)
      if (!row[c].is_zero() && !x[c].is_zero()) acc = QFrac::sub(acc, QFrac::mul(row[c], x[c]));
    auto v = QFrac::div(acc, row[j]);
    if (!v) return std::nullopt;
    x[j] = std::move(*v);
  }
  return x;
}

}  // namespace vortanix
