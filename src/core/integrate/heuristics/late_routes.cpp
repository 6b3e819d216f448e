// Routes tried when every other method of the driver has declined: the
// integrand as a sum over the monomials of its generators (each part, or
// their sum with the outermost logarithm on top, through the driver), the
// logarithm of a denominator factor, and substitutions for a transcendental
// generator: t = erf(v) when dt divides the integrand, and t = W(e^(a·x+b)),
// t = W(c·x) or t = log(x)^(1/q), which can be solved for x. A reduced
// integral is checked against its integrand in t, a logarithm against f, and
// the parts come from the driver.
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/heuristics/late_routes.hpp"
#include "core/integrate/risch/case_helpers.hpp"
#include "core/integrate/risch/risch.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/cancel.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::late_routes {

using integrate::Integrator;

namespace {

constexpr int kMaxDepth = 2;
constexpr std::size_t kMaxTerms = 12;

// A route's answer, or a decline when it does not apply; a budget stop on
// the way is thrown on as budget::Stop.
using LateRouteOutcome = integrate::Outcome<ExprId, integrate::NoReason>;

using risch_case::simp;
bool depends(ExprId e, ExprId x, const ExprPool& pool) { return !tower::is_free_of(e, x, pool); }
ExprId inv(ExprId e, const ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// Every node of e once, parents before children.
std::vector<ExprId> nodes_of(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> out;
  walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
    out.push_back(t);
    return walk::Next::Into;
  });
  return out;
}

std::optional<std::pair<std::string_view, ExprId>> unary(ExprId e, const ExprPool& pool) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

// e has at most kMaxNodes distinct nodes and every power in it an exponent
// of at most kMaxExponent in size: the cancellations below multiply
// denominators out, and each part they make goes through the whole driver.
constexpr long kMaxExponent = 64;
constexpr std::size_t kMaxNodes = 160;
bool small_powers(ExprId e, const ExprPool& pool) {
  const std::vector<ExprId> nodes = nodes_of(e, pool);
  if (nodes.size() > kMaxNodes) return false;
  for (ExprId n : nodes) {
    auto p = pool.as_pow(n);
    if (!p) continue;
    if (const BigInt* z = pool.integer_view(p->second)) {
      if (!z->fits_i64() || z->to_i64() > kMaxExponent || z->to_i64() < -kMaxExponent)
        return false;
    } else if (const BigRat* q = pool.rational_view(p->second)) {
      if (!q->num().fits_i64() || !q->den().fits_i64() || q->num().to_i64() > kMaxExponent ||
          q->num().to_i64() < -kMaxExponent || q->den().to_i64() > kMaxExponent)
        return false;
    }
  }
  return true;
}

// exp(k·u) as exp(u)^k for two exponentials of f, k an integer, so that the
// cancellation below sees one generator.
ExprId unify_exponentials(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> exps;
  for (ExprId n : nodes_of(f, pool))
    if (auto u = unary(n, pool); u && u->first == "exp" && depends(u->second, x, pool))
      exps.push_back(n);
  if (exps.size() < 2) return f;
  std::unordered_map<ExprId, ExprId> map;
  std::unordered_set<ExprId> bases;
  for (ExprId a : exps) {
    if (bases.contains(a)) continue;
    const ExprId ua = pool.func_view(a)->args[0];
    for (ExprId b : exps) {
      if (a == b || map.contains(b)) continue;
      const ExprId vars[] = {x};
      auto ratio = cancel::cancel(pool.mul({ua, inv(pool.func_view(b)->args[0], pool)}), vars, pool);
      if (!ratio) continue;
      auto k = pool.small_integer(*ratio);
      if (!k || *k == 1 || *k == 0 || (*k == -1 && a < b)) continue;
      map.emplace(a, pool.pow(b, pool.integer_i64(*k)));
      bases.insert(b);
      break;
    }
  }
  return map.empty() ? f : pool.substitute(f, map);
}

// exp(u)^k back as exp(k·u), also as a factor of a product raised to k.
ExprId exponentials_back(ExprId e, const ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> map;
  auto exp_power = [&](ExprId b, ExprId k) -> std::optional<ExprId> {
    auto u = unary(b, pool);
    if (!u || u->first != "exp") return std::nullopt;
    return pool.func("exp", {simp(pool.mul({k, u->second}), pool)});
  };
  for (ExprId n : nodes_of(e, pool)) {
    auto p = pool.as_pow(n);
    if (!p || !pool.small_integer(p->second)) continue;
    if (auto r = exp_power(p->first, p->second)) {
      map.emplace(n, *r);
      continue;
    }
    auto m = pool.as_mul(p->first);
    if (!m) continue;
    std::vector<ExprId> fs;
    bool any = false;
    for (ExprId fac : *m) {
      auto r = exp_power(fac, p->second);
      any = any || r.has_value();
      fs.push_back(r ? *r : pool.pow(fac, p->second));
    }
    if (any) map.emplace(n, pool.mul(std::move(fs)));
  }
  return map.empty() ? e : pool.substitute(e, map);
}

// The exponent of a generator g in a product term; nothing when g occurs in
// it other than as a power.
std::optional<std::int64_t> exponent_in(ExprId term, ExprId g, const ExprPool& pool) {
  std::int64_t k = 0;
  for (ExprId fac : pool.mul_factors(term)) {
    if (fac == g) {
      ++k;
      continue;
    }
    if (auto p = pool.as_pow(fac); p && p->first == g) {
      auto n = pool.small_integer(p->second);
      if (!n || __builtin_add_overflow(k, *n, &k)) return std::nullopt;
      continue;
    }
    if (walk::occurs_in(pool, fac, g)) return std::nullopt;
  }
  return k;
}

std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool) {
  if (auto a = pool.as_add(e)) return {a->begin(), a->end()};
  return {e};
}

// f as a sum over the monomials of the generators in which its denominator
// is a monomial: f = Σ N_s/D with N_s the numerator terms of one monomial s.
std::optional<std::vector<ExprId>> split_over_generators(ExprId f, ExprId x,
                                                         const ExprPool& pool) {
  const ExprId vars[] = {x};
  auto fr = cancel::to_fraction(unify_exponentials(f, x, pool), vars, pool);
  if (!fr) return std::nullopt;
  const auto [num, den] = *fr;
  std::vector<ExprId> gens;
  cancel::collect_generators(num, vars, pool, gens);
  const std::vector<ExprId> nterms = terms_of(num, pool), dterms = terms_of(den, pool);
  if (nterms.size() < 2 || nterms.size() > 64) return std::nullopt;
  std::vector<ExprId> split;
  for (ExprId g : gens) {
    if (!depends(g, x, pool)) continue;
    std::optional<std::int64_t> first;
    bool monomial = true;
    for (ExprId t : dterms) {
      auto k = exponent_in(t, g, pool);
      if (!k || (first && *first != *k)) {
        monomial = false;
        break;
      }
      first = k;
    }
    if (monomial) split.push_back(g);
  }
  if (split.empty()) return std::nullopt;
  std::map<std::vector<std::int64_t>, std::vector<ExprId>> groups;
  for (ExprId t : nterms) {
    std::vector<std::int64_t> key;
    for (ExprId g : split) {
      auto k = exponent_in(t, g, pool);
      if (!k) return std::nullopt;
      key.push_back(*k);
    }
    groups[key].push_back(t);
  }
  if (groups.size() < 2 || groups.size() > kMaxTerms) return std::nullopt;
  std::vector<ExprId> out;
  for (auto& [key, ts] : groups) {
    (void)key;
    const ExprId part = pool.mul({ts.size() == 1 ? ts[0] : pool.add(ts), inv(den, pool)});
    auto c = cancel::cancel(part, vars, pool);
    out.push_back(simp(exponentials_back(c ? *c : part, pool), pool));
  }
  return out;
}

// The factors of f's denominator that are sums depending on x.
std::vector<ExprId> denominator_sums(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> cands;
  for (ExprId fac : pool.mul_factors(f)) {
    auto p = pool.as_pow(fac);
    if (!p || !walk::is_minus_one(pool, p->second)) continue;
    for (ExprId b : pool.mul_factors(p->first))
      if (pool.as_add(b) && depends(b, x, pool)) cands.push_back(b);
  }
  return cands;
}

// c·log(D) for a factor D of a denominator with f·D/D′ free of x.
std::optional<ExprId> log_of_denominator(const Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool) {
  const std::vector<ExprId> cands = denominator_sums(f, x, pool);
  const ExprId vars[] = {x};
  for (ExprId D : cands) {
    budget::poll();
    auto d = diff::diff(D, x, pool);
    if (!d) continue;
    auto c = cancel::cancel(pool.mul({f, D, inv(d->value, pool)}), vars, pool);
    if (!c || depends(*c, x, pool)) continue;
    const ExprId k = simp(*c, pool);
    if (walk::is_integer_zero(pool, k)) continue;
    const ExprId F = pool.mul({k, pool.func("log", {D})});
    if (in.verify(F, f, x, pool)) return F;
  }
  return std::nullopt;
}

LateRouteOutcome integrate_in(const Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                          const char** tag);

// c·log(D) + ∫(f − c·D′/D) for a denominator factor D = α + β·g linear in a
// generator g, c the value of f·D/D′ where D vanishes (g = −α/β): the
// coefficient a logarithm of D must have; the rest goes to the driver.
LateRouteOutcome log_part_of_denominator(const Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool) {
  const ExprId vars[] = {x};
  const std::vector<ExprId> cands = denominator_sums(f, x, pool);
  if (cands.size() > 4) return std::nullopt;
  for (ExprId D : cands) {
    budget::poll();
    auto d = diff::diff(D, x, pool);
    if (!d) continue;
    const ExprId dD = d->value;
    for (ExprId g : nodes_of(D, pool)) {
      auto fn = pool.func_view(g);
      auto pw = pool.as_pow(g);
      const BigRat* q = pw ? pool.rational_view(pw->second) : nullptr;
      const bool sq = (fn && fn->head.name() == "sqrt" && fn->args.size() == 1) ||
                      (q != nullptr && *q == BigRat(BigInt(1), BigInt(2)));
      if (!sq && !(fn && fn->args.size() == 1)) continue;
      if (!depends(g, x, pool)) continue;
      // A square root √w as the one generator g: every w^(k/2) is g^k.
      std::unordered_map<ExprId, ExprId> as_g;
      if (sq) {
        const ExprId w = fn ? fn->args[0] : pw->first;
        const ExprId r = pool.func("sqrt", {w});
        for (ExprId e : {f, dD}) {
          for (ExprId n : nodes_of(e, pool)) {
            if (n == r) as_g.emplace(n, g);
            auto p = pool.as_pow(n);
            const BigRat* k = p && p->first == w ? pool.rational_view(p->second) : nullptr;
            if (k != nullptr && k->den() == 2L && k->num().fits_i64() && k->num().to_i64() <= 64 &&
                k->num().to_i64() >= -64)
              as_g.emplace(n, pool.pow(g, pool.integer_i64(k->num().to_i64())));
          }
        }
        as_g.erase(g);
      }
      const ExprId fg = pool.substitute(f, as_g), dg = pool.substitute(dD, as_g);
      // A denominator too large to take apart is passed over; a spent budget goes on.
      auto co = budget::catch_refusal([&] {
                  return tower::poly_coeffs(D, g, pool);
                }).value_or(std::nullopt);
      if (!co || co->size() != 2 || depends((*co)[1], g, pool) || depends((*co)[0], g, pool))
        continue;
      auto R = cancel::cancel(pool.mul({fg, D, inv(dg, pool)}), vars, pool);
      if (!R) continue;
      const ExprId s = simp(pool.mul({pool.integer(-1), (*co)[0], inv((*co)[1], pool)}), pool);
      auto c = cancel::cancel(pool.substitute(*R, {{g, s}}), vars, pool);
      if (!c || depends(*c, x, pool)) continue;
      const ExprId k = simp(*c, pool);
      if (walk::is_integer_zero(pool, k)) continue;
      const ExprId L = pool.mul({k, pool.func("log", {D})});
      auto rest = cancel::cancel(
          pool.add({fg, pool.mul({pool.integer(-1), k, dg, inv(D, pool)})}), vars, pool);
      if (!rest) continue;
      auto r = in.integrate(simp(*rest, pool), x, pool);
      if (!r) continue;
      const ExprId F = simp(pool.add({L, r->value}), pool);
      if (in.verify(F, f, x, pool)) return F;
    }
  }
  return std::nullopt;
}

// ∫ f dx through ∫ h(t) dt, F = H(T(x)); the driver first, then these routes.
// back = radicand^(1/root) when root ≥ 2: t^m goes back as radicand^(m/root).
LateRouteOutcome reduced_integral(const Integrator& in, ExprId h0, ExprId t, ExprId back,
                              const ExprPool& pool, std::int64_t root = 0, ExprId radicand = 0) {
  // The integrand as it comes, then over one denominator with its
  // exponentials as powers of one another.
  ExprId h = simp(exponentials_back(h0, pool), pool);
  std::optional<ExprId> H;
  for (int attempt = 0; attempt < 2 && !H; ++attempt) {
    if (attempt == 1) {
      const ExprId vars[] = {t};
      auto c = cancel::cancel(unify_exponentials(h0, t, pool), vars, pool);
      if (!c) break;
      const ExprId h1 = simp(exponentials_back(*c, pool), pool);
      if (h1 == h) break;
      h = h1;
    }
    auto r = in.integrate(h, t, pool);
    if (r) {
      H = r->value;
      continue;
    }
    const char* tag = nullptr;
    if (auto l = integrate_in(in, h, t, pool, &tag)) H = *l;
  }
  if (!H) return std::nullopt;
  // F′ = H′(T)·T′ = h(T)·T′ = f: the check is on the reduced integral,
  // where no cancellation of x-dependent terms loses precision.
  if (!in.verify(*H, h, t, pool)) return std::nullopt;
  std::unordered_map<ExprId, ExprId> map{{t, back}};
  if (root >= 2)
    for (ExprId n : nodes_of(*H, pool))
      if (auto p = pool.as_pow(n); p && p->first == t)
        if (auto m = pool.small_integer(p->second))
          map.emplace(n, pool.pow(radicand, pool.number(BigRat(BigInt(static_cast<long>(*m)), BigInt(static_cast<long>(root))))));
  return simp(pool.substitute(*H, map), pool);
}

// erf(v) − 1 as −erfc(v) and 1 − erf(v) as erfc(v): the same function,
// which keeps its digits where erf(v) is close to 1.
ExprId with_erfc(ExprId F, ExprId erf_v, const ExprPool& pool) {
  const ExprId one = pool.integer(1), minus_one = pool.integer(-1);
  const ExprId erfc_v = pool.func("erfc", {pool.func_view(erf_v)->args[0]});
  std::unordered_map<ExprId, ExprId> map;
  for (ExprId n : nodes_of(F, pool)) {
    auto a = pool.as_add(n);
    if (!a || a->size() != 2) continue;
    const ExprId p = (*a)[0], q = (*a)[1];
    for (auto [u, w] : {std::pair{p, q}, std::pair{q, p}}) {
      if (u == erf_v && w == minus_one) map.emplace(n, pool.mul({minus_one, erfc_v}));
      if (w == one && pool.as_mul(u) && simp(pool.mul({minus_one, u}), pool) == erf_v)
        map.emplace(n, erfc_v);
    }
  }
  return map.empty() ? F : simp(pool.substitute(F, map), pool);
}

// t = erf(v): dt = 2·π^(−1/2)·exp(−v²)·v′ dx.
LateRouteOutcome erf_substitution(const Integrator& in, ExprId f, ExprId x, ExprId t,
                              const ExprPool& pool) {
  for (ExprId n : nodes_of(f, pool)) {
    auto u = unary(n, pool);
    if (!u || u->first != "erf" || !depends(u->second, x, pool)) continue;
    auto dv = diff::diff(u->second, x, pool);
    if (!dv) continue;
    const ExprId v = u->second;
    const ExprId ft = pool.substitute(f, {{n, t}});
    const ExprId q = pool.mul(
        {ft, pool.rational(1, 2), pool.pow(walk::pi(pool), pool.rational(1, 2)),
         pool.func("exp", {pool.pow(v, pool.integer(2))}), inv(dv->value, pool)});
    const ExprId vars[] = {x, t};
    auto c = cancel::cancel(unify_exponentials(q, x, pool), vars, pool);
    if (!c) continue;
    const ExprId h = simp(exponentials_back(*c, pool), pool);
    if (depends(h, x, pool)) continue;
    auto F = reduced_integral(in, h, t, n, pool);
    if (!F) return F;
    return with_erfc(*F, n, pool);
  }
  return std::nullopt;
}

// t = W(w): x = (t + log t − b)/a for w = e^(a·x+b), x = t·e^t/c for w = c·x.
LateRouteOutcome lambert_substitution(const Integrator& in, ExprId f, ExprId x, ExprId t,
                                  const ExprPool& pool) {
  for (ExprId n : nodes_of(f, pool)) {
    auto u = unary(n, pool);
    if (!u || u->first != "lambert_w" || !depends(u->second, x, pool)) continue;
    std::unordered_map<ExprId, ExprId> map{{n, t}};
    ExprId X, dX;
    if (auto e = unary(u->second, pool); e && e->first == "exp") {
      auto g = poly_rde::from_expr(e->second, x, pool);
      if (!g || g->size() != 2 || g->back().is_zero()) continue;
      const ExprId a = pool.number((*g)[1]), b = pool.number((*g)[0]);
      X = pool.mul({inv(a, pool), pool.add({t, pool.func("log", {t}), pool.mul({pool.integer(-1), b})})});
      dX = pool.mul({inv(a, pool), pool.add({pool.integer(1), inv(t, pool)})});
      map.emplace(u->second, pool.mul({t, pool.func("exp", {t})}));
    } else {
      auto g = poly_rde::from_expr(u->second, x, pool);
      if (!g || g->size() != 2 || !(*g)[0].is_zero() || g->back().is_zero()) continue;
      const ExprId c = pool.number((*g)[1]);
      X = pool.mul({inv(c, pool), t, pool.func("exp", {t})});
      dX = pool.mul({inv(c, pool), pool.add({pool.integer(1), t}), pool.func("exp", {t})});
    }
    map.emplace(x, X);
    const ExprId h = simp(pool.mul({pool.substitute(f, map), dX}), pool);
    if (depends(h, x, pool)) continue;
    return reduced_integral(in, h, t, n, pool);
  }
  return std::nullopt;
}

// t = log(x)^(1/q) for a power log(x)^(p/q), q ≥ 2: x = exp(t^q), dx = q·t^(q−1)·exp(t^q) dt.
LateRouteOutcome log_root_substitution(const Integrator& in, ExprId f, ExprId x, ExprId t,
                                   const ExprPool& pool) {
  const ExprId log_x = pool.func("log", {x});
  for (ExprId n : nodes_of(f, pool)) {
    std::optional<BigInt> q;
    if (auto u = unary(n, pool); u && u->first == "sqrt" && u->second == log_x) q = BigInt(2);
    if (auto p = pool.as_pow(n); p && p->first == log_x)
      if (const BigRat* r = pool.rational_view(p->second); r && !(r->den() == 1L)) q = r->den();
    if (!q || !q->fits_i64() || q->to_i64() > 16) continue;
    const ExprId Q = pool.integer_i64(q->to_i64());
    const ExprId tq = pool.pow(t, Q);
    const ExprId X = pool.func("exp", {tq});
    const ExprId dX = pool.mul({Q, pool.pow(t, pool.integer_i64(q->to_i64() - 1)), X});
    std::unordered_map<ExprId, ExprId> map{{log_x, tq}, {x, X}};
    // The powers log(x)^r with r·q an integer as powers of t, t > 0.
    const BigRat qr{*q};
    for (ExprId m : nodes_of(f, pool)) {
      if (auto u = unary(m, pool); u && u->first == "sqrt" && u->second == log_x &&
                                   q->to_i64() % 2 == 0)
        map.emplace(m, pool.pow(t, pool.integer_i64(q->to_i64() / 2)));
      auto p = pool.as_pow(m);
      if (!p || p->first != log_x) continue;
      const BigRat* r = pool.rational_view(p->second);
      const BigInt* z = pool.integer_view(p->second);
      const BigRat k = r != nullptr ? *r * qr : z != nullptr ? BigRat(*z) * qr : BigRat();
      if ((r != nullptr || z != nullptr) && k.den() == 1L && k.num().fits_i64())
        map.emplace(m, pool.pow(t, pool.integer_i64(k.num().to_i64())));
    }
    const ExprId h = simp(pool.mul({pool.substitute(f, map), dX}), pool);
    if (depends(h, x, pool)) continue;
    const ExprId back = pool.pow(log_x, pool.rational(1, static_cast<std::int32_t>(q->to_i64())));
    return reduced_integral(in, h, t, back, pool, q->to_i64(), log_x);
  }
  return std::nullopt;
}

ExprId fresh_variable(const Integrator& in, const ExprPool& pool) {
  static constexpr const char* kNames[] = {"$late_t0$", "$late_t1$", "$late_t2$", "$late_t3$"};
  const int late_depth = in.state().late_route_depth;
  return pool.symbol(kNames[late_depth < 0 ? 0 : late_depth > 3 ? 3 : late_depth], Domain::Real);
}

// The logarithmic case with the outermost logarithm of f as its top level.
LateRouteOutcome outer_log_case(const Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  const ExprId g = simp(f, pool);
  const std::vector<TowerLevel> levels = tower::atoms(g, x, pool);
  for (const TowerLevel& top : levels) {
    if (top.kind != TowerLevel::Log || levels.size() < 2) continue;
    // Outermost: in no other level's argument, and over at least one level.
    bool outer = true, over = false;
    for (const TowerLevel& o : levels) {
      if (o == top) continue;
      if (walk::occurs_in(pool, o.arg, top.term)) outer = false;
      if (walk::occurs_in(pool, top.arg, o.term)) over = true;
    }
    if (!outer || !over) continue;
    std::vector<RewriteStep> steps;
    auto r = integrate_log_tower(in, g, top, x, pool, steps);
    if (!r) return std::nullopt;
    const ExprId F = simp(*r, pool);
    if (in.verify(F, f, x, pool)) return F;
    return std::nullopt;
  }
  return std::nullopt;
}

// One integrand: the routes in order; nothing when none answers.
LateRouteOutcome single(const Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                    const char** tag) {
  if (auto F = log_of_denominator(in, f, x, pool)) {
    *tag = "log_derivative_of_denominator";
    return *F;
  }
  if (auto r = log_part_of_denominator(in, f, x, pool)) {
    *tag = "log_part_of_denominator";
    return r;
  }
  const ExprId t = fresh_variable(in, pool);
  if (t == x) return std::nullopt;
  if (auto r = erf_substitution(in, f, x, t, pool)) {
    *tag = "erf_substitution";
    return r;
  }
  if (auto r = lambert_substitution(in, f, x, t, pool)) {
    *tag = "lambert_w_substitution";
    return r;
  }
  if (auto r = log_root_substitution(in, f, x, t, pool)) {
    *tag = "log_root_substitution";
    return r;
  }
  return std::nullopt;
}

LateRouteOutcome integrate_in(const Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
                          const char** tag) {
  if (in.state().late_route_depth >= kMaxDepth || !small_powers(f, pool)) return std::nullopt;
  budget::poll();
  const integrate::LateRouteScope scope(in);
  if (auto parts = split_over_generators(f, x, pool)) {
    std::vector<ExprId> values;
    for (ExprId part : *parts) {
      auto r = in.integrate(part, x, pool);
      if (r) {
        values.push_back(r->value);
        continue;
      }
      const char* inner = nullptr;
      auto s = single(in, part, x, pool, &inner);
      if (!s) break;
      values.push_back(*s);
    }
    if (values.size() == parts->size()) {
      *tag = "generator_monomial_split";
      return simp(pool.add(std::move(values)), pool);
    }
    // The parts may not integrate one by one (an integration by parts
    // joins them); the sum of the parts is f with each coefficient of a
    // generator monomial cancelled, which the logarithmic case takes with
    // the outermost logarithm as its top level.
    if (auto F = outer_log_case(in, pool.add(*parts), x, pool)) {
      *tag = "generator_monomial_split";
      return F;
    }
  }
  if (auto r = single(in, f, x, pool, tag)) return r;
  // One term over one denominator, its exponentials as powers of one another.
  const ExprId vars[] = {x};
  if (auto c = cancel::cancel(unify_exponentials(f, x, pool), vars, pool)) {
    const ExprId g = simp(exponentials_back(*c, pool), pool);
    if (g != f && g != simp(f, pool)) {
      auto r = in.integrate(g, x, pool);
      if (r) {
        *tag = "generator_normal_form";
        return r->value;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool last_resort_open(const Integrator& in) {
  const integrate::CallState& s = in.state();
  return s.driver_depth <= 1 || s.late_route_depth > 0;
}

integrate::Outcome<Derivation> integrate_late(const Integrator& in, ExprId f, ExprId x,
                                              const ExprPool& pool) {
  if (!last_resort_open(in)) return std::nullopt;
  if (!depends(f, x, pool) || !small_powers(f, pool)) return std::nullopt;
  const char* tag = nullptr;
  auto r = integrate_in(in, f, x, pool, &tag);
  if (!r) {
    // A budget that ran out on the way is the call's outcome.
    budget::poll();
    return std::nullopt;
  }
  // Every route verified its own pieces.
  const ExprId F = *r;
  if (tag == nullptr) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, tag, f, F}}};
}

}  // namespace vortanix::late_routes
