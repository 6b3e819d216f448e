// W(x)/√P(x) with P of degree 2d invariant under x ↦ c/x up to the factor
// (c/x²)^d, as in x⁴ + 1 for c = ±1: with u = x + c/x, P = x^d·Q(u) and, when
// W·x^(2−d/2)/(x² − c) is invariant too, the integrand is C(u)/√Q(u) du of
// degree d/2 lower genus. Such integrands sit on curves of genus ≥ 1, so no
// genus-0 route sees them; their log parts come from this symmetry.
#include "core/integrate/algebraic/reciprocal.hpp"

#include <cmath>

#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/radicals/radicand_shape.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rules.hpp"
#include "core/integrate/algebraic/radicals/substitution/route_outcome.hpp"
#include "core/integrate/algebraic/rootsum.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::reciprocal {

namespace {

// Degrees beyond this are declined (the Laurent reduction is quadratic in it).
constexpr std::int64_t kMaxDegree = 64;

ExprId num(const BigRat& q, const ExprPool& pool) { return poly_rde::rational_to_expr(q, pool); }

BigRat power(const BigRat& c, std::int64_t k) {
  BigRat r(BigInt(1));
  for (std::int64_t i = 0; i < k; ++i) r *= c;
  return r;
}

// Σ coeffs[i]·x^(lo + i).
struct Laurent {
  std::int64_t lo;
  QList coeffs;
};

}  // namespace

std::optional<QList> in_u(const QList& poly, std::int64_t shift, const BigRat& c) {
  // L = poly·x^shift; invariant under x ↦ c/x exactly when its top term
  // peels off as a multiple of u^K = Σ C(K, j)·c^j·x^(K−2j), down to the
  // constant, with nothing left over.
  Laurent L{shift, poly};
  const std::int64_t n = static_cast<std::int64_t>(poly.size());
  QList u;
  for (std::int64_t k = n - 1 + shift; k >= 1; --k) {
    const std::int64_t i = k - shift;
    if (i < 0 || i >= n) return std::nullopt;
    const BigRat top = L.coeffs[static_cast<std::size_t>(i)];
    if (static_cast<std::int64_t>(u.size()) < k + 1) u.resize(static_cast<std::size_t>(k + 1));
    u[static_cast<std::size_t>(k)] = top;
    if (top.is_zero()) continue;
    BigInt binom(1);
    for (std::int64_t j = 0; j <= k; ++j) {
      const std::int64_t idx = k - 2 * j - shift;
      if (idx < 0 || idx >= n) return std::nullopt;
      L.coeffs[static_cast<std::size_t>(idx)] -= top * BigRat(binom) * power(c, j);
      binom = binom * BigInt(static_cast<unsigned long>(k - j));
      binom = (BigRat(binom) / BigRat(BigInt(static_cast<unsigned long>(j + 1)))).num();
    }
  }
  for (std::int64_t i = 0; i < n; ++i)
    if (i + shift != 0 && !L.coeffs[static_cast<std::size_t>(i)].is_zero()) return std::nullopt;
  if (u.empty()) u.resize(1);
  if (-shift >= 0 && -shift < n) u[0] = L.coeffs[static_cast<std::size_t>(-shift)];
  return poly_rde::trim(u);
}

namespace {

// p(c/x)·x^deg p.
QList reflect(const QList& p, const BigRat& c) {
  QList out(p.size());
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i)
    out[n - 1 - i] = p[i] * power(c, static_cast<std::int64_t>(i));
  return out;
}

// The values c with c^d = r, d even: ±r^(1/d) when it is rational.
std::vector<BigRat> even_roots(BigRat r, std::int64_t d) {
  for (; d > 1; d /= 2) {
    if (d % 2 != 0) return {};
    auto s = parametrize::rational_sqrt(r);
    if (!s) return {};
    r = *s;
  }
  if (r.is_zero()) return {};
  return {r, -r};
}

// e with √Q(u)^k written Y^k, Q given by its coefficients.
ExprId name_sqrt(ExprId e, ExprId u, const QList& Q, ExprId Y, const ExprPool& pool) {
  auto is_Q = [&](ExprId b) {
    auto p = poly_rde::from_expr(b, u, pool);
    return p && poly_rde::trim(*p) == Q;
  };
  auto rec = [&](ExprId c) { return name_sqrt(c, u, Q, Y, pool); };
  if (auto p = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(p->second);
    if (q != nullptr && q->den() == BigInt(2) && q->num().fits_i64() && is_Q(p->first))
      return pool.pow(Y, pool.integer_i64(q->num().to_i64()));
    return pool.pow(rec(p->first), rec(p->second));
  }
  if (auto f = pool.func_view(e); f && f->args.size() == 1 && f->head.name() == "sqrt")
    if (is_Q(f->args[0])) return Y;
  if (auto r = genus0::map_operands(e, pool, rec)) return *r;
  return e;
}

bool finite_at_zero(ExprId e, ExprId x, const ExprPool& pool, bool nonzero) {
  auto v = jit::sampler::eval_at(parametrize::cbrt_as_power(e, pool), {{x, 0.0}}, pool);
  return v && std::isfinite(*v) && (!nonzero || *v != 0.0);
}

using simplify::simplified;

ExprId times_power(ExprId e, ExprId x, std::int64_t k, const ExprPool& pool);
bool finite_at_zero(ExprId e, ExprId x, const ExprPool& pool, bool nonzero = false);

// 1/e with the power moved onto each factor, so that x^(−1) becomes x, and
// a sum with a pole at 0 inverted as x^k/(e·x^k).
ExprId invert(ExprId e, ExprId x, const ExprPool& pool) {
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> out;
    for (ExprId o : *m) out.push_back(invert(o, x, pool));
    return pool.mul(std::move(out));
  }
  if (pool.as_add(e) && !finite_at_zero(e, x, pool))
    for (std::int64_t k = 1; k <= 4; ++k) {
      const ExprId ek = times_power(e, x, k, pool);
      if (finite_at_zero(ek, x, pool, true))
        return pool.mul({pool.pow(x, pool.integer_i64(k)), pool.pow(ek, pool.integer(-1))});
    }
  if (const BigInt* n = pool.integer_view(e); n != nullptr && !n->is_zero())
    return num(BigRat(BigInt(1)) / BigRat(*n), pool);
  if (const BigRat* q = pool.rational_view(e)) return num(BigRat(BigInt(1)) / *q, pool);
  if (auto p = pool.as_pow(e)) {
    if (const BigInt* k = pool.integer_view(p->second))
      return pool.pow(p->first, num(-BigRat(*k), pool));
    if (const BigRat* q = pool.rational_view(p->second)) return pool.pow(p->first, num(-*q, pool));
  }
  return pool.pow(e, pool.integer(-1));
}

// The terms of e with products distributed over sums; false past `cap`
// terms.
bool terms_of(ExprId e, const ExprPool& pool, std::vector<ExprId>& out, std::size_t cap) {
  if (auto a = pool.as_add(e)) {
    for (ExprId o : *a)
      if (!terms_of(o, pool, out, cap)) return false;
    return true;
  }
  if (auto m = pool.as_mul(e)) {
    const std::vector<ExprId> fs(m->begin(), m->end());
    for (std::size_t j = 0; j < fs.size(); ++j)
      if (auto inner = pool.as_add(fs[j])) {
        for (ExprId term : *inner) {
          std::vector<ExprId> g = fs;
          g[j] = term;
          if (!terms_of(pool.mul(std::move(g)), pool, out, cap)) return false;
        }
        return true;
      }
  }
  out.push_back(e);
  return out.size() <= cap;
}

// e·x^k with the product taken into each term.
ExprId times_power(ExprId e, ExprId x, std::int64_t k, const ExprPool& pool) {
  const ExprId xk = pool.pow(x, pool.integer_i64(k));
  std::vector<ExprId> terms;
  if (!terms_of(e, pool, terms, 64)) return simplified(pool.mul({e, xk}), pool);
  for (ExprId& t : terms) t = simplified(pool.mul({t, xk}), pool);
  return simplified(pool.add(std::move(terms)), pool);
}

// u = x + c/x is singular at x = 0, where the integrand is not: atan(a) with
// a pole there becomes −atan(1/a), and log(a) becomes log(a·x^k) − k·log(x),
// so the answer is continuous across 0 (each differs by a constant on
// either side).
ExprId regular_at_zero(ExprId e, ExprId x, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return regular_at_zero(c, x, pool); };
  if (auto f = pool.func_view(e); f && f->args.size() == 1) {
    const ExprId a = f->args[0];
    if (!expr::is_free_of(pool, a, x) && !finite_at_zero(a, x, pool)) {
      if (f->head.name() == "atan") {
        const ExprId r = simplified(invert(a, x, pool), pool);
        if (finite_at_zero(r, x, pool)) return pool.mul({pool.integer(-1), pool.func("atan", {r})});
      }
      if (f->head.name() == "log")
        for (std::int64_t k = 1; k <= 4; ++k) {
          const ExprId ak = times_power(a, x, k, pool);
          if (finite_at_zero(ak, x, pool, true))
            return pool.add(
                {pool.func("log", {ak}), pool.mul({pool.integer_i64(-k), pool.func("log", {x})})});
        }
    }
    return e;
  }
  if (auto p = pool.as_pow(e)) return pool.pow(rec(p->first), p->second);
  if (auto r = genus0::map_operands(e, pool, rec)) return *r;
  return e;
}

struct Reduced {
  ExprId g;  // C(u)/√Q(u)
  QList Q;
  BigRat c;
};

std::optional<Reduced> reduce(const RatFn& W, const QList& P, ExprId u, const ExprPool& pool) {
  const std::int64_t deg = poly_rde::degree(P);
  const std::int64_t d = deg / 2;
  if (deg < 4 || deg % 4 != 0 || deg > kMaxDegree || P[0].is_zero()) return std::nullopt;
  if (poly_rde::degree(W.num) > kMaxDegree || poly_rde::degree(W.den) > kMaxDegree)
    return std::nullopt;
  for (const BigRat& c : even_roots(P[0] / P.back(), d)) {
    auto Q = in_u(P, -d, c);
    if (!Q) continue;
    // h = W·x^(2−d/2)/(x² − c), as Nh/Dh.
    const std::int64_t e0 = 2 - d / 2;
    QList Nh = W.num, Dh = poly_rde::mul(W.den, QList{-c, BigRat(), BigRat(BigInt(1))});
    QList& shifted = e0 >= 0 ? Nh : Dh;
    shifted.insert(shifted.begin(), static_cast<std::size_t>(e0 >= 0 ? e0 : -e0), BigRat());
    Nh = poly_rde::trim(Nh);
    Dh = poly_rde::trim(Dh);
    // h = Nh(x)·Dh(c/x) / (Dh(x)·Dh(c/x)), both parts invariant.
    const QList Dr = reflect(Dh, c);
    const std::int64_t dD = poly_rde::degree(Dh);
    auto Cn = in_u(poly_rde::mul(Nh, Dr), -dD, c);
    auto Cd = in_u(poly_rde::mul(Dh, Dr), -dD, c);
    if (!Cn || !Cd || Cd->empty()) continue;
    // C in lowest terms over one sqrt generator, which the square-root
    // routes read (a power Q^(−1/2) they do not).
    const RatFn C = RatFn::make(*Cn, *Cd);
    const ExprId Qe = poly_rde::to_expr(*Q, u, pool);
    const ExprId g = pool.mul({poly_rde::to_expr(C.num, u, pool),
                               pool.pow(poly_rde::to_expr(C.den, u, pool), pool.integer(-1)),
                               pool.pow(pool.func("sqrt", {Qe}), pool.integer(-1))});
    return Reduced{simplify::simplify(g, pool).value, *Q, c};
  }
  return std::nullopt;
}

}  // namespace

AlgebraicRouteOutcome integrate(const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool) {
  const AlgebraicRouteOutcome declined = AlgebraicRouteOutcome::decline();
  auto rad = parametrize::single_radical(f, x, pool);
  if (!rad || rad->index != 2) return declined;
  auto Pp = poly_rde::from_expr(rad->radicand, x, pool);
  if (!Pp) return declined;
  const QList P = poly_rde::trim(*Pp);
  const ExprId Y = pool.symbol("$param_recip_y$", Domain::Real);
  // Not a "$param" name: the inner routes refuse candidates holding one.
  const ExprId u = pool.symbol("$recip_u$", Domain::Real);
  if (x == Y || x == u) return declined;
  auto fY = parametrize::substitute_sqrt(f, x, P, Y, x, pool);
  if (!fY) return declined;
  auto split = algebraic::split_a_plus_b_sqrt(*fY, Y, rad->radicand, pool);
  if (!split) return declined;
  if (!expr::is_zero_number(simplify::simplify(split->first, pool).value, pool)) return declined;
  // f = B·√P = W/√P with W = B·P.
  auto Wp = RatFn::from_expr(
      simplify::simplify(pool.mul({split->second, rad->radicand}), pool).value, x, pool);
  if (!Wp || poly_rde::trim(Wp->den).empty()) return declined;
  auto R = reduce(RatFn::make(Wp->num, Wp->den), P, u, pool);
  if (!R) return declined;
  std::expected<Derivation, IntegrateError> G = [&] {
    const parametrize::SubstitutionContext context(in);
    return in.integrate(R->g, u, pool);
  }();
  if (!G) return declined;
  auto Ge = rootsum_expand::expand_rootsums(G->value, pool);
  if (!Ge) return declined;
  // √Q(u) = √P/x^(d/2), up to a sign that the antiderivative, written in
  // that one square root, does not depend on.
  const std::int64_t d = poly_rde::degree(P) / 2;
  const ExprId named = name_sqrt(*Ge, u, R->Q, Y, pool);
  const ExprId back_y =
      pool.mul({pool.func("sqrt", {rad->radicand}), pool.pow(x, pool.integer_i64(-d / 2))});
  const ExprId back_u = pool.add({x, pool.mul({num(R->c, pool), pool.pow(x, pool.integer(-1))})});
  const ExprId F0 =
      simplify::simplify(pool.substitute(named, {{Y, back_y}, {u, back_u}}), pool).value;
  const ExprId F = simplify::simplify(regular_at_zero(F0, x, pool), pool).value;
  if (!parametrize::verify_candidate(F, f, rad->radicand, x, pool)) return declined;
  return AlgebraicRouteOutcome::answer(
      Derivation{F, {RewriteStep{{}, "alg_reciprocal_substitution", f, F}}});
}

}  // namespace vortanix::reciprocal
