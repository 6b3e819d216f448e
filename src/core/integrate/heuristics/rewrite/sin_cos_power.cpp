// c·sin(v)^m·cos(v)^n with integer m, n: the substitution its parities
// choose (cos v, sin v or tan v).
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <vector>

#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- c·sin(v)^m·cos(v)^n (tan counted as sin/cos), v = a·x + b, m, n integers
struct SinCosPowers {
  // Factors free of x, already raised to their powers; the caller appends 1/a and the integral to
  // form the answer's product.
  std::vector<ExprId> constants;
  std::optional<ExprId> angle;
  // Net exponents of sin and cos; negative ones stand for denominators.
  std::int64_t m = 0, n = 0;
};

// Adds k to an exponent and fails on overflow or outside ±kMaxTrigPower. `into` is changed even on
// failure, so the caller must then drop the whole result.
bool add_checked(std::int64_t& into, std::int64_t k) {
  return !__builtin_add_overflow(into, k, &into) && into >= -kMaxTrigPower && into <= kMaxTrigPower;
}

// Here k is the exponent e inherits from the powers around it. On false, `out` may be half filled.
bool collect_sin_cos(ExprId e, std::int64_t k, ExprId x, const ExprPool& pool, SinCosPowers& out) {
  if (free_of(e, x, pool)) {
    out.constants.push_back(k == 1 ? e : pool.pow(e, pool.integer_i64(k)));
    return true;
  }
  if (pool.as_mul(e)) {
    for (ExprId t : pool.mul_factors(e))
      if (!collect_sin_cos(t, k, x, pool, out)) return false;
    return true;
  }
  if (auto p = pool.as_pow(e)) {
    auto j = pool.small_integer(p->second);
    std::int64_t kj = 0;
    // Nested integer exponents multiply: (sin(v)^2)^3 reaches the sine with k = 6.
    if (!j || __builtin_mul_overflow(k, *j, &kj) || kj < -kMaxTrigPower || kj > kMaxTrigPower)
      return false;
    return collect_sin_cos(p->first, kj, x, pool, out);
  }
  auto u = unary(pool, e);
  if (!u || !is_trig_name(u->first) || !as_linear(u->second, x, pool)) return false;
  // One angle must serve every factor, so sin(x)·cos(2·x) is declined here.
  if (out.angle && *out.angle != u->second) return false;
  out.angle = u->second;
  if (u->first == "sin") return add_checked(out.m, k);
  if (u->first == "cos") return add_checked(out.n, k);
  // A tangent adds to m and subtracts from n: tan(v)^2·cos(v)^3 gives m = 2, n = 1.
  return add_checked(out.m, k) && add_checked(out.n, -k);
}

}  // namespace

// An odd power of one of them takes the other as the new variable; with
// both even, t = tan v turns sinᵐ·cosⁿ into tᵐ·(1 + t²)^(−(m+n)/2 − 1).
RewriteOutcome sin_cos_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                             const ExprPool& pool) {
  SinCosPowers sc;
  if (!collect_sin_cos(f, 1, x, pool, sc) || !sc.angle) return std::nullopt;
  const ExprId v = *sc.angle;
  // collect_sin_cos accepts only linear angles, so this has a value.
  const ExprId a = as_linear(v, x, pool)->first;
  const ExprId u = pool.symbol("__sin_cos_u", Domain::Real);
  const ExprId one_minus = pool.add({pool.integer(1), neg(pool, pool.pow(u, pool.integer(2)))});
  const std::int64_t m = sc.m, n = sc.n;
  ExprId g, back;
  const char* tag;
  // Comparing with 0 also catches negative odd m, whose remainder is -1. For m = 3, n = 2, g = −(1
  // − u²)·u², the minus coming from du = −a·sin(v) dx.
  if (m % 2 != 0) {
    g = neg(pool, pool.mul({pool.pow(one_minus, pool.integer_i64((m - 1) / 2)),
                            pool.pow(u, pool.integer_i64(n))}));
    back = pool.func("cos", {v});
    tag = "int_sin_cos_power_cos_sub";
  } else if (n % 2 != 0) {
    g = pool.mul(
        {pool.pow(one_minus, pool.integer_i64((n - 1) / 2)), pool.pow(u, pool.integer_i64(m))});
    back = pool.func("sin", {v});
    tag = "int_sin_cos_power_sin_sub";
  } else {
    const ExprId one_plus = pool.add({pool.integer(1), pool.pow(u, pool.integer(2))});
    // m + n is even here, so the halving is exact: m = 2, n = -4 gives exponent 0 and g = u².
    g = pool.mul(
        {pool.pow(u, pool.integer_i64(m)), pool.pow(one_plus, pool.integer_i64(-(m + n) / 2 - 1))});
    back = pool.func("tan", {v});
    tag = "int_sin_cos_power_tan_sub";
  }
  auto G = integrate_in(in, g, u, pool);
  if (!G) return std::nullopt;
  // The integral over u leaves out the factor 1/a from dv = a dx.
  sc.constants.push_back(inv(pool, a));
  sc.constants.push_back(pool.substitute(*G, {{u, back}}));
  const ExprId F = simplify::simplify(pool.mul(std::move(sc.constants)), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, tag, f, F}}};
}

}  // namespace vortanix::engine::rewrite
