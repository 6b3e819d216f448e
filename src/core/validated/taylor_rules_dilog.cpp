// Taylor-model rule of the dilogarithm Li2 (principal branch, real on
// (-inf, 1]). Coefficients come from the derivative g(z) = -log(1 - z)/z;
// the remainder is a Cauchy estimate of g on a neighbourhood of the range.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {
namespace {

// Encloses Li2 as a Taylor model on real ranges strictly below 1. dilog_rule takes the constant
// term from ball::dilog and the others by integrating the series of g, which
// dilog_derivative_coefficients builds by a recurrence run forward or backward depending on the
// centre. The remainder comes from two kinds of Cauchy bound, both resting on dilog_log_bound and
// tried at several radii, and finish_with_tail applies the smaller. The first kind must succeed;
// the second may be absent.
EnclosureError domain(std::string t) {
  return EnclosureError(EnclosureKind::DomainViolation, std::move(t));
}
ArbBall num(double v, std::uint32_t p) { return ArbBall::from_f64(v, p); }
bool finite(const ArbBall& b) {
  return mpfr_number_p(b.mid().inner()) && mpfr_number_p(b.rad().inner());
}

// M with |log(1 - z)/z| <= M for every complex z within r of [lo, hi].
std::optional<ArbBall> dilog_log_bound(const BigFloat& lo, const BigFloat& hi, const BigFloat& r,
                                       std::uint32_t p) {
  const ArbBall one = num(1.0, p);
  const ArbBall rb = ArbBall::from_float_padded(r.inner(), p);
  // near and far are the least and greatest |1 - z| over the neighbourhood. If near is not
  // positive, the neighbourhood may reach the branch point 1 and there is no bound.
  const BigFloat near =
      ArbBall::sub(ArbBall::sub(one, ArbBall::from_float_padded(hi.inner(), p)), rb).lower_bound();
  if (!(mpfr_sgn(near.inner()) > 0)) return std::nullopt;
  const BigFloat far =
      ArbBall::add(ArbBall::sub(one, ArbBall::from_float_padded(lo.inner(), p)), rb).upper_bound();
  const auto l1 = ball::log(ArbBall::from_float_padded(near.inner(), p));
  const auto l2 = ball::log(ArbBall::from_float_padded(far.inner(), p));
  if (!l1 || !l2) return std::nullopt;
  const BigFloat m1 = l1->mag_upper(), m2 = l2->mag_upper();
  const ArbBall l = ArbBall::from_float_padded(
      mpfr_greater_p(m1.inner(), m2.inner()) ? m1.inner() : m2.inner(), p);
  // The imaginary part of the log is at most π, so |log(1 - z)| <= l + π, and 1/|z| <= 2 once |z|
  // >= 1/2. For [0, 0.5] and r = 0.25, near = 0.25 and far = 1.25 give 2·(1.386 + 3.142), about
  // 9.06.
  const ArbBall big = ArbBall::mul(num(2.0, p), ArbBall::add(l, ArbBall::pi(p)));
  // For |z| <= 1/2 the quotient is at most its value at z = 1/2, which is 2·log 2.
  const ArbBall small = num(1.386294361119891 + 1e-15, p);
  const ArbBall out =
      mpfr_greater_p(big.mag_upper().inner(), small.mag_upper().inner()) ? big : small;
  if (!finite(out)) return std::nullopt;
  return ArbBall::from_float_padded(out.mag_upper().inner(), p);
}

}  // namespace

// Returns b[0] to b[n-1], the Taylor coefficients of g at c. Matching powers in z·g(z) = -log(1 -
// z) gives c·b[0] = -log(1 - c) and c·b[j] + b[j-1] = q^j/j with q = 1/(1 - c), and both loops
// solve this relation. At c = 0 it yields 1, 1/2, 1/3.
std::expected<std::vector<ArbBall>, EnclosureError> dilog_derivative_coefficients(const ArbBall& c,
                                                                                  std::uint64_t n,
                                                                                  std::uint32_t p) {
  const ArbBall one = num(1.0, p);
  const ArbBall y = ArbBall::sub(one, c);
  const BigFloat ylo = y.lower_bound();
  if (mpfr_nan_p(ylo.inner()) || mpfr_sgn(ylo.inner()) <= 0)
    return std::unexpected(domain("dilog expansion point at or past the branch point 1"));
  auto q = checked_div(one, y);
  if (!q) return std::unexpected(q.error());
  const auto ell = ball::log(y);
  if (!ell) return std::unexpected(domain("log of a non-positive interval in the dilog expansion"));
  const ArbBall lambda = ell->neg();
  const double cd = c.mid().to_double();
  std::vector<ArbBall> b(n, ArbBall::zero(p));
  if (n == 0) return b;
  // Solving for b[j] divides by c, which magnifies errors as c nears 0 and fails at 0. Smaller and
  // negative centres therefore solve for b[j-1] instead.
  if (cd >= 0.4) {
    auto b0 = checked_div(lambda, c);
    if (!b0) return std::unexpected(b0.error());
    b[0] = *b0;
    ArbBall qj = *q;
    for (std::uint64_t j = 1; j < n; ++j) {
      auto t = checked_div(qj, num(static_cast<double>(j), p));
      if (!t) return std::unexpected(t.error());
      auto bj = checked_div(ArbBall::sub(*t, b[j - 1]), c);
      if (!bj) return std::unexpected(bj.error());
      b[j] = *bj;
      qj = ArbBall::mul(qj, *q);
    }
    return b;
  }
  // Backward: each step multiplies the error of the previous value by |c| < 0.4.
  std::uint64_t extra = 32;
  const double ratio = (1 - cd) / std::fabs(cd);
  if (ratio > 1 && std::isfinite(ratio)) {
    // Enough extra steps to shrink the start error by about 2^-p relative to the coefficients: c =
    // 0.3 and p = 53 give 36.74/log(2.333), about 43.4, so 44 steps. c = 0 makes the ratio
    // infinite and keeps 32.
    const double v = p * 0.6931471805599453 / std::log(ratio);
    if (std::isfinite(v))
      extra = v <= 0 ? 0 : static_cast<std::uint64_t>(std::min(std::ceil(v), 1e9));
  }
  extra = std::clamp<std::uint64_t>(extra, 32, 2048);
  const std::uint64_t big_n = n + extra;
  // w stops just short of the distance from c to the branch point, so g stays bounded on that
  // disc; the factor costs only about e^0.5 after the power big_n.
  const BigFloat w = ArbBall::mul(y, num(1 - 0.5 / static_cast<double>(big_n), p)).lower_bound();
  if (mpfr_nan_p(w.inner()) || mpfr_sgn(w.inner()) <= 0)
    return std::unexpected(domain("dilog expansion point too close to the branch cut"));
  const BigFloat cm = c.mid();
  const auto m = dilog_log_bound(cm, cm, w, p);
  if (!m) return std::unexpected(domain("dilog expansion point too close to the branch cut"));
  auto bb = checked_div(
      *m, *ball::powi(ArbBall::from_float_padded(w.inner(), p), static_cast<std::int64_t>(big_n)));
  if (!bb) return std::unexpected(bb.error());
  // Cauchy's estimate M/w^N limits the size of b[N] but not its sign, hence a symmetric ball. The
  // loop carries this error down, so fewer steps would mean wider coefficients.
  ArbBall beta = ArbBall::symmetric(bb->mag_upper().inner(), p);
  ArbBall qq = *ball::powi(*q, static_cast<std::int64_t>(big_n));
  for (std::uint64_t k = big_n; k >= 1; --k) {
    auto t = checked_div(qq, num(static_cast<double>(k), p));
    if (!t) return std::unexpected(t.error());
    beta = ArbBall::sub(*t, ArbBall::mul(c, beta));
    if (k - 1 < n) b[k - 1] = beta;
    qq = ArbBall::mul(qq, y);
  }
  return b;
}

Result dilog_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "dilog argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite())
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "dilog argument"));
  const BigFloat lo = ex->x.lower_bound(), hi = ex->x.upper_bound();
  BigFloat d(0.0, p);
  mpfr_d_sub(d.inner(), 1.0, hi.inner(), MPFR_RNDN);
  if (mpfr_nan_p(d.inner()) || mpfr_sgn(d.inner()) <= 0)
    return std::unexpected(
        domain("dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs "
               "along [1, ∞))"));
  const auto a0 = ball::dilog(ArbBall::from_float(ex->x0.inner(), p));
  if (!a0) return std::unexpected(domain("dilog expansion point past the branch point 1"));
  std::vector<ArbBall> c{*a0};
  if (n >= 1) {
    auto b = dilog_derivative_coefficients(ex->b0, n, p);
    if (!b) return std::unexpected(b.error());
    for (std::uint64_t k = 1; k <= n; ++k) {
      // Li2' = g, so term k of Li2 is term k - 1 of g divided by k: 1, 1/4, 1/9 at x0 = 0.
      auto q = checked_div((*b)[k - 1], num(static_cast<double>(k), p));
      if (!q) return std::unexpected(q.error());
      c.push_back(std::move(*q));
    }
  }
  // |Li2^(n+1)(ξ)|/(n+1)! <= M/(rho^n (n+1)) with M bounding g within rho of
  // the range.
  std::optional<ArbBall> best;
  // A larger radius shrinks 1/rho^n but raises the log near 1, so several are tried. For the range
  // [0, 0.5] and n = 2 the bounds are about 48.3, 24.8, 20.2 and 23.0, and 0.9 wins.
  for (double phi : {0.5, 0.75, 0.9, 0.99}) {
    BigFloat rho(0.0, p);
    mpfr_mul_d(rho.inner(), d.inner(), phi, MPFR_RNDN);
    if (!(mpfr_sgn(rho.inner()) > 0)) continue;
    const auto m = dilog_log_bound(lo, hi, rho, p);
    if (!m) continue;
    auto f = checked_div(*m, ArbBall::mul(*ball::powi(ArbBall::from_float_padded(rho.inner(), p),
                                                      static_cast<std::int64_t>(n)),
                                          num(static_cast<double>(n + 1), p)));
    if (!f || !finite(*f)) continue;
    if (!best || !mpfr_lessequal_p(best->upper_bound().inner(), f->upper_bound().inner()))
      best = *f;
  }
  if (!best)
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "dilog remainder bound"));
  // The Cauchy tail of the series at x0: with |g| <= M2 on the disc of radius
  // s about x0, the k-th coefficient of Li2 is at most M2 s / s^k. It wins
  // when the range comes close to 1 but x0 stays away from it.
  BigFloat u = ArbBall::sub(num(1.0, p), ex->b0).upper_bound();
  const BigFloat r = ex->j.mag_upper();
  std::optional<BigFloat> tail;
  for (double phi : {0.5, 0.75, 0.9, 0.99}) {
    BigFloat s(0.0, p);
    mpfr_mul_d(s.inner(), u.inner(), phi, MPFR_RNDN);
    if (!(mpfr_sgn(s.inner()) > 0)) continue;
    const auto m2 = dilog_log_bound(ex->x0, ex->x0, s, p);
    if (!m2) continue;
    // The series ratio is r/s, so a radius s no larger than r yields nothing. r = 0.25, s = 0.5
    // and n = 2 give 0.5·M2·0.125/0.5 = 0.125·M2.
    const auto t = geometric_tail_bound(ArbBall::mul(*m2, ArbBall::from_float_padded(s.inner(), p)),
                                        r, s, n + 1, p);
    if (!t) continue;
    if (!tail || !mpfr_lessequal_p(tail->inner(), t->inner())) tail = *t;
  }
  return finish_with_tail(*ex, c, *best, tail, "dilog result");
}

}  // namespace vortanix::taylor
