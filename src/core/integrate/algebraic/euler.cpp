// The Euler substitutions for R(x, √P), P a quadratic over Q: the rational
// one (a or c a square), the general one (a > 0, √a kept as a symbol until
// the end) and the one through a rational point of y² = P.
#include <gmp.h>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/radicals/substitution/route_outcome.hpp"
#include "core/integrate/algebraic/rootsum.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::parametrize {

namespace {

using simplify::simplified;
// Turns an integral over x and the square root of a quadratic P into a rational one in a new
// variable t. Each substitution supplies x as X(t), the root as a function of t, and the way back
// t = T(x). The integrand is rewritten, multiplied by dX/dt and integrated through the integrator;
// RootSums are expanded, T is put back for t, and the candidate must pass `verify_candidate`
// against the original integrand. Whatever fails on the way ends in a decline without a reason, so
// that the caller can try another route.
ExprId num(const BigRat& q, const ExprPool& pool) { return poly_rde::rational_to_expr(q, pool); }
AlgebraicRouteOutcome declined() { return AlgebraicRouteOutcome::decline(); }

// P is the radicand as it stands in the integrand, used to build the square root; Pnum holds its
// coefficients from the constant term up. The scalars are those of a*x^2 + b*x + c.
struct Front {
  ExprId P;
  QList Pnum;
  BigRat a, b, c;
};

std::optional<Front> common_front(ExprId f, ExprId x, const ExprPool& pool) {
  auto rad = single_radical(f, x, pool);
  if (!rad || rad->index != 2) return std::nullopt;
  auto r = RatFn::from_expr(rad->radicand, x, pool);
  if (!r) return std::nullopt;
  const RatFn n = RatFn::make(r->num, r->den);
  // The radicand must be a polynomial of degree exactly 2. That makes a nonzero, which the
  // divisions by a further down rely on.
  if (poly_rde::degree(n.den) != 0 || poly_rde::degree(n.num) != 2) return std::nullopt;
  return Front{rad->radicand, n.num, n.num[2], n.num[1], n.num[0]};
}

// Substituting, integrating in t under the substitution context, writing
// the RootSums out, substituting back and checking.
AlgebraicRouteOutcome common_tail(const integrate::Integrator& in, const char* tag, ExprId f, ExprId x,
                         const Front& fr, ExprId t, ExprId X, ExprId Y, ExprId T,
                         const ExprPool& pool) {
  auto g = substitute_sqrt(f, x, fr.Pnum, Y, X, pool);
  if (!g) return declined();
  auto dX = diff::diff(X, t, pool);
  if (!dX) return declined();
  // The new integrand is f with x and the root replaced, times dx/dt; without that factor the
  // integral in t would not be the integral in x.
  const ExprId H = simplified(pool.mul({*g, simplified(dX->value, pool)}), pool);
  // A failure of the substituted integral is a decline, and so is a size
  // refusal inside it (steps left); a spent budget goes on.
  auto R = budget::catch_refusal([&] {
    // The context lives only inside this lambda, so it covers the nested integration and has ended
    // before the result is expanded and checked.
    const SubstitutionContext context(in);
    return in.integrate(H, t, pool);
  });
  if (!R || !*R) return declined();
  auto G = rootsum_expand::expand_rootsums((*R)->value, pool);
  if (!G) return declined();
  const ExprId F0 = simplified(pool.substitute(*G, {{t, T}}), pool);
  // The check is made against the original f and P, so a mistake in the substitution or in the
  // inner integral surfaces here as a decline.
  auto [ok, F] = finish_candidate(F0, f, fr.P, x, pool);
  if (!ok) return declined();
  return AlgebraicRouteOutcome::answer(Derivation{F, {RewriteStep{{}, tag, f, F}}});
}

}  // namespace

// Gives the non-negative root when numerator and denominator are both perfect squares: 9/4 gives
// 3/2, while 2/9 gives nothing because 2 is not a square. Zero gives zero and negative input gives
// nothing.
std::optional<BigRat> rational_sqrt(const BigRat& q) {
  if (q.sign() < 0) return std::nullopt;
  if (q.is_zero()) return BigRat();
  const BigInt n = q.num(), d = q.den();
  if (mpz_perfect_square_p(n.raw()) == 0 || mpz_perfect_square_p(d.raw()) == 0) return std::nullopt;
  BigInt rn, rd;
  mpz_sqrt(rn.raw(), n.raw());
  mpz_sqrt(rd.raw(), d.raw());
  return BigRat(rn, rd);
}

// Finds rational x0, y0 with y0^2 = a*x0^2 + b*x0 + c. When the discriminant D is a square, a root
// of the quadratic serves with y0 = 0: for x^2 - 3x + 2, D = 1 and x0 = (1 + 3) / 2 = 2.
std::optional<std::pair<BigRat, BigRat>> conic_rational_point(const BigRat& a, const BigRat& b,
                                                              const BigRat& c, const BigRat& D) {
  if (auto s = rational_sqrt(D); s && !a.is_zero())
    return std::pair{(*s - b) / (BigRat(BigInt(2)) * a), BigRat()};
  // A bounded search over k/d, integers first. An empty result says that no point was found in
  // this range, not that the conic has none.
  for (long d = 1; d <= 12; ++d)
    for (long k = -144; k <= 144; ++k) {
      const BigRat xv{BigInt(k), BigInt(d)};
      const BigRat v = (a * xv) * xv + b * xv + c;
      // A negative value has no real root. Zero can be skipped as well: for a nonzero, a rational
      // root of the quadratic makes D a square, which the case above has already answered.
      if (v.sign() <= 0) continue;
      if (auto y = rational_sqrt(v)) return std::pair{xv, *y};
    }
  return std::nullopt;
}

AlgebraicRouteOutcome euler_rational(const integrate::Integrator& in, ExprId f, ExprId x,
                            const ExprPool& pool) {
  auto fr = common_front(f, x, pool);
  if (!fr) return declined();
  const ExprId t = pool.symbol("$euler_t$", Domain::Real);
  const ExprId S = pool.func("sqrt", {fr->P});
  const ExprId t2 = pool.pow(t, pool.integer(2));
  // Squaring the relation below cancels r^2 * x^2 against a*x^2 and leaves b*x + c = t^2 -
  // 2*r*t*x, hence x = (t^2 - c) / (2*r*t + b). For P = x^2 + 1 this is x = (t^2 - 1) / (2t), with
  // root t - x = (t^2 + 1) / (2t).
  if (auto r = rational_sqrt(fr->a)) {
    // √P = t − r·x.
    const ExprId X = pool.mul(
        {pool.add({t2, num(-fr->c, pool)}),
         pool.pow(pool.add({pool.mul({num(BigRat(BigInt(2)) * *r, pool), t}), num(fr->b, pool)}),
                  pool.integer(-1))});
    const ExprId Y = simplified(pool.add({t, pool.mul({num(-*r, pool), X})}), pool);
    const ExprId T = pool.add({S, pool.mul({num(*r, pool), x})});
    return common_tail(in, "algebraic_genus0_euler", f, x, *fr, t, X, Y, T, pool);
  }
  // Here c cancels against s^2, and dividing by x leaves a*x + b = x*t^2 + 2*s*t, hence x = (2*s*t
  // - b) / (a - t^2). For P = 1 - x^2 this is x = -2t / (1 + t^2), with t = (sqrt(P) - 1) / x.
  if (auto s = rational_sqrt(fr->c)) {
    // √P = x·t + s.
    const ExprId X =
        pool.mul({pool.add({pool.mul({num(BigRat(BigInt(2)) * *s, pool), t}), num(-fr->b, pool)}),
                  pool.pow(pool.add({num(fr->a, pool), pool.mul({pool.integer(-1), t2})}),
                           pool.integer(-1))});
    const ExprId Y = simplified(pool.add({pool.mul({X, t}), num(*s, pool)}), pool);
    const ExprId T = pool.mul({pool.add({S, num(-*s, pool)}), pool.pow(x, pool.integer(-1))});
    return common_tail(in, "algebraic_genus0_euler", f, x, *fr, t, X, Y, T, pool);
  }
  return declined();
}

// Integrates a sum term by term and moves the factors free of t, among them powers of the symbol
// for sqrt(a), in front of the integral. What remains must be a rational function of t; one term
// that fails makes the whole sum fail.
std::optional<ExprId> integrate_termwise(const integrate::Integrator& in, ExprId h, ExprId t,
                                         const ExprPool& pool) {
  std::vector<ExprId> terms;
  if (auto a = pool.as_add(h))
    terms.assign(a->begin(), a->end());
  else
    terms.push_back(h);
  std::vector<ExprId> out;
  for (ExprId term : terms) {
    std::vector<ExprId> factors;
    if (auto m = pool.as_mul(term))
      factors.assign(m->begin(), m->end());
    else
      factors.push_back(term);
    std::vector<ExprId> constant, variable;
    for (ExprId fac : factors) {
      expr::FreeOfMemo memo;
      (expr::is_free_of_memo(pool, fac, t, memo) ? constant : variable).push_back(fac);
    }
    // A term without t is a constant c, and its integral is c * t.
    if (variable.empty()) {
      constant.push_back(t);
      out.push_back(pool.mul(std::move(constant)));
      continue;
    }
    const ExprId u = variable.size() == 1 ? variable[0] : pool.mul(variable);
    auto r = RatFn::from_expr(u, t, pool);
    if (!r) return std::nullopt;
    const ExprId rebuilt =
        pool.mul({poly_rde::to_expr(r->num, t, pool),
                  pool.pow(poly_rde::to_expr(r->den, t, pool), pool.integer(-1))});
    // A size refusal inside is a decline too; a spent budget goes on.
    auto G = budget::catch_refusal([&] { return in.integrate(rebuilt, t, pool); });
    if (!G || !*G) return std::nullopt;
    constant.push_back((*G)->value);
    out.push_back(pool.mul(std::move(constant)));
  }
  if (out.size() == 1) return out[0];
  return pool.add(std::move(out));
}

// Prefers the rewritten form and falls back to F0 when the rewriting changed nothing or its result
// does not verify. The returned expression is an antiderivative candidate to use only when the
// flag is true.
std::pair<bool, ExprId> finish_candidate(ExprId F0, ExprId f, ExprId P, ExprId x,
                                         const ExprPool& pool) {
  const ExprId F1 = simplified(genus0::rewrite_helper(F0, P, x, pool), pool);
  if (F1 != F0 && verify_candidate(F1, f, P, x, pool)) return {true, F1};
  return {verify_candidate(F0, f, P, x, pool), F0};
}

AlgebraicRouteOutcome euler_general(const integrate::Integrator& in, ExprId f, ExprId x,
                           const ExprPool& pool) {
  auto fr = common_front(f, x, pool);
  // A positive a keeps sqrt(a) real and nonzero, as the division by it in T needs.
  if (!fr || fr->a.sign() <= 0) return declined();
  const BigRat two(BigInt(2)), four(BigInt(4));
  // Completes the square: P = a * ((x + h)^2 + k). For 2x^2 + 4x + 6, h = 4/4 = 1 and k = 3 -
  // 16/16 = 2.
  const BigRat h = fr->b / (two * fr->a);
  const BigRat k = fr->c / fr->a - fr->b * fr->b / (four * fr->a * fr->a);
  const ExprId t = pool.symbol("$euler_t$", Domain::Real);
  const ExprId r = pool.symbol("$euler_sqrt_a$", Domain::Real);
  const ExprId S = pool.func("sqrt", {fr->P});
  const ExprId t2 = pool.pow(t, pool.integer(2));
  const ExprId inv2t = pool.pow(pool.mul({pool.integer(2), t}), pool.integer(-1));
  // With t = (x + h) + sqrt((x + h)^2 + k), squaring gives x + h = (t^2 - k) / (2t), and the root
  // itself is W = (t^2 + k) / (2t). For k = 2 and t = 2 these are 0.5 and 1.5, and indeed 0.25 + 2
  // = 2.25.
  const ExprId X =
      simplified(pool.add({pool.mul({pool.add({t2, num(-k, pool)}), inv2t}), num(-h, pool)}), pool);
  const ExprId W = pool.mul({pool.add({t2, num(k, pool)}), inv2t});
  const ExprId T = pool.add({x, num(h, pool), pool.mul({S, pool.pow(r, pool.integer(-1))})});
  // The root of P is r * W; r is passed apart from W so that the factor sqrt(a) stays a symbol.
  auto g = substitute_sqrt_split(f, x, fr->Pnum, r, W, X, pool);
  if (!g) return declined();
  auto dX = diff::diff(X, t, pool);
  if (!dX) return declined();
  const ExprId H = simplified(pool.mul({*g, simplified(dX->value, pool)}), pool);
  std::optional<ExprId> G = [&] {
    const SubstitutionContext context(in);
    return integrate_termwise(in, H, t, pool);
  }();
  if (!G) return declined();
  auto Ge = rootsum_expand::expand_rootsums(*G, pool);
  if (!Ge) return declined();
  const ExprId sa = pool.func("sqrt", {num(fr->a, pool)});
  // T itself contains r, so t must be replaced first; in the other order the placeholder would
  // remain in the answer.
  const ExprId F0 = simplified(pool.substitute(pool.substitute(*Ge, {{t, T}}), {{r, sa}}), pool);
  auto [ok, F] = finish_candidate(F0, f, fr->P, x, pool);
  if (!ok) return declined();
  return AlgebraicRouteOutcome::answer(
      Derivation{F, {RewriteStep{{}, "algebraic_genus0_euler_general", f, F}}});
}

AlgebraicRouteOutcome euler_conic_point(const integrate::Integrator& in, ExprId f, ExprId x,
                               const ExprPool& pool) {
  auto fr = common_front(f, x, pool);
  if (!fr) return declined();
  const BigRat D = fr->b * fr->b - BigRat(BigInt(4)) * fr->a * fr->c;
  // With D = 0 the quadratic is a times a perfect square, and lines through its double point do
  // not parametrise the curve.
  if (D.is_zero()) return declined();
  auto pt = conic_rational_point(fr->a, fr->b, fr->c, D);
  if (!pt) return declined();
  const auto& [x0, y0] = *pt;
  const ExprId t = pool.symbol("$euler_t$", Domain::Real);
  const ExprId S = pool.func("sqrt", {fr->P});
  const ExprId t2 = pool.pow(t, pool.integer(2));
  // The line y = y0 + t * (x - x0) meets y^2 = P at the known point and at one more, whose x is
  // (x0*t^2 - 2*y0*t + a*x0 + b) / (t^2 - a). For x^2 - 3x + 2 and the point (2, 0) this is (2t^2
  // - 1) / (t^2 - 1); t^2 = 2 gives x = 3, where P = 2 = t^2 * (3 - 2)^2.
  const ExprId X =
      simplified(pool.mul({pool.add({pool.mul({num(x0, pool), t2}), num(fr->a * x0 + fr->b, pool),
                                     pool.mul({num(BigRat(BigInt(-2)) * y0, pool), t})}),
                           pool.pow(pool.add({t2, num(-fr->a, pool)}), pool.integer(-1))}),
                 pool);
  const ExprId Y =
      simplified(pool.add({num(y0, pool), pool.mul({t, pool.add({X, num(-x0, pool)})})}), pool);
  // The way back is the slope of the line from the known point to (x, sqrt(P)).
  const ExprId T = pool.mul(
      {pool.add({S, num(-y0, pool)}), pool.pow(pool.add({x, num(-x0, pool)}), pool.integer(-1))});
  return common_tail(in, "algebraic_genus0_euler_conic_point", f, x, *fr, t, X, Y, T, pool);
}

}  // namespace vortanix::parametrize
