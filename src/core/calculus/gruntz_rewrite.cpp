// The limit engine: the rewrite of an expression in ω, its chosen most
// rapidly varying quantity, and the leading term of its series in ω.
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/calculus/gruntz_internal.hpp"

namespace vortanix::gruntz::detail {

namespace {

// Counts one level of growth comparison in progress; the count goes back also
// on unwinding.
struct NestGuard {
  std::uint32_t& nesting;
  explicit NestGuard(std::uint32_t& n) : nesting(n) { ++nesting; }
  ~NestGuard() { --nesting; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};

}  // namespace

// The leading term c·ω^k of e at +∞, ω → 0+ the chosen most rapidly
// varying quantity; c grows more slowly than any power of ω.
std::expected<std::pair<std::int32_t, ExprId>, LimitError> Engine::mrv_leading(
    ExprId e, ExprId x, std::uint32_t depth) {
  if (nesting_ >= kMaxNesting) return std::unexpected(limit_error::NotComputable{});
  NestGuard nest(nesting_);
  if (depth > kMaxDepth) return std::unexpected(limit_error::DepthExceeded{});
  if (auto s = work_check(); !s) return std::unexpected(s.error());
  auto omega = mrv(e, x, depth + 1);
  if (!omega) return std::unexpected(omega.error());
  if (omega->items.empty()) return std::pair{0, e};
  std::vector<ExprId> items = omega->items;
  if (std::find(items.begin(), items.end(), x) != items.end()) {
    // Move up one level: x ↦ exp(x) leaves the limit unchanged, and the
    // set moves with the expression, so it is not compared again.
    const std::unordered_map<ExprId, ExprId> up{{x, pool_.func(fn::exp(), {x})}};
    e = normalize(pool_.substitute(e, up), x);
    for (ExprId& item : items) item = normalize(pool_.substitute(item, up), x);
  }
  return rewrite_leading(e, x, std::move(items), depth + 1);
}

std::expected<std::pair<std::int32_t, ExprId>, LimitError> Engine::rewrite_leading(
    ExprId e, ExprId x, std::vector<ExprId> items, std::uint32_t depth) {
  for (ExprId item : items) {
    auto f = pool_.func_view(item);
    if (!f || f->head != fn::exp() || f->args.size() != 1)
      return std::unexpected(limit_error::NotComputable{});
  }
  // ω = exp(∓g) of the shallowest element, so that ω → 0+.
  std::sort(items.begin(), items.end(),
            [&](ExprId a, ExprId b) { return pool_.depth(a) > pool_.depth(b); });
  const ExprId chosen = items.back();
  const ExprId g = pool_.func_view(chosen)->args[0];
  auto lg = limit(g, x, inf_, LimitDirection::TwoSided, depth + 1);
  if (!lg) return std::unexpected(lg.error());
  const ExprId h = calc::is_pos_infinity(pool_, *lg) ? simp(neg(g)) : g;  // log ω
  std::vector<BigRat> cs;
  for (ExprId item : items) {
    const ExprId gi = pool_.func_view(item)->args[0];
    auto c = limit(simp(pool_.mul({gi, pool_.pow(h, pool_.integer(-1))})), x, inf_,
                   LimitDirection::TwoSided, depth + 1);
    if (!c) return std::unexpected(c.error());
    auto q = pool_.as_rational(*c);
    if (!q || q->is_zero()) return std::unexpected(limit_error::NotComputable{});
    cs.push_back(*q);
  }
  // A common denominator d makes every exponent an integer in ω^(1/d).
  BigInt d(1);
  for (const BigRat& c : cs) {
    d.lcm_assign(c.den());
    if (d.bit_length() > 20) return std::unexpected(limit_error::NotComputable{});
  }
  const ExprId w = pool_.symbol("__lt_reg", Domain::Positive);
  // Roots of ω-powers (√(e^x) = ω^(−1/2)) have no Laurent series in ω;
  // in a root of ω they do, so a failed expansion is tried again there.
  for (long root : {1L, 2L, 3L, 4L, 6L}) {
    const BigInt dd = d * BigInt(root);
    const ExprId log_w = simp(pool_.mul({pool_.number(BigRat(BigInt(1), dd)), h}));
    ExprId rewritten = e;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const BigRat ci = cs[i] * BigRat(dd);
      const ExprId gi = pool_.func_view(items[i])->args[0];
      const ExprId rest = simp(pool_.add({gi, pool_.mul({pool_.number(-ci), log_w})}));
      const ExprId power = pool_.pow(w, pool_.number(ci));
      const ExprId image = series::is_zero_coefficient(pool_, rest)
                               ? power
                               : pool_.mul({power, pool_.func(fn::exp(), {rest})});
      rewritten = pool_.substitute(rewritten, {{items[i], image}});
    }
    rewritten = simp(rewritten);
    series::Expander ex = expander(w, log_w);
    auto lead = ex.leading(rewritten, 16);
    if (ex.stop() && ex.stop()->budget)
      return std::unexpected(limit_error::Budget{*ex.stop()->budget});
    if (ex.stop()) return std::unexpected(limit_error::DepthExceeded{});
    if (!lead || pool_.occurs(lead->second, w)) continue;
    return *lead;
  }
  return std::unexpected(limit_error::NotComputable{});
}

}  // namespace vortanix::gruntz::detail
