// One step of integration by parts towards special functions:
// K(α·x + β)·L^(−k) and g·log(L), L linear.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <vector>

#include "core/diff/diff.hpp"
#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- K(α·x + β)·L^(−k), k ≥ 2, K in exp, sin, cos, sinh, cosh and L linear:
// one integration by parts lowers k; the driver takes the rest.
constexpr std::int64_t kMaxPartsPower = 8;

}  // namespace

RewriteOutcome reciprocal_power_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                               const ExprPool& pool) {
  if (!pool.as_mul(f)) return std::nullopt;
  std::vector<ExprId> constants;
  std::optional<ExprId> kernel;
  std::optional<std::pair<ExprId, std::int64_t>> den;
  for (ExprId t : pool.mul_factors(f)) {
    if (free_of(t, x, pool)) {
      constants.push_back(t);
      continue;
    }
    if (auto u = unary(pool, t)) {
      const std::string_view n = u->first;
      if (kernel || !(n == "exp" || n == "sin" || n == "cos" || n == "sinh" || n == "cosh") ||
          !as_linear(u->second, x, pool))
        return std::nullopt;
      kernel = t;
      continue;
    }
    auto p = flat_power(pool, t);
    if (den || !p || p->second > -2 || p->second < -kMaxPartsPower || !as_linear(p->first, x, pool))
      return std::nullopt;
    den = std::pair{p->first, -p->second};
  }
  if (!kernel || !den) return std::nullopt;
  const auto [L, k] = *den;
  const ExprId p = as_linear(L, x, pool)->first;
  // w = L^(1−k)/(p·(1−k)), w' = L^(−k): ∫ K·w' = K·w − ∫ K'·w.
  const ExprId w =
      pool.mul({pool.pow(L, pool.integer_i64(1 - k)), inv(pool, p), pool.rational_i64(1, 1 - k)});
  auto dk = diff::diff(*kernel, x, pool);
  if (!dk) return std::nullopt;
  const ExprId c = constants.empty() ? pool.integer(1) : pool.mul(constants);
  auto rest =
      integrate_nested(in, simplify::simplify(pool.mul({c, dk->value, w}), pool).value, x, pool);
  if (!rest) return std::nullopt;
  const ExprId F =
      simplify::simplify(pool.add({pool.mul({c, *kernel, w}), neg(pool, rest->value)}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_reciprocal_power_by_parts", f, F}}};
}

// ---- g·log(L), L linear, with ∫g = G elementary: G·log(L) − ∫ G·L′/L, the
// rest a special-function kernel (x·exp(x)·log(x), exp(−x)·log(x)).
RewriteOutcome log_factor_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                         const ExprPool& pool) {
  if (!pool.as_mul(f)) return std::nullopt;
  std::optional<ExprId> lg;
  std::vector<ExprId> rest;
  for (ExprId t : pool.mul_factors(f)) {
    if (auto u = unary(pool, t); !lg && u && u->first == "log" && as_linear(u->second, x, pool)) {
      lg = t;
      continue;
    }
    rest.push_back(t);
  }
  if (!lg || rest.empty()) return std::nullopt;
  const ExprId L = unary(pool, *lg)->second;
  const ExprId g = rest.size() == 1 ? rest[0] : pool.mul(rest);
  auto G = integrate_nested(in, g, x, pool);
  if (!G) return std::nullopt;
  const ExprId dL = as_linear(L, x, pool)->first;
  const ExprId remainder =
      simplify::simplify_expanded(pool.mul({G->value, dL, inv(pool, L)}), pool).value;
  auto R = integrate_nested(in, remainder, x, pool);
  if (!R) return std::nullopt;
  const ExprId F =
      simplify::simplify(pool.add({pool.mul({G->value, *lg}), neg(pool, R->value)}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_log_factor_by_parts", f, F}}};
}

}  // namespace vortanix::engine::rewrite
