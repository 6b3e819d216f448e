// c·log(g), g rational in x, by parts: the rest is rational.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <vector>

#include "core/diff/diff.hpp"
#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// Whether e depends on x only through sums, products and integer powers.
bool rational_in(ExprId e, ExprId x, const ExprPool& pool) {
  if (free_of(e, x, pool) || e == x) return true;
  if (auto p = pool.as_pow(e))
    return pool.small_integer(p->second) && rational_in(p->first, x, pool);
  if (!pool.as_add(e) && !pool.as_mul(e)) return false;
  for (ExprId c : pool.operands(e))
    if (!rational_in(c, x, pool)) return false;
  return true;
}

}  // namespace

// ---- c·log(g), g rational in x: x·log(g) − ∫x·g′/g, the rest rational.
RewriteOutcome log_of_rational(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> constants;
  std::optional<ExprId> lg;
  for (ExprId t : pool.mul_factors(f)) {
    if (free_of(t, x, pool)) {
      constants.push_back(t);
      continue;
    }
    auto u = unary(pool, t);
    if (lg || !u || u->first != "log" || !rational_in(u->second, x, pool)) return std::nullopt;
    lg = t;
  }
  if (!lg) return std::nullopt;
  const ExprId g = unary(pool, *lg)->second;
  auto dg = diff::diff(g, x, pool);
  if (!dg) return std::nullopt;
  const ExprId rest = simplify::simplify(pool.mul({x, dg->value, inv(pool, g)}), pool).value;
  auto R = integrate_nested(in, rest, x, pool);
  if (!R) return std::nullopt;
  constants.push_back(pool.add({pool.mul({x, *lg}), neg(pool, R->value)}));
  const ExprId F = simplify::simplify(pool.mul(std::move(constants)), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_log_of_rational", f, F}}};
}

}  // namespace vortanix::engine::rewrite
