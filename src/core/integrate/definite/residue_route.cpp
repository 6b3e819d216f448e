// The residue route over the whole real line: a rational integrand reduced,
// tested for divergence, made even, and integrated in closed form (quadratic
// and quartic denominators) or by spectral factorisation; the value is
// returned only when a rigorous enclosure of the same integral contains it.
#include <fmt/format.h>

#include <cmath>

#include "core/flint/poly.hpp"
#include "core/integrate/definite/definite.hpp"
#include "core/integrate/evaluate.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplify.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix {

namespace residue_theorem {

namespace {
constexpr std::int64_t kDegreeCap = 24;
}
constexpr std::string_view kResidueRule = "residue_theorem";

bool is_even_poly(const RatUniPoly& p) {
  for (std::size_t i = 1; i < p.size(); i += 2)
    if (!p[i].is_zero()) return false;
  return true;
}

RatUniPoly reflect(const RatUniPoly& p) {
  RatUniPoly out = p;
  for (std::size_t i = 1; i < out.size(); i += 2) out[i] = -out[i];
  return poly_rde::trim(std::move(out));
}

RatUniPoly even_part(const RatUniPoly& p) {
  RatUniPoly out = p;
  for (std::size_t i = 1; i < out.size(); i += 2) out[i] = BigRat();
  return poly_rde::trim(std::move(out));
}

RatUniPoly shift_up(const RatUniPoly& p, std::size_t k) {
  RatUniPoly out(k);
  out.insert(out.end(), p.begin(), p.end());
  return poly_rde::trim(std::move(out));
}

BigRat coeff_or_zero(const RatUniPoly& p, std::size_t i) { return i < p.size() ? p[i] : BigRat(); }

ExprId pi_symbol(const ExprPool& pool) { return walk::pi(pool); }

std::optional<ExprId> exact_sqrt(const BigRat& r, const ExprPool& pool) {
  if (r.sign() <= 0) return std::nullopt;
  BigInt k = r.num() * r.den(), s(1);
  for (long d = 2; d <= 100000; ++d) {
    const BigInt dd(d * d);
    if (dd > k) break;
    while (k.tmod(dd).is_zero()) {
      k = k.tdiv(dd);
      s = s * BigInt(d);
    }
  }
  const BigRat c(s, r.den());
  if (k == 1L) return pool.number(c);
  const ExprId root = pool.pow(pool.integer_big(k), pool.rational(1, 2));
  if (c == BigRat(BigInt(1))) return root;
  return pool.mul({pool.number(c), root});
}

ExprId times_pi(ExprId e, const ExprPool& pool) {
  return simplify::simplify(pool.mul({pi_symbol(pool), e}), pool).value;
}

std::optional<double> eval_with_pi(ExprId e, const ExprPool& pool) {
  auto v = eval::f64(e, pool, {{pi_symbol(pool), M_PI}});
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

ExprId quadratic_value(const RatUniPoly& n, const RatUniPoly& d, const ExprPool& pool) {
  const BigRat u0 = coeff_or_zero(n, 0), t = coeff_or_zero(d, 2) * coeff_or_zero(d, 0);
  const ExprId s = *exact_sqrt(t, pool);
  return times_pi(pool.mul({pool.number(u0), pool.pow(s, pool.integer(-1))}), pool);
}

namespace {
std::optional<BigInt> isqrt_exact(const BigInt& n) {
  if (n.sign() < 0) return std::nullopt;
  BigInt r, rem;
  mpz_sqrtrem(r.raw(), rem.raw(), n.raw());
  if (!rem.is_zero()) return std::nullopt;
  return r;
}
}  // namespace

ExprId quartic_value(const RatUniPoly& n, const RatUniPoly& d, const ExprPool& pool) {
  const BigRat u0 = coeff_or_zero(n, 0), u2 = coeff_or_zero(n, 2);
  const BigRat c = coeff_or_zero(d, 0), b = coeff_or_zero(d, 2), a = coeff_or_zero(d, 4);
  const BigRat K = c / a, B = b / a;
  auto sn = isqrt_exact(K.num()), sd = isqrt_exact(K.den());
  if (sn && sd) {
    const BigRat q(*sn, *sd);
    const BigRat S2 = B + BigRat(BigInt(2)) * q;
    const ExprId S = *exact_sqrt(S2, pool);
    const BigRat r = (u0 + u2 * q) / (a * q);
    return times_pi(pool.mul({pool.number(r), pool.pow(S, pool.integer(-1))}), pool);
  }
  const ExprId W = *exact_sqrt(K, pool);
  const ExprId S2 = pool.add({pool.number(B), pool.mul({pool.integer(2), W})});
  const ExprId S = pool.pow(S2, pool.rational(1, 2));
  const ExprId num = pool.add({pool.number(u0), pool.mul({pool.number(u2), W})});
  return times_pi(pool.mul({num, pool.pow(pool.mul({pool.number(a), S, W}), pool.integer(-1))}),
                  pool);
}

ExprId rational_expr(const RatUniPoly& p, const RatUniPoly& q, ExprId x, const ExprPool& pool) {
  const ExprId ep = poly_rde::to_expr(p, x, pool);
  const RatUniPoly qt = poly_rde::trim(q);
  if (qt.size() == 1 && qt[0] == BigRat(BigInt(1))) return ep;
  return simplify::simplify(
             pool.mul({ep, pool.pow(poly_rde::to_expr(qt, x, pool), pool.integer(-1))}), pool)
      .value;
}

std::expected<Derivation, IntegrateError> integrate_real_line(ExprId f, ExprId x, ExprId lower,
                                                              ExprId upper, const ExprPool& pool) {
  return engine::integrate_definite(f, x, lower, upper, pool);
}

}  // namespace residue_theorem

namespace engine {

namespace {

using namespace residue_theorem;
using integrate_error::NotImplemented;

// The value, a decline with its reason (the fundamental theorem is tried
// next), or the proof that the integral diverges; both texts travel as
// not-implemented errors, reported by definite_routes.
using ResidueOutcome = integrate::Outcome<ExprId>;
ResidueOutcome declined(std::string why) {
  return ResidueOutcome::decline(NotImplemented{std::move(why)});
}
ResidueOutcome diverges(std::string why) {
  return ResidueOutcome::verdict(NotImplemented{std::move(why)});
}

std::int64_t deg(const RatUniPoly& p) { return static_cast<std::int64_t>(p.size()) - 1; }

ResidueOutcome residue_route(ExprId f, ExprId x, const ExprPool& pool) {
  auto pair = RatFn::from_expr(f, x, pool);
  if (!pair) {
    const ExprId g = simplify::simplify(f, pool).value;
    if (g != f) pair = RatFn::from_expr(g, x, pool);
    if (!pair)
      return declined(
          "the integrand is not a rational function of the integration variable");
  }
  RatUniPoly N = poly_rde::trim(std::move(pair->num)), D = poly_rde::trim(std::move(pair->den));
  if (D.empty()) return declined("the denominator is identically zero");
  if (N.empty()) return ResidueOutcome::answer(pool.integer(0));
  const RatUniPoly G = poly_rde::trim(rational_rde::gcd(N, D));
  if (deg(G) >= 1) {
    N = poly_rde::trim(rational_rde::quo(N, G));
    D = poly_rde::trim(rational_rde::quo(D, G));
  }
  const std::int64_t dn = deg(N), dd = deg(D);
  if (dd > kDegreeCap)
    return declined(
        fmt::format("denominator degree {} exceeds the residue route's cap of {}", dd, kDegreeCap));
  if (dd - dn < 2)
    return diverges(fmt::format(
        "∫_{{-∞}}^{{∞}} of a rational function converges only when deg(denominator) ≥ "
        "deg(numerator) + 2, but here deg = {} and {}: the integrand decays like x^({}) at "
        "infinity, so the integral diverges (a Cauchy principal value may still exist, but it is "
        "not the integral)",
        dd, dn, dn - dd));
  auto P = UniPoly::from_symbolic_rational(poly_rde::to_expr(D, x, pool), x, pool);
  if (!P)
    return declined(
        "the denominator could not be converted to an integer polynomial for root isolation");
  auto roots = real_roots::isolate(P->poly);
  if (!roots) return declined("real-root isolation of the denominator failed");
  if (!roots->intervals.empty()) {
    const RootInterval& r = roots->intervals.front();
    const std::size_t k = roots->intervals.size();
    return diverges(fmt::format(
        "the denominator has a real root (isolated in [{}, {}]{}), so the integrand has a pole on "
        "the integration contour: the integral diverges, or exists only as a Cauchy principal "
        "value, which is not the same number",
        plain_decimal(r.lo_f64()), plain_decimal(r.hi_f64()),
        k == 1 ? std::string() : fmt::format(" and {} more", k - 1)));
  }
  if (D.back().sign() < 0) {
    N = dense::scale(N, BigRat(BigInt(-1)));
    D = dense::scale(D, BigRat(BigInt(-1)));
  }
  const RatUniPoly Ns = N, Ds = D;
  RatUniPoly Dn = D, Nn = N;
  if (!is_even_poly(D)) {
    const RatUniPoly Q = reflect(D);
    Dn = poly_rde::trim(poly_rde::mul(D, Q));
    Nn = poly_rde::trim(poly_rde::mul(N, Q));
  }
  const RatUniPoly Ne = even_part(Nn);
  const std::size_t m = static_cast<std::size_t>(deg(Dn) / 2);
  ExprId v;
  if (m == 1) {
    v = quadratic_value(Ne, Dn, pool);
  } else if (m == 2) {
    v = quartic_value(Ne, Dn, pool);
  } else {
    auto s = spectral_value(Ne, Dn, m, x, pool);
    if (!s) return declined(s.error());
    v = *s;
  }
  auto box = rigorous_enclosure(Ns, Ds, x, pool);
  if (!box)
    return declined(
        "the residue-theorem value could not be cross-checked against a rigorous numeric "
        "enclosure of the integral, so it is not returned");
  auto y = eval_with_pi(v, pool);
  if (!y)
    return declined(
        "the residue-theorem value could not be evaluated numerically for cross-checking");
  const double tol = (std::abs(*y) + 1.0) * 1e-9;
  if (!std::isfinite(*y) || *y < box->first - tol || *y > box->second + tol)
    return declined(fmt::format(
        "the residue-theorem value {} ≈ {} disagrees with the rigorous enclosure [{}, {}] of the "
        "same integral. That is a bug in the residue route, not a rounding artefact; declining "
        "rather than returning either number",
        plain_text(pool, v), plain_decimal(*y), plain_decimal(box->first),
        plain_decimal(box->second)));
  return ResidueOutcome::answer(v);
}

// The routes: the fundamental theorem, on the whole line the residue
// theorem first.
std::expected<Derivation, IntegrateError> definite_routes(ExprId f, ExprId x, ExprId lower,
                                                          ExprId upper, const ExprPool& pool) {
  const ExprId lo = simplify::simplify(lower, pool).value;
  const ExprId hi = simplify::simplify(upper, pool).value;
  const ExprId inf = pool.pos_infinity();
  if (lo == inf || !is_infinite(lo, pool) || hi != inf)
    return fundamental_theorem(f, x, lo, hi, pool);
  ResidueOutcome o = residue_route(f, x, pool);
  if (o.answered())
    return Derivation{o.value(), {RewriteStep{{}, std::string(residue_theorem::kResidueRule), f, o.value()}}};
  if (o.decided())
    return std::unexpected(
        IntegrateError(NotImplemented{"divergent integral: " + std::string(o.proof().text())}));
  const std::string reason(o.reason()->text());
  auto res = fundamental_theorem(f, x, lo, hi, pool);
  if (res) return res;
  if (auto* n = res.error().get_if<NotImplemented>())
    return std::unexpected(IntegrateError(
        NotImplemented{n->text + " (the residue-theorem route did not apply: " + reason + ")"}));
  return res;
}
}  // namespace

// The definite integral's entry: a budget stop of either route (the
// indefinite integral under the fundamental theorem included) is thrown up
// to here as budget::Stop and reported once, as the budget-marked failure.
// What the routes make of the integral once the budget is spent is that
// stop too: the simplifier hands back what it has when the budget runs out,
// so a bound value can look undefined that is not (a refusal claiming
// divergence) or be returned unsimplified (sin(0)^2·0^-1).
std::expected<CheckedDefinite, IntegrateError> integrate_definite_checked(ExprId f, ExprId x,
                                                                          ExprId lower,
                                                                          ExprId upper,
                                                                          const ExprPool& pool) {
  return integrate_error::catching_stop([&]() -> std::expected<CheckedDefinite, IntegrateError> {
    auto r = definite_routes(f, x, lower, upper, pool);
    if (auto e = budget::spent()) budget::stop(*e);
    if (!r) return std::unexpected(std::move(r.error()));
    // The residue route returns only what its rigorous enclosure confirmed.
    if (r->steps.size() == 1 && r->steps.front().rule == residue_theorem::kResidueRule)
      return CheckedDefinite{std::move(*r), true};
    return check_definite_value(f, x, lower, upper, std::move(*r), pool);
  });
}

std::expected<Derivation, IntegrateError> integrate_definite(ExprId f, ExprId x, ExprId lower,
                                                             ExprId upper, const ExprPool& pool) {
  auto r = integrate_definite_checked(f, x, lower, upper, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->derivation);
}

// Every value either route gives is compared with numeric quadrature of the
// integrand before it leaves: the routes' own checks look for what they know
// can go wrong, this one for what nobody foresaw.
std::expected<CheckedDefinite, IntegrateError> check_definite_value(ExprId f, ExprId x,
                                                                    ExprId lower, ExprId upper,
                                                                    Derivation candidate,
                                                                    const ExprPool& pool) {
  // Constant subterms folded before the check, so that the value checked is
  // the value returned.
  if (auto step = fold_constant_subterms(candidate.value, pool)) {
    candidate.value = step->after;
    candidate.steps.push_back(std::move(*step));
  }
  // A value that takes a function at its pole (tan(π/2) from an antiderivative
  // substituted at its jump) has no number to check: it is no value at all.
  if (holds_function_at_its_pole(candidate.value, pool))
    return std::unexpected(IntegrateError(NotImplemented{fmt::format(
        "the value {} takes a function at a point where it is infinite; declining rather than "
        "returning an undefined value",
        plain_text(pool, candidate.value))}));
  const NetOutcome net = numeric_cross_check(f, x, lower, upper, candidate.value, pool);
  if (net.verdict == NetVerdict::Disagrees)
    return std::unexpected(IntegrateError(NotImplemented{net.reason}));
  return CheckedDefinite{std::move(candidate), net.verdict == NetVerdict::Agrees};
}

}  // namespace engine
}  // namespace vortanix
