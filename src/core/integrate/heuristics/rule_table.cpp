// The rule table: closed forms read off the shape of the integrand, with a
// few families (by parts, trigonometric products and squares) tried first.
// Results are built with the plain constructors; the caller simplifies.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/integrate/deep_stack.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/simplify.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::engine {

namespace {

using integrate_error::NotImplemented;

IntegrateError not_implemented(std::string text) { return NotImplemented{std::move(text)}; }

ExprId inv(const ExprPool& pool, ExprId e) { return pool.pow(e, pool.integer(-1)); }
ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({pool.integer(-1), e}); }

// A one-argument function node: (name, argument).
std::optional<std::pair<std::string_view, ExprId>> unary(const ExprPool& pool, ExprId e) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

// f split into its x-free factors and its x-dependent ones (in order).
struct Split {
  std::vector<ExprId> free;
  std::vector<ExprId> dependent;
};
Split split_factors(const ExprPool& pool, ExprId f, ExprId x) {
  Split s;
  for (ExprId t : pool.mul_factors(f)) (free_of(t, x, pool) ? s.free : s.dependent).push_back(t);
  return s;
}
ExprId product_or_one(const ExprPool& pool, std::vector<ExprId> items) {
  if (items.empty()) return pool.integer(1);
  return items.size() == 1 ? items[0] : pool.mul(std::move(items));
}

// The families below take the split of a product f, or nothing for any
// other f, which they all decline.

// h(x) when s splits c·x·h(x), for the function named h.
std::optional<ExprId> x_times(const ExprPool& pool, const Split* s, ExprId x,
                              std::string_view h) {
  if (s == nullptr || s->dependent.size() != 2) return std::nullopt;
  const ExprId hx = pool.func(h, {x});
  const bool ok = (s->dependent[0] == x && s->dependent[1] == hx) ||
                  (s->dependent[1] == x && s->dependent[0] == hx);
  if (!ok) return std::nullopt;
  return hx;
}

// ---- family 1: c·x·exp(x)
std::optional<ExprId> x_exp(const ExprPool& pool, const Split* s, ExprId x) {
  auto ex = x_times(pool, s, x, "exp");
  if (!ex) return std::nullopt;
  std::vector<ExprId> factors = s->free;
  factors.push_back(*ex);
  factors.push_back(pool.add({x, pool.integer(-1)}));
  return pool.mul(std::move(factors));
}

// ---- c·x·J₀(x) = c·(x·J₁(x))′
std::optional<ExprId> x_bessel_j0(const ExprPool& pool, const Split* s, ExprId x) {
  if (!x_times(pool, s, x, "bessel_j0")) return std::nullopt;
  std::vector<ExprId> factors = s->free;
  factors.push_back(x);
  factors.push_back(pool.func("bessel_j1", {x}));
  return pool.mul(std::move(factors));
}

// ---- family 3: polynomial times sin, cos or exp of a linear argument, by
// repeated parts: ∫P·g = P·G1 − P'·G2 + P''·G3 − …, G_k the k-th
// antiderivative of g.
std::optional<ExprId> poly_times_kernel(const ExprPool& pool, const Split* split, ExprId x,
                                        bool allow_exp) {
  if (split == nullptr) return std::nullopt;
  const Split& s = *split;
  std::optional<std::size_t> k_at;
  for (std::size_t i = 0; i < s.dependent.size(); ++i) {
    auto u = unary(pool, s.dependent[i]);
    if (!u) continue;
    const bool trig = u->first == "sin" || u->first == "cos";
    if (!(trig || (allow_exp && u->first == "exp"))) continue;
    if (k_at || !as_linear(u->second, x, pool)) return std::nullopt;
    k_at = i;
  }
  if (!k_at || s.dependent.size() < 2) return std::nullopt;
  const auto [name, arg] = *unary(pool, s.dependent[*k_at]);
  const ExprId a = as_linear(arg, x, pool)->first;
  std::vector<ExprId> poly_factors;
  for (std::size_t i = 0; i < s.dependent.size(); ++i)
    if (i != *k_at) poly_factors.push_back(s.dependent[i]);
  ExprId p = product_or_one(pool, std::move(poly_factors));
  if (!is_polynomial_in(p, x, pool)) return std::nullopt;
  // The cycle of antiderivatives of the kernel, each before its 1/a^k.
  const ExprId sin_u = pool.func("sin", {arg}), cos_u = pool.func("cos", {arg});
  std::vector<ExprId> cycle;
  if (name == "sin")
    cycle = {neg(pool, cos_u), neg(pool, sin_u), cos_u, sin_u};
  else if (name == "cos")
    cycle = {sin_u, neg(pool, cos_u), neg(pool, sin_u), cos_u};
  else
    cycle = {pool.func("exp", {arg})};
  std::vector<ExprId> terms;
  for (std::int64_t k = 0; k < 64; ++k) {
    if (auto c = pool.integer_view(p); c != nullptr && c->is_zero()) break;
    const ExprId g = cycle[static_cast<std::size_t>(k) % cycle.size()];
    const ExprId scale = pool.pow(a, pool.integer_i64(-(k + 1)));
    ExprId term = pool.mul({p, g, scale});
    if (k % 2 == 1) term = neg(pool, term);
    terms.push_back(term);
    budget::poll();
    auto d = diff::diff(p, x, pool);
    if (!d) return std::nullopt;
    p = d->value;
    if (k == 63) return std::nullopt;
  }
  if (terms.empty()) return std::nullopt;
  std::vector<ExprId> factors = s.free;
  factors.push_back(pool.add(std::move(terms)));
  return product_or_one(pool, std::move(factors));
}

// ---- family 4: exp(a·x + b)·sin or cos(c·x + d)
std::optional<ExprId> exp_trig(const ExprPool& pool, const Split* split, ExprId x) {
  if (split == nullptr || split->dependent.size() != 2) return std::nullopt;
  const Split& s = *split;
  auto u0 = unary(pool, s.dependent[0]), u1 = unary(pool, s.dependent[1]);
  if (!u0 || !u1) return std::nullopt;
  if (u1->first == "exp") std::swap(u0, u1);
  if (u0->first != "exp" || (u1->first != "sin" && u1->first != "cos")) return std::nullopt;
  auto e_lin = as_linear(u0->second, x, pool), t_lin = as_linear(u1->second, x, pool);
  if (!e_lin || !t_lin) return std::nullopt;
  const ExprId a = e_lin->first, c = t_lin->first, v = u1->second;
  const ExprId sv = pool.func("sin", {v}), cv = pool.func("cos", {v});
  // ∫e^u sin v = e^u (a sin v − c cos v)/(a²+c²); ∫e^u cos v = e^u (c sin v + a cos v)/(a²+c²).
  const ExprId inner = u1->first == "sin"
                           ? pool.add({pool.mul({a, sv}), neg(pool, pool.mul({c, cv}))})
                           : pool.add({pool.mul({c, sv}), pool.mul({a, cv})});
  const ExprId two = pool.integer(2);
  const ExprId norm = inv(pool, pool.add({pool.pow(a, two), pool.pow(c, two)}));
  std::vector<ExprId> factors = s.free;
  factors.push_back(pool.func("exp", {u0->second}));
  factors.push_back(inner);
  factors.push_back(norm);
  return pool.mul(std::move(factors));
}

// ---- family 5: P·exp(a·x + b)·sin or cos(c·x + d), P a polynomial over Q
// and a, c rational. With λ = a + i·c, ∫P·e^(λx) = e^(λx)·G for
// G = Σₖ (−1)ᵏ·P⁽ᵏ⁾/λᵏ⁺¹; the sine takes the imaginary part of e^(u + i·v)·G,
// the cosine its real part, e^u·(A·sin v + B·cos v) with A, B in Q[x]. The
// derivative is checked in that basis, exactly and without sampling.
constexpr std::int64_t kMaxExpTrigDegree = 64;

// e^u·(A·sin v + B·cos v) with derivative P·e^u·sin v (or cos v) for the
// rates a of u and c of v: A and B, checked exactly; nothing when the check
// fails or the coefficients outgrow P's past what a sampled check confirms.
struct ExpTrigParts {
  QList A, B;
};

std::optional<ExpTrigParts> exp_trig_parts(const QList& p, const BigRat& a, const BigRat& c,
                                           bool is_sin) {
  // μ = 1/λ = (a − i·c)/(a² + c²); (zr, zi) runs through μᵏ⁺¹.
  const BigRat n = a * a + c * c;
  if (n.is_zero()) return std::nullopt;
  const BigRat mr = a / n, mi = -c / n;
  BigRat zr = mr, zi = mi;
  QList gr, gi, dk = p;
  for (bool odd = false; !dk.empty(); odd = !odd) {
    budget::poll();
    gr = poly_rde::add(gr, dense::scale(dk, odd ? -zr : zr));
    gi = poly_rde::add(gi, dense::scale(dk, odd ? -zi : zi));
    BigRat next_r = zr * mr - zi * mi;
    zi = zr * mi + zi * mr;
    zr = std::move(next_r);
    dk = dense::derivative(dk);
  }
  QList A = is_sin ? gr : dense::scale(gi, BigRat(BigInt(-1))), B = is_sin ? gi : gr;
  // (e^u·(A·sin v + B·cos v))′ = e^u·((a·A + A′ − c·B)·sin v + (c·A + a·B + B′)·cos v).
  const QList ds = poly_rde::add(poly_rde::add(dense::scale(A, a), dense::derivative(A)),
                                 dense::scale(B, -c));
  const QList dc = poly_rde::add(poly_rde::add(dense::scale(A, c), dense::scale(B, a)),
                                 dense::derivative(B));
  if (!(is_sin ? ds == p && dc.empty() : dc == p && ds.empty())) return std::nullopt;
  // Coefficients that outgrow P's by more than 2²⁶ cancel past double
  // precision at the sample points of the answer's check, which then cannot
  // confirm it: such integrands are declined.
  BigRat bound;
  for (const BigRat& q : p) bound = std::max(bound, q < BigRat() ? -q : q);
  bound *= BigRat(BigInt(1L << 26));
  for (const QList* list : {&A, &B})
    for (const BigRat& q : *list)
      if (q > bound || -q > bound) return std::nullopt;
  return ExpTrigParts{std::move(A), std::move(B)};
}

// A sine or cosine of a linear argument, or a power 1..8 of one: its
// entries for the product-to-sum expansion.
bool trig_entries(const ExprPool& pool, ExprId f, ExprId x,
                  std::vector<std::pair<bool, ExprId>>& out) {
  ExprId base = f;
  std::int64_t m = 1;
  if (auto pw = pool.as_pow(f)) {
    const auto e = pool.small_integer(pw->second);
    if (!e || *e < 1 || *e > 8) return false;
    base = pw->first;
    m = *e;
  }
  auto u = unary(pool, base);
  if (!u || (u->first != "sin" && u->first != "cos") || !as_linear(u->second, x, pool))
    return false;
  for (std::int64_t k = 0; k < m; ++k) out.emplace_back(u->first == "sin", u->second);
  return true;
}

struct PolyExpTrig {
  ExprId value;
  bool linearized;  // a product of sines and cosines was expanded first
};

// At most this many sine and cosine factors are expanded (2^8 terms).
constexpr std::size_t kMaxTrigEntries = 8;

std::optional<PolyExpTrig> poly_exp_trig(const ExprPool& pool, const Split* split, ExprId x) {
  if (split == nullptr || split->dependent.size() < 2) return std::nullopt;
  const Split& s = *split;
  std::optional<std::size_t> e_at;
  std::vector<std::pair<bool, ExprId>> entries;
  std::vector<ExprId> rest;
  for (std::size_t i = 0; i < s.dependent.size(); ++i) {
    auto u = unary(pool, s.dependent[i]);
    if (u && u->first == "exp") {
      if (e_at) return std::nullopt;
      e_at = i;
    } else if (trig_entries(pool, s.dependent[i], x, entries)) {
      if (entries.size() > kMaxTrigEntries) return std::nullopt;
    } else {
      rest.push_back(s.dependent[i]);
    }
  }
  if (!e_at || entries.empty()) return std::nullopt;
  // A polynomial factor is part of the shape: exp·sin alone is the family
  // before, and exp times a product of sines and cosines alone is left to
  // integration by parts.
  const bool single = entries.size() == 1;
  if (rest.empty()) return std::nullopt;
  const ExprId u = unary(pool, s.dependent[*e_at])->second;
  auto e_lin = as_linear(u, x, pool);
  if (!e_lin) return std::nullopt;
  const auto a = poly_rde::const_value(e_lin->first, pool);
  if (!a) return std::nullopt;
  auto pq = RatFn::from_expr(product_or_one(pool, std::move(rest)), x, pool);
  if (!pq) return std::nullopt;
  const QList den = poly_rde::trim(pq->den);
  if (den.size() != 1) return std::nullopt;
  const QList p = dense::scale(pq->num, BigRat(BigInt(1)) / den[0]);
  if (p.empty() || poly_rde::degree(p) > kMaxExpTrigDegree) return std::nullopt;
  std::vector<TrigTerm> terms;
  if (single)
    terms.push_back({pool.integer(1), entries[0].second, entries[0].first});
  else
    terms = product_to_sum(entries, pool.integer(1), pool);
  std::vector<ExprId> inner;
  for (const TrigTerm& t : terms) {
    budget::poll();
    const auto k = poly_rde::const_value(simplify::simplify(t.coefficient, pool).value, pool);
    if (!k) return std::nullopt;
    if (k->is_zero()) continue;
    std::optional<BigRat> c;
    const BigInt* z = pool.integer_view(t.angle);
    if (z != nullptr && z->is_zero() && t.is_sine) continue;  // sin 0
    if (free_of(t.angle, x, pool)) {
      // A constant angle (a difference of two angles of one rate): the term
      // is P·e^u times the number sin or cos of it.
      auto parts = exp_trig_parts(dense::scale(p, *k), *a, BigRat(), false);
      if (!parts) return std::nullopt;
      const ExprId value = pool.func(t.is_sine ? "sin" : "cos", {t.angle});
      if (!parts->B.empty()) inner.push_back(pool.mul({poly_rde::to_expr(parts->B, x, pool), value}));
      continue;
    }
    {
      auto t_lin = as_linear(t.angle, x, pool);
      if (!t_lin) return std::nullopt;
      c = poly_rde::const_value(t_lin->first, pool);
      if (!c) return std::nullopt;
    }
    auto parts = exp_trig_parts(dense::scale(p, *k), *a, *c, t.is_sine);
    if (!parts) return std::nullopt;
    if (!parts->A.empty())
      inner.push_back(pool.mul({poly_rde::to_expr(parts->A, x, pool), pool.func("sin", {t.angle})}));
    if (!parts->B.empty())
      inner.push_back(pool.mul({poly_rde::to_expr(parts->B, x, pool), pool.func("cos", {t.angle})}));
  }
  if (inner.empty()) return std::nullopt;
  std::vector<ExprId> factors = s.free;
  factors.push_back(s.dependent[*e_at]);
  factors.push_back(inner.size() == 1 ? inner[0] : pool.add(std::move(inner)));
  return PolyExpTrig{pool.mul(std::move(factors)), !single};
}

// ---- family 2: g(x)^k·P, g an inverse trigonometric or hyperbolic function,
// by parts: ∫P·gᵏ = Q·gᵏ − k·∫Q·g′·gᵏ⁻¹ with Q = ∫P through the driver.


std::optional<std::pair<std::string_view, std::int64_t>> match_inverse_trig_power(
    const ExprPool& pool, ExprId e, ExprId x) {
  auto direct = [&](ExprId g) -> std::optional<std::string_view> {
    auto u = unary(pool, g);
    if (!u || u->second != x || !is_inverse_trig_name(u->first)) return std::nullopt;
    return u->first;
  };
  if (auto n = direct(e)) return std::pair{*n, std::int64_t{1}};
  if (auto p = pool.as_pow(e)) {
    auto k = pool.small_integer(p->second);
    auto n = direct(p->first);
    if (k && n && *k >= 1) return std::pair{*n, *k};
  }
  return std::nullopt;
}

std::optional<ExprId> inverse_trig_derivative(const ExprPool& pool, std::string_view name,
                                              ExprId x) {
  const ExprId x2 = pool.pow(x, pool.integer(2));
  const ExprId one_minus = pool.add({pool.integer(1), neg(pool, x2)});
  if (name == "asin") return inv(pool, pool.func("sqrt", {one_minus}));
  if (name == "acos") return neg(pool, inv(pool, pool.func("sqrt", {one_minus})));
  if (name == "atan") return inv(pool, pool.add({pool.integer(1), x2}));
  if (name == "asinh") return inv(pool, pool.func("sqrt", {pool.add({x2, pool.integer(1)})}));
  if (name == "acosh") return inv(pool, pool.func("sqrt", {pool.add({x2, pool.integer(-1)})}));
  if (name == "atanh") return inv(pool, one_minus);
  return std::nullopt;
}

std::optional<ExprId> integrate_termwise(const integrate::Integrator& in, const ExprPool& pool,
                                         ExprId p, ExprId x) {
  if (auto s = pool.as_add(p)) {
    std::vector<ExprId> parts;
    for (ExprId t : *s) {
      auto r = integrate_termwise(in, pool, t, x);
      if (!r) return std::nullopt;
      parts.push_back(*r);
    }
    return pool.add(std::move(parts));
  }
  // A size refusal inside (steps left) is a decline here, as any failure of
  // the integral is, and lets the other rules run; a spent budget goes on.
  auto d = budget::catch_refusal([&] { return integrate_nested(in, p, x, pool); });
  if (!d || !*d) return std::nullopt;
  return (*d)->value;
}

std::optional<ExprId> inverse_trig_by_parts(const integrate::Integrator& in, const ExprPool& pool,
                                            ExprId p, std::string_view name, std::int64_t k,
                                            ExprId x) {
  if (k <= 0) return integrate_termwise(in, pool, p, x);
  auto dg = inverse_trig_derivative(pool, name, x);
  if (!dg) return std::nullopt;
  auto q = integrate_termwise(in, pool, p, x);
  if (!q) return std::nullopt;
  const ExprId q1 = simplify::simplify(*q, pool).value;
  const ExprId g = pool.func(name, {x});
  const ExprId gk = k == 1 ? g : pool.pow(g, pool.integer_i64(k));
  const ExprId b = pool.mul({q1, gk});
  const ExprId p2 = simplify::simplify_expanded(pool.mul({q1, *dg}), pool).value;
  auto r = inverse_trig_by_parts(in, pool, p2, name, k - 1, x);
  if (!r) return std::nullopt;
  return pool.add({b, pool.mul({pool.integer_i64(-k), *r})});
}

constexpr std::int64_t kMaxInverseTrigPower = 12;

std::optional<ExprId> inverse_trig_ibp(const integrate::Integrator& in, const ExprPool& pool,
                                       ExprId f, ExprId x) {
  std::optional<std::pair<std::string_view, std::int64_t>> match;
  std::vector<ExprId> rest;
  if (pool.as_mul(f)) {
    for (ExprId fac : *pool.as_mul(f)) {
      if (auto m = match_inverse_trig_power(pool, fac, x)) {
        if (match) return std::nullopt;
        match = m;
      } else {
        rest.push_back(fac);
      }
    }
  } else {
    match = match_inverse_trig_power(pool, f, x);
  }
  if (!match) return std::nullopt;
  const ExprId p = product_or_one(pool, std::move(rest));
  if (contains_inverse_trig(p, pool) || match->second > kMaxInverseTrigPower) return std::nullopt;
  if (in.state().trig_guard != 0) return std::nullopt;
  // Its nested integrals must not enter this family again.
  const integrate::TrigGuardScope guard(in);
  return inverse_trig_by_parts(in, pool, p, match->first, match->second, x);
}

// ∫ g(a·x + b) = G(a·x + b)/a for the functions whose G is known in closed
// form; sin, cos, exp and log keep their own rows below (and the
// u-substitution for other linear arguments).
std::optional<RuleAnswer> linear_argument_rule(const ExprPool& pool, std::string_view name,
                                               ExprId u, ExprId x) {
  auto lin = as_linear(u, x, pool);
  if (!lin || free_of(u, x, pool)) return std::nullopt;
  const ExprId a_inv = inv(pool, lin->first);
  auto scaled = [&](ExprId g) { return pool.mul({a_inv, g}); };
  if (name == "sinh") return RuleAnswer{scaled(pool.func("cosh", {u})), "int_sinh"};
  if (name == "cosh") return RuleAnswer{scaled(pool.func("sinh", {u})), "int_cosh"};
  if (name == "tanh")
    return RuleAnswer{scaled(pool.func("log", {pool.func("cosh", {u})})), "int_tanh"};
  // |u| and sign(u) are piecewise linear and constant: u·|u|/2 and |u| hold on
  // both sides of the kink.
  if (name == "abs")
    return RuleAnswer{scaled(pool.mul({pool.rational(1, 2), u, pool.func("abs", {u})})),
                      "int_abs_linear"};
  if (name == "sign") return RuleAnswer{scaled(pool.func("abs", {u})), "int_sign_linear"};
  // The special functions by parts: ∫ g = u·g − ∫ u·g′, u·g′ elementary.
  auto parts = [&](ExprId rest) {
    return scaled(pool.add({pool.mul({u, pool.func(name, {u})}), rest}));
  };
  const ExprId inv_sqrt_pi = inv(pool, pool.func("sqrt", {walk::pi(pool)}));
  const ExprId gauss = pool.func("exp", {neg(pool, pool.pow(u, pool.integer(2)))});
  if (name == "Si") return RuleAnswer{parts(pool.func("cos", {u})), "int_si"};
  if (name == "Ci") return RuleAnswer{parts(neg(pool, pool.func("sin", {u}))), "int_ci"};
  if (name == "Shi") return RuleAnswer{parts(neg(pool, pool.func("cosh", {u}))), "int_shi"};
  if (name == "Chi") return RuleAnswer{parts(neg(pool, pool.func("sinh", {u}))), "int_chi"};
  if (name == "Ei") return RuleAnswer{parts(neg(pool, pool.func("exp", {u}))), "int_ei"};
  if (name == "erf") return RuleAnswer{parts(pool.mul({inv_sqrt_pi, gauss})), "int_erf"};
  if (name == "erfc")
    return RuleAnswer{parts(neg(pool, pool.mul({inv_sqrt_pi, gauss}))), "int_erfc"};
  if (name == "bessel_j1")
    return RuleAnswer{scaled(neg(pool, pool.func("bessel_j0", {u}))), "int_bessel_j1"};
  if (name == "lambert_w") {
    // ∫ W(u) du = u·(W − 1 + 1/W)
    const ExprId w = pool.func(name, {u});
    return RuleAnswer{scaled(pool.mul({u, pool.add({w, pool.integer(-1), inv(pool, w)})})),
                      "int_lambert_w"};
  }
  return std::nullopt;
}

bool verified(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  return candidate_verifies(F, f, x, pool);
}

void record(std::vector<RewriteStep>& steps, const char* tag, ExprId before, ExprId after) {
  steps.push_back(RewriteStep{{}, tag, before, after});
}

// A message names the integrand in full unless its printed tree is huge.
std::string shown(const ExprPool& pool, ExprId e) {
  return plain_text_within(pool, e, std::uint64_t{1} << 16);
}

}  // namespace

bool candidate_verifies(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  return antiderivative_holds(simplify::simplify(F, pool).value, f, x, pool);
}

namespace {
std::expected<ExprId, IntegrateError> rules(const integrate::Integrator& in, ExprId f, ExprId x,
                                            const ExprPool& pool, std::vector<RewriteStep>& steps) {
  budget::poll();
  // The families, in order; each declines without leaving a step. They
  // share one split of a product f.
  std::optional<Split> split;
  if (pool.as_mul(f)) split = split_factors(pool, f, x);
  const Split* factored = split ? &*split : nullptr;
  if (auto v = x_exp(pool, factored, x)) {
    record(steps, "int_x_exp", f, *v);
    return *v;
  }
  if (auto v = x_bessel_j0(pool, factored, x); v && verified(*v, f, x, pool)) {
    record(steps, "int_x_bessel_j0", f, *v);
    return *v;
  }
  if (auto v = inverse_trig_ibp(in, pool, f, x); v && verified(*v, f, x, pool)) {
    record(steps, "int_inverse_trig_ibp", f, *v);
    return *v;
  }
  if (auto v = poly_times_kernel(pool, factored, x, false); v && verified(*v, f, x, pool)) {
    record(steps, "int_poly_trig_ibp", f, *v);
    return *v;
  }
  if (auto v = exp_trig(pool, factored, x); v && verified(*v, f, x, pool)) {
    record(steps, "int_exp_trig_ibp", f, *v);
    return *v;
  }
  // A single sine or cosine is checked exactly inside; an expanded product
  // rests on the product-to-sum identities too, and is verified like the
  // other families.
  if (auto v = poly_exp_trig(pool, factored, x);
      v && (!v->linearized || verified(v->value, f, x, pool))) {
    record(steps, "int_poly_exp_trig", f, v->value);
    return v->value;
  }
  if (auto v = integrate_trig_rules(f, x, pool)) {
    record(steps, v->tag, f, v->value);
    return v->value;
  }
  if (auto v = integrate_reciprocal_trig_power(f, x, pool)) {
    record(steps, v->tag, f, v->value);
    return v->value;
  }
  if (auto w = integrate_weierstrass(in, f, x, pool)) {
    record(steps, w->tag, f, w->value);
    return w->value;
  }
  // Not in the table's families so far: a polynomial times exp of a linear
  // argument, by the same repeated parts as the trigonometric family.
  if (auto v = poly_times_kernel(pool, factored, x, true); v && verified(*v, f, x, pool)) {
    record(steps, "int_poly_exp_ibp", f, *v);
    return *v;
  }
  // The node-kind table.
  auto done = [&](const char* tag, ExprId v) -> std::expected<ExprId, IntegrateError> {
    record(steps, tag, f, v);
    return v;
  };
  if (f == x)
    return done("int_power_rule",
                pool.mul({pool.pow(x, pool.integer(2)), inv(pool, pool.integer(2))}));
  using R = std::expected<ExprId, IntegrateError>;
  auto constant = [&](const auto&) { return done("int_constant_rule", pool.mul({f, x})); };
  return visit(
      pool, f, [&](const view::Symbol& v) { return constant(v); },
      [&](const view::Integer& v) { return constant(v); },
      [&](const view::Rational& v) { return constant(v); },
      [&](const view::Float& v) { return constant(v); },
      [&](const view::Add& a) -> R {
        std::vector<ExprId> parts;
        for (ExprId t : a.terms) {
          auto r = rules(in, t, x, pool, steps);
          if (!r) return r;
          parts.push_back(*r);
        }
        return done("int_sum_rule", pool.add(std::move(parts)));
      },
      [&](const view::Mul&) -> R {
        Split& s = *split;
        if (s.dependent.empty()) return done("int_constant_rule", pool.mul({f, x}));
        const ExprId d = product_or_one(pool, s.dependent);
        if (d == f)
          return std::unexpected(not_implemented(
              fmt::format("∫ {} — irreducible product of var-dependent factors", shown(pool, f))));
        auto r = rules(in, d, x, pool, steps);
        if (!r || s.free.empty()) return r;
        s.free.push_back(*r);
        return done("int_constant_multiple_rule", pool.mul(std::move(s.free)));
      },
      [&](const view::Pow& p) -> R {
        const ExprId base = p.base;
        // The decline's text is made only when the power declines.
        const auto nontrivial = [] {
          return not_implemented("∫ (expr)^(exp) where base or exp is non-trivial");
        };
        auto n = pool.small_integer(p.exp);
        if (!n) {
          if (free_of(f, x, pool)) return done("int_constant_rule", pool.mul({f, x}));
          return std::unexpected(nontrivial());
        }
        if (base == x) {
          if (*n == -1) return done("log_rule", pool.func("log", {x}));
          if (*n == INT64_MAX) return std::unexpected(nontrivial());
          const ExprId m = pool.integer_i64(*n + 1);
          return done("int_power_rule", pool.mul({pool.pow(x, m), inv(pool, m)}));
        }
        if (*n == -1) {
          if (auto lin = as_linear(base, x, pool))
            return done("int_linear_inv",
                        pool.mul({inv(pool, lin->first), pool.func("log", {base})}));
        }
        if (free_of(base, x, pool)) return done("int_constant_rule", pool.mul({f, x}));
        return std::unexpected(nontrivial());
      },
      [&](const view::Func&) -> R {
        auto u = unary(pool, f);
        if (!u) return std::unexpected(not_implemented("unsupported expression node"));
        const auto [name, arg] = *u;
        if (auto r = linear_argument_rule(pool, name, arg, x)) return done(r->tag, r->value);
        if (arg == x) {
          if (name == "sin") return done("int_sin", neg(pool, pool.func("cos", {x})));
          if (name == "cos") return done("int_cos", pool.func("sin", {x}));
          if (name == "exp") return done("int_exp", pool.func("exp", {x}));
          if (name == "log")
            return done("int_log", pool.add({pool.mul({x, pool.func("log", {x})}), neg(pool, x)}));
          if (name == "sqrt")
            return std::unexpected(
                not_implemented("∫ sqrt(x) — not in the supported Risch subset"));
          return std::unexpected(not_implemented(fmt::format("∫ {}(x)", name)));
        }
        if (free_of(arg, x, pool)) return done("int_constant_rule", pool.mul({f, x}));
        if (name == "exp") {
          if (auto lin = as_linear(arg, x, pool))
            return done("int_exp_linear", pool.mul({inv(pool, lin->first), f}));
        }
        return std::unexpected(not_implemented(fmt::format(
            "∫ {}(non-trivial arg) — no rule-engine chain rule; later tiers declined too", name)));
      },
      [](const auto&) -> R {
        return std::unexpected(not_implemented("unsupported expression node"));
      });
}

}  // namespace

// The rule table's own entry, outside a call: any stop is reported as the
// budget-marked failure.
std::expected<ExprId, IntegrateError> integrate_by_rules(ExprId f, ExprId x, const ExprPool& pool,
                                                         std::vector<RewriteStep>& steps) {
  const Driver in;
  return integrate_error::catching_stop([&] { return rule_road(in, f, x, pool, steps); });
}

std::expected<ExprId, IntegrateError> rule_road(const integrate::Integrator& in, ExprId f, ExprId x,
                                                const ExprPool& pool,
                                                std::vector<RewriteStep>& steps) {
  return rules(in, f, x, pool, steps);
}

}  // namespace vortanix::engine
