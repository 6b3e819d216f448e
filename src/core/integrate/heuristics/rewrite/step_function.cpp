// g·H(a·x + b) and g·δ(a·x + b) for a rational a ≠ 0.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <string_view>
#include <vector>

#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

// ---- g·H(a·x + b) and g·δ(a·x + b) for a rational a ≠ 0: with G = ∫g and
// x₀ = −b/a, ∫ g·H(L) = H(L)·(G − G(x₀)) when a > 0, and G − H(−L)·(G − G(x₀))
// when a < 0; ∫ g·δ(L) = g(x₀)·H(x − x₀)/|a|.
RewriteOutcome step_function(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  auto step = split_unary_factor(f, "heaviside", "diracdelta", pool,
                                 [&](ExprId arg) { return !free_of(arg, x, pool); });
  if (!step) return std::nullopt;
  const ExprId L = step->arg;
  auto lin = as_linear(L, x, pool);
  if (!lin) return std::nullopt;
  auto a = pool.as_rational(lin->first);
  if (!a || a->is_zero()) return std::nullopt;
  const ExprId x0 =
      simplify::simplify(neg(pool, pool.mul({lin->second, inv(pool, lin->first)})), pool).value;
  const ExprId g = step->rest_product(pool);
  const ExprId H = pool.func("heaviside", {L});
  const ExprId Hneg = pool.func("heaviside", {simplify::simplify(neg(pool, L), pool).value});
  ExprId F;
  if (step->name == "diracdelta") {
    auto g0 = value_at(g, x, x0, pool);
    if (!g0) return std::nullopt;
    const BigRat abs_a = a->sign() < 0 ? -*a : *a;
    F = pool.mul({*g0, pool.number(BigRat(BigInt(1)) / abs_a),
                  a->sign() > 0 ? H : pool.add({pool.integer(1), neg(pool, Hneg)})});
  } else {
    auto G = integrate_nested(in, g, x, pool);
    if (!G) return std::nullopt;
    auto G0 = value_at(G->value, x, x0, pool);
    if (!G0) return std::nullopt;
    const ExprId jump = pool.add({G->value, neg(pool, *G0)});
    F = a->sign() > 0 ? pool.mul({H, jump})
                      : pool.add({G->value, neg(pool, pool.mul({Hneg, jump}))});
  }
  F = simplify::simplify(F, pool).value;
  return Derivation{F, {RewriteStep{{}, "int_step_function", f, F}}};
}

}  // namespace vortanix::engine::rewrite
