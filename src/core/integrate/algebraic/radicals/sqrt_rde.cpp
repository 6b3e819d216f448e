#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"

#include <algorithm>
#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {
const BigRat& rat_one() {
  static const BigRat one(BigInt(1));
  return one;
}
std::int64_t deg(const QList& p) { return poly_rde::degree(p); }

// L(N) = 2P·(N′·D − N·D′) + P′·N·D.
QList apply_l(const QList& n, const QList& p, const QList& dp, const QList& d, const QList& dd) {
  const QList inner =
      rational_rde::sub(poly_rde::mul(dense::derivative(n), d), poly_rde::mul(n, dd));
  return poly_rde::add(poly_rde::mul(dense::scale(p, BigRat(BigInt(2))), inner),
                       poly_rde::mul(dp, poly_rde::mul(n, d)));
}
}  // namespace

QList dense::monomial(std::size_t k) {
  QList r(k + 1);
  r[k] = rat_one();
  return r;
}

std::optional<QList> sqrt_rde::solve_linear_system(std::vector<QList> rows, std::size_t unknowns) {
  for (QList& r : rows) r.resize(std::max(r.size(), unknowns + 1));
  std::size_t t = 0;
  std::vector<std::optional<std::size_t>> pivot(unknowns);
  for (std::size_t j = 0; j < unknowns && t < rows.size(); ++j) {
    budget::poll();
    std::size_t r = t;
    while (r < rows.size() && rows[r][j].is_zero()) ++r;
    if (r == rows.size()) continue;
    std::swap(rows[r], rows[t]);
    const BigRat inv = rat_one() / rows[t][j];
    for (std::size_t c = j; c <= unknowns; ++c) rows[t][c] *= inv;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i == t || rows[i][j].is_zero()) continue;
      const BigRat f = rows[i][j];
      for (std::size_t c = j; c <= unknowns; ++c) rows[i][c] -= f * rows[t][c];
    }
    pivot[j] = t++;
  }
  for (const QList& r : rows) {
    const bool lhs_zero = std::all_of(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(unknowns),
                                      [](const BigRat& v) { return v.is_zero(); });
    if (lhs_zero && !r[unknowns].is_zero()) return std::nullopt;
  }
  QList sol(unknowns);
  for (std::size_t j = 0; j < unknowns; ++j)
    if (pivot[j]) sol[j] = rows[*pivot[j]][unknowns];
  return sol;
}

SqrtRdeOutcome sqrt_rde::solve(const QList& p_in, const QList& bn_in, const QList& bd_in) {
  using O = SqrtRdeOutcome;
  const QList p = poly_rde::trim(p_in);
  if (deg(p) < 1) return O::decline();
  const QList dp = dense::derivative(p);
  if (deg(rational_rde::gcd(p, dp)) >= 1) return O::decline();
  QList bn = poly_rde::trim(bn_in), bd = poly_rde::trim(bd_in);
  if (bd.empty()) return O::decline();
  if (bn.empty()) bd = poly_rde::one();

  const QList g = rational_rde::gcd(bn, bd);
  if (!bn.empty()) {
    bn = rational_rde::quo(bn, g);
    bd = rational_rde::quo(bd, g);
  }
  bn = dense::scale(bn, rat_one() / bd.back());
  bd = rational_rde::monic(bd);

  QList d = rational_rde::gcd(bd, dense::derivative(bd));
  if (deg(d) < 1) d = poly_rde::one();
  const QList dd = dense::derivative(d);

  const QList lhs =
      poly_rde::mul(dense::scale(p, BigRat(BigInt(2))), poly_rde::mul(poly_rde::mul(d, d), bn));
  auto [r, rem] = rational_rde::divrem(lhs, bd);
  if (!poly_rde::trim(rem).empty()) return O::verdict(SqrtRdeNoSolution{});
  r = poly_rde::trim(std::move(r));

  // deg N when the leading terms of L(N) do not cancel, or d (they cancel
  // only for deg N = d − p/2).
  const std::int64_t n = std::max(deg(r) - deg(d) - deg(p) + 1, deg(d));
  if (n > kMaxNumeratorDegree) return O::decline();
  std::vector<QList> cols;
  std::size_t m = r.size();
  for (std::int64_t k = 0; k <= n; ++k) {
    budget::poll();
    cols.push_back(
        poly_rde::trim(apply_l(dense::monomial(static_cast<std::size_t>(k)), p, dp, d, dd)));
    m = std::max(m, cols.back().size());
  }
  if (m == 0) return O::verdict(SqrtRdeNoSolution{});
  std::vector<QList> rows(m, QList(cols.size() + 1));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < cols.size(); ++k)
      rows[i][k] = rational_rde::coeff(cols[k], static_cast<std::int64_t>(i));
    rows[i][cols.size()] = rational_rde::coeff(r, static_cast<std::int64_t>(i));
  }
  auto sol = solve_linear_system(std::move(rows), cols.size());
  if (!sol) return O::verdict(SqrtRdeNoSolution{});
  QList num = poly_rde::trim(std::move(*sol));
  if (!rational_rde::equal(poly_rde::trim(apply_l(num, p, dp, d, dd)), r)) return O::decline();
  return O::answer(SqrtRdeSolved{std::move(num), std::move(d)});
}

}  // namespace vortanix
