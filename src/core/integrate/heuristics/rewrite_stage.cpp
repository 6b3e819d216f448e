// The driver's last road: equal forms of an integrand that the earlier
// stages reach. Hyperbolic functions become exponentials, a^g becomes
// exp(g·log a), sines and cosines of integer multiples of one angle become
// polynomials in the sine and cosine of that angle (tan as sin/cos), and a
// sum or a constant multiple is integrated piece by piece through the whole
// driver. Each rewrite removes what it rewrites, so the nesting is bounded;
// a depth in the call's state caps it anyway. The families live in
// rewrite/, one file each; this file holds the stage's entries and the
// order in which they try them.
#include "core/integrate/heuristics/rewrite_stage.hpp"

#include <functional>
#include <unordered_map>
#include <vector>

#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/rewrite/rewrite.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {

using rewrite::rebuild;
using rewrite::hyperbolic_as_exp;
using rewrite::power_as_exp;
using rewrite::common_angle;
using rewrite::trig_in_base_angle;
using rewrite::log_constant_split;
using rewrite::acos_beside_asin;
using rewrite::tan_square;
using rewrite::flat_power;
using rewrite::sin_cos_substitution;
using rewrite::trig_substitution;
using rewrite::linear_denominator;
using rewrite::step_function;
using rewrite::abs_of_polynomial;
using rewrite::linear_substitution;
using rewrite::by_linearity;
using rewrite::reciprocal_power_parts;
using rewrite::log_factor_parts;
using rewrite::log_substitution;
using rewrite::square_factor_radicals;
using rewrite::linear_radical_substitution;
using rewrite::abs_linear_argument;
using rewrite::quadratic_denominator;
using rewrite::exp_substitution;
using rewrite::power_base_substitution;
using rewrite::log_of_rational;
using rewrite::root_products;

constexpr std::uint32_t kMaxDepth = 4;

struct Rewrite {
  const char* tag;
  ExprId value;
};

std::vector<Rewrite> rewrites(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Rewrite> out;
  {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return hyperbolic_as_exp(pool, e); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    if (g != f) out.push_back({"rewrite_hyperbolic_as_exp", g});
  }
  {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return power_as_exp(pool, e, x); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    if (g != f) out.push_back({"rewrite_power_as_exp", g});
  }
  if (auto theta = common_angle(f, x, pool)) {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return trig_in_base_angle(pool, e, x, *theta); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    // Expanded, so that the base-angle powers meet and cancel.
    if (g != f)
      out.push_back({"rewrite_trig_base_angle", simplify::simplify_expanded(g, pool).value});
  }
  {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return log_constant_split(pool, e, x); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    if (g != f) out.push_back({"rewrite_log_constant_factor", g});
  }
  return out;
}

constexpr std::uint32_t kMaxLateDepth = 2;

// Methods that come after integration by parts and its companions, so
// that they answer only what nothing before them does.
RewriteOutcome late_methods(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  // Not inside an expansion by parts: its sub-integrals keep the answers
  // they had, and the expansion picks the same pair.
  if (by_parts::active(in)) return std::nullopt;
  // Their nested integrals reach them again; two levels take every case
  // they serve, more only multiply the work of integrands that fail.
  if (in.state().rewrite_late_depth >= kMaxLateDepth) return std::nullopt;
  const integrate::RewriteDepthScope late_scope(in, true);
  // The substitutions below expand what they rebuild: no huge powers.
  if (!by_parts::small_powers(f, pool)) return std::nullopt;
  auto acos_node = [&](ExprId e) { return acos_beside_asin(pool, f, e); };
  auto tan_node = [&](ExprId e) { return tan_square(pool, e); };
  // (b^j)^k as b^(j·k) first, so that a reciprocal square of tan shows.
  auto flat = [&](ExprId n) -> std::optional<ExprId> {
    auto p = pool.as_pow(n);
    if (!p || !pool.as_pow(p->first)) return std::nullopt;
    auto q = flat_power(pool, n);
    if (!q) return std::nullopt;
    return pool.pow(q->first, pool.integer_i64(q->second));
  };
  std::unordered_map<ExprId, ExprId> flat_memo;
  const ExprId flat_f = rebuild(f, x, pool, flat, flat_memo);
  struct LateRewrite {
    const char* tag;
    ExprId source;
    std::function<std::optional<ExprId>(ExprId)> node;
  };
  const LateRewrite kRewrites[] = {{"rewrite_acos_as_asin", f, acos_node},
                                   {"rewrite_tan_square", flat_f, tan_node}};
  for (const auto& [tag, source, fn] : kRewrites) {
    std::unordered_map<ExprId, ExprId> memo;
    const ExprId g = rebuild(source, x, pool, fn, memo);
    if (g == f) continue;
    budget::poll();
    auto d = integrate_nested(in, simplify::simplify(g, pool).value, x, pool);
    if (d) {
      std::vector<RewriteStep> steps{RewriteStep{{}, tag, f, g}};
      for (RewriteStep& st : d->steps) steps.push_back(std::move(st));
      return Derivation{d->value, std::move(steps)};
    }
  }
  for (auto* method : {&square_factor_radicals, &linear_radical_substitution,
                       &abs_linear_argument, &quadratic_denominator, &exp_substitution,
                       &power_base_substitution, &log_of_rational, &root_products}) {
    budget::poll();
    auto r = method(in, f, x, pool);
    if (r) return r;
  }
  return std::nullopt;
}

}  // namespace

RewriteOutcome integrate_by_rewrite(const integrate::Integrator& in, ExprId f, ExprId x,
                                    const ExprPool& pool) {
  if (in.state().rewrite_depth >= kMaxDepth) return std::nullopt;
  const integrate::RewriteDepthScope scope(in, false);
  for (const Rewrite& r : rewrites(f, x, pool)) {
    budget::poll();
    const ExprId g = simplify::simplify(r.value, pool).value;
    if (g == f) continue;
    auto d = integrate_nested(in, g, x, pool);
    if (!d) continue;
    std::vector<RewriteStep> steps{RewriteStep{{}, r.tag, f, g}};
    for (RewriteStep& st : d->steps) steps.push_back(std::move(st));
    return Derivation{d->value, std::move(steps)};
  }
  for (auto* method : {&sin_cos_substitution, &trig_substitution, &linear_denominator,
                       &step_function, &abs_of_polynomial, &linear_substitution}) {
    auto r = method(in, f, x, pool);
    if (r) return r;
  }
  return by_linearity(in, f, x, pool, false);
}

RewriteOutcome integrate_special_by_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                                          const ExprPool& pool) {
  if (in.state().rewrite_depth >= kMaxDepth) return std::nullopt;
  const integrate::RewriteDepthScope scope(in, false);
  if (auto r = reciprocal_power_parts(in, f, x, pool)) return r;
  if (auto r = log_factor_parts(in, f, x, pool)) return r;
  // A sum proved non-elementary may still be a sum of special-function terms.
  if (!pool.as_add(f)) return std::nullopt;
  return by_linearity(in, f, x, pool, false);
}

RewriteOutcome integrate_after_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool) {
  if (in.state().rewrite_depth >= kMaxDepth) return std::nullopt;
  const integrate::RewriteDepthScope scope(in, false);
  if (auto r = log_substitution(in, f, x, pool)) return r;
  if (pool.as_mul(f))
    if (auto r = by_linearity(in, f, x, pool, true)) return r;
  return late_methods(in, f, x, pool);
}

}  // namespace vortanix::engine
