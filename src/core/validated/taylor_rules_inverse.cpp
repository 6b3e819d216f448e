// Taylor-model rules of sqrt, atan, asin, acos, erf, erfc, acosh, asinh and
// atanh. asin, acos and erfc are model arithmetic over sqrt, atan and erf.
#include <cmath>
#include <optional>
#include <vector>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {
namespace {

EnclosureError domain(std::string text) {
  return EnclosureError(EnclosureKind::DomainViolation, std::move(text));
}
EnclosureError not_finite(std::string text) {
  return EnclosureError(EnclosureKind::NotFinite, std::move(text));
}
ArbBall num(double v, std::uint32_t p) { return ArbBall::from_f64(v, p); }
bool finite(const ArbBall& b) {
  return mpfr_number_p(b.mid().inner()) && mpfr_number_p(b.rad().inner());
}

}  // namespace

// Coefficient j at the expansion point x0 is binom(1/2, j)·sqrt(x0)/x0^j, and the same formula
// with index n+1, taken at the lower end of the enclosure, bounds the Lagrange term. Negative
// powers of the argument occur throughout, so the enclosure must lie strictly above 0.
Result sqrt_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "sqrt argument");
  if (!ex) return std::unexpected(ex.error());
  const BigFloat lo = ex->x.lower_bound();
  // NaN is tested by itself because mpfr_sgn returns 0 for it and raises the erange flag. A bound
  // of exactly 0 is refused too, since powers of it are divisors further down.
  if (mpfr_nan_p(lo.inner()) || mpfr_sgn(lo.inner()) <= 0)
    return std::unexpected(domain(
        "sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"));
  const auto r0 = ball::sqrt(ex->b0);
  if (!r0) return std::unexpected(domain("sqrt expansion point is negative"));
  std::vector<ArbBall> b{num(1.0, p)};
  // binom(1/2, i) = binom(1/2, i-1)·(1/2 - (i-1))/i, giving 1, 0.5, -0.125, 0.0625 for i = 0 to 3.
  // The loop runs one past the order because the remainder needs entry n+1.
  for (std::uint64_t i = 1; i <= n + 1; ++i) {
    auto q = checked_div(
        ArbBall::mul(b.back(), ArbBall::sub(num(0.5, p), num(static_cast<double>(i - 1), p))),
        num(static_cast<double>(i), p));
    if (!q) return std::unexpected(q.error());
    b.push_back(std::move(*q));
  }
  std::vector<ArbBall> c;
  for (std::uint64_t j = 0; j <= n; ++j) {
    auto q =
        checked_div(ArbBall::mul(b[j], *r0), *ball::powi(ex->b0, static_cast<std::int64_t>(j)));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  const ArbBall lob = ArbBall::from_float_padded(lo.inner(), p);
  const auto sl = ball::sqrt(lob);
  if (!sl) return std::unexpected(domain("sqrt lower bound is negative"));
  // Derivative n+1 is a constant times x^(1/2-(n+1)), whose size falls as x grows, so its maximum
  // is at the lower end. With n = 1 and a lower end of 4 the factor is 0.125·2/16 = 0.015625.
  const BigFloat bm = b[n + 1].mag_upper();
  auto d = checked_div(ArbBall::mul(ArbBall::symmetric(bm.inner(), p), *sl),
                       *ball::powi(lob, static_cast<std::int64_t>(n + 1)));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "sqrt result");
}

// With r = sqrt(1 + x0²) and theta = π/2 - atan(x0), coefficient k is
// (-1)^(k-1)·sin(k·theta)/(k·r^k), so no coefficient depends on an earlier one. At x0 = 0, theta
// is π/2 and r is 1, which gives 1, 0, -1/3 for k = 1, 2, 3.
Result atan_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "atan argument");
  if (!ex) return std::unexpected(ex.error());
  const auto r = ball::sqrt(ArbBall::add(num(1.0, p), ArbBall::mul(ex->b0, ex->b0)));
  if (!r) return std::unexpected(not_finite("atan expansion radius"));
  const ArbBall at0 = *ball::atan(ex->b0);
  const ArbBall theta = ArbBall::sub(ArbBall::mul(ArbBall::pi(p), num(0.5, p)), at0);
  std::vector<ArbBall> c{at0};
  for (std::uint64_t k = 1; k <= n; ++k) {
    const double kd = static_cast<double>(k);
    auto q = checked_div(*ball::sin(ArbBall::mul(theta, num(kd, p))),
                         ArbBall::mul(*ball::powi(*r, static_cast<std::int64_t>(k)), num(kd, p)));
    if (!q) return std::unexpected(q.error());
    c.push_back(k % 2 == 0 ? q->neg() : *q);
  }
  // The sine is at most 1 in size, so coefficient n+1 is largest where |x| is smallest. An
  // enclosure that contains 0 gives s = 1 and the bound 1/(n+1).
  const BigFloat m = ex->x.mag_lower();
  const ArbBall mb = ArbBall::from_float_padded(m.inner(), p);
  const auto s = ball::sqrt(ArbBall::add(num(1.0, p), ArbBall::mul(mb, mb)));
  if (!s) return std::unexpected(not_finite("atan derivative bound"));
  auto d = checked_div(num(1.0, p), ArbBall::mul(*ball::powi(*s, static_cast<std::int64_t>(n + 1)),
                                                 num(static_cast<double>(n + 1), p)));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "atan result");
}

// asin(x) = atan(x/sqrt(1 - x²)), composed from whole models so that remainders are carried
// through each step. For x = 0.6 the quotient is 0.6/0.8 = 0.75, and atan(0.75) ≈ 0.6435 =
// asin(0.6).
Result asin_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const TaylorModel one = TaylorModel::constant(num(1.0, p), a.nvars, a.order, p);
  const TaylorModel s = TaylorModel::sub(one, TaylorModel::mul(a, a));
  // The polynomial's range and the remainder are added before the test, as neither alone encloses
  // 1 - x². Testing ahead of sqrt_rule's own check lets the error speak of asin and |x| ≥ 1.
  const BigFloat lo = ArbBall::add(s.range_bound(), s.remainder).lower_bound();
  if (mpfr_nan_p(lo.inner()) || mpfr_sgn(lo.inner()) <= 0)
    return std::unexpected(domain("asin: the enclosure of 1-x² reaches 0 or below (|x| ≥ 1)"));
  auto w = sqrt_rule(s);
  if (!w) return w;
  auto q = div(a, *w);
  if (!q) return q;
  return atan_rule(*q);
}

// acos(x) = π/2 - asin(x). A domain error from asin_rule is returned unchanged, so its text names
// asin.
Result acos_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const TaylorModel k =
      TaylorModel::constant(ArbBall::mul(ArbBall::pi(p), num(0.5, p)), a.nvars, a.order, p);
  auto s = asin_rule(a);
  if (!s) return s;
  return TaylorModel::sub(k, *s);
}

// The derivative of erf is 2/sqrt(π)·exp(-x²), so the coefficients of exp(-x²) are computed first
// and then integrated term by term.
Result erf_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "erf argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite()) return std::unexpected(not_finite("erf argument"));
  const auto sqrt_pi = ball::sqrt(ArbBall::pi(p));
  if (!sqrt_pi) return std::unexpected(not_finite("√π"));
  auto a2 = checked_div(num(2.0, p), *sqrt_pi);
  if (!a2) return std::unexpected(a2.error());
  // Coefficients of exp(-x²) at x0.
  std::vector<ArbBall> e;
  const ArbBall two = num(2.0, p);
  // From f' = -2x·f follows i·e_i = -2·(x0·e_(i-1) + e_(i-2)), without the second term at i = 1.
  // At x0 = 0 this gives 1, 0, -1. Coefficient k of erf uses e_(k-1), so n entries are enough.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i == 0) {
      e.push_back(*ball::exp(ArbBall::mul(ex->b0, ex->b0).neg()));
      continue;
    }
    ArbBall t = ArbBall::mul(ex->b0, e[i - 1]);
    if (i >= 2) t = ArbBall::add(t, e[i - 2]);
    auto q = checked_div(ArbBall::mul(two, t).neg(), num(static_cast<double>(i), p));
    if (!q) return std::unexpected(q.error());
    e.push_back(std::move(*q));
  }
  std::vector<ArbBall> c{*ball::erf(ex->b0)};
  for (std::uint64_t k = 1; k <= n; ++k) {
    auto q = checked_div(ArbBall::mul(*a2, e[k - 1]), num(static_cast<double>(k), p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  // Cauchy estimates of exp(-z²) on circles of radius rho about X.
  const BigFloat mag = ex->x.mag_lower();
  const double m = mag.to_double();
  if (!std::isfinite(m)) return std::unexpected(not_finite("erf argument enclosure"));
  const ArbBall mb = ArbBall::from_float_padded(mag.inner(), p);
  const double nd = static_cast<double>(n);
  // Any positive radius gives a valid bound, so plain doubles will do and the choice affects only
  // tightness. sqrt(n/2) minimises exp(rho²)/rho^n, which suits small |x|; n/(2m) approximates the
  // best radius for large |x|. The floor of 0.25 keeps rho above 0 when n = 0.
  const double radii[] = {0.5, 1.0, std::max(std::sqrt(0.5 * nd), 0.25),
                          m > 0 ? std::max(nd / (2 * m), 0.25) : 1.0};
  std::optional<ArbBall> best;
  // Once the Lagrange term is below 2^-(p + 20) of the value, a tighter
  // estimate moves no end point the coefficients' rounding does not.
  BigFloat negligible = c[0].mag_upper();
  mpfr_div_2ui(negligible.inner(), negligible.inner(), p + 20, MPFR_RNDD);
  const ArbBall reach(power_bound(n, p, ex->j), BigFloat(0.0, p), p);
  for (double rho : radii) {
    if (best &&
        mpfr_lessequal_p(ArbBall::mul(ArbBall::mul(*a2, *best), reach).upper_bound().inner(),
                         negligible.inner()))
      break;
    if (!(rho > 0) || !std::isfinite(rho)) continue;
    const ArbBall rb = num(rho, p);
    ArbBall y = ArbBall::zero(p);
    // On a circle about x, |exp(-z²)| peaks at exp(rho² - x²/2) if |x| ≤ 2·rho and at exp(-(|x| -
    // rho)²) beyond. The first exponent exceeds the second by (|x| - 2·rho)²/2, so it is an upper
    // bound for every x, while the second holds only from 2·rho on. Switching at 2.5 leaves a
    // margin for the rounding of m. With rho = 1 and m = 2.2 the first is used: 1 - 2.42 = -1.42,
    // against -1.44.
    if (2.5 * rho >= m) {
      auto half = checked_div(ArbBall::mul(mb, mb), two);
      if (!half) continue;
      y = ArbBall::sub(ArbBall::mul(rb, rb), *half);
    } else {
      const ArbBall dlt = ArbBall::sub(mb, rb);
      y = ArbBall::mul(dlt, dlt).neg();
    }
    auto q = checked_div(*ball::exp(y), *ball::powi(rb, static_cast<std::int64_t>(n)));
    // One radius can overflow while another stays usable, so a bad candidate is dropped; the rule
    // fails only when no radius leaves a finite estimate.
    if (!q || !finite(*q)) continue;
    if (!best || mpfr_less_p(q->upper_bound().inner(), best->upper_bound().inner())) best = *q;
  }
  if (!best) return std::unexpected(not_finite("erf derivative bound"));
  auto d = checked_div(ArbBall::mul(*a2, *best), num(nd + 1, p));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "erf result");
}

Result erfc_rule(const TaylorModel& a) {
  const TaylorModel one = TaylorModel::constant(num(1.0, a.prec), a.nvars, a.order, a.prec);
  auto e = erf_rule(a);
  if (!e) return e;
  return TaylorModel::sub(one, *e);
}

// Gives the first count Taylor coefficients at x0 of (x² + s)^(-1/2), the derivative of acosh for
// s = -1 and of asinh for s = +1. Only x0² enters the domain test, so x0 = -2 with s = -1 passes
// here; acosh_rule itself checks that x stays above 1.
std::expected<std::vector<ArbBall>, EnclosureError> inverse_hyperbolic_expansion(const ArbBall& x0,
                                                                                 int s,
                                                                                 std::size_t count,
                                                                                 std::uint32_t p) {
  std::vector<ArbBall> d;
  if (count == 0) return d;
  const ArbBall one = num(1.0, p);
  const ArbBall q = ArbBall::add(ArbBall::mul(x0, x0), num(static_cast<double>(s), p));
  const auto w = ball::sqrt(q);
  if (!w)
    return std::unexpected(domain("inverse-hyperbolic expansion point is outside the real domain"));
  auto d0 = checked_div(one, *w);
  if (!d0) return std::unexpected(d0.error());
  d.push_back(std::move(*d0));
  if (count >= 2) {
    auto d1 = checked_div(ArbBall::mul(ArbBall::mul(one, x0), d[0]), ArbBall::mul(one, q));
    if (!d1) return std::unexpected(d1.error());
    d.push_back(d1->neg());
  }
  // (x² + s)·f' = -x·f, expanded about x0, gives i·q·d_i = -((2i-1)·x0·d_(i-1) + (i-1)·d_(i-2)).
  // For s = +1 and x0 = 0 the values are 1, 0, -1/2.
  for (std::size_t i = 2; i < count; ++i) {
    const double id = static_cast<double>(i);
    const ArbBall t = ArbBall::add(ArbBall::mul(ArbBall::mul(num(2 * id - 1, p), x0), d[i - 1]),
                                   ArbBall::mul(num(id - 1, p), d[i - 2]));
    auto di = checked_div(t, ArbBall::mul(num(id, p), q));
    if (!di) return std::unexpected(di.error());
    d.push_back(di->neg());
  }
  return d;
}

namespace {

// c_0 then c_i = d_(i-1)/i: the integral of the derivative's series.
std::expected<std::vector<ArbBall>, EnclosureError> integrated(ArbBall c0,
                                                               const std::vector<ArbBall>& d,
                                                               std::uint32_t p) {
  std::vector<ArbBall> c{std::move(c0)};
  for (std::size_t i = 1; i <= d.size(); ++i) {
    auto q = checked_div(d[i - 1], num(static_cast<double>(i), p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  return c;
}

// 1 / ((n+1)·b^(n+1)).
std::expected<ArbBall, EnclosureError> inverse_power_factor(const ArbBall& b, std::uint64_t n,
                                                            std::uint32_t p) {
  // Bounds coefficient n+1 if the whole enclosure is at least b away from both singularities:
  // coefficient n of (x² ± 1)^(-1/2) is then at most 1/b^(n+1), and integrating divides by n+1.
  return checked_div(num(1.0, p), ArbBall::mul(*ball::powi(b, static_cast<std::int64_t>(n + 1)),
                                               num(static_cast<double>(n + 1), p)));
}

}  // namespace

// Each inverse hyperbolic rule also bounds the series tail geometrically from
// the distance to the nearest singularity, which is far tighter than the
// Lagrange bound when the enclosure comes close to the branch point.
Result acosh_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "acosh argument");
  if (!ex) return std::unexpected(ex.error());
  const BigFloat delta = ArbBall::sub(ex->x, num(1.0, p)).lower_bound();
  if (mpfr_nan_p(delta.inner()) || mpfr_sgn(delta.inner()) <= 0)
    return std::unexpected(
        domain("acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the "
               "derivative is unbounded at 1)"));
  auto d = inverse_hyperbolic_expansion(ex->b0, -1, n, p);
  if (!d) return std::unexpected(d.error());
  const auto c0 = ball::acosh(ex->b0);
  if (!c0) return std::unexpected(domain("acosh expansion point is below 1"));
  auto c = integrated(*c0, *d, p);
  if (!c) return std::unexpected(c.error());
  auto f = inverse_power_factor(ArbBall::from_float_padded(delta.inner(), p), n, p);
  if (!f) return std::unexpected(f.error());
  // The tail is measured from the expansion point, not from the enclosure's edge. For an enclosure
  // [1.1, 2.9] about 2 the Lagrange ratio is 0.9/0.1 = 9, which grows with the order, while the
  // tail's ratio is 0.9/1 = 0.9, which shrinks.
  const auto tail = tail_bound_over_k(ex->j.mag_upper(),
                                      ArbBall::sub(ex->b0, num(1.0, p)).lower_bound(), n + 1, p);
  return finish_with_tail(*ex, *c, *f, tail, "acosh result");
}

Result asinh_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "asinh argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite()) return std::unexpected(not_finite("asinh argument"));
  auto d = inverse_hyperbolic_expansion(ex->b0, +1, n, p);
  if (!d) return std::unexpected(d.error());
  auto c = integrated(*ball::asinh(ex->b0), *d, p);
  if (!c) return std::unexpected(c.error());
  // A real x is sqrt(1 + x²) away from the singularities at plus and minus i, so the closest
  // approach is at the smallest |x|.
  const BigFloat m = ex->x.mag_lower();
  const ArbBall mb = ArbBall::from_float_padded(m.inner(), p);
  const auto s = ball::sqrt(ArbBall::add(num(1.0, p), ArbBall::mul(mb, mb)));
  if (!s) return std::unexpected(not_finite("asinh derivative bound"));
  auto f = inverse_power_factor(*s, n, p);
  if (!f) return std::unexpected(f.error());
  // Distance from x0 to the singularities at plus and minus i.
  const auto rho = ball::sqrt(ArbBall::add(num(1.0, p), ArbBall::mul(ex->b0, ex->b0)));
  if (!rho) return std::unexpected(not_finite("asinh convergence radius"));
  const auto tail = tail_bound_over_k(ex->j.mag_upper(), rho->lower_bound(), n + 1, p);
  return finish_with_tail(*ex, *c, *f, tail, "asinh result");
}

Result atanh_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "atanh argument");
  if (!ex) return std::unexpected(ex.error());
  const ArbBall one = num(1.0, p);
  // Distances from the enclosure to the singularities at -1 and 1. Both must be positive, and both
  // return as divisors in the Lagrange factor.
  const BigFloat l = ArbBall::add(ex->x, one).lower_bound();
  const BigFloat w = ArbBall::sub(one, ex->x).lower_bound();
  if (mpfr_nan_p(l.inner()) || mpfr_sgn(l.inner()) <= 0 || mpfr_nan_p(w.inner()) ||
      mpfr_sgn(w.inner()) <= 0)
    return std::unexpected(
        domain("atanh of an argument whose enclosure leaves or touches (-1, 1)"));
  const ArbBall bm = ArbBall::sub(one, ex->b0);
  const ArbBall bp = ArbBall::add(one, ex->b0);
  const auto c0 = ball::atanh(ex->b0);
  if (!c0) return std::unexpected(domain("atanh expansion point is outside (-1, 1)"));
  std::vector<ArbBall> c{*c0};
  for (std::uint64_t i = 1; i <= n; ++i) {
    auto u = checked_div(one, *ball::powi(bm, static_cast<std::int64_t>(i)));
    if (!u) return std::unexpected(u.error());
    auto v = checked_div(one, *ball::powi(bp, static_cast<std::int64_t>(i)));
    if (!v) return std::unexpected(v.error());
    // atanh(x) = (ln(1 + x) - ln(1 - x))/2, and the powers from ln(1 + x) alternate in sign: added
    // for odd i, subtracted for even i. At x0 = 0 the coefficients are 1, 0, 1/3.
    auto q = checked_div(i % 2 == 1 ? ArbBall::add(*u, *v) : ArbBall::sub(*u, *v),
                         num(2.0 * static_cast<double>(i), p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  const auto np1 = static_cast<std::int64_t>(n + 1);
  auto iw = checked_div(one, *ball::powi(ArbBall::from_float_padded(w.inner(), p), np1));
  if (!iw) return std::unexpected(iw.error());
  auto il = checked_div(one, *ball::powi(ArbBall::from_float_padded(l.inner(), p), np1));
  if (!il) return std::unexpected(il.error());
  // The parts are added whatever the parity of n+1, because the smallest 1 - x and the smallest 1
  // + x occur at opposite ends of the enclosure and their terms cannot be counted on to cancel.
  auto f = checked_div(ArbBall::add(*iw, *il), num(2.0 * static_cast<double>(n + 1), p));
  if (!f) return std::unexpected(f.error());
  // The coefficients are half the sum of 1/(j (1 - x0)^j) and 1/(j (1 + x0)^j)
  // in magnitude, so the two 1/k tails bound the rest of the series.
  const BigFloat r = ex->j.mag_upper();
  const auto t1 = tail_bound_over_k(r, bm.lower_bound(), n + 1, p);
  const auto t2 = tail_bound_over_k(r, bp.lower_bound(), n + 1, p);
  std::optional<BigFloat> tail;
  // Both parts are needed for a bound on the sum; if either is absent, tail stays empty.
  if (t1 && t2)
    tail = ArbBall::div(ArbBall::add(ArbBall::from_float_padded(t1->inner(), p),
                                     ArbBall::from_float_padded(t2->inner(), p)),
                        num(2.0, p))
               ->upper_bound();
  return finish_with_tail(*ex, c, *f, tail, "atanh result");
}

}  // namespace vortanix::taylor
