// Node rewrites to an equal form that the stage applies all over an
// integrand: hyperbolic functions as exponentials, a^g as exp(g·log a),
// log(c·g) split, and the late ones, acos beside asin and tan squared.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"
#include "core/kernel/walk.hpp"

#include <vector>

namespace vortanix::engine::rewrite {

// ---- hyperbolic functions as exponentials
std::optional<ExprId> hyperbolic_as_exp(const ExprPool& pool, ExprId e) {
  auto u = unary(pool, e);
  if (!u) return std::nullopt;
  const auto [name, arg] = *u;
  const ExprId ep = pool.func("exp", {arg}), em = pool.func("exp", {neg(pool, arg)});
  const ExprId half = pool.rational(1, 2);
  if (name == "sinh") return pool.mul({half, pool.add({ep, neg(pool, em)})});
  if (name == "cosh") return pool.mul({half, pool.add({ep, em})});
  if (name == "tanh") {
    const ExprId e2 = pool.func("exp", {pool.mul({pool.integer(2), arg})});
    return pool.mul({pool.add({e2, pool.integer(-1)}), inv(pool, pool.add({e2, pool.integer(1)}))});
  }
  return std::nullopt;
}

namespace {

// ---- a^g as exp(g·log a), for a positive constant base a ≠ 1
bool positive_constant(const ExprPool& pool, ExprId b) {
  if (auto q = pool.as_rational(b)) return q->sign() > 0 && !(*q == BigRat(BigInt(1)));
  if (auto s = pool.symbol_view(b)) return s->name == "pi";
  return false;
}

}  // namespace

// With x in the exponent, b^g is exp(g·log b) by definition (principal
// branch), for a constant base only when it is positive, so that no
// complex logarithm appears.
std::optional<ExprId> power_as_exp(const ExprPool& pool, ExprId e, ExprId x) {
  auto p = pool.as_pow(e);
  if (!p || free_of(p->second, x, pool)) return std::nullopt;
  if (free_of(p->first, x, pool) && !positive_constant(pool, p->first)) return std::nullopt;
  return pool.func("exp", {pool.mul({p->second, pool.func("log", {p->first})})});
}

// ---- log(c·g) as log(c) + log(g) for a positive rational c: no branch moves
std::optional<ExprId> log_constant_split(const ExprPool& pool, ExprId e, ExprId x) {
  auto u = unary(pool, e);
  if (!u || u->first != "log" || !pool.as_mul(u->second)) return std::nullopt;
  std::vector<ExprId> rest;
  std::optional<BigRat> c;
  for (ExprId t : pool.mul_factors(u->second)) {
    if (auto q = pool.as_rational(t); q && !c && q->sign() > 0) {
      c = *q;
      continue;
    }
    rest.push_back(t);
  }
  if (!c || rest.empty()) return std::nullopt;
  const ExprId g = rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
  if (free_of(g, x, pool)) return std::nullopt;
  return pool.add({pool.func("log", {pool.number(*c)}), pool.func("log", {g})});
}

// ---- acos(u) as π/2 − asin(u) beside an asin(u) of the same u: the pair
// then meets in one function (an identity of the principal branches).
std::optional<ExprId> acos_beside_asin(const ExprPool& pool, ExprId f, ExprId e) {
  auto u = unary(pool, e);
  if (!u || u->first != "acos") return std::nullopt;
  const ExprId as = pool.func("asin", {u->second});
  if (!pool.occurs(f, as)) return std::nullopt;
  return pool.add({pool.mul({pool.rational(1, 2), walk::pi(pool)}), neg(pool, as)});
}

// ---- tan(v)^(∓2) as sin(v)^(−2) − 1 and cos(v)^(−2) − 1: the squares by
// parts then meet −cot and tan, not an antiderivative through atan(tan v).
std::optional<ExprId> tan_square(const ExprPool& pool, ExprId e) {
  auto p = flat_power(pool, e);
  if (!p || (p->second != 2 && p->second != -2)) return std::nullopt;
  auto u = unary(pool, p->first);
  if (!u || u->first != "tan") return std::nullopt;
  const ExprId base = pool.func(p->second < 0 ? "sin" : "cos", {u->second});
  return pool.add({pool.pow(base, pool.integer(-2)), pool.integer(-1)});
}

}  // namespace vortanix::engine::rewrite
