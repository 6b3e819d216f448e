#include "core/poly/resultant.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant_modular.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::resultant {
namespace {

void trim(CoeffList& l) {
  while (!l.empty() && l.back().is_zero()) l.pop_back();
}

CoeffList negated(CoeffList l) {
  for (BigInt& c : l) c = -c;
  return l;
}

void poll() { budget::poll(); }

// A power of a leading coefficient; the size is bounded first.
BigInt checked_pow(const BigInt& b, std::uint64_t e) {
  if (e > std::numeric_limits<std::uint32_t>::max() || b.bit_length() * e > support::kMaxBits)
    multipoly::check_result_size(0, b.bit_length() * e);
  return b.pow(static_cast<std::uint32_t>(e));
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

ExprId to_expr(const CoeffList& l, ExprId var, const ExprPool& pool) {
  return UniPoly(FlintPoly::from_integers(l), var).to_expr(pool);
}

}  // namespace

std::optional<CoeffList> pseudo_remainder(const CoeffList& a, const CoeffList& b) {
  if (b.empty()) return std::nullopt;
  if (b.size() > a.size()) return a;
  const std::size_t delta = a.size() - b.size();
  const BigInt scale = checked_pow(b.back(), delta + 1);
  CoeffList r = a;
  for (BigInt& c : r) c *= scale;
  trim(r);
  while (r.size() >= b.size()) {
    poll();
    if (!r.back().tmod(b.back()).is_zero()) return std::nullopt;
    const BigInt m = r.back().tdiv(b.back());
    const std::size_t off = r.size() - b.size();
    for (std::size_t j = 0; j < b.size(); ++j) r[off + j] -= m * b[j];
    trim(r);
  }
  return r;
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
  CoeffList a = std::move(*ca);
  CoeffList b = std::move(*cb);
  if (a.size() < b.size()) std::swap(a, b);
  std::vector<CoeffList> seq{a, b};
  if (b.size() >= 2 && !a.empty()) {
    BigInt s = checked_pow(b.back(), a.size() - b.size());
    auto r = pseudo_remainder(a, negated(b));
    if (!r) return std::unexpected(resultant_op_error::FlintFailed{});
    CoeffList prev = b;
    CoeffList cur = std::move(*r);
    while (!cur.empty()) {
      poll();
      const std::size_t d = prev.size() - cur.size();
      CoeffList e = cur;
      if (d >= 2) {
        const BigInt scale = checked_pow(cur.back(), d - 1);
        for (BigInt& c : e) c *= scale;
        auto div = exact_div_scalar(e, checked_pow(s, d - 1));
        if (!div) return std::unexpected(resultant_op_error::FlintFailed{});
        e = std::move(*div);
      }
      seq.push_back(e);
      if (cur.size() == 1) break;
      auto next = pseudo_remainder(prev, negated(cur));
      if (!next) return std::unexpected(resultant_op_error::FlintFailed{});
      auto scaled = exact_div_scalar(*next, checked_pow(s, d) * prev.back());
      if (!scaled) return std::unexpected(resultant_op_error::FlintFailed{});
      s = e.back();
      prev = std::move(e);
      cur = std::move(*scaled);
    }
  }
  std::vector<ExprId> out;
  out.reserve(seq.size());
  for (const CoeffList& l : seq) out.push_back(to_expr(l, var, pool));
  RewriteStep step{{}, "SubresultantPRS", out.front(), out.back()};
  return std::pair{std::move(out), std::vector<RewriteStep>{std::move(step)}};
}

}  // namespace vortanix::resultant
