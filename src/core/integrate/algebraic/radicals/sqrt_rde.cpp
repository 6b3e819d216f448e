/*
 * Looks for b as a quotient N/D with D fixed beforehand. Multiplying the equation by 2P·D² turns
 * it into L(N) = r for a polynomial r, and since L is linear, the coefficients of N solve a linear
 * system whose columns are L(x^k). Input outside the scope is declined, while a failed division or
 * an inconsistent system proves that no b exists.
 */
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"

#include <algorithm>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/poly/dense/echelon.hpp"
#include "core/poly/dense/squarefree.hpp"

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

// Shorter rows are padded with zeros, longer ones are cut.
std::optional<QList> sqrt_rde::solve_linear_system(std::vector<QList> rows, std::size_t unknowns) {
  // Only the first unknowns + 1 entries of a row take part.
  for (QList& r : rows) r.resize(unknowns + 1);
  return dense::solve_augmented(dense::QField{}, std::move(rows), unknowns,
                                dense::EliminationPolls::kPerColumn);
}

SqrtRdeOutcome sqrt_rde::solve(const QList& p_in, const QList& bn_in, const QList& bd_in) {
  using O = SqrtRdeOutcome;
  const QList p = poly_rde::trim(p_in);
  if (deg(p) < 1) return O::decline();
  const QList dp = dense::derivative(p);
  // At a simple root of P a pole of b of order μ keeps the factor 1/2 − μ, which is never 0, so it
  // must show up in B. A multiple root could cancel it, and the denominator would no longer be
  // known.
  if (!dense::is_squarefree(p)) return O::decline();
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

  QList d = dense::repeated_part(bd);
  if (deg(d) < 1) d = poly_rde::one();
  const QList dd = dense::derivative(d);

  // r = 2P·D²·bn/bd must be a polynomial, because L(N) is one. For P = x + 1 and B = 1/x the
  // division of 2x + 2 by x leaves 2: no solution.
  const QList lhs =
      poly_rde::mul(dense::scale(p, BigRat(BigInt(2))), poly_rde::mul(poly_rde::mul(d, d), bn));
  auto [r, rem] = rational_rde::divrem(lhs, bd);
  if (!poly_rde::trim(rem).empty()) return O::verdict(rde_no_solution());
  r = poly_rde::trim(std::move(r));

  // deg N when the leading terms of L(N) do not cancel, or d (they cancel
  // only for deg N = d − p/2).
  const std::int64_t n = std::max(deg(r) - deg(d) - deg(p) + 1, deg(d));
  if (n > kMaxNumeratorDegree) return O::decline();
  // For P = x and B = 1, r = 2x and n = 1; the columns are L(1) = 1 and L(x) = 3x, so N = 2x/3.
  // The row count m covers r and each column, so no coefficient is lost.
  std::vector<QList> cols;
  std::size_t m = r.size();
  for (std::int64_t k = 0; k <= n; ++k) {
    budget::poll();
    cols.push_back(
        poly_rde::trim(apply_l(dense::monomial(static_cast<std::size_t>(k)), p, dp, d, dd)));
    m = std::max(m, cols.back().size());
  }
  if (m == 0) return O::verdict(rde_no_solution());
  std::vector<QList> rows(m, QList(cols.size() + 1));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < cols.size(); ++k)
      rows[i][k] = rational_rde::coeff(cols[k], static_cast<std::int64_t>(i));
    rows[i][cols.size()] = rational_rde::coeff(r, static_cast<std::int64_t>(i));
  }
  auto sol = solve_linear_system(std::move(rows), cols.size());
  if (!sol) return O::verdict(rde_no_solution());
  QList num = poly_rde::trim(std::move(*sol));
  if (!rational_rde::equal(poly_rde::trim(apply_l(num, p, dp, d, dd)), r)) return O::decline();
  return O::answer(SqrtRdeSolved{std::move(num), std::move(d)});
}

}  // namespace vortanix
