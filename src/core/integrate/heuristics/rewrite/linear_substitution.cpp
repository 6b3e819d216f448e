// u = a·x + b when every function argument of f is that one linear L.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <unordered_map>
#include <vector>

#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- f with every function argument one linear L = a·x + b ≠ x: u = L.
bool linear_arguments(ExprId e, ExprId x, const ExprPool& pool, std::optional<ExprId>& L,
                      std::unordered_map<ExprId, bool>& seen) {
  // A node already seen can return true: had its first visit failed, that false would have ended
  // the whole walk.
  if (free_of(e, x, pool) || e == x || !seen.emplace(e, true).second) return true;
  if (auto fn = pool.func_view(e)) {
    for (ExprId arg : fn->args) {
      if (free_of(arg, x, pool)) continue;
      // Arguments are compared as nodes, not as multiples of each other, so sin(x + 1)·cos(2·x +
      // 2) is refused. The first x-dependent argument sets L.
      if (!as_linear(arg, x, pool) || (L && *L != arg)) return false;
      L = arg;
    }
    return true;
  }
  // A base that depends on x needs a rational exponent, so x^x and x^c with a symbolic c are
  // refused, while x may stand in the exponent of an x-free base.
  if (auto p = pool.as_pow(e); p && !free_of(p->first, x, pool) && !pool.as_rational(p->second))
    return false;
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e)) {
    for (ExprId c : pool.operands(e))
      if (!linear_arguments(c, x, pool, L, seen)) return false;
    return true;
  }
  return false;
}

}  // namespace

// First checks that one L serves all the x-dependent function arguments, then replaces those
// arguments by u and the remaining x by (u − b)/a. For x·sin(2·x + 1) the new integrand is (u −
// 1)/2·sin(u)/2, the last half being dx = du/a. The result returns to x by u = L.
RewriteOutcome linear_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                            const ExprPool& pool) {
  std::optional<ExprId> L;
  std::unordered_map<ExprId, bool> seen;
  // With no function argument there is no L to use, and L = x would only rename the variable and
  // pose the same integral again.
  if (!linear_arguments(f, x, pool, L, seen) || !L || *L == x) return std::nullopt;
  const auto [a, b] = *as_linear(*L, x, pool);
  const ExprId u = pool.symbol("__linear_u", Domain::Real);
  const ExprId x_of_u = pool.mul({pool.add({u, neg(pool, b)}), inv(pool, a)});
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto fn = pool.func_view(e);
    if (!fn) return std::nullopt;
    std::vector<ExprId> args;
    // The walk allowed just L or x-free arguments here, so the ones not replaced are constants.
    for (ExprId arg : fn->args) args.push_back(arg == *L ? u : arg);
    return pool.func(fn->head, std::move(args));
  };
  // Function arguments first (they are L itself), then the bare x.
  const ExprId g0 = rebuild(f, x, pool, node, memo);
  const ExprId g =
      simplify::simplify(pool.mul({pool.substitute(g0, {{x, x_of_u}}), inv(pool, a)}), pool).value;
  if (!free_of(g, x, pool)) return std::nullopt;
  auto G = integrate_in(in, g, u, pool);
  if (!G) return std::nullopt;
  const ExprId F = simplify::simplify(pool.substitute(*G, {{u, *L}}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_linear_substitution", f, F}}};
}

}  // namespace vortanix::engine::rewrite
