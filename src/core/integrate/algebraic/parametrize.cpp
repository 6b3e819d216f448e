// The rational parametrisation of R(x, P^(1/n)) for a linear fractional P,
// and the arcsine route for √P with P a quadratic of negative leading
// coefficient.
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

AlgebraicRouteOutcome declined() { return AlgebraicRouteOutcome::decline(); }

// Records the whole route as one rewrite step from f to F under the given tag. Both routes reach
// it only after verify_candidate has accepted F.
AlgebraicRouteOutcome answered(const char* tag, ExprId f, ExprId F) {
  return AlgebraicRouteOutcome::answer(Derivation{F, {RewriteStep{{}, tag, f, F}}});
}

ExprId num(const BigRat& q, const ExprPool& pool) { return poly_rde::rational_to_expr(q, pool); }

// Coefficient lists with the constant term first, so N[0] belongs to x^0. radicand_fraction trims
// both before it hands them out.
struct RatPair {
  QList N, D;
};
std::optional<RatPair> radicand_fraction(ExprId P, ExprId x, const ExprPool& pool) {
  auto r = RatFn::from_expr(P, x, pool);
  if (!r) return std::nullopt;
  RatFn n = RatFn::make(r->num, r->den);
  return RatPair{poly_rde::trim(n.num), poly_rde::trim(n.den)};
}

}  // namespace

// Sets s = P^(1/n), solves P = s^n for x, integrates the result in s with the same integrator and
// puts the radical back for s. For f = 1/√(x+1) this gives x = s² − 1 and dx = 2s ds, so the
// integrand becomes 2 and the answer 2√(x+1). A step that fails ends in a decline.
AlgebraicRouteOutcome genus0_parametrize(const integrate::Integrator& in, ExprId f, ExprId x,
                                const ExprPool& pool) {
  auto rad = single_radical(f, x, pool);
  // Radicals of two linear factors may combine into one of their quotient;
  // the candidate is still checked against f itself.
  ExprId fm = f;
  // Merging is tried only when f does not already show a single radical. (x+1)^(1/3)·(x+2)^(2/3),
  // for instance, can become ((x+1)/(x+2))^(1/3)·(x+2), because the exponents add up to 1.
  if (!rad)
    if (auto m = merge_linear_radicals(f, x, pool)) {
      fm = *m;
      rad = single_radical(fm, x, pool);
    }
  if (!rad) return declined();
  auto nd = radicand_fraction(rad->radicand, x, pool);
  if (!nd) return declined();
  const std::int64_t dn = poly_rde::degree(nd->N), dd = poly_rde::degree(nd->D);
  // At least one part must have degree exactly 1 and neither may exceed it. Then P = s^n is linear
  // in x and one division solves it.
  if (dn > 1 || dd > 1 || (dn != 1 && dd != 1)) return declined();
  const BigRat N0 = rational_rde::coeff(nd->N, 0), N1 = rational_rde::coeff(nd->N, 1);
  const BigRat D0 = rational_rde::coeff(nd->D, 0), D1 = rational_rde::coeff(nd->D, 1);
  const ExprId s = pool.symbol("$param_s$", Domain::Real);
  // The index is cast to a signed 64-bit exponent next, so larger values have to leave here.
  if (rad->index > static_cast<std::uint64_t>(INT64_MAX)) return declined();
  const ExprId t = pool.pow(s, pool.integer_i64(static_cast<std::int64_t>(rad->index)));
  // (N1·x + N0)/(D1·x + D0) = t gives x = (N0 − D0·t)/(D1·t − N1), which is A/B. For P = x + 1
  // that is (1 − t)/(−1) = t − 1.
  const ExprId A = pool.add({pool.mul({num(-D0, pool), t}), num(N0, pool)});
  const ExprId B = pool.add({pool.mul({num(D1, pool), t}), num(-N1, pool)});
  const ExprId X = pool.mul({A, pool.pow(B, pool.integer(-1))});
  auto g = substitute_parameter(fm, x, nd->N, nd->D, rad->index, s, X, pool);
  if (!g) return declined();
  auto dX = diff::diff(X, s, pool);
  if (!dX) return declined();
  const ExprId I = simplified(pool.mul({*g, simplified(dX->value, pool)}), pool);
  // A failure of the substituted integral is a decline, and so is a size
  // refusal inside it (steps left); a spent budget goes on.
  auto G = budget::catch_refusal([&] {
    const SubstitutionContext context(in);
    return in.integrate(I, s, pool);
  });
  // Two layers can be empty: G itself after a caught refusal, and *G when the integrator found no
  // antiderivative.
  if (!G || !*G) return declined();
  auto Ge = rootsum_expand::expand_rootsums((*G)->value, pool);
  if (!Ge) return declined();
  const ExprId root = pool.pow(
      rad->radicand, pool.rational_big(BigInt(1), BigInt(static_cast<unsigned long>(rad->index))));
  const ExprId F = simplified(pool.substitute(*Ge, {{s, root}}), pool);
  if (!verify_candidate(F, f, rad->radicand, x, pool)) return declined();
  return answered("algebraic_genus0_parametrize", f, F);
}

// Rewrites s^(2m) as q^m throughout e, for negative m too: s^4 becomes q^2 and s^(-2) becomes
// q^(-1). Odd powers of s stay as they are, which lets arcsin_quadratic detect them afterwards.
ExprId reduce_even_powers(ExprId e, ExprId s, ExprId q, const ExprPool& pool) {
  auto rec = [&](ExprId c) { return reduce_even_powers(c, s, q, pool); };
  if (auto p = pool.as_pow(e)) {
    if (p->first == s) {
      auto k = pool.small_integer(p->second);
      if (k && *k % 2 == 0) return pool.pow(q, pool.integer_i64(*k / 2));
      return e;
    }
    return pool.pow(rec(p->first), p->second);
  }
  if (auto r = genus0::map_operands(e, pool, rec)) return *r;
  return e;
}

// Polynomial product on maps from exponent to coefficient. An entry whose sum cancels is kept, so
// the largest key may exceed the true degree.
CoefficientMap mul_coefficient_maps(const CoefficientMap& a, const CoefficientMap& b,
                                    const ExprPool& pool) {
  CoefficientMap out;
  for (const auto& [i, ca] : a)
    for (const auto& [j, cb] : b) {
      const ExprId prod = pool.mul({ca, cb});
      auto [it, fresh] = out.try_emplace(i + j, prod);
      if (!fresh) it->second = pool.add({it->second, prod});
    }
  return out;
}

// Reads e as a polynomial in w whose coefficients are expressions free of w; anything else, such
// as w^(-1) or a function of w, gives nullopt. (w + a)^2 yields key 0 with a², key 1 with a + a
// and key 2 with 1.
std::optional<CoefficientMap> coefficient_map(ExprId e, ExprId w, const ExprPool& pool) {
  if (e == w) return CoefficientMap{{1, pool.integer(1)}};
  if (expr::is_free_of(pool, e, w)) return CoefficientMap{{0, e}};
  if (auto a = pool.as_add(e)) {
    CoefficientMap out;
    for (ExprId o : *a) {
      auto m = coefficient_map(o, w, pool);
      if (!m) return std::nullopt;
      for (const auto& [k, c] : *m) {
        auto [it, fresh] = out.try_emplace(k, c);
        if (!fresh) it->second = pool.add({it->second, c});
      }
    }
    return out;
  }
  if (auto m = pool.as_mul(e)) {
    CoefficientMap acc{{0, pool.integer(1)}};
    for (ExprId o : *m) {
      auto om = coefficient_map(o, w, pool);
      if (!om) return std::nullopt;
      acc = mul_coefficient_maps(acc, *om, pool);
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    // The power is multiplied out term by term: a large exponent is declined
    // instead of building a map of that size.
    auto k = pool.small_integer(p->second);
    if (!k || *k < 0 || *k > kMaxMapPower) return std::nullopt;
    auto bm = coefficient_map(p->first, w, pool);
    if (!bm) return std::nullopt;
    CoefficientMap acc{{0, pool.integer(1)}};
    for (std::int64_t i = 0; i < *k; ++i) acc = mul_coefficient_maps(acc, *bm, pool);
    return acc;
  }
  return std::nullopt;
}

// Sums c_k·I_k, where I_k is the integral of w^k/s and s = √(R2 − w²). The start values are I_0 =
// asin(w/√R2) and I_1 = −s. The caller must rule out an empty M.
ExprId arcsin_moments(const CoefficientMap& M, ExprId w, ExprId s, const BigRat& R2,
                      const ExprPool& pool) {
  const std::uint64_t g = M.empty() ? 0 : M.rbegin()->first;
  std::vector<ExprId> I;
  I.push_back(pool.func(
      "asin", {pool.mul({w, pool.pow(pool.func("sqrt", {num(R2, pool)}), pool.integer(-1))})}));
  if (g >= 1) I.push_back(pool.mul({pool.integer(-1), s}));
  for (std::uint64_t k = 2; k <= g; ++k) {
    const BigRat kk(BigInt(static_cast<unsigned long>(k)));
    const ExprId a = pool.mul({num(BigRat(BigInt(-1)) / kk, pool),
                               pool.pow(w, pool.integer_i64(static_cast<std::int64_t>(k - 1))), s});
    const ExprId b = pool.mul({num((kk - BigRat(BigInt(1))) / kk * R2, pool), I[k - 2]});
    I.push_back(pool.add({a, b}));
  }
  std::vector<ExprId> terms;
  for (const auto& [k, c] : M) terms.push_back(pool.mul({c, I[k]}));
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Shifts x to w = x − h, so that the radicand is −a2·(R2 − w²), and reduces the integral to
// moments of w^k/s. For f = √(1−x²) the numerator is 1 − w² and the result is asin(x)/2 +
// x·√(1−x²)/2.
AlgebraicRouteOutcome arcsin_quadratic(ExprId f, ExprId x, const ExprPool& pool) {
  auto rad = single_radical(f, x, pool);
  if (!rad || rad->index != 2) return declined();
  auto nd = radicand_fraction(rad->radicand, x, pool);
  if (!nd) return declined();
  if (poly_rde::degree(nd->D) != 0 || poly_rde::degree(nd->N) != 2) return declined();
  // A constant denominator is 1 after normalisation.
  const BigRat a0 = nd->N[0], a1 = nd->N[1], a2 = nd->N[2];
  if (a2.sign() >= 0) return declined();
  const BigRat two(BigInt(2)), four(BigInt(4));
  // Completing the square gives P = a2·(x − h)² + k. For 3 + 2x − x² this means h = 1, k = 4 and
  // R2 = 4.
  const BigRat h = -a1 / (two * a2);
  const BigRat k = a0 - a1 * a1 / (four * a2);
  const BigRat R2 = k / -a2;
  // With a2 negative and R2 not positive, P is nowhere positive on the real line.
  if (R2.sign() <= 0) return declined();
  const ExprId w = pool.symbol("$arcsin_w$", Domain::Real);
  const ExprId s = pool.symbol("$arcsin_s$", Domain::Real);
  const ExprId amp = pool.symbol("$arcsin_amp$", Domain::Real);
  const ExprId X = pool.add({w, num(h, pool)});
  auto g = substitute_sqrt_split(f, x, nd->N, amp, s, X, pool);
  if (!g) return declined();
  // The moments carry 1/s, so the integrand is multiplied by s here to leave only the numerator.
  const ExprId I = simplified(pool.mul({*g, s}), pool);
  const ExprId q =
      pool.add({num(R2, pool), pool.mul({pool.integer(-1), pool.pow(w, pool.integer(2))})});
  const ExprId J = reduce_even_powers(I, s, q, pool);
  // An s that survives comes from an odd power, and the moment formulas, which need a polynomial
  // in w alone, do not apply.
  if (!expr::is_free_of(pool, J, s)) return declined();
  auto M = coefficient_map(J, w, pool);
  if (!M || M->empty()) return declined();
  const ExprId G = arcsin_moments(*M, w, s, R2, pool);
  const ExprId sa = pool.func("sqrt", {num(-a2, pool)});
  const ExprId sP = pool.func("sqrt", {rad->radicand});
  // Undoes the shift with w = x − h and sets s = √P/√(−a2), the scaling that matches amp = √(−a2).
  const ExprId F =
      simplified(pool.substitute(G, {{w, pool.add({x, num(-h, pool)})},
                                     {amp, sa},
                                     {s, pool.mul({sP, pool.pow(sa, pool.integer(-1))})}}),
                 pool);
  if (!verify_candidate(F, f, rad->radicand, x, pool)) return declined();
  return answered("algebraic_arcsin_quadratic", f, F);
}

}  // namespace vortanix::parametrize
