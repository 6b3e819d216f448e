// One candidate of zeilberger's search: the ansatz's columns as rows over
// Z[n], the exact solve, the recurrence's coefficients cleared to integers,
// the certificate R = U/V reduced, and the telescoping identity checked by
// cross-multiplication in Z[k, n] before the candidate is accepted.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/poly_inplace.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::zeilberger::detail {

namespace {

// Σ a_i·r_i = R(k+1)·ρ − R in Q(n)(k) for R = U/V, checked by
// cross-multiplication over Z[k, n] (r_i = P_i/(C·D) exactly).
bool identity_holds(const std::vector<ZP>& a, const OrderAnsatz& z, const Ratios& q, const ZP& U,
                    const ZP& V) {
  ZP lhs;
  for (std::size_t i = 0; i < a.size(); ++i) {
    budget::poll();
    lhs = lhs + a[i] * z.p_polys[i];
  }
  const ZP lhs_den = z.gosper_c * z.common_den;
  const ZP U1 = shift_k(U, 1), V1 = shift_k(V, 1);
  const ZP& P = q.rho.first;
  const ZP& Q = q.rho.second;
  budget::poll();
  const ZP rhs = U1 * P * V - U * V1 * Q;
  const ZP rhs_den = V1 * Q * V;
  return lhs * rhs_den == rhs * lhs_den;
}

// The columns' coefficients in k as rows over Z[n]: x_0 … x_d, then
// a_0 … a_{J−1}, then the right-hand side p_J.
std::vector<std::vector<FP>> ansatz_rows(const OrderAnsatz& z, std::uint64_t J, std::uint64_t d) {
  const std::size_t cols = d + 1 + J;
  std::vector<std::vector<FP>> colpolys;
  colpolys.reserve(cols + 1);
  ZP kp = ZP::one();  // k^e
  ZP k;
  k.set_coeff(1, 0, FlintInteger::from_i64(1));
  for (std::uint64_t e = 0; e <= d; ++e) {
    budget::poll();
    colpolys.push_back(to_dense(z.gosper_a * shift_k(kp, 1) - z.gosper_b * kp));
    kp = kp * k;
  }
  for (std::uint64_t j = 0; j < J; ++j) {
    colpolys.push_back(to_dense(-z.p_polys[j]));
  }
  colpolys.push_back(to_dense(z.p_polys[J]));
  std::size_t m = 0;
  for (const auto& c : colpolys) m = std::max(m, c.size());
  std::vector<std::vector<FP>> rows(m);
  for (std::vector<FP>& row : rows) row.resize(cols + 1);
  for (std::size_t c = 0; c <= cols; ++c)
    for (std::size_t r = 0; r < colpolys[c].size(); ++r) rows[r][c] = std::move(colpolys[c][r]);
  return rows;
}

}  // namespace

std::optional<Found> try_candidate(const OrderAnsatz& z, const Ratios& q, std::uint64_t J,
                                   std::uint64_t d) {
  const std::size_t cols = d + 1 + J;
  auto s = solve_integer_system(ansatz_rows(z, J, d), cols);
  if (!s) return std::nullopt;
  std::vector<QFrac> a;
  for (std::size_t j = d + 1; j < cols; ++j)
    a.push_back(to_qfrac((*s)[j].numerator(), (*s)[j].denominator()));
  a.push_back(QFrac::one());
  std::vector<RatUniPoly> ai = qfield::clear_common_denominator(a);
  if (std::all_of(ai.begin(), ai.end(), [](const RatUniPoly& p) { return p.is_zero(); }))
    return std::nullopt;
  // x = X/δ over one denominator δ in Z[n].
  FP delta;
  flint::poly_set_one(delta);
  for (std::size_t e = 0; e <= d; ++e)
    if (!(*s)[e].is_zero()) flint::poly_lcm_to(delta, delta, (*s)[e].denominator());
  std::vector<FP> X(d + 1);
  FP t;
  for (std::size_t e = 0; e <= d; ++e) {
    if ((*s)[e].is_zero()) continue;
    flint::poly_div_to(t, delta, (*s)[e].denominator());
    flint::poly_mul_to(X[e], (*s)[e].numerator(), t);
  }
  // a_J was 1, so its new value is the factor every coefficient took.
  std::vector<ZP> az;
  FlintInteger den;
  const FlintInteger one = FlintInteger::from_i64(1);
  for (const RatUniPoly& p : ai) {
    az.push_back(from_int_coeffs(p, den));
    if (!(den == one))
      internal_fault("zeilberger: cleared recurrence coefficients are not integral");
  }
  ZP U = z.gosper_b * from_dense(X) * az.back();
  ZP V = z.gosper_c * z.common_den * from_fp(delta);
  if (U.is_zero()) {
    V = ZP::one();
  } else {
    const ZP g = gcd(U, V);
    U = exact_div(U, g);
    V = exact_div(V, g);
  }
  if (!identity_holds(az, z, q, U, V)) return std::nullopt;
  return Found{std::move(ai), to_frac2(U, V)};
}

}  // namespace vortanix::zeilberger::detail
