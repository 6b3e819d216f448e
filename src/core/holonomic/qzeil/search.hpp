#pragma once
// The bounded ansatz search of q-Zeilberger: an order J, coefficients a_i(q^n)
// and a certificate R in Q(q)(q^n)(q^k) with
//   Σ_i a_i·F(n + i, k) = R(n, k + 1)·F(n, k + 1) − R(n, k)·F(n, k),
// each candidate solved exactly and accepted only after the identity itself
// is checked again.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/holonomic/qzeil/term.hpp"

namespace vortanix {

struct QZeilbergerOptions {
  std::uint64_t max_order = 3;
  std::uint64_t max_degree = 6;
  std::int64_t n_min = 0;
  bool minimal = false;
};

struct QSearchResult {
  std::vector<ExprId> coeffs;
  std::vector<QFracPoly> coeff_polys;
  QFrac3 certificate_frac;
  std::uint64_t order = 0;
  ExprId certificate = 0;
  std::uint64_t probes = 0;
  bool order_is_minimal = false;
};

namespace qzeil {

// Polls the budget and cancellation per candidate and inside each
// elimination (a stop is thrown as budget::Stop).
std::expected<QSearchResult, QHolonomicError> search(const QHyperTerm& term, ExprId q, ExprId n,
                                                     ExprId k, const ExprPool& pool,
                                                     const QZeilbergerOptions& options);
// Some order j < J was visited for fewer than max_degree + 1 degrees
// (counters[j − 1] is order j's count).
bool lower_orders_incomplete(const std::vector<std::uint64_t>& counters, std::uint64_t J,
                             std::uint64_t max_degree);

// One solution of rows·x = rhs over Q(q)(y), free unknowns zero; absent when
// inconsistent.
std::optional<std::vector<QFrac2>> solve_frac2_system(std::vector<std::vector<QFrac2>> rows,
                                                      std::vector<QFrac2> rhs);

ExprId qn_poly_to_expr(const ExprPool& pool, const QFracPoly& p, ExprId q, ExprId n);
ExprId qfrac2_to_expr(const ExprPool& pool, const QFrac2& c, ExprId q, ExprId n);
ExprId qk_poly_to_expr(const ExprPool& pool, const QFrac2Poly& p, ExprId q, ExprId n, ExprId k);
ExprId qfrac3_to_expr(const ExprPool& pool, const QFrac3& r, ExprId q, ExprId n, ExprId k);
// (q^v)^j; absent for j = 0.
std::optional<ExprId> q_var_power_expr(const ExprPool& pool, ExprId q, ExprId v, std::uint64_t j);
ExprId simplify_value(const ExprPool& pool, ExprId e);

}  // namespace qzeil

}  // namespace vortanix
