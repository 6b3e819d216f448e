#include "core/poly/resultant.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/budget/budget.hpp"
#include "core/flint/zpoly_prem.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant_modular.hpp"
#include "core/poly/subresultant.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::resultant {
namespace {

void trim(CoeffList& l) {
  while (!l.empty() && l.back().is_zero()) l.pop_back();
}

// A power b^e past the size cap is refused (a budget stop).
void check_power_size(const BigInt& b, std::uint64_t e) {
  if (e > std::numeric_limits<std::uint32_t>::max() || b.bit_length() * e > support::kMaxBits)
    multipoly::check_result_size(0, b.bit_length() * e);
}

// Exponents of the resultant stay within 32 bits, and its size within the cap.
std::expected<void, ResultantOpError> check_resultant_size(const TermMap& p, const TermMap& q,
                                                           std::size_t nvars, std::size_t k) {
  std::vector<std::uint64_t> dp(nvars, 0);
  std::vector<std::uint64_t> dq(nvars, 0);
  std::uint64_t bp = 0;
  std::uint64_t bq = 0;
  for (const auto& [e, c] : p) {
    for (std::size_t i = 0; i < e.size(); ++i) dp[i] = std::max<std::uint64_t>(dp[i], e[i]);
    bp = std::max(bp, c.bit_length());
  }
  for (const auto& [e, c] : q) {
    for (std::size_t i = 0; i < e.size(); ++i) dq[i] = std::max<std::uint64_t>(dq[i], e[i]);
    bq = std::max(bq, c.bit_length());
  }
  const std::uint64_t m = dp[k];
  const std::uint64_t n = dq[k];
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  if (m > kCap || n > kCap)
    multipoly::check_result_size(std::numeric_limits<std::uint64_t>::max(), 0);
  // One variable: the resultant is one integer, found by a polled loop.
  std::uint64_t terms = nvars == 1 ? 1 : (m + 1) * (n + 1);
  for (std::size_t j = 0; j < nvars; ++j) {
    if (j == k) continue;
    const unsigned __int128 d =
        static_cast<unsigned __int128>(m) * dq[j] + static_cast<unsigned __int128>(n) * dp[j];
    if (d > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(
          resultant_op_error::NotPolynomial{PolyExprError(poly_expr_error::ExponentTooLarge{})});
    terms = std::min<std::uint64_t>(std::numeric_limits<std::uint64_t>::max() / (d + 1) > terms
                                        ? terms * static_cast<std::uint64_t>(d + 1)
                                        : std::numeric_limits<std::uint64_t>::max(),
                                    std::numeric_limits<std::uint64_t>::max());
  }
  const auto width = [](std::uint64_t t) { return t == 0 ? 0 : 64 - __builtin_clzll(t); };
  const unsigned __int128 bits = static_cast<unsigned __int128>(n) * (bp + width(p.size())) +
                                 static_cast<unsigned __int128>(m) * (bq + width(q.size())) +
                                 static_cast<unsigned __int128>(m + n) * width(m + n);
  multipoly::check_result_size(
      terms, bits > support::kMaxBits ? support::kMaxBits + 1 : static_cast<std::uint64_t>(bits));
  return {};
}

// The univariate coefficient list of an expression in var alone, read the way
// every other univariate operation reads its input.
std::expected<CoeffList, ResultantOpError> coefficients(ExprId e, ExprId var,
                                                        const ExprPool& pool) {
  auto p = UniPoly::from_symbolic(e, var, pool);
  if (!p) return std::unexpected(resultant_op_error::NotPolynomial{std::move(p.error())});
  return p->coefficients();
}

// The coefficients of a polynomial in one variable, trimmed.
CoeffList dense(const TermMap& t) {
  CoeffList out;
  for (const auto& [e, c] : t) {
    const std::size_t d = e.empty() ? 0 : e[0];
    if (out.size() <= d) out.resize(d + 1);
    out[d] = c;
  }
  trim(out);
  return out;
}

}  // namespace

std::optional<CoeffList> pseudo_remainder(const CoeffList& a, const CoeffList& b) {
  if (b.empty()) return std::nullopt;
  if (b.size() > a.size()) return a;
  check_power_size(b.back(), a.size() - b.size() + 1);
  FlintPoly r;
  std::uint64_t steps = 0;
  flint::poly_pseudo_rem_signed(r, FlintPoly::from_integers(a), FlintPoly::from_integers(b), false,
                                &steps);
  // One step of the budget per reduction step of the division.
  for (std::uint64_t i = 0; i < steps; ++i) budget::poll();
  return r.coefficients();
}

std::optional<CoeffList> exact_div_scalar(const CoeffList& l, const BigInt& t) {
  if (t.is_zero()) return std::nullopt;
  CoeffList out;
  out.reserve(l.size());
  for (const BigInt& c : l) {
    if (!c.tmod(t).is_zero()) return std::nullopt;
    out.push_back(c.tdiv(t));
  }
  trim(out);
  return out;
}

std::expected<MultiPoly, ResultantOpError> resultant(const MultiPoly& p, const MultiPoly& q,
                                                     std::size_t k) {
  if (!MultiPoly::same_vars(p.vars, q.vars) || k >= p.vars.size())
    internal_fault("resultant: operands over different lists or no such variable");
  const std::size_t nvars = p.vars.size();
  const TermMap& tp = p.terms();
  const TermMap& tq = q.terms();
  if (auto ok = check_resultant_size(tp, tq, nvars, k); !ok) return std::unexpected(ok.error());
  if (nvars == 1) {
    const CoeffList a = dense(tp), b = dense(tq);
    if (a.size() >= 2 && b.size() >= 2) {
      const BigInt r = univariate_resultant(a, b);
      MultiPoly value{{}, {}};
      if (!r.is_zero()) value.mutable_terms().emplace(ExpVec{}, r);
      return value;
    }
  }
  auto r = modular_resultant(tp, tq, nvars, k);
  if (!r) r = multipoly::flint_kernel::resultant(tp, tq, nvars, k);
  if (!r) return std::unexpected(resultant_op_error::FlintFailed{});
  std::vector<ExprId> rest = p.vars;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
  MultiPoly value{std::move(rest), {}};
  for (auto& [e, c] : *r) {
    ExpVec v = e;
    if (v.size() > k) v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
    while (!v.empty() && v.back() == 0) v.pop_back();
    auto [it, inserted] = value.mutable_terms().try_emplace(std::move(v), c);
    if (!inserted) it->second += c;
  }
  std::erase_if(value.mutable_terms(), [](const auto& t) { return t.second.is_zero(); });
  return value;
}

std::expected<std::pair<ExprId, std::vector<RewriteStep>>, ResultantOpError> resultant(
    ExprId p, ExprId q, ExprId var, const ExprPool& pool) {
  std::set<ExprId> symbols{var};
  multipoly::free_symbols_into(p, pool, symbols);
  multipoly::free_symbols_into(q, pool, symbols);
  std::vector<ExprId> list(symbols.begin(), symbols.end());
  const auto k = static_cast<std::size_t>(std::ranges::find(list, var) - list.begin());
  auto tp = MultiPoly::from_expr(p, list, pool);
  if (!tp) return std::unexpected(resultant_op_error::NotPolynomial{tp.error()});
  auto tq = MultiPoly::from_expr(q, list, pool);
  if (!tq) return std::unexpected(resultant_op_error::NotPolynomial{tq.error()});
  auto r = resultant(MultiPoly(list, std::move(*tp)), MultiPoly(list, std::move(*tq)), k);
  if (!r) return std::unexpected(std::move(r.error()));
  const ExprId out = r->to_expr(pool);
  return std::pair{out, std::vector<RewriteStep>{RewriteStep{{}, "Resultant", p, out}}};
}

std::expected<std::pair<std::vector<ExprId>, std::vector<RewriteStep>>, ResultantOpError>
subresultant_prs(ExprId p, ExprId q, ExprId var, const ExprPool& pool) {
  auto ca = coefficients(p, var, pool);
  if (!ca) return std::unexpected(ca.error());
  auto cb = coefficients(q, var, pool);
  if (!cb) return std::unexpected(cb.error());
  FlintPoly a = FlintPoly::from_integers(*ca);
  FlintPoly b = FlintPoly::from_integers(*cb);
  if (a.length() < b.length()) std::swap(a, b);
  std::vector<FlintPoly> chain;
  // Every element and every reduction step of its divisions is a step of
  // the budget here; the powers are refused past the size cap.
  if (b.degree() >= 1 && !a.is_zero())
    chain = subresultant_chain(
        a, b, {.polls = {.element = true, .reduction = true}, .checked = true, .keep_all = true});
  std::vector<ExprId> out;
  out.reserve(chain.size() + 2);
  out.push_back(UniPoly(std::move(a), var).to_expr(pool));
  out.push_back(UniPoly(std::move(b), var).to_expr(pool));
  for (FlintPoly& e : chain) out.push_back(UniPoly(std::move(e), var).to_expr(pool));
  RewriteStep step{{}, "SubresultantPRS", out.front(), out.back()};
  return std::pair{std::move(out), std::vector<RewriteStep>{std::move(step)}};
}

}  // namespace vortanix::resultant
