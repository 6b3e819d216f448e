// Zeilberger's creative telescoping (Zeilberger, J. Symbolic Comput. 11
// (1991); Petkovšek, Wilf and Zeilberger, A = B, ch. 6): the search over the
// candidate plan, each order's Gosper form built once and screened mod p at
// two points, and the first candidate that solves and verifies exactly
// returned as a certificate. The steps live in the zeilberger_*.cpp files.
#include "core/holonomic/telescope/zeilberger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"
#include "core/kernel/display.hpp"

namespace vortanix::zeilberger {

namespace {

using Kind = HolonomicOpKind;
using namespace detail;

}  // namespace

// Builds the data of each order lazily and keeps it, because the plan may return to an order with
// another degree. Cheap tests come first: a missing Gosper form, then the modular screen, then the
// exact solve. Errors from parsing or from a shift ratio end the search at once, while a failed
// candidate only moves it on.
std::expected<ZeilbergerCertificate, HolonomicOpError> search(ExprId term, ExprId n, ExprId k,
                                                              const ExprPool& pool,
                                                              const ZeilbergerOpts& opts,
                                                              bool minimal) {
  if (n == k)
    return std::unexpected(
        HolonomicOpError{Kind::InvalidInput,
                         "the outer index n and the summation index k must be distinct symbols"});
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(
        HolonomicOpError{Kind::InvalidInput, "max_order and max_degree must both be at least 1"});
  auto F = hyperterm::parse_term(term, n, k, pool);
  if (!F) return std::unexpected(F.error());
  const std::pair<ZP, ZP> rational = integer_pair(F->rational);
  auto rho = integer_quotient(*F, rational, true, 1);
  if (!rho) return std::unexpected(rho.error());

  std::vector<std::uint64_t> counters;  // counters[J − 1], grown as orders are reached
  std::vector<std::optional<OrderAnsatz>> ansatz;
  std::vector<std::vector<std::optional<ScreenImage>>> screens;  // per order, per point
  // F(n + i, k)/F(n, k) and ρ as integer pairs, shared by all orders.
  Ratios ratios;
  // Entry i is the ratio for the shift n + i, so the trivial ratio 1 for i = 0 must come first to
  // keep the indices aligned.
  ratios.r.push_back({ZP::one(), ZP::one()});
  ratios.rho = std::move(*rho);
  CandidatePlan plan(opts.max_order, opts.max_degree, minimal);
  std::uint64_t J = 0, d = 0;
  while (plan.next(J, d)) {
    budget::poll();
    if (counters.size() < J) counters.resize(J, 0);
    // Counts every candidate visited, including those rejected below; the minimality test at the
    // end relies on that.
    ++counters[J - 1];
    // Orders are filled in sequence so that entry J - 1 belongs to order J. Order 2, for example,
    // needs ratios 0, 1 and 2.
    while (ansatz.size() < J) {
      const std::uint64_t order = ansatz.size() + 1;
      while (ratios.r.size() <= order) {
        auto r = integer_quotient(*F, rational, false, static_cast<std::int64_t>(ratios.r.size()));
        if (!r) return std::unexpected(r.error());
        ratios.r.push_back(std::move(*r));
      }
      ansatz.push_back(build_ansatz(ratios, order));
    }
    const auto& z = ansatz[J - 1];
    // An order without a Gosper form stays stored as empty, so it is skipped for each degree
    // without being rebuilt.
    if (!z) continue;
    while (screens.size() < J) {
      std::vector<std::optional<ScreenImage>> at;
      const auto& order_ansatz = ansatz[screens.size()];
      // An order with no form still gets one empty entry per point, which keeps this list parallel
      // to ansatz.
      for (std::uint64_t x : kScreenPoints)
        at.push_back(order_ansatz ? std::optional{screen_image(*order_ansatz, x)} : std::nullopt);
      screens.push_back(std::move(at));
    }
    const auto& sc = screens[J - 1];
    // One consistent point is enough to go on to the exact solve; the candidate is dropped only
    // when the system is inconsistent at each point.
    if (std::none_of(sc.begin(), sc.end(), [&](const std::optional<ScreenImage>& s) {
          return !s || consistent_at(*s, J, d);
        }))
      continue;
    auto found = try_candidate(*z, ratios, J, d);
    if (!found) continue;
    ZeilbergerCertificate cert;
    for (const RatUniPoly& a : found->a) cert.coeffs.push_back(qfield::poly_to_expr(pool, n, a));
    cert.order = J;
    cert.certificate = qfield::frac2_to_expr(pool, n, k, found->R);
    // Takes over the parsed summand and the certificate by move, so the expression for the
    // certificate has to be built before this line.
    ZeilbergerForms forms{term, n, k, std::move(*F), std::move(found->R), {}};
    for (const RatUniPoly& a : found->a) forms.coeffs.push_back(QFrac::from_poly_normalized(a));
    cert.forms = std::move(forms);
    for (std::uint64_t c : counters) cert.probes += c;
    // The order counts as minimal, within the degree bound, only if each lower order was tried at
    // every degree from 0 to max_degree. With max_degree 16 that means 17 probes for each; for J =
    // 1 there is no lower order and the flag stays true.
    cert.order_is_minimal = true;
    for (std::uint64_t j = 1; j < J; ++j)
      if (counters[j - 1] != opts.max_degree + 1) cert.order_is_minimal = false;
    cert.steps.push_back(RewriteStep{{}, "zeilberger_certificate", term, cert.certificate});
    return cert;
  }
  return std::unexpected(HolonomicOpError{
      Kind::SearchExhausted,
      fmt::format("no verified P-recursive relation of order <= {} with certificate degree <= {} "
                  "in k was found for {}",
                  opts.max_order, opts.max_degree, ExprDisplay{pool, term}.to_string())});
}

}  // namespace vortanix::zeilberger
