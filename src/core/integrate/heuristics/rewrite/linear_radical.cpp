// Radicals of one linear L = a·x + b: u = L^(1/N).
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <unordered_map>
#include <vector>

#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/modular/number_theory.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- radicals of one linear L = a·x + b (up to positive rational factors),
// u = L^(1/N) with N the common denominator of their exponents: x =
// (u^N − b)/a, dx = N·u^(N−1)/a du, and (k·L)^(p/q) = k^(p/q)·u^(N·p/q).
// Radicals of other bases are carried along in u.
constexpr std::int64_t kMaxRootIndex = 12;

// Rational coefficients of a·x + b; rational_linear fills it only with a nonzero, so dividing by a
// is defined.
struct LinearRadical {
  BigRat a, b;
};

// Reads e as (base, exponent) with a non-integer rational exponent, sqrt counting as 1/2. Integer
// powers are refused because they are no radicals and put no demand on the index N.
std::optional<std::pair<ExprId, BigRat>> radical_power(ExprId e, const ExprPool& pool) {
  if (auto u = unary(pool, e); u && u->first == "sqrt")
    return std::pair{u->second, BigRat(BigInt(1), BigInt(2))};
  auto p = pool.as_pow(e);
  if (!p) return std::nullopt;
  auto q = pool.as_rational(p->second);
  if (!q || q->is_integer()) return std::nullopt;
  return std::pair{p->first, *q};
}

// Both coefficients must be rational, since the caller compares radicands by exact ratios.
std::optional<LinearRadical> rational_linear(ExprId e, ExprId x, const ExprPool& pool) {
  if (free_of(e, x, pool)) return std::nullopt;
  auto lin = as_linear(e, x, pool);
  if (!lin) return std::nullopt;
  auto a = pool.as_rational(lin->first), b = pool.as_rational(lin->second);
  if (!a || !b || a->is_zero()) return std::nullopt;
  return LinearRadical{*a, *b};
}

}  // namespace

// Works in two passes. The walk fixes the first linear radicand as base and gathers the index N;
// the rebuild then writes each linear radical as a power of u. For x/sqrt(2·x + 1), N = 2, x =
// (u^2 − 1)/2 and dx = u du, so the integrand becomes (u^2 − 1)/2. The antiderivative in u is then
// put back in terms of x and checked against f.
RewriteOutcome linear_radical_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                    const ExprPool& pool) {
  std::optional<LinearRadical> base;
  BigInt index(1);
  bool ok = true;
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto r = radical_power(t, pool)) {
      if (auto L = rational_linear(r->first, x, pool)) {
        ok = r->second.num().abs() <= BigInt(static_cast<long>(kMaxTrigPower));
        if (!base) base = *L;
        // Another linear radicand must be a positive multiple of the first.
        const BigRat k = L->a / base->a;
        // With base 2·x + 1, the radicand 4·x + 2 has k = 2 and 2 = 2·1, so it is accepted. A
        // negative k is refused because (k·L)^q = k^q·L^q does not hold over the reals for
        // fractional q.
        ok = ok && k.sign() > 0 && L->b == k * base->b;
        // The index is the lcm of the exponent denominators: 1/2 and 2/3 give 6. The cap of 12
        // limits the degrees that u^N brings in and keeps the later to_i64 in range.
        number_theory::lcm_assign_den(index, r->second);
        ok = ok && index <= BigInt(static_cast<long>(kMaxRootIndex));
        return ok ? Step::Pass : Step::Stop;
      }
    }
    // Other nodes do not fail the walk, so a linear radical nested under a different root is still
    // found.
    return Step::Descend;
  });
  if (!ok || !base) return std::nullopt;
  const std::int64_t N = index.to_i64();
  const ExprId u = pool.symbol("__radical_u", Domain::Real);
  const ExprId L = pool.add({pool.mul({pool.number(base->a), x}), pool.number(base->b)});
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto r = radical_power(e, pool);
    if (!r) return std::nullopt;
    auto Li = rational_linear(r->first, x, pool);
    if (!Li) return std::nullopt;
    const BigRat k = Li->a / base->a;
    // An integer, because N is a multiple of the exponent's denominator: N = 6 and exponent 2/3
    // give u^4.
    const BigRat m = r->second * BigRat(BigInt(static_cast<long>(N)));
    const ExprId um = pool.pow(u, pool.number(m));
    // A scaled radicand keeps its constant: with base 2·x + 1, sqrt(4·x + 2) becomes 2^(1/2)·u.
    if (k == BigRat(BigInt(1))) return um;
    return pool.mul({pool.pow(pool.number(k), pool.number(r->second)), um});
  };
  // Radicals must be replaced before the bare x. Once x is written in u, the radicands no longer
  // depend on x and rational_linear would not recognize them.
  const ExprId g0 = rebuild(f, x, pool, node, memo);
  const ExprId uN = pool.pow(u, pool.integer_i64(N));
  const ExprId ainv = pool.number(BigRat(BigInt(1)) / base->a);
  const ExprId x_of_u = pool.mul({pool.add({uN, pool.number(-base->b)}), ainv});
  const ExprId dx = pool.mul({pool.integer_i64(N), pool.pow(u, pool.integer_i64(N - 1)), ainv});
  const ExprId g =
      simplify::simplify(pool.mul({pool.substitute(g0, {{x, x_of_u}}), dx}), pool).value;
  if (!free_of(g, x, pool)) return std::nullopt;
  auto G = integrate_in(in, g, u, pool);
  if (!G) return std::nullopt;
  // Uses the base radicand, to which the constants k^(p/q) in g0 refer.
  const ExprId back = pool.pow(L, pool.rational_i64(1, N));
  const ExprId F = simplify::simplify(pool.substitute(*G, {{u, back}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_linear_radical_substitution", f, F}}};
}

}  // namespace vortanix::engine::rewrite
