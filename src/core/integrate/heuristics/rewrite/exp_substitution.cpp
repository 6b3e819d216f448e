// Exponentials of rational multiples of x: t = exp(θ·x), and powers of
// integer bases of one ρ: t = ρ^(θ·x).
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/modular/number_theory.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// θ = gcd(numerators)/lcm(denominators) of the nonzero rᵢ, so that every
// rᵢ/θ is an integer; absent when some |rᵢ/θ| exceeds the power bound.
std::optional<BigRat> exp_common_step(const std::vector<BigRat>& ratios) {
  BigInt g = ratios[0].num().abs(), l = ratios[0].den();
  for (const BigRat& r : ratios) {
    g = BigInt::gcd(g, r.num().abs());
    number_theory::lcm_assign_den(l, r);
  }
  BigRat theta(g, l);
  for (const BigRat& r : ratios)
    if ((r / theta).num().abs() > BigInt(static_cast<long>(kMaxTrigPower))) return std::nullopt;
  return theta;
}

// Whether t, a node that depends on x other than the substituted powers, may
// stand around them: a sum, a product, a power to a rational exponent or a
// square root, but not x itself.
bool exp_frame_node(ExprId t, ExprId x, const ExprPool& pool) {
  const bool root = unary(pool, t) && unary(pool, t)->first == "sqrt";
  if (t == x || !(pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || root)) return false;
  const auto p = pool.as_pow(t);
  return !p || pool.as_rational(p->second).has_value();
}

}  // namespace

// ---- R(exp(r₁·x + c₁), …), rᵢ rational, x nowhere else: t = exp(θ·x) with
// θ the gcd of the rᵢ, exp(rᵢ·x + cᵢ) = exp(cᵢ)·t^(rᵢ/θ) and dx = dt/(θ·t).
RewriteOutcome exp_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                         const ExprPool& pool) {
  std::vector<BigRat> ratios;
  bool ok = true;
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto v = unary(pool, t); v && v->first == "exp") {
      auto lin = as_linear(v->second, x, pool);
      auto r = lin ? pool.as_rational(lin->first) : std::nullopt;
      ok = r && !r->is_zero();
      if (ok && std::find(ratios.begin(), ratios.end(), *r) == ratios.end()) ratios.push_back(*r);
      return ok ? Step::Pass : Step::Stop;
    }
    ok = exp_frame_node(t, x, pool);
    return ok ? Step::Descend : Step::Stop;
  });
  if (!ok || ratios.empty()) return std::nullopt;
  const auto step = exp_common_step(ratios);
  if (!step) return std::nullopt;
  const BigRat& theta = *step;
  const ExprId t = pool.symbol("__exp_t", Domain::Real);
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto v = unary(pool, e);
    if (!v || v->first != "exp") return std::nullopt;
    auto lin = as_linear(v->second, x, pool);
    if (!lin) return std::nullopt;
    const ExprId tk = pool.pow(t, pool.number(*pool.as_rational(lin->first) / theta));
    if (is_zero_expr(pool, lin->second)) return tk;
    return pool.mul({pool.func("exp", {lin->second}), tk});
  };
  const ExprId g0 = rebuild(f, x, pool, node, memo);
  const ExprId h = simplify::simplify(pool.mul({g0, inv(pool, pool.mul({pool.number(theta), t}))}),
                                      pool).value;
  if (!free_of(h, x, pool)) return std::nullopt;
  auto G = integrate_in(in, h, t, pool);
  if (!G) return std::nullopt;
  const ExprId back = pool.func("exp", {pool.mul({pool.number(theta), x})});
  const ExprId F = simplify::simplify(pool.substitute(*G, {{t, back}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_exp_substitution", f, F}}};
}

namespace {

// b = ρ^m with m as large as possible, for an integer b ≥ 2.
std::pair<std::int64_t, std::int64_t> perfect_power(std::int64_t b) {
  for (std::int64_t m = 62; m >= 2; --m) {
    const auto r = static_cast<std::int64_t>(std::llround(std::pow(static_cast<double>(b), 1.0 / m)));
    for (std::int64_t c = std::max<std::int64_t>(2, r - 1); c <= r + 1; ++c) {
      std::int64_t v = 1;
      bool over = false;
      for (std::int64_t i = 0; i < m && !over; ++i) over = __builtin_mul_overflow(v, c, &v) || v > b;
      if (!over && v == b) return {c, m};
    }
  }
  return {b, 1};
}

}  // namespace

// ---- R(b₁^(r₁·x + c₁), …) for integer bases bᵢ = ρ^mᵢ of one ρ, rᵢ
// rational, x nowhere else: t = ρ^(θ·x) with θ the gcd of the mᵢ·rᵢ, and
// dx = dt/(θ·log ρ·t).
RewriteOutcome power_base_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                const ExprPool& pool) {
  std::optional<std::int64_t> rho;
  std::vector<BigRat> ratios;
  bool ok = true;
  // (m, r) of a power b^(r·x + c) whose base b is an integer ≥ 2.
  auto read = [&](ExprId e) -> std::optional<std::pair<std::int64_t, BigRat>> {
    auto p = pool.as_pow(e);
    if (!p || !free_of(p->first, x, pool) || free_of(p->second, x, pool)) return std::nullopt;
    auto b = pool.small_integer(p->first);
    auto lin = as_linear(p->second, x, pool);
    auto r = lin ? pool.as_rational(lin->first) : std::nullopt;
    if (!b || *b < 2 || !r || r->is_zero()) return std::nullopt;
    const auto [root, m] = perfect_power(*b);
    if (rho && *rho != root) return std::nullopt;
    rho = root;
    return std::pair{m, *r * BigRat(BigInt(static_cast<long>(m)))};
  };
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto p = pool.as_pow(t); p && !free_of(p->second, x, pool)) {
      auto q = read(t);
      ok = q.has_value();
      if (ok && std::find(ratios.begin(), ratios.end(), q->second) == ratios.end())
        ratios.push_back(q->second);
      return ok ? Step::Pass : Step::Stop;
    }
    ok = exp_frame_node(t, x, pool);
    return ok ? Step::Descend : Step::Stop;
  });
  if (!ok || ratios.size() < 2 || !rho) return std::nullopt;
  const auto step = exp_common_step(ratios);
  if (!step) return std::nullopt;
  const BigRat& theta = *step;
  const ExprId t = pool.symbol("__power_t", Domain::Real);
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto p = pool.as_pow(e);
    if (!p || free_of(p->second, x, pool)) return std::nullopt;
    auto q = read(e);
    if (!q) return std::nullopt;
    const ExprId c = as_linear(p->second, x, pool)->second;
    const ExprId tk = pool.pow(t, pool.number(q->second / theta));
    if (is_zero_expr(pool, c)) return tk;
    return pool.mul({pool.pow(p->first, c), tk});
  };
  const ExprId g0 = rebuild(f, x, pool, node, memo);
  const ExprId log_rho = pool.func("log", {pool.integer_i64(*rho)});
  const ExprId h = simplify::simplify(
                       pool.mul({g0, inv(pool, pool.mul({pool.number(theta), log_rho, t}))}), pool)
                       .value;
  if (!free_of(h, x, pool)) return std::nullopt;
  auto G = integrate_in(in, h, t, pool);
  if (!G) return std::nullopt;
  // ρ^(θ·x) as exp(θ·x·log ρ), the form the exponential rules differentiate.
  const ExprId back = pool.func("exp", {pool.mul({pool.number(theta), x, log_rho})});
  const ExprId F = simplify::simplify(pool.substitute(*G, {{t, back}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_power_base_substitution", f, F}}};
}

}  // namespace vortanix::engine::rewrite
