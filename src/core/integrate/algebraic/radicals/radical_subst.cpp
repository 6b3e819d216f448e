/*
 * Integrates a function with a single radical of g = a + b·E, E = exp(c·x), by passing to the
 * variable U = g^(1/n). The radicals are collected first, then a and b are found by sampling g at
 * three values of E. E and the radicals are replaced in one substitution, and the result is
 * multiplied by dx/dU. The integrator handles the new integrand, and U is replaced by the radical
 * again. Every answer must pass numeric_check before it is returned; a step that does not fit ends
 * in a decline.
 */
#include "core/integrate/algebraic/radicals/radical_subst.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/radicals/radical_ring.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/poly/ratfun.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace radical_subst {

namespace {
using simplify::simplified;
bool depends(ExprId e, ExprId x, const ExprPool& pool) { return !tower::is_free_of(e, x, pool); }
std::optional<std::string_view> unary_name(ExprId e, const ExprPool& pool) {
  auto fn = pool.func_view(e);
  if (!fn || fn->args.size() != 1) return std::nullopt;
  return fn->head.name();
}
}  // namespace

// Repeats are kept, so the caller has to remove them. The base of a recorded radical is not
// searched for further radicals.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out) {
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) collect_radicals(c, x, pool, out);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) collect_radicals(c, x, pool, out);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(p->second);
    if (q != nullptr && q->den() > BigInt(1) && q->den().fits_i64() && depends(p->first, x, pool)) {
      out.push_back({static_cast<std::uint64_t>(q->den().to_i64()), p->first});
      return;
    }
    collect_radicals(p->first, x, pool, out);
    return;
  }
  auto name = unary_name(e, pool);
  if (!name) return;
  const ExprId arg = pool.func_view(e)->args[0];
  if ((*name == "sqrt" || *name == "cbrt") && depends(arg, x, pool))
    out.push_back({*name == "sqrt" ? 2u : 3u, arg});
}

std::optional<BigRat> as_rational(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return BigRat(*i);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  return std::nullopt;
}

// Puts the integer k in place of the node E and simplifies. If x survives, g depends on x by more
// than E alone, and there is no value.
std::optional<BigRat> value_at(ExprId g, ExprId E, ExprId x, std::int64_t k, const ExprPool& pool) {
  const ExprId v = simplified(pool.substitute(g, {{E, pool.integer_i64(k)}}), pool);
  if (depends(v, x, pool)) return std::nullopt;
  return as_rational(v, pool);
}

// Fills map with whole power nodes as keys, so that one pool.substitute call swaps them for powers
// of U. With n = 3, g^(2/3) becomes U² and g^(−1/3) becomes U⁻¹. Powers that do not match are
// searched in both base and exponent.
void radical_substitutions(ExprId e, ExprId g, std::uint64_t n, ExprId U, const ExprPool& pool,
                           std::unordered_map<ExprId, ExprId>& map) {
  if (auto a = pool.as_add(e)) {
    for (ExprId c : *a) radical_substitutions(c, g, n, U, pool, map);
    return;
  }
  if (auto m = pool.as_mul(e)) {
    for (ExprId c : *m) radical_substitutions(c, g, n, U, pool, map);
    return;
  }
  if (auto p = pool.as_pow(e)) {
    const BigRat* q = pool.rational_view(p->second);
    if (p->first == g && q != nullptr && q->num().fits_i64() && q->den().fits_i64()) {
      const std::int64_t den = q->den().to_i64();
      if (den > 0 && n % static_cast<std::uint64_t>(den) == 0) {
        // p·(n/q) exactly: the product may leave 64 bits.
        const BigInt k = q->num() * BigInt(static_cast<long>(n / static_cast<std::uint64_t>(den)));
        map[e] = pool.pow(U, pool.integer_big(k));
        return;
      }
    }
    radical_substitutions(p->first, g, n, U, pool, map);
    radical_substitutions(p->second, g, n, U, pool, map);
    return;
  }
  auto name = unary_name(e, pool);
  if (!name || pool.func_view(e)->args[0] != g) return;
  // U stands for g^(1/n), so sqrt(g) is U itself just for n = 2, and cbrt(g) just for n = 3.
  if ((*name == "cbrt" && n == 3) || (*name == "sqrt" && n == 2)) map[e] = U;
}

// Sorts the factors of h by the sign of their exponent and lets RationalFunction build the
// quotient. 2·U²·(U² − 1)⁻¹ is split into the numerator 2·U² and the denominator U² − 1. None
// means that h is not rational in U, and the caller then keeps h as it was.
std::optional<ExprId> normalise_rational(ExprId h, ExprId U, const ExprPool& pool) {
  std::vector<ExprId> factors;
  if (auto m = pool.as_mul(h))
    factors.assign(m->begin(), m->end());
  else
    factors.push_back(h);
  std::vector<ExprId> num, den;
  for (ExprId f : factors) {
    auto p = pool.as_pow(f);
    if (p) {
      if (const BigInt* k = pool.integer_view(p->second); k && k->sign() < 0) {
        den.push_back(pool.pow(p->first, pool.integer_big(-*k)));
        continue;
      }
      if (const BigRat* r = pool.rational_view(p->second); r && r->sign() < 0) {
        den.push_back(pool.pow(p->first, pool.number(-*r)));
        continue;
      }
    }
    num.push_back(f);
  }
  auto product = [&](std::vector<ExprId>& fs) {
    // With no factors on one side the product is 1, as for the numerator of U⁻².
    if (fs.empty()) return pool.integer(1);
    return simplified(fs.size() == 1 ? fs[0] : pool.mul(fs), pool);
  };
  const ExprId n0 = product(num), d0 = product(den);
  const ExprId vars[] = {U};
  auto rf = RationalFunction::from_expr(n0, d0, vars, pool);
  if (!rf) return std::nullopt;
  return simplified(pool.mul({rf->numerator.to_expr(pool),
                              pool.pow(rf->denominator.to_expr(pool), pool.integer(-1))}),
                    pool);
}

// Compares the derivative of F with f at four points. Points where either side has no finite
// value, for instance outside the domain of a root, are skipped; one mismatch rejects F, and at
// least two points must agree.
bool numeric_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return false;
  const ExprId D = simplified(d->value, pool);
  int agree = 0;
  for (double p : {0.35, 0.7, 1.3, 2.1}) {
    auto dv = tower::eval_f64(D, x, p, pool), fv = tower::eval_f64(f, x, p, pool);
    if (!dv || !fv || !std::isfinite(*dv) || !std::isfinite(*fv)) continue;
    // The bound is relative for large values and absolute near zero: 1e-6 where f = 0, and 1e-4
    // where |f| = 99.
    if (std::abs(*dv - *fv) > 1e-6 * (std::abs(*fv) + 1.0)) return false;
    ++agree;
  }
  return agree >= 2;
}

}  // namespace radical_subst

namespace {
using radical_subst::Radical;

// c in u = c·x, c a nonzero rational.
std::optional<BigRat> linear_coefficient(ExprId u, ExprId x, const ExprPool& pool) {
  // The product 3·x·(1/2) gives 3/2. A second x, a missing x or a factor that is not a rational
  // number gives none.
  if (u == x) return BigRat(BigInt(1));
  auto m = pool.as_mul(u);
  if (!m) return std::nullopt;
  BigRat c(BigInt(1));
  int xs = 0;
  for (ExprId op : *m) {
    if (op == x) {
      ++xs;
      continue;
    }
    auto v = radical_subst::as_rational(op, pool);
    if (!v) return std::nullopt;
    c = c * *v;
  }
  if (xs != 1 || c.is_zero()) return std::nullopt;
  return c;
}
}  // namespace

integrate::Outcome<Derivation> risch_radical_over_exp_subst(const risch::Integrator& in, ExprId f,
                                                            ExprId x, const ExprPool& pool) {
  std::vector<Radical> found, rads;
  radical_subst::collect_radicals(f, x, pool, found);
  for (const Radical& r : found)
    if (std::find(rads.begin(), rads.end(), r) == rads.end()) rads.push_back(r);
  // One degree and one base are required, since a single U can stand for only one radical.
  if (rads.size() != 1) return std::nullopt;
  const auto [n, g] = rads[0];
  // Uⁿ and the Jacobian's U^(n−1) are built literally.
  if (n > radical_ext::kMaxDegree) return std::nullopt;
  // One exponential is the only tower level allowed in f; a log or a second exponential is
  // declined.
  const std::vector<TowerLevel> atoms = tower::atoms(f, x, pool);
  if (atoms.size() != 1 || atoms[0].kind != TowerLevel::Exp) return std::nullopt;
  const ExprId E = atoms[0].term;
  auto c = linear_coefficient(atoms[0].arg, x, pool);
  if (!c) return std::nullopt;
  auto v0 = radical_subst::value_at(g, E, x, 0, pool);
  auto v1 = radical_subst::value_at(g, E, x, 1, pool);
  auto v2 = radical_subst::value_at(g, E, x, 2, pool);
  // A linear g satisfies g(2) = 2·g(1) − g(0). For g = 1 + 2E the samples are 1, 3, 5 and 5 = 2·3
  // − 1, so a = 1 and b = 2; for g = E² they are 0, 1, 4 and the test fails.
  if (!v0 || !v1 || !v2 || !(*v2 == BigRat(BigInt(2)) * *v1 - *v0)) return std::nullopt;
  const BigRat a = *v0, b = *v1 - *v0;
  // With b = 0 there would be no E to solve for, and 1/b below would divide by zero.
  if (b.is_zero()) return std::nullopt;

  const ExprId U = pool.symbol("__u_radsubst", Domain::Real);
  // An integrand already holding U would be mixed with its own substitute.
  if (!tower::is_free_of(f, U, pool)) return std::nullopt;
  const auto ni = static_cast<std::int64_t>(n);
  const ExprId Un = pool.pow(U, pool.integer_i64(ni));
  const ExprId A = poly_rde::rational_to_expr(a, pool);
  const ExprId Binv = poly_rde::rational_to_expr(BigRat(BigInt(1)) / b, pool);
  const ExprId Un_minus_a = pool.add({Un, pool.mul({pool.integer(-1), A})});
  // Uⁿ = a + b·E solved for E, which is (Uⁿ − a)/b.
  const ExprId EU = simplify::simplify(pool.mul({Un_minus_a, Binv}), pool).value;
  std::unordered_map<ExprId, ExprId> map{{E, EU}};
  radical_subst::radical_substitutions(f, g, n, U, pool, map);
  const ExprId F1 = pool.substitute(f, map);
  // An E that is still present means that the change of variable was incomplete.
  if (pool.occurs(F1, E)) return std::nullopt;
  const ExprId C = poly_rde::rational_to_expr(*c, pool);
  // Differentiating Uⁿ = a + b·E gives n·Uⁿ⁻¹ dU = c·(Uⁿ − a) dx, hence this factor for dx. For f
  // = sqrt(1 + eˣ) the new integrand is U·2U/(U² − 1).
  const ExprId J = pool.mul({pool.integer_i64(ni), pool.pow(U, pool.integer_i64(ni - 1)),
                             pool.pow(pool.mul({C, Un_minus_a}), pool.integer(-1))});
  ExprId h = simplify::simplify(pool.mul({F1, J}), pool).value;
  // The integrator is to see U as its only variable, so neither x nor an exp or log of U may
  // remain.
  if (!tower::is_free_of(h, x, pool) || !tower::atoms(h, U, pool).empty()) return std::nullopt;
  if (auto r = radical_subst::normalise_rational(h, U, pool)) h = *r;

  // A budget stop, a refusal included, goes on as budget::Stop; a failure
  // only means that the substitution did not help.
  auto G = in.integrate(h, U, pool);
  if (!G) return std::nullopt;
  // Undoes the substitution with U = g^(1/n), written with the original node g.
  const ExprId back = pool.pow(g, pool.rational_big(BigInt(1), BigInt(static_cast<long>(n))));
  const ExprId F = simplify::simplify(pool.substitute(G->value, {{U, back}}), pool).value;
  if (!radical_subst::numeric_check(F, f, x, pool)) return std::nullopt;
  RewriteStep step;
  step.rule = "risch_radical_over_exp_subst";
  step.before = f;
  step.after = F;
  return Derivation{F, {std::move(step)}};
}

}  // namespace vortanix
