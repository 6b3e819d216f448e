// Exact rational Gram–Schmidt data and the reducedness tests built on them.
#include <cstddef>

#include "core/lattice/lll.hpp"

namespace vortanix::lll {

namespace {

// b must be at least as long as a, whose length alone sets the loop.
BigRat dot(const std::vector<BigInt>& a, const std::vector<BigRat>& b) {
  BigRat s;
  for (std::size_t i = 0; i < a.size(); ++i) s += BigRat(a[i]) * b[i];
  return s;
}

BigRat norm2(const std::vector<BigRat>& w) {
  BigRat s;
  for (const BigRat& x : w) s += x * x;
  return s;
}

const BigRat kQuarter = BigRat(BigInt(1), BigInt(4));

}  // namespace

std::expected<void, LllError> check_delta(const BigRat& delta) {
  if (delta <= kQuarter || delta >= BigRat(BigInt(1)))
    return std::unexpected(LllError(lattice_op_error::BadDelta{delta}));
  return {};
}

// Each row is taken to be as long as the first. Rows (2, 0), (1, 1) give μ = 2/4 = 1/2, b*_1 = (0,
// 1) and B_1 = 1.
GramSchmidtData gram_schmidt(const Rows& rows) {
  const std::size_t n = rows.size();
  const std::size_t d = n == 0 ? 0 : rows[0].size();
  GramSchmidtData g;
  g.mu.assign(n, std::vector<BigRat>(n));
  g.bstar.assign(n, std::vector<BigRat>(d));
  g.norms.assign(n, BigRat());
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<BigRat> w(rows[i].begin(), rows[i].end());
    for (std::size_t j = 0; j < i; ++j) {
      // A row that depends on earlier ones leaves b*_j = 0: there is nothing to project away and
      // its norm can't be divided by, so μ stays 0.
      if (g.norms[j].is_zero()) continue;
      // Against the integer row itself: b*_j is orthogonal to what was taken off.
      BigRat m = dot(rows[i], g.bstar[j]) / g.norms[j];
      for (std::size_t c = 0; c < d; ++c) w[c] -= m * g.bstar[j][c];
      g.mu[i][j] = std::move(m);
    }
    g.norms[i] = norm2(w);
    g.bstar[i] = std::move(w);
  }
  return g;
}

bool lovasz_holds(const GramSchmidtData& data, const BigRat& delta, std::size_t k) {
  // With B_{k−1} = 0 the right side below would be 0, and B_k is a sum of squares, so the test
  // holds anyway.
  if (k == 0 || data.norms[k - 1].is_zero()) return true;
  const BigRat& m = data.mu[k][k - 1];
  // Equality passes. For δ = 3/4, μ = 1/2 and B_{k−1} = 4 this needs B_k ≥ 2.
  return data.norms[k] >= (delta - m * m) * data.norms[k - 1];
}

std::optional<std::string_view> is_reduced(const Rows& rows, const BigRat& delta) {
  if (rows.empty()) return "shape";
  for (const auto& r : rows)
    if (r.size() != rows[0].size()) return "shape";
  if (!check_delta(delta)) return "delta";
  const GramSchmidtData g = gram_schmidt(rows);
  const BigRat half(BigInt(1), BigInt(2));
  // Goes row by row, sizes before Lovász, so the earliest failing row decides which property is
  // named.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      BigRat m = g.mu[i][j];
      if (m.sign() < 0) m = -m;
      if (m > half) return "size";
    }
    if (!lovasz_holds(g, delta, i)) return "lovasz";
  }
  return std::nullopt;
}

}  // namespace vortanix::lll
