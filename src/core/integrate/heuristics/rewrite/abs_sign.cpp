// Kinks: c·g′·|g| and c·g′·sign(g) for a polynomial g, and h(|L|) for
// one linear L.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <string_view>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

// ---- c·g′·|g| and c·g′·sign(g) for a polynomial g: |g|·g/2 and |g|, the
// linear rules after u = g (the differentiation area has no derivative of
// abs or sign, so the u-substitution cannot verify these).
RewriteOutcome abs_of_polynomial(const integrate::Integrator& in, ExprId f, ExprId x,
                          const ExprPool& pool) {
  auto kink = split_unary_factor(f, "abs", "sign", pool, [&](ExprId arg) {
    return is_polynomial_in(arg, x, pool) && !free_of(arg, x, pool);
  });
  if (!kink) return std::nullopt;
  const ExprId g = kink->arg;
  auto dg = diff::diff(g, x, pool);
  if (!dg) return std::nullopt;
  const ExprId r = kink->rest_product(pool);
  const ExprId q = simplify::simplify(pool.mul({r, inv(pool, dg->value)}), pool).value;
  if (!free_of(q, x, pool)) return std::nullopt;
  const ExprId G = kink->name == "abs" ? pool.mul({pool.rational(1, 2), g, pool.func("abs", {g})})
                                        : pool.func("abs", {g});
  const ExprId F = simplify::simplify(pool.mul({q, G}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_abs_of_polynomial", f, F}}};
}

// ---- h(|L|), L = a·x + b linear and x nowhere else: with G = ∫h,
// sign(L)·(G(|L|) − G(0))/a on both sides of the kink (G(0) dropped when it
// is singular; the answer then holds on each side). The differentiation area
// has no derivative of abs or sign, so this cannot be verified by it.
RewriteOutcome abs_linear_argument(const integrate::Integrator& in, ExprId f, ExprId x,
                            const ExprPool& pool) {
  std::optional<ExprId> L;
  bool ok = true;
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto v = unary(pool, t); v && v->first == "abs") {
      ok = (!L || *L == v->second) && as_linear(v->second, x, pool);
      L = v->second;
      return ok ? Step::Pass : Step::Stop;
    }
    if (t == x || !has_operands(t, pool)) {
      ok = false;
      return Step::Stop;
    }
    return Step::Descend;
  });
  if (!ok || !L) return std::nullopt;
  const ExprId a = as_linear(*L, x, pool)->first;
  const ExprId u = pool.symbol("__abs_u", Domain::Real);
  const ExprId absL = pool.func("abs", {*L});
  const ExprId h = pool.substitute(f, {{absL, u}});
  if (!free_of(h, x, pool)) return std::nullopt;
  auto G = integrate_in(in, h, u, pool);
  if (!G) return std::nullopt;
  ExprId body = *G;
  if (auto g0 = value_at(*G, u, pool.integer(0), pool)) body = pool.add({*G, neg(pool, *g0)});
  const ExprId F = simplify::simplify(
                       pool.mul({pool.func("sign", {*L}), inv(pool, a),
                                 pool.substitute(body, {{u, absL}})}),
                       pool)
                       .value;
  return Derivation{F, {RewriteStep{{}, "int_abs_linear_argument", f, F}}};
}

}  // namespace vortanix::engine::rewrite
