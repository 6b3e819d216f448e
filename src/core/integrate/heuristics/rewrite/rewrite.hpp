#pragma once
// The families of the rewrite stage, one file each, all the system's own
// heuristics built from textbook identities and substitutions: equal forms
// applied all over an integrand (equal_forms), linearity (linearity), kinks
// of |g| and sign(g) (abs_sign), Heaviside and Dirac steps (step_function),
// square roots split or merged by their sign branches (square_roots), linear
// and quadratic denominators with constant coefficients of any kind
// (linear_denominator, quadratic_denominator), the substitutions u = a·x + b,
// u = (a·x + b)^(1/N), t = exp(θ·x) or ρ^(θ·x), x = exp(u) (linear_substitution,
// linear_radical, exp_substitution, log_substitution), log of a rational
// function by parts (log_of_rational), one step by parts towards special
// functions (special_parts), multiple angles (multiple_angle), and
// R(sin v, cos v) by the three substitutions of Bioche's rules, read as
// parities of R (trig_substitution, and sin_cos_power for sinᵐ·cosⁿ);
// common.cpp holds what they share.
//
// Inside the rewrite stage (rewrite_stage.cpp keeps its entries and the
// order in which the families are tried): what the families of this folder
// share, and each family's entry. Included only by the stage and this folder.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/rewrite_stage.hpp"
#include "core/kernel/post_order.hpp"

namespace vortanix::engine::rewrite {

// The largest integer power (and multiple) the substitutions rebuild.
constexpr std::int64_t kMaxTrigPower = 32;

enum class Step { Descend, Pass, Stop };
// Each distinct subterm of f that depends on x, once, a node before its
// operands (the last operand first); `visit` says whether to go into the
// node's operands, pass over them, or end the walk.
template <class Visit>
void walk_x_dependent(ExprId f, ExprId x, const ExprPool& pool, Visit&& visit) {
  walk::pre_order_operands(pool, f, walk::OperandOrder::LastFirst, [&](ExprId t) {
    if (free_of(t, x, pool)) return walk::Next::Over;
    switch (visit(t)) {
      case Step::Descend:
        return walk::Next::Into;
      case Step::Pass:
        return walk::Next::Over;
      case Step::Stop:
        break;
    }
    return walk::Next::End;
  });
}

bool has_operands(ExprId t, const ExprPool& pool);
ExprId neg(const ExprPool& pool, ExprId e);
ExprId inv(const ExprPool& pool, ExprId e);
// The head's name and the argument of a one-argument function.
std::optional<std::pair<std::string_view, ExprId>> unary(const ExprPool& pool, ExprId e);
bool is_trig_name(std::string_view n);

// f as a product split at its first factor name(arg), name one of two heads
// and `wanted(arg)` true, and the other factors in their order.
struct UnaryFactorSplit {
  std::string_view name;
  ExprId arg;
  std::vector<ExprId> rest;
  // The product of the other factors; 1 when there are none.
  ExprId rest_product(const ExprPool& pool) const;
};
template <class Wanted>
std::optional<UnaryFactorSplit> split_unary_factor(ExprId f, std::string_view head_a,
                                                   std::string_view head_b, const ExprPool& pool,
                                                   Wanted&& wanted) {
  std::optional<std::pair<std::string_view, ExprId>> found;
  std::vector<ExprId> rest;
  for (ExprId t : pool.mul_factors(f)) {
    auto u = unary(pool, t);
    if (!found && u && (u->first == head_a || u->first == head_b) && wanted(u->second)) {
      found = u;
      continue;
    }
    rest.push_back(t);
  }
  if (!found) return std::nullopt;
  return UnaryFactorSplit{found->first, found->second, std::move(rest)};
}

// Rebuilds e bottom-up through sums, products, powers and functions, with
// `node` applied to every rebuilt node that depends on x.
template <class Node>
ExprId rebuild(ExprId e, ExprId x, const ExprPool& pool, Node& node,
               std::unordered_map<ExprId, ExprId>& memo) {
  if (free_of(e, x, pool)) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  ExprId out = e;
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e) || pool.func_view(e)) {
    std::vector<ExprId> ops;
    bool changed = false;
    for (ExprId c : pool.operands(e)) {
      ops.push_back(rebuild(c, x, pool, node, memo));
      changed |= ops.back() != c;
    }
    if (changed) {
      if (pool.as_add(e))
        out = pool.add(std::move(ops));
      else if (pool.as_mul(e))
        out = pool.mul(std::move(ops));
      else if (pool.as_pow(e))
        out = pool.pow(ops[0], ops[1]);
      else
        out = pool.func(pool.func_view(e)->head, std::move(ops));
    }
    if (auto r = node(out)) out = *r;
  }
  memo.emplace(e, out);
  return out;
}

// The integral of g in the fresh symbol u, in closed form (no RootSum), or
// a decline with the nested integrator's failure as its reason (never a
// verdict: g is only one form of the integrand); a budget stop is thrown on.
integrate::Outcome<ExprId> integrate_in(const integrate::Integrator& in, ExprId g, ExprId u,
                                        const ExprPool& pool);
// (b, k) with e = b^k, nested integer powers multiplied out.
std::optional<std::pair<ExprId, std::int64_t>> flat_power(const ExprPool& pool, ExprId e);
bool is_zero_expr(const ExprPool& pool, ExprId e);
// e at x = x₀ with steps of numbers evaluated; nothing when it is singular.
std::optional<ExprId> value_at(ExprId e, ExprId x, ExprId x0, const ExprPool& pool);

// Node rewrites to an equal form (equal_forms.cpp, multiple_angle.cpp).
std::optional<ExprId> hyperbolic_as_exp(const ExprPool& pool, ExprId e);
std::optional<ExprId> power_as_exp(const ExprPool& pool, ExprId e, ExprId x);
std::optional<ExprId> log_constant_split(const ExprPool& pool, ExprId e, ExprId x);
std::optional<ExprId> acos_beside_asin(const ExprPool& pool, ExprId f, ExprId e);
std::optional<ExprId> tan_square(const ExprPool& pool, ExprId e);
// The common angle θ of every sin, cos and tan in f, when a rewrite into it
// is worth it, and a sin, cos or tan of k·θ in sin θ and cos θ.
std::optional<BigRat> common_angle(ExprId f, ExprId x, const ExprPool& pool);
std::optional<ExprId> trig_in_base_angle(const ExprPool& pool, ExprId e, ExprId x,
                                         const BigRat& theta);

// The families that integrate: an answer, or a decline when they do not
// apply or find none.
RewriteOutcome sin_cos_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                             const ExprPool& pool);
RewriteOutcome trig_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                          const ExprPool& pool);
RewriteOutcome linear_denominator(const integrate::Integrator& in, ExprId f, ExprId x,
                           const ExprPool& pool);
RewriteOutcome by_linearity(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                     bool expand);
RewriteOutcome step_function(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);
RewriteOutcome linear_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                            const ExprPool& pool);
RewriteOutcome abs_of_polynomial(const integrate::Integrator& in, ExprId f, ExprId x,
                          const ExprPool& pool);
RewriteOutcome abs_linear_argument(const integrate::Integrator& in, ExprId f, ExprId x,
                            const ExprPool& pool);
RewriteOutcome reciprocal_power_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                               const ExprPool& pool);
RewriteOutcome log_factor_parts(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);
RewriteOutcome log_substitution(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);
RewriteOutcome root_products(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);
RewriteOutcome square_factor_radicals(const integrate::Integrator& in, ExprId f, ExprId x,
                               const ExprPool& pool);
RewriteOutcome linear_radical_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                    const ExprPool& pool);
RewriteOutcome quadratic_denominator(const integrate::Integrator& in, ExprId f, ExprId x,
                              const ExprPool& pool);
RewriteOutcome exp_substitution(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);
RewriteOutcome power_base_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                const ExprPool& pool);
RewriteOutcome log_of_rational(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::engine::rewrite
