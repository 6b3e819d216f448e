// The driver's last road: equal forms of an integrand that the earlier
// stages reach. Hyperbolic functions become exponentials, a^g becomes
// exp(g·log a), sines and cosines of integer multiples of one angle become
// polynomials in the sine and cosine of that angle (tan as sin/cos), and a
// sum or a constant multiple is integrated piece by piece through the whole
// driver. Each rewrite removes what it rewrites, so the nesting is bounded;
// a thread-local depth caps it anyway.
#include "core/integrate/rewrite_stage.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/rational_ops.hpp"
#include "core/integrate/rules_internal.hpp"
#include "core/jit/sampler.hpp"
#include "core/poly/cancel.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

std::uint32_t& rewrite_depth() { return current().state().rewrite_depth; }
std::uint32_t& rewrite_late_depth() { return current().state().rewrite_late_depth; }

namespace {

enum class Step { Descend, Pass, Stop };

// Each distinct subterm of f that depends on x, once, a node before its
// operands (the last operand first); `visit` says whether to go into the
// node's operands, pass over them, or end the walk.
template <class Visit>
void walk_x_dependent(ExprId f, ExprId x, const ExprPool& pool, Visit&& visit) {
  std::vector<ExprId> stack{f};
  std::unordered_map<ExprId, bool> seen;
  while (!stack.empty()) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (!seen.emplace(t, true).second || free_of(t, x, pool)) continue;
    switch (visit(t)) {
      case Step::Descend:
        for (ExprId c : pool.operands(t)) stack.push_back(c);
        break;
      case Step::Pass:
        break;
      case Step::Stop:
        return;
    }
  }
}

bool has_operands(ExprId t, const ExprPool& pool) {
  return pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || pool.func_view(t);
}


constexpr std::uint32_t kMaxDepth = 4;
constexpr std::int64_t kMaxMultiple = 12;
constexpr std::size_t kMaxTerms = 64;


struct DepthScope {
  DepthScope() { ++rewrite_depth(); }
  ~DepthScope() { --rewrite_depth(); }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({pool.integer(-1), e}); }
ExprId inv(const ExprPool& pool, ExprId e) { return pool.pow(e, pool.integer(-1)); }

std::optional<std::pair<std::string_view, ExprId>> unary(const ExprPool& pool, ExprId e) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

// Rebuilds e bottom-up through sums, products, powers and functions, with
// `node` applied to every rebuilt node that depends on x.
template <class Node>
ExprId rebuild(ExprId e, ExprId x, const ExprPool& pool, Node& node,
               std::unordered_map<ExprId, ExprId>& memo) {
  if (free_of(e, x, pool)) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  ExprId out = e;
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e) || pool.func_view(e)) {
    std::vector<ExprId> ops;
    bool changed = false;
    for (ExprId c : pool.operands(e)) {
      ops.push_back(rebuild(c, x, pool, node, memo));
      changed |= ops.back() != c;
    }
    if (changed) {
      if (pool.as_add(e))
        out = pool.add(std::move(ops));
      else if (pool.as_mul(e))
        out = pool.mul(std::move(ops));
      else if (pool.as_pow(e))
        out = pool.pow(ops[0], ops[1]);
      else
        out = pool.func(pool.func_view(e)->head, std::move(ops));
    }
    if (auto r = node(out)) out = *r;
  }
  memo.emplace(e, out);
  return out;
}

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

// ---- a^g as exp(g·log a), for a positive constant base a ≠ 1
bool positive_constant(const ExprPool& pool, ExprId b) {
  if (auto q = pool.as_rational(b)) return q->sign() > 0 && !(*q == BigRat(BigInt(1)));
  if (auto s = pool.symbol_view(b)) return s->name == "pi";
  return false;
}

// With x in the exponent, b^g is exp(g·log b) by definition (principal
// branch), for a constant base only when it is positive, so that no
// complex logarithm appears.
std::optional<ExprId> power_as_exp(const ExprPool& pool, ExprId e, ExprId x) {
  auto p = pool.as_pow(e);
  if (!p || free_of(p->second, x, pool)) return std::nullopt;
  if (free_of(p->first, x, pool) && !positive_constant(pool, p->first)) return std::nullopt;
  return pool.func("exp", {pool.mul({p->second, pool.func("log", {p->first})})});
}

// ---- sines and cosines of multiples k·θ of one angle θ = r·x
struct TrigArg {
  BigRat ratio;  // the argument is ratio·x
};

std::optional<BigRat> linear_ratio(const ExprPool& pool, ExprId arg, ExprId x) {
  auto lin = as_linear(arg, x, pool);
  if (!lin) return std::nullopt;
  auto b = pool.as_rational(lin->second);
  auto a = pool.as_rational(lin->first);
  if (!a || !b || !b->is_zero()) return std::nullopt;
  return *a;
}

bool is_trig_name(std::string_view n) { return n == "sin" || n == "cos" || n == "tan"; }

// The common angle θ of every sin, cos and tan in f, and whether a rewrite
// is worth it: two different multiples occur, or tan occurs beside sin/cos.
std::optional<BigRat> common_angle(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<BigRat> ratios;
  bool has_tan = false, has_sin_cos = false, ok = true;
  walk_x_dependent(f, x, pool, [&](ExprId t) {
    if (auto u = unary(pool, t); u && is_trig_name(u->first)) {
      auto r = linear_ratio(pool, u->second, x);
      if (!r) {
        ok = false;
        return Step::Stop;
      }
      (u->first == "tan" ? has_tan : has_sin_cos) = true;
      if (std::find(ratios.begin(), ratios.end(), *r) == ratios.end()) ratios.push_back(*r);
    }
    return has_operands(t, pool) ? Step::Descend : Step::Pass;
  });
  if (!ok) return std::nullopt;
  if (ratios.empty() || (ratios.size() == 1 && !(has_tan && has_sin_cos))) return std::nullopt;
  BigInt g = ratios[0].num().abs(), l = ratios[0].den();
  for (const BigRat& r : ratios) {
    g = BigInt::gcd(g, r.num().abs());
    l = l * r.den().tdiv(BigInt::gcd(l, r.den()));
  }
  BigRat theta(g, l);
  for (const BigRat& r : ratios) {
    const BigRat k = r / theta;
    if (!k.is_integer() || k.num().abs() > BigInt(static_cast<long>(kMaxMultiple)))
      return std::nullopt;
  }
  return theta;
}

// (cos kθ, sin kθ) in s = sin θ and c = cos θ, by the addition formulas.
std::pair<ExprId, ExprId> multiple_angle(const ExprPool& pool, std::int64_t k, ExprId s, ExprId c) {
  ExprId ck = c, sk = s;
  for (std::int64_t i = 1; i < k; ++i) {
    const ExprId cn = pool.add({pool.mul({c, ck}), neg(pool, pool.mul({s, sk}))});
    const ExprId sn = pool.add({pool.mul({s, ck}), pool.mul({c, sk})});
    ck = simplify::simplify_expanded(cn, pool).value;
    sk = simplify::simplify_expanded(sn, pool).value;
  }
  return {ck, sk};
}

std::optional<ExprId> trig_in_base_angle(const ExprPool& pool, ExprId e, ExprId x,
                                         const BigRat& theta) {
  auto u = unary(pool, e);
  if (!u || !is_trig_name(u->first)) return std::nullopt;
  auto r = linear_ratio(pool, u->second, x);
  if (!r) return std::nullopt;
  const BigRat kq = *r / theta;
  const std::int64_t k = kq.num().to_i64();
  const ExprId angle = pool.mul({pool.number(theta), x});
  const ExprId s = pool.func("sin", {angle}), c = pool.func("cos", {angle});
  auto [ck, sk] = multiple_angle(pool, k < 0 ? -k : k, s, c);
  if (k < 0) sk = neg(pool, sk);
  if (u->first == "sin") return sk;
  if (u->first == "cos") return ck;
  return pool.mul({sk, inv(pool, ck)});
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
  std::vector<ExprId> stack{f};
  std::unordered_map<ExprId, bool> seen;
  bool found = false;
  while (!stack.empty() && !found) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (!seen.emplace(t, true).second) continue;
    found = t == as;
    if (pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || pool.func_view(t))
      for (ExprId c : pool.operands(t)) stack.push_back(c);
  }
  if (!found) return std::nullopt;
  return pool.add({pool.mul({pool.rational(1, 2), pool.symbol("pi", Domain::Real)}), neg(pool, as)});
}

struct Rewrite {
  const char* tag;
  ExprId value;
};

std::vector<Rewrite> rewrites(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Rewrite> out;
  {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return hyperbolic_as_exp(pool, e); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    if (g != f) out.push_back({"rewrite_hyperbolic_as_exp", g});
  }
  {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return power_as_exp(pool, e, x); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    if (g != f) out.push_back({"rewrite_power_as_exp", g});
  }
  if (auto theta = common_angle(f, x, pool)) {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return trig_in_base_angle(pool, e, x, *theta); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    // Expanded, so that the base-angle powers meet and cancel.
    if (g != f)
      out.push_back({"rewrite_trig_base_angle", simplify::simplify_expanded(g, pool).value});
  }
  {
    std::unordered_map<ExprId, ExprId> memo;
    auto node = [&](ExprId e) { return log_constant_split(pool, e, x); };
    const ExprId g = rebuild(f, x, pool, node, memo);
    if (g != f) out.push_back({"rewrite_log_constant_factor", g});
  }
  return out;
}

using Outcome = std::expected<std::optional<Derivation>, IntegrateError>;

// The integral of g in the fresh symbol u, in closed form (no RootSum), or
// nothing; a budget stop comes back as the error.
std::expected<std::optional<ExprId>, IntegrateError> integrate_in(ExprId g, ExprId u,
                                                                  const ExprPool& pool) {
  const CallScope call;
  const integrate::RootSumPolicyScope forbid(current(), RootSumPolicy::Forbid);
  auto r = integrate(simplify::simplify(g, pool).value, u, pool);
  if (!r) {
    if (r.error().is_budget()) return std::unexpected(std::move(r.error()));
    return std::nullopt;
  }
  return r->value;
}

// ---- c·sin(v)^m·cos(v)^n (tan counted as sin/cos), v = a·x + b, m, n integers
constexpr std::int64_t kMaxTrigPower = 32;

struct SinCosPowers {
  std::vector<ExprId> constants;
  std::optional<ExprId> angle;
  std::int64_t m = 0, n = 0;
};

bool add_checked(std::int64_t& into, std::int64_t k) {
  return !__builtin_add_overflow(into, k, &into) && into >= -kMaxTrigPower && into <= kMaxTrigPower;
}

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
    auto j = small_integer_value(pool, p->second);
    std::int64_t kj = 0;
    if (!j || __builtin_mul_overflow(k, *j, &kj) || kj < -kMaxTrigPower || kj > kMaxTrigPower)
      return false;
    return collect_sin_cos(p->first, kj, x, pool, out);
  }
  auto u = unary(pool, e);
  if (!u || !is_trig_name(u->first) || !as_linear(u->second, x, pool)) return false;
  if (out.angle && *out.angle != u->second) return false;
  out.angle = u->second;
  if (u->first == "sin") return add_checked(out.m, k);
  if (u->first == "cos") return add_checked(out.n, k);
  return add_checked(out.m, k) && add_checked(out.n, -k);
}

// An odd power of one of them takes the other as the new variable; with
// both even, t = tan v turns sinᵐ·cosⁿ into tᵐ·(1 + t²)^(−(m+n)/2 − 1).
Outcome sin_cos_substitution(ExprId f, ExprId x, const ExprPool& pool) {
  SinCosPowers sc;
  if (!collect_sin_cos(f, 1, x, pool, sc) || !sc.angle) return std::nullopt;
  const ExprId v = *sc.angle;
  const ExprId a = as_linear(v, x, pool)->first;
  const ExprId u = pool.symbol("__sin_cos_u", Domain::Real);
  const ExprId one_minus = pool.add({pool.integer(1), neg(pool, pool.pow(u, pool.integer(2)))});
  const std::int64_t m = sc.m, n = sc.n;
  ExprId g, back;
  const char* tag;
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
    g = pool.mul(
        {pool.pow(u, pool.integer_i64(m)), pool.pow(one_plus, pool.integer_i64(-(m + n) / 2 - 1))});
    back = pool.func("tan", {v});
    tag = "int_sin_cos_power_tan_sub";
  }
  auto G = integrate_in(g, u, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  sc.constants.push_back(inv(pool, a));
  sc.constants.push_back(pool.substitute(**G, {{u, back}}));
  const ExprId F = simplify::simplify(pool.mul(std::move(sc.constants)), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, tag, f, F}}};
}

// ---- R(sin v, cos v) with one of the three classic substitutions: u = sin v
// when R is odd in cos v, u = cos v when it is odd in sin v, t = tan v when
// it is even under (sin, cos) → (−sin, −cos). The other function is a marker
// w whose even powers become polynomials in u; the substitution holds when w
// is gone after dividing by the differential.
struct TrigSubstitution {
  const char* tag;
  const char* back;  // the function of v that u stands for
};

Outcome trig_substitution(ExprId f, ExprId x, const ExprPool& pool) {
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
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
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
      auto k = small_integer_value(pool, p->second);
      if (!k || *k % 2 != 0) return std::nullopt;
      return pool.pow(w2, pool.integer_i64(*k / 2));
    };
    const ExprId g = simplify::simplify(rebuild(g0, w, pool, even, memo2), pool).value;
    if (!free_of(g, w, pool) || !free_of(g, x, pool)) continue;
    auto G = integrate_in(g, u, pool);
    if (!G) return std::unexpected(std::move(G.error()));
    if (!*G) continue;
    const ExprId F =
        simplify::simplify(
            pool.mul({inv(pool, a), pool.substitute(**G, {{u, pool.func(back, {v})}})}), pool)
            .value;
    if (!candidate_verifies(F, f, x, pool)) continue;
    return Derivation{F, {RewriteStep{{}, sub.tag, f, F}}};
  }
  return std::nullopt;
}

// ---- c·P(x)·(a·x + b)^(−k) with P a polynomial and a, b any constants:
// P = Σ d_j·L^j by Taylor's formula at the root of L, then termwise.
constexpr std::int64_t kMaxTaylorDegree = 32;

Outcome linear_denominator(ExprId f, ExprId x, const ExprPool& pool) {
  if (!pool.as_mul(f)) return std::nullopt;
  std::vector<ExprId> constants, poly;
  std::optional<std::pair<ExprId, std::int64_t>> den;
  for (ExprId t : pool.mul_factors(f)) {
    if (free_of(t, x, pool)) {
      constants.push_back(t);
      continue;
    }
    if (auto p = pool.as_pow(t)) {
      auto k = small_integer_value(pool, p->second);
      if (k && *k < 0 && *k >= -kMaxTaylorDegree && as_linear(p->first, x, pool)) {
        if (den) return std::nullopt;
        den = std::pair{p->first, -*k};
        continue;
      }
    }
    if (!is_polynomial_in(t, x, pool)) return std::nullopt;
    poly.push_back(t);
  }
  if (!den) return std::nullopt;
  const auto [L, k] = *den;
  const auto [a, b] = *as_linear(L, x, pool);
  const ExprId x0 = simplify::simplify(neg(pool, pool.mul({b, inv(pool, a)})), pool).value;
  ExprId p = poly.empty()       ? pool.integer(1)
             : poly.size() == 1 ? poly[0]
                                : pool.mul(std::move(poly));
  std::vector<ExprId> terms;
  BigInt factorial(1);
  for (std::int64_t j = 0;; ++j) {
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    p = simplify::simplify_expanded(p, pool).value;
    if (auto z = pool.integer_view(p); z && z->is_zero()) break;
    if (j > kMaxTaylorDegree) return std::nullopt;
    if (j > 0) factorial *= BigInt(static_cast<long>(j));
    // d_j = P⁽ʲ⁾(x₀) / (j!·aʲ)
    const ExprId d =
        pool.mul({pool.substitute(p, {{x, x0}}), pool.rational_big(BigInt(1), factorial),
                  pool.pow(a, pool.integer_i64(-j))});
    const std::int64_t e = j - k;
    const ExprId antider =
        e == -1 ? pool.func("log", {L})
                : pool.mul({pool.pow(L, pool.integer_i64(e + 1)), pool.rational_i64(1, e + 1)});
    terms.push_back(pool.mul({d, inv(pool, a), antider}));
    auto dp = diff::diff(p, x, pool);
    if (!dp) return std::nullopt;
    p = dp->value;
  }
  if (terms.empty()) return std::nullopt;
  constants.push_back(pool.add(std::move(terms)));
  const ExprId F = simplify::simplify(pool.mul(std::move(constants)), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_linear_denominator_taylor", f, F}}};
}

// A budget stop ends the stage; any other failure of a piece only ends
// that attempt.
Outcome by_linearity(ExprId f, ExprId x, const ExprPool& pool, bool expand) {
  std::vector<ExprId> pieces;
  ExprId constant = pool.integer(1);
  if (auto s = pool.as_add(f)) {
    if (s->size() > kMaxTerms) return std::nullopt;
    pieces.assign(s->begin(), s->end());
  } else if (pool.as_mul(f)) {
    std::vector<ExprId> free, dependent;
    for (ExprId t : pool.mul_factors(f)) (free_of(t, x, pool) ? free : dependent).push_back(t);
    if (dependent.empty() || (free.empty() && !expand)) return std::nullopt;
    if (free.empty()) {
      // A product of sums: its expanded terms, if that splits it.
      const ExprId g = simplify::simplify_expanded(f, pool).value;
      auto s = pool.as_add(g);
      if (!s || s->size() > kMaxTerms) return std::nullopt;
      pieces.assign(s->begin(), s->end());
    } else {
      // Numeric factors every method takes in its stride.
      if (std::all_of(free.begin(), free.end(), [&](ExprId t) { return pool.as_rational(t); }))
        return std::nullopt;
      constant = free.size() == 1 ? free[0] : pool.mul(std::move(free));
      pieces.push_back(dependent.size() == 1 ? dependent[0] : pool.mul(std::move(dependent)));
    }
  } else {
    return std::nullopt;
  }
  if (expand && pool.as_add(f)) return std::nullopt;
  std::vector<ExprId> parts;
  for (ExprId t : pieces) {
    if (free_of(t, x, pool)) {
      parts.push_back(pool.mul({t, x}));
      continue;
    }
    auto r = integrate(t, x, pool);
    if (!r) {
      if (r.error().is_budget()) return std::unexpected(std::move(r.error()));
      return std::nullopt;
    }
    parts.push_back(r->value);
  }
  const ExprId sum = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
  const ExprId F = simplify::simplify(pool.mul({constant, sum}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_linearity_by_driver", f, F}}};
}

// ---- g·H(a·x + b) and g·δ(a·x + b) for a rational a ≠ 0: with G = ∫g and
// x₀ = −b/a, ∫ g·H(L) = H(L)·(G − G(x₀)) when a > 0, and G − H(−L)·(G − G(x₀))
// when a < 0; ∫ g·δ(L) = g(x₀)·H(x − x₀)/|a|.
std::optional<ExprId> step_at_number(const ExprPool& pool, ExprId e) {
  auto u = unary(pool, e);
  if (!u || u->first != "heaviside") return std::nullopt;
  auto q = pool.as_rational(u->second);
  if (!q) return std::nullopt;
  return q->sign() > 0 ? pool.integer(1) : q->sign() < 0 ? pool.integer(0) : pool.rational(1, 2);
}

// e at x = x₀ with steps of numbers evaluated; nothing when it is singular.
std::optional<ExprId> value_at(ExprId e, ExprId x, ExprId x0, const ExprPool& pool) {
  const ExprId v = simplify::simplify(pool.substitute(e, {{x, x0}}), pool).value;
  std::unordered_map<ExprId, ExprId> steps;
  bool singular = false;
  std::vector<ExprId> stack{v};
  while (!stack.empty() && !singular) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (auto h = step_at_number(pool, t)) steps.emplace(t, *h);
    if (auto u = unary(pool, t); u && u->first == "log" && pool.integer_view(u->second) &&
                                 pool.integer_view(u->second)->is_zero())
      singular = true;
    if (pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || pool.func_view(t))
      for (ExprId c : pool.operands(t)) stack.push_back(c);
  }
  if (singular) return std::nullopt;
  const ExprId w = steps.empty() ? v : simplify::simplify(pool.substitute(v, steps), pool).value;
  if (divides_by_zero(w, pool)) return std::nullopt;
  return w;
}

Outcome step_function(ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<std::pair<std::string_view, ExprId>> step;
  std::vector<ExprId> rest;
  for (ExprId t : pool.mul_factors(f)) {
    auto u = unary(pool, t);
    if (!step && u && (u->first == "heaviside" || u->first == "diracdelta") &&
        !free_of(u->second, x, pool)) {
      step = u;
      continue;
    }
    rest.push_back(t);
  }
  if (!step) return std::nullopt;
  const ExprId L = step->second;
  auto lin = as_linear(L, x, pool);
  if (!lin) return std::nullopt;
  auto a = pool.as_rational(lin->first);
  if (!a || a->is_zero()) return std::nullopt;
  const ExprId x0 =
      simplify::simplify(neg(pool, pool.mul({lin->second, inv(pool, lin->first)})), pool).value;
  const ExprId g = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
  const ExprId H = pool.func("heaviside", {L});
  const ExprId Hneg = pool.func("heaviside", {simplify::simplify(neg(pool, L), pool).value});
  ExprId F;
  if (step->first == "diracdelta") {
    auto g0 = value_at(g, x, x0, pool);
    if (!g0) return std::nullopt;
    const BigRat abs_a = a->sign() < 0 ? -*a : *a;
    F = pool.mul({*g0, pool.number(BigRat(BigInt(1)) / abs_a),
                  a->sign() > 0 ? H : pool.add({pool.integer(1), neg(pool, Hneg)})});
  } else {
    auto G = integrate(g, x, pool);
    if (!G) {
      if (G.error().is_budget()) return std::unexpected(std::move(G.error()));
      return std::nullopt;
    }
    auto G0 = value_at(G->value, x, x0, pool);
    if (!G0) return std::nullopt;
    const ExprId jump = pool.add({G->value, neg(pool, *G0)});
    F = a->sign() > 0 ? pool.mul({H, jump})
                      : pool.add({G->value, neg(pool, pool.mul({Hneg, jump}))});
  }
  F = simplify::simplify(F, pool).value;
  return Derivation{F, {RewriteStep{{}, "int_step_function", f, F}}};
}

// ---- f with every function argument one linear L = a·x + b ≠ x: u = L.
bool linear_arguments(ExprId e, ExprId x, const ExprPool& pool, std::optional<ExprId>& L,
                      std::unordered_map<ExprId, bool>& seen) {
  if (free_of(e, x, pool) || e == x || !seen.emplace(e, true).second) return true;
  if (auto fn = pool.func_view(e)) {
    for (ExprId arg : fn->args) {
      if (free_of(arg, x, pool)) continue;
      if (!as_linear(arg, x, pool) || (L && *L != arg)) return false;
      L = arg;
    }
    return true;
  }
  if (auto p = pool.as_pow(e); p && !free_of(p->first, x, pool) && !pool.as_rational(p->second))
    return false;
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e)) {
    for (ExprId c : pool.operands(e))
      if (!linear_arguments(c, x, pool, L, seen)) return false;
    return true;
  }
  return false;
}

Outcome linear_substitution(ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<ExprId> L;
  std::unordered_map<ExprId, bool> seen;
  if (!linear_arguments(f, x, pool, L, seen) || !L || *L == x) return std::nullopt;
  const auto [a, b] = *as_linear(*L, x, pool);
  const ExprId u = pool.symbol("__linear_u", Domain::Real);
  const ExprId x_of_u = pool.mul({pool.add({u, neg(pool, b)}), inv(pool, a)});
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto fn = pool.func_view(e);
    if (!fn) return std::nullopt;
    std::vector<ExprId> args;
    for (ExprId arg : fn->args) args.push_back(arg == *L ? u : arg);
    return pool.func(fn->head, std::move(args));
  };
  // Function arguments first (they are L itself), then the bare x.
  const ExprId g0 = rebuild(f, x, pool, node, memo);
  const ExprId g =
      simplify::simplify(pool.mul({pool.substitute(g0, {{x, x_of_u}}), inv(pool, a)}), pool).value;
  if (!free_of(g, x, pool)) return std::nullopt;
  auto G = integrate_in(g, u, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  const ExprId F = simplify::simplify(pool.substitute(**G, {{u, *L}}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_linear_substitution", f, F}}};
}

// ---- c·g′·|g| and c·g′·sign(g) for a polynomial g: |g|·g/2 and |g|, the
// linear rules after u = g (the differentiation area has no derivative of
// abs or sign, so the u-substitution cannot verify these).
Outcome abs_of_polynomial(ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<std::pair<std::string_view, ExprId>> kink;
  std::vector<ExprId> rest;
  for (ExprId t : pool.mul_factors(f)) {
    auto u = unary(pool, t);
    if (!kink && u && (u->first == "abs" || u->first == "sign") &&
        is_polynomial_in(u->second, x, pool) && !free_of(u->second, x, pool)) {
      kink = u;
      continue;
    }
    rest.push_back(t);
  }
  if (!kink) return std::nullopt;
  const ExprId g = kink->second;
  auto dg = diff::diff(g, x, pool);
  if (!dg) return std::nullopt;
  const ExprId r = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
  const ExprId q = simplify::simplify(pool.mul({r, inv(pool, dg->value)}), pool).value;
  if (!free_of(q, x, pool)) return std::nullopt;
  const ExprId G = kink->first == "abs" ? pool.mul({pool.rational(1, 2), g, pool.func("abs", {g})})
                                        : pool.func("abs", {g});
  const ExprId F = simplify::simplify(pool.mul({q, G}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_abs_of_polynomial", f, F}}};
}

// ---- K(α·x + β)·L^(−k), k ≥ 2, K in exp, sin, cos, sinh, cosh and L linear:
// one integration by parts lowers k; the driver takes the rest.
constexpr std::int64_t kMaxPartsPower = 8;

// (b, k) with e = b^k, nested integer powers multiplied out.
std::optional<std::pair<ExprId, std::int64_t>> flat_power(const ExprPool& pool, ExprId e) {
  std::int64_t k = 1;
  while (auto p = pool.as_pow(e)) {
    auto j = small_integer_value(pool, p->second);
    if (!j || __builtin_mul_overflow(k, *j, &k)) return std::nullopt;
    e = p->first;
  }
  if (k == 1) return std::nullopt;
  return std::pair{e, k};
}

Outcome reciprocal_power_parts(ExprId f, ExprId x, const ExprPool& pool) {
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
  auto rest = integrate(simplify::simplify(pool.mul({c, dk->value, w}), pool).value, x, pool);
  if (!rest) {
    if (rest.error().is_budget()) return std::unexpected(std::move(rest.error()));
    return std::nullopt;
  }
  const ExprId F =
      simplify::simplify(pool.add({pool.mul({c, *kernel, w}), neg(pool, rest->value)}), pool).value;
  return Derivation{F, {RewriteStep{{}, "int_reciprocal_power_by_parts", f, F}}};
}

// ---- g·log(L), L linear, with ∫g = G elementary: G·log(L) − ∫ G·L′/L, the
// rest a special-function kernel (x·exp(x)·log(x), exp(−x)·log(x)).
Outcome log_factor_parts(ExprId f, ExprId x, const ExprPool& pool) {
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
  auto G = integrate(g, x, pool);
  if (!G) {
    if (G.error().is_budget()) return std::unexpected(std::move(G.error()));
    return std::nullopt;
  }
  const ExprId dL = as_linear(L, x, pool)->first;
  const ExprId remainder =
      simplify::simplify_expanded(pool.mul({G->value, dL, inv(pool, L)}), pool).value;
  auto R = integrate(remainder, x, pool);
  if (!R) {
    if (R.error().is_budget()) return std::unexpected(std::move(R.error()));
    return std::nullopt;
  }
  const ExprId F =
      simplify::simplify(pool.add({pool.mul({G->value, *lg}), neg(pool, R->value)}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_log_factor_by_parts", f, F}}};
}

// ---- functions of log(x) and powers of x: x = exp(u) turns f(x) dx into
// f(exp(u))·exp(u) du.
bool log_substitution_applies(ExprId e, ExprId x, const ExprPool& pool, bool& has_log) {
  if (free_of(e, x, pool) || e == x) return true;
  if (auto u = unary(pool, e); u && u->first == "log" && u->second == x) {
    has_log = true;
    return true;
  }
  if (auto p = pool.as_pow(e); p && p->first == x) return free_of(p->second, x, pool);
  if (pool.as_add(e) || pool.as_mul(e) || pool.as_pow(e) || pool.func_view(e)) {
    for (ExprId c : pool.operands(e))
      if (!log_substitution_applies(c, x, pool, has_log)) return false;
    return true;
  }
  return false;
}

// The exp factors of a product as one: exp(a)·exp(b)^k = exp(a + k·b), so
// that the kernels of the special-function rules show.
std::optional<ExprId> merge_exponentials(const ExprPool& pool, ExprId e) {
  if (!pool.as_mul(e)) return std::nullopt;
  std::vector<ExprId> rest, exponents;
  bool powered = false;
  for (ExprId t : pool.mul_factors(e)) {
    if (auto u = unary(pool, t); u && u->first == "exp") {
      exponents.push_back(u->second);
      continue;
    }
    if (auto p = pool.as_pow(t)) {
      if (auto u = unary(pool, p->first); u && u->first == "exp") {
        exponents.push_back(pool.mul({p->second, u->second}));
        powered = true;
        continue;
      }
    }
    rest.push_back(t);
  }
  if (exponents.size() < 2 && !powered) return std::nullopt;
  rest.push_back(pool.func("exp", {simplify::simplify_expanded(pool.add(exponents), pool).value}));
  return rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
}

Outcome log_substitution(ExprId f, ExprId x, const ExprPool& pool) {
  bool has_log = false;
  if (!log_substitution_applies(f, x, pool, has_log) || !has_log) return std::nullopt;
  const ExprId u = pool.symbol("__log_u", Domain::Real);
  const ExprId eu = pool.func("exp", {u});
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    if (auto v = unary(pool, e); v && v->first == "log" && v->second == eu) return u;
    if (auto p = pool.as_pow(e); p && p->first == eu)
      return pool.func("exp", {pool.mul({p->second, u})});
    return std::nullopt;
  };
  const ExprId g0 = pool.substitute(f, {{pool.func("log", {x}), u}});
  const ExprId g1 = pool.substitute(g0, {{x, eu}});
  const ExprId g = rebuild(pool.mul({g1, eu}), u, pool, node, memo);
  if (!free_of(g, x, pool)) return std::nullopt;
  std::unordered_map<ExprId, ExprId> merged;
  auto merge = [&](ExprId e) { return merge_exponentials(pool, e); };
  const ExprId h = rebuild(simplify::simplify(g, pool).value, u, pool, merge, merged);
  auto G = integrate_in(h, u, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  const ExprId F =
      simplify::simplify(pool.substitute(**G, {{u, pool.func("log", {x})}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_log_substitution", f, F}}};
}

bool is_zero_expr(const ExprPool& pool, ExprId e) {
  auto z = pool.integer_view(e);
  return z != nullptr && z->is_zero();
}

// ---- square factors under a square root. B = N/D over Q, N = c·∏Nᵢ^i and
// D = ∏Dⱼ^j squarefree, is Q²·R with Q = ∏Nᵢ^⌊i/2⌋·∏Dⱼ^(−⌈j/2⌉) and
// R = c·∏Nᵢ^(i mod 2)·∏Dⱼ^(j mod 2). For odd k, B^(k/2) = s·Q^k·R^(k/2)
// where s = B^(1/2)·Q⁻¹·R^(−1/2) is ±1 and constant between the zeros and
// poles of B; with the s set aside, ∫f = (∏s)·∫g.
struct SquareSplit {
  ExprId q, r, s;
};

std::optional<SquareSplit> square_split(ExprId B, ExprId x, const ExprPool& pool) {
  auto fr = rational_integrate::as_fraction(B, x, pool);
  if (!fr || fr->first.is_zero()) return std::nullopt;
  auto sn = rational_integrate::squarefree(fr->first.coeffs);
  auto sd = rational_integrate::squarefree(fr->second.coeffs);
  if (!sn || !sd) return std::nullopt;
  std::vector<ExprId> q, r{pool.number(fr->first.lc())};
  bool square = false;
  auto take = [&](const std::vector<rational_integrate::SquarefreeFactor>& fs, bool den) {
    for (const auto& f : fs) {
      if (f.factor.size() <= 1) continue;
      const ExprId p = rational_integrate::poly_expr(RatUniPoly{f.factor}, x, pool);
      const std::int64_t m = f.multiplicity;
      square |= m >= 2;
      const std::int64_t e = den ? -((m + 1) / 2) : m / 2;
      if (e != 0) q.push_back(pool.pow(p, pool.integer_i64(e)));
      if (m % 2 != 0) r.push_back(p);
    }
  };
  take(*sn, false);
  take(*sd, true);
  if (!square) return std::nullopt;
  const ExprId Q = q.size() == 1 ? q[0] : pool.mul(std::move(q));
  const ExprId R = r.size() == 1 ? r[0] : pool.mul(std::move(r));
  const ExprId s = pool.mul({pool.pow(B, pool.rational(1, 2)), inv(pool, Q),
                             pool.pow(R, pool.rational(-1, 2))});
  return SquareSplit{Q, R, s};
}

// The exponent k/2 (k odd) of a square-root power, sqrt(B) counting as B^(1/2).
std::optional<std::pair<ExprId, std::int64_t>> half_power(ExprId e, const ExprPool& pool) {
  if (auto u = unary(pool, e); u && u->first == "sqrt") return std::pair{u->second, std::int64_t{1}};
  auto p = pool.as_pow(e);
  if (!p) return std::nullopt;
  auto q = pool.as_rational(p->second);
  if (!q || !(q->den() == BigInt(2)) || !q->num().fits_i64()) return std::nullopt;
  const std::int64_t k = q->num().to_i64();
  if (k > kMaxTrigPower || k < -kMaxTrigPower) return std::nullopt;
  return std::pair{p->first, k};
}

// f with B^(k/2) → σ·Q^k·R^(k/2) for the one radicand B of f that splits,
// σ = ±1; nothing when none or two different ones split.
std::optional<std::pair<ExprId, SquareSplit>> with_sign(ExprId f, ExprId x, const ExprPool& pool,
                                                        std::int64_t sigma) {
  std::optional<std::pair<ExprId, SquareSplit>> split;
  bool two = false;
  std::unordered_map<ExprId, ExprId> memo;
  auto node = [&](ExprId e) -> std::optional<ExprId> {
    auto h = half_power(e, pool);
    if (!h || free_of(h->first, x, pool)) return std::nullopt;
    if (split && split->first != h->first) {
      two = true;
      return std::nullopt;
    }
    if (!split) {
      auto sp = square_split(h->first, x, pool);
      if (!sp) return std::nullopt;
      split = std::pair{h->first, *sp};
    }
    return pool.mul({pool.integer_i64(sigma), pool.pow(split->second.q, pool.integer_i64(h->second)),
                     pool.pow(split->second.r, pool.rational_i64(h->second, 2))});
  };
  const ExprId g = rebuild(f, x, pool, node, memo);
  if (!split || two) return std::nullopt;
  return std::pair{simplify::simplify(g, pool).value, split->second};
}

// F from the antiderivatives of the two branches of f: s = ±1 constant
// between its jumps, F = (1 + s)/2·G₊ + (1 − s)/2·G₋ has F′ = g₊ where s = 1
// and g₋ where s = −1; when g₋ = −g₊ this is s·G₊.
Outcome by_sign_branches(ExprId f, ExprId x, const ExprPool& pool, ExprId s, ExprId g_plus,
                         ExprId g_minus, const char* tag) {
  auto Gp = integrate_in(g_plus, x, pool);
  if (!Gp) return std::unexpected(std::move(Gp.error()));
  if (!*Gp) return std::nullopt;
  ExprId F;
  const ExprId sum = simplify::simplify(pool.add({g_plus, g_minus}), pool).value;
  if (is_zero_expr(pool, sum)) {
    F = pool.mul({s, **Gp});
  } else {
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    auto Gm = integrate_in(g_minus, x, pool);
    if (!Gm) return std::unexpected(std::move(Gm.error()));
    if (!*Gm) return std::nullopt;
    const ExprId half = pool.rational(1, 2);
    F = pool.add({pool.mul({half, pool.add({pool.integer(1), s}), **Gp}),
                  pool.mul({half, pool.add({pool.integer(1), neg(pool, s)}), **Gm})});
  }
  F = simplify::simplify(F, pool).value;
  return Derivation{F, {RewriteStep{{}, tag, f, F}}};
}

// ---- √a·√b as s·√(a·b), s = √a·√b/√(a·b) = ±1, for the two square roots
// of polynomials that f (expanded) holds only as that product.
Outcome root_products(ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId e = simplify::simplify_expanded(f, pool).value;
  std::vector<ExprId> roots;
  walk_x_dependent(e, x, pool, [&](ExprId t) {
    if (auto h = half_power(t, pool); h && h->second == 1 && is_polynomial_in(h->first, x, pool)) {
      if (std::find(roots.begin(), roots.end(), t) == roots.end()) roots.push_back(t);
      return Step::Pass;
    }
    return has_operands(t, pool) ? Step::Descend : Step::Pass;
  });
  if (roots.size() != 2) return std::nullopt;
  const ExprId A = roots[0], B = roots[1];
  const ExprId ab = simplify::simplify_expanded(
                        pool.mul({half_power(A, pool)->first, half_power(B, pool)->first}), pool)
                        .value;
  const ExprId C = pool.pow(ab, pool.rational(1, 2));
  const ExprId s = pool.mul({A, B, inv(pool, C)});
  auto branch = [&](std::int64_t sigma) -> std::optional<ExprId> {
    std::vector<ExprId> terms;
    for (ExprId t : pool.as_add(e) ? std::vector<ExprId>(pool.as_add(e)->begin(), pool.as_add(e)->end())
                                   : std::vector<ExprId>{e}) {
      std::vector<ExprId> fs;
      int a = 0, b = 0;
      for (ExprId fac : pool.mul_factors(t)) {
        if (fac == A) ++a;
        else if (fac == B) ++b;
        else fs.push_back(fac);
      }
      if (a != b || a > 1) return std::nullopt;
      if (a == 1) {
        fs.push_back(pool.integer_i64(sigma));
        fs.push_back(C);
      }
      const ExprId r = fs.empty() ? pool.integer(1) : fs.size() == 1 ? fs[0] : pool.mul(fs);
      if (!free_of(r, A, pool) || !free_of(r, B, pool)) return std::nullopt;
      terms.push_back(r);
    }
    return simplify::simplify(terms.size() == 1 ? terms[0] : pool.add(terms), pool).value;
  };
  auto gp = branch(1);
  auto gm = branch(-1);
  if (!gp || !gm) return std::nullopt;
  return by_sign_branches(f, x, pool, s, *gp, *gm, "int_square_root_product");
}

// Exact, so no check at sample points, where a logarithm of G may leave
// the reals while F′ does not.
Outcome square_factor_radicals(ExprId f, ExprId x, const ExprPool& pool) {
  auto plus = with_sign(f, x, pool, 1);
  if (!plus) return std::nullopt;
  auto minus = with_sign(f, x, pool, -1);
  if (!minus) return std::nullopt;
  return by_sign_branches(f, x, pool, plus->second.s, plus->first, minus->first,
                          "int_square_factor_radical");
}

// ---- radicals of one linear L = a·x + b (up to positive rational factors),
// u = L^(1/N) with N the common denominator of their exponents: x =
// (u^N − b)/a, dx = N·u^(N−1)/a du, and (k·L)^(p/q) = k^(p/q)·u^(N·p/q).
// Radicals of other bases are carried along in u.
constexpr std::int64_t kMaxRootIndex = 12;

struct LinearRadical {
  BigRat a, b;
};

std::optional<std::pair<ExprId, BigRat>> radical_power(ExprId e, const ExprPool& pool) {
  if (auto u = unary(pool, e); u && u->first == "sqrt")
    return std::pair{u->second, BigRat(BigInt(1), BigInt(2))};
  auto p = pool.as_pow(e);
  if (!p) return std::nullopt;
  auto q = pool.as_rational(p->second);
  if (!q || q->is_integer()) return std::nullopt;
  return std::pair{p->first, *q};
}

std::optional<LinearRadical> rational_linear(ExprId e, ExprId x, const ExprPool& pool) {
  if (free_of(e, x, pool)) return std::nullopt;
  auto lin = as_linear(e, x, pool);
  if (!lin) return std::nullopt;
  auto a = pool.as_rational(lin->first), b = pool.as_rational(lin->second);
  if (!a || !b || a->is_zero()) return std::nullopt;
  return LinearRadical{*a, *b};
}

Outcome linear_radical_substitution(ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<LinearRadical> base;
  BigInt index(1);
  bool ok = true;
  std::vector<ExprId> stack{f};
  std::unordered_map<ExprId, bool> seen;
  while (!stack.empty() && ok) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (!seen.emplace(t, true).second || free_of(t, x, pool)) continue;
    if (auto r = radical_power(t, pool)) {
      if (auto L = rational_linear(r->first, x, pool)) {
        ok = r->second.num().abs() <= BigInt(static_cast<long>(kMaxTrigPower));
        if (!base) base = *L;
        // Another linear radicand must be a positive multiple of the first.
        const BigRat k = L->a / base->a;
        ok = ok && k.sign() > 0 && L->b == k * base->b;
        const BigInt d = r->second.den();
        index = index * d.tdiv(BigInt::gcd(index, d));
        ok = ok && index <= BigInt(static_cast<long>(kMaxRootIndex));
        continue;
      }
    }
    if (pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || pool.func_view(t))
      for (ExprId c : pool.operands(t)) stack.push_back(c);
  }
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
    const BigRat m = r->second * BigRat(BigInt(static_cast<long>(N)));
    const ExprId um = pool.pow(u, pool.number(m));
    if (k == BigRat(BigInt(1))) return um;
    return pool.mul({pool.pow(pool.number(k), pool.number(r->second)), um});
  };
  const ExprId g0 = rebuild(f, x, pool, node, memo);
  const ExprId uN = pool.pow(u, pool.integer_i64(N));
  const ExprId ainv = pool.number(BigRat(BigInt(1)) / base->a);
  const ExprId x_of_u = pool.mul({pool.add({uN, pool.number(-base->b)}), ainv});
  const ExprId dx = pool.mul({pool.integer_i64(N), pool.pow(u, pool.integer_i64(N - 1)), ainv});
  const ExprId g =
      simplify::simplify(pool.mul({pool.substitute(g0, {{x, x_of_u}}), dx}), pool).value;
  if (!free_of(g, x, pool)) return std::nullopt;
  auto G = integrate_in(g, u, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  const ExprId back = pool.pow(L, pool.rational_i64(1, N));
  const ExprId F = simplify::simplify(pool.substitute(**G, {{u, back}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_linear_radical_substitution", f, F}}};
}

// ---- h(|L|), L = a·x + b linear and x nowhere else: with G = ∫h,
// sign(L)·(G(|L|) − G(0))/a on both sides of the kink (G(0) dropped when it
// is singular; the answer then holds on each side). The differentiation area
// has no derivative of abs or sign, so this cannot be verified by it.
Outcome abs_linear_argument(ExprId f, ExprId x, const ExprPool& pool) {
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
  auto G = integrate_in(h, u, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  ExprId body = **G;
  if (auto g0 = value_at(**G, u, pool.integer(0), pool)) body = pool.add({**G, neg(pool, *g0)});
  const ExprId F = simplify::simplify(
                       pool.mul({pool.func("sign", {*L}), inv(pool, a),
                                 pool.substitute(body, {{u, absL}})}),
                       pool)
                       .value;
  return Derivation{F, {RewriteStep{{}, "int_abs_linear_argument", f, F}}};
}

// ---- P(x)·Q(x)^(−k) with Q quadratic and coefficients any constants (I,
// exp(5), ...) that rational integration over Q does not take: the Q-adic
// digits P = Σ Sᵢ·Qⁱ (Sᵢ linear), then log, atan and the reduction
// ∫Q^(−m) = (2ax + b)/((m − 1)·Δ·Q^(m−1)) + 2(2m − 3)a/((m − 1)·Δ)·∫Q^(1−m),
// Δ = 4ac − b².
constexpr std::size_t kMaxQuadraticDegree = 16;
constexpr std::int64_t kMaxQuadraticPower = 8;

using Coeffs = std::vector<ExprId>;  // constant term first

ExprId simp(const ExprPool& pool, ExprId e) { return simplify::simplify(e, pool).value; }


// The coefficients of e in x, e expanded first; nothing when e is no
// polynomial in x with x-free coefficients or its degree passes the cap.
std::optional<Coeffs> coefficients_in(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprId g = simplify::simplify_expanded(e, pool).value;
  std::vector<std::vector<ExprId>> parts;
  auto add_term = [&](ExprId t) -> bool {
    std::size_t deg = 0;
    std::vector<ExprId> c;
    for (ExprId fac : pool.mul_factors(t)) {
      if (free_of(fac, x, pool)) {
        c.push_back(fac);
        continue;
      }
      std::optional<std::int64_t> k;
      if (fac == x) k = 1;
      else if (auto p = pool.as_pow(fac); p && p->first == x) k = small_integer_value(pool, p->second);
      if (!k || *k < 0 || static_cast<std::size_t>(*k) > kMaxQuadraticDegree - deg) return false;
      deg += static_cast<std::size_t>(*k);
    }
    if (parts.size() <= deg) parts.resize(deg + 1);
    parts[deg].push_back(c.empty() ? pool.integer(1) : c.size() == 1 ? c[0] : pool.mul(c));
    return true;
  };
  if (auto s = pool.as_add(g)) {
    for (ExprId t : *s)
      if (!add_term(t)) return std::nullopt;
  } else if (!add_term(g)) {
    return std::nullopt;
  }
  Coeffs out;
  for (auto& p : parts)
    out.push_back(p.empty() ? pool.integer(0) : simp(pool, p.size() == 1 ? p[0] : pool.add(p)));
  while (!out.empty() && is_zero_expr(pool, out.back())) out.pop_back();
  return out;
}

ExprId poly_of(const ExprPool& pool, const Coeffs& c, ExprId x) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c.size(); ++i)
    terms.push_back(i == 0 ? c[0] : pool.mul({c[i], pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// (quotient, remainder) of p by the quadratic q.
std::pair<Coeffs, Coeffs> divide_by_quadratic(const ExprPool& pool, Coeffs p, const Coeffs& q) {
  if (p.size() < 3) return {{}, p};
  Coeffs quot(p.size() - 2, pool.integer(0));
  const ExprId lead_inv = inv(pool, q[2]);
  for (std::size_t i = p.size(); i-- > 2;) {
    const ExprId t = simp(pool, pool.mul({p[i], lead_inv}));
    quot[i - 2] = t;
    for (std::size_t j = 0; j < 3; ++j)
      p[i - 2 + j] = simp(pool, pool.add({p[i - 2 + j], neg(pool, pool.mul({t, q[j]}))}));
  }
  p.resize(2);
  while (!p.empty() && is_zero_expr(pool, p.back())) p.pop_back();
  return {quot, p};
}

Outcome quadratic_denominator(ExprId f, ExprId x, const ExprPool& pool) {
  // The form P·Q^(−k), read off the factors, else num/den of the whole.
  ExprId P = pool.integer(1), Q = pool.integer(1);
  std::int64_t k = 0;
  {
    std::vector<ExprId> rest;
    for (ExprId t : pool.mul_factors(f)) {
      auto p = flat_power(pool, t);
      if (k == 0 && p && p->second < 0 && p->second >= -kMaxQuadraticPower &&
          !free_of(p->first, x, pool)) {
        Q = p->first;
        k = -p->second;
        continue;
      }
      rest.push_back(t);
    }
    P = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
  }
  auto qc = k > 0 ? coefficients_in(Q, x, pool) : std::nullopt;
  auto pc = k > 0 ? coefficients_in(P, x, pool) : std::nullopt;
  if (!qc || !pc || qc->size() != 3) {
    auto fr = budget::catch_stop(
        [&] { return cancel::to_fraction(f, std::span<const ExprId>(&x, 1), pool); });
    if (!fr) return std::unexpected(integrate_error::budget_stop(fr.error()));
    if (!*fr) return std::nullopt;
    qc = coefficients_in((*fr)->second, x, pool);
    pc = coefficients_in((*fr)->first, x, pool);
    k = 1;
    if (!qc || !pc || qc->size() != 3) return std::nullopt;
  }
  Q = poly_of(pool, *qc, x);
  const ExprId a = (*qc)[2], b = (*qc)[1];
  const ExprId delta = simp(pool, pool.add({pool.mul({pool.integer(4), a, (*qc)[0]}),
                                            neg(pool, pool.pow(b, pool.integer(2)))}));
  const ExprId two_a = pool.mul({pool.integer(2), a});
  const ExprId lin = pool.add({pool.mul({two_a, x}), b});  // Q′
  const auto delta_value = jit::sampler::eval_at(delta, {}, pool);
  const bool negative = delta_value && std::isfinite(*delta_value) && *delta_value < 0;
  // J[m] = ∫Q^(−m), m = 1..k.
  std::vector<ExprId> J(static_cast<std::size_t>(k) + 1, pool.integer(0));
  for (std::int64_t m = 1; m <= k; ++m) {
    if (is_zero_expr(pool, delta)) {
      // Q = a·(x + b/2a)²
      const ExprId root = pool.add({x, pool.mul({b, inv(pool, two_a)})});
      J[m] = pool.mul({pool.pow(a, pool.integer_i64(-m)), pool.pow(root, pool.integer_i64(1 - 2 * m)),
                       pool.rational_i64(1, 1 - 2 * m)});
    } else if (m == 1 && negative) {
      // Δ < 0: two real logarithms, (log(Q′ − s) − log(Q′ + s))/s with s = √−Δ.
      const ExprId sd = pool.pow(neg(pool, delta), pool.rational(1, 2));
      J[1] = pool.mul({inv(pool, sd), pool.add({pool.func("log", {pool.add({lin, neg(pool, sd)})}),
                                                neg(pool, pool.func("log", {pool.add({lin, sd})}))})});
    } else if (m == 1) {
      const ExprId sd = pool.pow(delta, pool.rational(1, 2));
      J[1] = pool.mul({pool.integer(2), inv(pool, sd), pool.func("atan", {pool.mul({lin, inv(pool, sd)})})});
    } else {
      const ExprId c = pool.mul({pool.integer_i64(m - 1), delta});
      J[m] = pool.add({pool.mul({lin, inv(pool, c), pool.pow(Q, pool.integer_i64(1 - m))}),
                       pool.mul({pool.integer_i64(2 * (2 * m - 3)), a, inv(pool, c), J[m - 1]})});
    }
  }
  std::vector<ExprId> terms;
  Coeffs rest = *pc;
  for (std::int64_t i = 0; i < k; ++i) {
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    auto [quot, rem] = divide_by_quadratic(pool, rest, *qc);
    rest = quot;
    const std::int64_t m = k - i;
    const ExprId s1 = rem.size() > 1 ? rem[1] : pool.integer(0);
    const ExprId s0 = rem.empty() ? pool.integer(0) : rem[0];
    // (s1·x + s0)·Q^(−m) = s1/(2a)·Q′·Q^(−m) + (s0 − s1·b/(2a))·Q^(−m)
    const ExprId half = pool.mul({s1, inv(pool, two_a)});
    const ExprId log_part = m == 1 ? pool.func("log", {Q})
                                   : pool.mul({pool.pow(Q, pool.integer_i64(1 - m)), pool.rational_i64(1, 1 - m)});
    terms.push_back(pool.mul({half, log_part}));
    terms.push_back(pool.mul({pool.add({s0, neg(pool, pool.mul({half, b}))}), J[static_cast<std::size_t>(m)]}));
  }
  if (!rest.empty()) {
    // The polynomial part, term by term.
    for (std::size_t i = 0; i < rest.size(); ++i)
      terms.push_back(pool.mul({rest[i], pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i + 1))),
                                pool.rational_i64(1, static_cast<std::int64_t>(i + 1))}));
  }
  const ExprId F = simp(pool, pool.add(std::move(terms)));
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_quadratic_denominator", f, F}}};
}

// ---- R(exp(r₁·x + c₁), …), rᵢ rational, x nowhere else: t = exp(θ·x) with
// θ the gcd of the rᵢ, exp(rᵢ·x + cᵢ) = exp(cᵢ)·t^(rᵢ/θ) and dx = dt/(θ·t).
Outcome exp_substitution(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<BigRat> ratios;
  bool ok = true;
  std::vector<ExprId> stack{f};
  std::unordered_map<ExprId, bool> seen;
  while (!stack.empty() && ok) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (!seen.emplace(t, true).second || free_of(t, x, pool)) continue;
    if (auto v = unary(pool, t); v && v->first == "exp") {
      auto lin = as_linear(v->second, x, pool);
      auto r = lin ? pool.as_rational(lin->first) : std::nullopt;
      ok = r && !r->is_zero();
      if (ok && std::find(ratios.begin(), ratios.end(), *r) == ratios.end()) ratios.push_back(*r);
      continue;
    }
    const bool root = unary(pool, t) && unary(pool, t)->first == "sqrt";
    if (t == x || !(pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || root)) {
      ok = false;
      continue;
    }
    if (auto p = pool.as_pow(t); p && !pool.as_rational(p->second)) ok = false;
    for (ExprId c : pool.operands(t)) stack.push_back(c);
  }
  if (!ok || ratios.empty()) return std::nullopt;
  BigInt g = ratios[0].num().abs(), l = ratios[0].den();
  for (const BigRat& r : ratios) {
    g = BigInt::gcd(g, r.num().abs());
    l = l * r.den().tdiv(BigInt::gcd(l, r.den()));
  }
  const BigRat theta(g, l);
  for (const BigRat& r : ratios)
    if ((r / theta).num().abs() > BigInt(static_cast<long>(kMaxTrigPower))) return std::nullopt;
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
  auto G = integrate_in(h, t, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  const ExprId back = pool.func("exp", {pool.mul({pool.number(theta), x})});
  const ExprId F = simplify::simplify(pool.substitute(**G, {{t, back}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_exp_substitution", f, F}}};
}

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

// ---- R(b₁^(r₁·x + c₁), …) for integer bases bᵢ = ρ^mᵢ of one ρ, rᵢ
// rational, x nowhere else: t = ρ^(θ·x) with θ the gcd of the mᵢ·rᵢ, and
// dx = dt/(θ·log ρ·t).
Outcome power_base_substitution(ExprId f, ExprId x, const ExprPool& pool) {
  std::optional<std::int64_t> rho;
  std::vector<BigRat> ratios;
  bool ok = true;
  std::vector<ExprId> stack{f};
  std::unordered_map<ExprId, bool> seen;
  // (m, r) of a power b^(r·x + c) whose base b is an integer ≥ 2.
  auto read = [&](ExprId e) -> std::optional<std::pair<std::int64_t, BigRat>> {
    auto p = pool.as_pow(e);
    if (!p || !free_of(p->first, x, pool) || free_of(p->second, x, pool)) return std::nullopt;
    auto b = small_integer_value(pool, p->first);
    auto lin = as_linear(p->second, x, pool);
    auto r = lin ? pool.as_rational(lin->first) : std::nullopt;
    if (!b || *b < 2 || !r || r->is_zero()) return std::nullopt;
    const auto [root, m] = perfect_power(*b);
    if (rho && *rho != root) return std::nullopt;
    rho = root;
    return std::pair{m, *r * BigRat(BigInt(static_cast<long>(m)))};
  };
  while (!stack.empty() && ok) {
    const ExprId t = stack.back();
    stack.pop_back();
    if (!seen.emplace(t, true).second || free_of(t, x, pool)) continue;
    if (auto p = pool.as_pow(t); p && !free_of(p->second, x, pool)) {
      auto q = read(t);
      ok = q.has_value();
      if (ok && std::find(ratios.begin(), ratios.end(), q->second) == ratios.end())
        ratios.push_back(q->second);
      continue;
    }
    const bool root = unary(pool, t) && unary(pool, t)->first == "sqrt";
    if (t == x || !(pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || root)) {
      ok = false;
      continue;
    }
    if (auto p = pool.as_pow(t); p && !pool.as_rational(p->second)) ok = false;
    for (ExprId c : pool.operands(t)) stack.push_back(c);
  }
  if (!ok || ratios.size() < 2 || !rho) return std::nullopt;
  BigInt g = ratios[0].num().abs(), l = ratios[0].den();
  for (const BigRat& r : ratios) {
    g = BigInt::gcd(g, r.num().abs());
    l = l * r.den().tdiv(BigInt::gcd(l, r.den()));
  }
  const BigRat theta(g, l);
  for (const BigRat& r : ratios)
    if ((r / theta).num().abs() > BigInt(static_cast<long>(kMaxTrigPower))) return std::nullopt;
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
  auto G = integrate_in(h, t, pool);
  if (!G) return std::unexpected(std::move(G.error()));
  if (!*G) return std::nullopt;
  // ρ^(θ·x) as exp(θ·x·log ρ), the form the exponential rules differentiate.
  const ExprId back = pool.func("exp", {pool.mul({pool.number(theta), x, log_rho})});
  const ExprId F = simplify::simplify(pool.substitute(**G, {{t, back}}), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_power_base_substitution", f, F}}};
}

// Whether e depends on x only through sums, products and integer powers.
bool rational_in(ExprId e, ExprId x, const ExprPool& pool) {
  if (free_of(e, x, pool) || e == x) return true;
  if (auto p = pool.as_pow(e))
    return small_integer_value(pool, p->second) && rational_in(p->first, x, pool);
  if (!pool.as_add(e) && !pool.as_mul(e)) return false;
  for (ExprId c : pool.operands(e))
    if (!rational_in(c, x, pool)) return false;
  return true;
}

// ---- c·log(g), g rational in x: x·log(g) − ∫x·g′/g, the rest rational.
Outcome log_of_rational(ExprId f, ExprId x, const ExprPool& pool) {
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
  auto R = integrate(rest, x, pool);
  if (!R) {
    if (R.error().is_budget()) return std::unexpected(std::move(R.error()));
    return std::nullopt;
  }
  constants.push_back(pool.add({pool.mul({x, *lg}), neg(pool, R->value)}));
  const ExprId F = simplify::simplify(pool.mul(std::move(constants)), pool).value;
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_log_of_rational", f, F}}};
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

constexpr std::uint32_t kMaxLateDepth = 2;

// Methods that come after integration by parts and its companions, so
// that they answer only what nothing before them does.
Outcome late_methods(ExprId f, ExprId x, const ExprPool& pool) {
  // Not inside an expansion by parts: its sub-integrals keep the answers
  // they had, and the expansion picks the same pair.
  if (by_parts::active(current())) return std::nullopt;
  // Their nested integrals reach them again; two levels take every case
  // they serve, more only multiply the work of integrands that fail.
  if (rewrite_late_depth() >= kMaxLateDepth) return std::nullopt;
  struct LateScope {
    LateScope() { ++rewrite_late_depth(); }
    ~LateScope() { --rewrite_late_depth(); }
    LateScope(const LateScope&) = delete;
    LateScope& operator=(const LateScope&) = delete;
  } late_scope;
  // The substitutions below expand what they rebuild: no huge powers.
  if (!by_parts::small_powers(f, pool)) return std::nullopt;
  auto acos_node = [&](ExprId e) { return acos_beside_asin(pool, f, e); };
  auto tan_node = [&](ExprId e) { return tan_square(pool, e); };
  // (b^j)^k as b^(j·k) first, so that a reciprocal square of tan shows.
  auto flat = [&](ExprId n) -> std::optional<ExprId> {
    auto p = pool.as_pow(n);
    if (!p || !pool.as_pow(p->first)) return std::nullopt;
    auto q = flat_power(pool, n);
    if (!q) return std::nullopt;
    return pool.pow(q->first, pool.integer_i64(q->second));
  };
  std::unordered_map<ExprId, ExprId> flat_memo;
  const ExprId flat_f = rebuild(f, x, pool, flat, flat_memo);
  struct LateRewrite {
    const char* tag;
    ExprId source;
    std::function<std::optional<ExprId>(ExprId)> node;
  };
  const LateRewrite kRewrites[] = {{"rewrite_acos_as_asin", f, acos_node},
                                   {"rewrite_tan_square", flat_f, tan_node}};
  for (const auto& [tag, source, fn] : kRewrites) {
    std::unordered_map<ExprId, ExprId> memo;
    const ExprId g = rebuild(source, x, pool, fn, memo);
    if (g == f) continue;
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    auto d = integrate(simplify::simplify(g, pool).value, x, pool);
    if (!d && d.error().is_budget()) return std::unexpected(std::move(d.error()));
    if (d) {
      std::vector<RewriteStep> steps{RewriteStep{{}, tag, f, g}};
      for (RewriteStep& st : d->steps) steps.push_back(std::move(st));
      return Derivation{d->value, std::move(steps)};
    }
  }
  for (auto* method : {&square_factor_radicals, &linear_radical_substitution,
                       &abs_linear_argument, &quadratic_denominator, &exp_substitution,
                       &power_base_substitution, &log_of_rational, &root_products}) {
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    auto r = method(f, x, pool);
    if (!r || *r) return r;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<Derivation>, IntegrateError> integrate_by_rewrite(
    ExprId f, ExprId x, const ExprPool& pool) {
  const CallScope call;
  if (rewrite_depth() >= kMaxDepth) return std::nullopt;
  DepthScope scope;
  for (const Rewrite& r : rewrites(f, x, pool)) {
    if (auto e = checkpoint()) return std::unexpected(std::move(*e));
    const ExprId g = simplify::simplify(r.value, pool).value;
    if (g == f) continue;
    auto d = integrate(g, x, pool);
    if (!d) {
      if (d.error().is_budget()) return std::unexpected(std::move(d.error()));
      continue;
    }
    std::vector<RewriteStep> steps{RewriteStep{{}, r.tag, f, g}};
    for (RewriteStep& st : d->steps) steps.push_back(std::move(st));
    return Derivation{d->value, std::move(steps)};
  }
  for (auto* method : {&sin_cos_substitution, &trig_substitution, &linear_denominator,
                       &step_function, &abs_of_polynomial, &linear_substitution}) {
    auto r = method(f, x, pool);
    if (!r || *r) return r;
  }
  return by_linearity(f, x, pool, false);
}

std::expected<std::optional<Derivation>, IntegrateError> integrate_special_by_parts(
    ExprId f, ExprId x, const ExprPool& pool) {
  const CallScope call;
  if (rewrite_depth() >= kMaxDepth) return std::nullopt;
  DepthScope scope;
  if (auto r = reciprocal_power_parts(f, x, pool); !r || *r) return r;
  if (auto r = log_factor_parts(f, x, pool); !r || *r) return r;
  // A sum proved non-elementary may still be a sum of special-function terms.
  if (!pool.as_add(f)) return std::nullopt;
  return by_linearity(f, x, pool, false);
}

std::expected<std::optional<Derivation>, IntegrateError> integrate_after_parts(
    ExprId f, ExprId x, const ExprPool& pool) {
  const CallScope call;
  if (rewrite_depth() >= kMaxDepth) return std::nullopt;
  DepthScope scope;
  if (auto r = log_substitution(f, x, pool); !r || *r) return r;
  if (pool.as_mul(f))
    if (auto r = by_linearity(f, x, pool, true); !r || *r) return r;
  return late_methods(f, x, pool);
}

}  // namespace vortanix::engine
