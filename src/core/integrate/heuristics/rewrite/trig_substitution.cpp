// R(sin v, cos v) by u = sin v, u = cos v or t = tan v, as the
// symmetries of R allow.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <string_view>
#include <unordered_map>

#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- R(sin v, cos v) with one of the three classic substitutions: u = sin v
// when R is odd in cos v, u = cos v when it is odd in sin v, t = tan v when
// it is even under (sin, cos) → (−sin, −cos). The other function is a marker
// w whose even powers become polynomials in u; the substitution holds when w
// is gone after dividing by the differential.
struct TrigSubstitution {
  const char* tag;
  const char* back;  // the function of v that u stands for
};

}  // namespace

RewriteOutcome trig_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                          const ExprPool& pool) {
  std::optional<ExprId> angle;
  bool ok = true;
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto u = unary(pool, t); u && is_trig_name(u->first)) {
      if ((angle && *angle != u->second) || !as_linear(u->second, x, pool)) ok = false;
      angle = u->second;
      return ok ? Step::Pass : Step::Stop;
    }
    if (t == x || !(pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t))) {
      ok = false;
      return Step::Stop;
    }
    return Step::Descend;
  });
  if (!ok || !angle) return std::nullopt;
  const ExprId v = *angle;
  const ExprId a = as_linear(v, x, pool)->first;
  const ExprId u = pool.symbol("__trig_u", Domain::Real);
  const ExprId w = pool.symbol("__trig_w", Domain::Real);
  const ExprId one = pool.integer(1), u2 = pool.pow(u, pool.integer(2));
  static constexpr TrigSubstitution kSubs[] = {{"int_trig_sin_substitution", "sin"},
                                               {"int_trig_cos_substitution", "cos"},
                                               {"int_trig_tan_substitution", "tan"}};
  for (const TrigSubstitution& sub : kSubs) {
    budget::poll();
    const std::string_view back = sub.back;
    // sin, cos and the differential dx in u and the marker w; w² is `w2`.
    ExprId s, c, dx, w2;
    if (back == "sin") {
      s = u, c = w, dx = inv(pool, w), w2 = pool.add({one, neg(pool, u2)});
    } else if (back == "cos") {
      s = w, c = u, dx = neg(pool, inv(pool, w)), w2 = pool.add({one, neg(pool, u2)});
    } else {
      // w = cos v = 1/√(1 + t²)
      s = pool.mul({u, w}), c = w, dx = inv(pool, pool.add({one, u2})),
      w2 = inv(pool, pool.add({one, u2}));
    }
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) -> std::optional<ExprId> {
      if (auto t = unary(pool, e); t && t->second == v) {
        if (t->first == "sin") return s;
        if (t->first == "cos") return c;
        if (t->first == "tan") return pool.mul({s, inv(pool, c)});
      }
      return std::nullopt;
    };
    const ExprId g0 =
        simplify::simplify(pool.mul({rebuild(f, x, pool, node, memo), dx}), pool).value;
    std::unordered_map<ExprId, ExprId> memo2;
    auto even = [&](ExprId e) -> std::optional<ExprId> {
      auto p = pool.as_pow(e);
      if (!p || p->first != w) return std::nullopt;
      auto k = pool.small_integer(p->second);
      if (!k || *k % 2 != 0) return std::nullopt;
      return pool.pow(w2, pool.integer_i64(*k / 2));
    };
    const ExprId g = simplify::simplify(rebuild(g0, w, pool, even, memo2), pool).value;
    if (!free_of(g, w, pool) || !free_of(g, x, pool)) continue;
    auto G = integrate_in(in, g, u, pool);
    if (!G) continue;
    const ExprId F =
        simplify::simplify(
            pool.mul({inv(pool, a), pool.substitute(*G, {{u, pool.func(back, {v})}})}), pool)
            .value;
    if (!candidate_verifies(F, f, x, pool)) continue;
    return Derivation{F, {RewriteStep{{}, sub.tag, f, F}}};
  }
  return std::nullopt;
}

}  // namespace vortanix::engine::rewrite
