#pragma once
// Zeilberger's creative telescoping: Σ_i a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k)
// with G = R·F, found by a bounded search over (order, certificate degree)
// and verified exactly in Q(n)(k) before it is returned.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/qfrac2.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

struct ZeilbergerOpts {
  std::uint64_t max_order = 4;
  std::uint64_t max_degree = 16;
};

// The search's own forms of the summand, the certificate and the
// coefficients, which the boundary decision reuses for the same summand and
// indices instead of parsing the expressions again.
struct ZeilbergerForms {
  ExprId term = 0, n = 0, k = 0;
  HyperTerm summand;
  QFrac2 certificate;
  std::vector<QFrac> coeffs;
};

struct ZeilbergerCertificate {
  std::vector<ExprId> coeffs;  // a_0(n) … a_J(n), integer polynomials in n
  std::uint64_t order = 0;
  ExprId certificate = 0;  // R(n, k)
  std::uint64_t probes = 0;
  bool order_is_minimal = false;
  std::vector<RewriteStep> steps;
  // Absent on a certificate built by hand.
  std::optional<ZeilbergerForms> forms;
};

namespace zeilberger {

// Candidates in visiting order: with `minimal` every degree of order J before
// order J + 1; otherwise by cost d + 3·(J − 1), smaller J first on ties.
// Produced one at a time, so huge bounds cost nothing until visited.
class CandidatePlan {
 public:
  CandidatePlan(std::uint64_t max_order, std::uint64_t max_degree, bool minimal);
  // The next (J, d), or false when the plan is exhausted.
  bool next(std::uint64_t& order, std::uint64_t& degree);

 private:
  std::uint64_t max_order_, max_degree_;
  bool minimal_;
  unsigned __int128 w_ = 0;
  std::uint64_t j_ = 1, d_ = 0;  // under the cost order j_ = 0 starts a new cost
  bool done_ = false;
};

// Polls the budget and cancellation once per candidate and inside each
// elimination (a stop is thrown as budget::Stop).
std::expected<ZeilbergerCertificate, HolonomicOpError> search(ExprId term, ExprId n, ExprId k,
                                                              const ExprPool& pool,
                                                              const ZeilbergerOpts& opts,
                                                              bool minimal);
inline std::expected<ZeilbergerCertificate, HolonomicOpError> zeilberger(
    ExprId term, ExprId n, ExprId k, const ExprPool& pool, const ZeilbergerOpts& opts) {
  return search(term, n, k, pool, opts, false);
}
// k^e.
QFracPoly monomial(std::uint64_t e);
// One polynomial per entry over their common denominator, scaled together to
// coprime integer coefficients, the last nonzero one's leading coefficient
// positive; an all-zero list stays zero.
std::vector<RatUniPoly> normalize_coefficients(const std::vector<QFrac>& coeffs);

}  // namespace zeilberger

}  // namespace vortanix
