// Ball kernels of the elementary functions and the integer and real powers.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix::ball {

using ball_detail::monotone;
using ball_detail::monotone_image;
using ball_detail::nan_ball;
using ball_detail::number;
using ball_detail::UnaryFn;

namespace {

// One MPFR call at a precision the caller names runs to its end, whatever
// the budget says: from kTimedPrec bits on, its time is predicted first
// (seconds ~ c·(p/10^6)^1.3, c fitted on this machine: log 1.4 s and atan
// 1.2 s at 10^6 bits, 5.5 s and 4.7 s at 3·10^6; exp 0.16 s and 0.6 s; sin
// 0.07 s and 0.28 s) and refused up front when it would outlast the wall
// budget (budget::Stop). A cancel is seen during the call: it runs on a
// helper thread (ball_detail::stoppable_call).
using ball_detail::kTimedPrec;

double seconds_per_megabit(UnaryFn f) {
  static const std::pair<UnaryFn, double> kCost[] = {
      {mpfr_exp, 0.25},  {mpfr_sinh, 0.5},  {mpfr_cosh, 0.5},  {mpfr_tanh, 0.5},
      {mpfr_sin, 0.12},  {mpfr_cos, 0.12},  {mpfr_sqrt, 0.02}, {mpfr_log, 1.5},
      {mpfr_atan, 1.5},  {mpfr_asin, 1.5},  {mpfr_acos, 1.5},  {mpfr_asinh, 1.5},
      {mpfr_acosh, 1.5}, {mpfr_atanh, 1.5}, {mpfr_tan, 1.5},   {mpfr_erf, 1.5},
      {mpfr_erfc, 1.5}};
  for (const auto& [g, c] : kCost)
    if (g == f) return c;
  return 0.0;  // the roundings: no series to sum
}

void check_call_time(UnaryFn f, std::uint32_t prec, int calls) {
  if (prec < kTimedPrec) return;
  const double s = calls * seconds_per_megabit(f) * std::pow(prec / 1e6, 1.3);
  if (s <= 0.0) return;
  budget::poll_time(BudgetDuration::from_nanos(static_cast<std::uint64_t>(s * 1e9)));
}

// A monotone function restricted to a domain given as a test of the two ends.
template <class InDomain>
std::optional<ArbBall> monotone_on(const ArbBall& x, UnaryFn f, bool increasing,
                                   InDomain in_domain) {
  if (!x.is_finite()) return nan_ball(x.prec());
  check_call_time(f, x.prec(), x.is_exact() ? 1 : 2);
  if (x.is_exact()) {
    if (!in_domain(x.mid().inner(), x.mid().inner())) return std::nullopt;
    return monotone(x, f, increasing);
  }
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  if (!in_domain(lo.inner(), hi.inner())) return std::nullopt;
  return monotone_image(lo.inner(), hi.inner(), f, increasing, x.prec());
}

constexpr auto kEverywhere = [](mpfr_srcptr, mpfr_srcptr) { return true; };

// f(mid) with the radius scaled by a Lipschitz bound of 1; |f| <= 1 caps it.
// Past this exponent of the midpoint, sin and cos answer [-1, 1]: the
// argument reduction would need as many bits as the exponent, and one call
// (cos(exp(sinh(20)))) ran for minutes with no way to stop it.
inline constexpr mpfr_exp_t kLipschitzMaxExponent = mpfr_exp_t{1} << 16;

std::optional<ArbBall> one_lipschitz(const ArbBall& x, UnaryFn f) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return nan_ball(p);
  check_call_time(f, p, 1);
  if (!mpfr_zero_p(x.mid().inner()) && mpfr_get_exp(x.mid().inner()) > kLipschitzMaxExponent) {
    BigFloat one(1.0, p);
    return ArbBall::symmetric(one.inner(), p);
  }
  BigFloat y = number(p);
  const int t = ball_detail::stoppable_call(f, y.inner(), x.mid().inner(), MPFR_RNDN);
  BigFloat r = x.rad();
  ball_detail::cover_rounding(r.inner(), y.inner(), t);
  if (mpfr_cmp_ui(r.inner(), 1) > 0) {
    BigFloat one(1.0, p);
    return ArbBall::symmetric(one.inner(), p);
  }
  return ArbBall(std::move(y), std::move(r), p);
}

int rint_floor(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_floor(r, x, rnd); }
int rint_ceil(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rint_ceil(r, x, rnd); }

// Exponent of |v| when above 1, else 0.
std::uint64_t magnitude_bits(mpfr_srcptr v) {
  if (mpfr_zero_p(v)) return 0;
  const mpfr_exp_t e = mpfr_get_exp(v);
  return e > 0 ? static_cast<std::uint64_t>(e) : 0;
}

// Whether [lo, hi] may hold a pole pi/2 + k·pi of tan: an integer in
// [lo/pi - 1/2, hi/pi - 1/2], both ends rounded outward.
bool may_hold_tan_pole(mpfr_srcptr lo, mpfr_srcptr hi, std::uint32_t prec) {
  const std::uint64_t wp =
      std::uint64_t{prec} + 32 + std::max(magnitude_bits(lo), magnitude_bits(hi));
  if (wp > ball_detail::kMaxInternalPrec) return true;
  BigFloat pi_lo = number(wp), pi_hi = number(wp), a = number(wp), b = number(wp);
  mpfr_const_pi(pi_lo.inner(), MPFR_RNDD);
  mpfr_const_pi(pi_hi.inner(), MPFR_RNDU);
  mpfr_div(a.inner(), lo, mpfr_sgn(lo) >= 0 ? pi_hi.inner() : pi_lo.inner(), MPFR_RNDD);
  mpfr_div(b.inner(), hi, mpfr_sgn(hi) >= 0 ? pi_lo.inner() : pi_hi.inner(), MPFR_RNDU);
  mpfr_sub_d(a.inner(), a.inner(), 0.5, MPFR_RNDD);
  mpfr_sub_d(b.inner(), b.inner(), 0.5, MPFR_RNDU);
  mpfr_ceil(a.inner(), a.inner());
  mpfr_floor(b.inner(), b.inner());
  return mpfr_lessequal_p(a.inner(), b.inner()) != 0;
}

}  // namespace

std::optional<ArbBall> exp(const ArbBall& x) { return monotone_on(x, mpfr_exp, true, kEverywhere); }
std::optional<ArbBall> sinh(const ArbBall& x) {
  return monotone_on(x, mpfr_sinh, true, kEverywhere);
}
std::optional<ArbBall> tanh(const ArbBall& x) {
  return monotone_on(x, mpfr_tanh, true, kEverywhere);
}
std::optional<ArbBall> atan(const ArbBall& x) {
  return monotone_on(x, mpfr_atan, true, kEverywhere);
}
std::optional<ArbBall> asinh(const ArbBall& x) {
  return monotone_on(x, mpfr_asinh, true, kEverywhere);
}
std::optional<ArbBall> erf(const ArbBall& x) { return monotone_on(x, mpfr_erf, true, kEverywhere); }
std::optional<ArbBall> erfc(const ArbBall& x) {
  return monotone_on(x, mpfr_erfc, false, kEverywhere);
}
std::optional<ArbBall> floor(const ArbBall& x) {
  return monotone_on(x, rint_floor, true, kEverywhere);
}
std::optional<ArbBall> ceil(const ArbBall& x) {
  return monotone_on(x, rint_ceil, true, kEverywhere);
}

std::optional<ArbBall> log(const ArbBall& x) {
  return monotone_on(x, mpfr_log, true,
                     [](mpfr_srcptr lo, mpfr_srcptr) { return mpfr_sgn(lo) > 0; });
}
std::optional<ArbBall> sqrt(const ArbBall& x) {
  return monotone_on(x, mpfr_sqrt, true,
                     [](mpfr_srcptr lo, mpfr_srcptr) { return mpfr_sgn(lo) >= 0; });
}
std::optional<ArbBall> acosh(const ArbBall& x) {
  return monotone_on(x, mpfr_acosh, true,
                     [](mpfr_srcptr lo, mpfr_srcptr) { return mpfr_cmp_ui(lo, 1) >= 0; });
}
std::optional<ArbBall> atanh(const ArbBall& x) {
  return monotone_on(x, mpfr_atanh, true, [](mpfr_srcptr lo, mpfr_srcptr hi) {
    return mpfr_cmp_si(lo, -1) > 0 && mpfr_cmp_ui(hi, 1) < 0;
  });
}

namespace {
bool in_unit_interval(mpfr_srcptr lo, mpfr_srcptr hi) {
  return mpfr_cmp_si(lo, -1) >= 0 && mpfr_cmp_ui(hi, 1) <= 0;
}
}  // namespace

std::optional<ArbBall> asin(const ArbBall& x) {
  return monotone_on(x, mpfr_asin, true, in_unit_interval);
}
std::optional<ArbBall> acos(const ArbBall& x) {
  return monotone_on(x, mpfr_acos, false, in_unit_interval);
}

std::optional<ArbBall> sin(const ArbBall& x) { return one_lipschitz(x, mpfr_sin); }
std::optional<ArbBall> cos(const ArbBall& x) { return one_lipschitz(x, mpfr_cos); }

std::optional<ArbBall> tan(const ArbBall& x) {
  // tan increases between its poles, so a pole-free ball maps end to end.
  return monotone_on(x, mpfr_tan, true, [p = x.prec()](mpfr_srcptr lo, mpfr_srcptr hi) {
    return !may_hold_tan_pole(lo, hi, p);
  });
}

std::optional<ArbBall> cosh(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return nan_ball(p);
  if (x.is_exact()) return monotone(x, mpfr_cosh, true);
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  if (mpfr_sgn(lo.inner()) > 0) return monotone_image(lo.inner(), hi.inner(), mpfr_cosh, true, p);
  if (mpfr_sgn(hi.inner()) < 0) return monotone_image(lo.inner(), hi.inner(), mpfr_cosh, false, p);
  // The minimum 1 at 0 lies inside; the maximum is at the farther end.
  BigFloat a = number(p), b = number(p);
  ball_detail::stoppable_call(mpfr_cosh, a.inner(), lo.inner(), MPFR_RNDU);
  ball_detail::stoppable_call(mpfr_cosh, b.inner(), hi.inner(), MPFR_RNDU);
  mpfr_max(a.inner(), a.inner(), b.inner(), MPFR_RNDU);
  mpfr_set_ui(b.inner(), 1, MPFR_RNDN);
  return ArbBall::from_endpoints(b.inner(), a.inner(), p);
}

std::optional<ArbBall> abs(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return nan_ball(p);
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  if (mpfr_sgn(lo.inner()) >= 0) return x;
  if (mpfr_sgn(hi.inner()) <= 0) return x.neg();
  BigFloat m = number(p);
  mpfr_neg(m.inner(), lo.inner(), MPFR_RNDU);
  mpfr_max(m.inner(), m.inner(), hi.inner(), MPFR_RNDU);
  BigFloat zero = number(p);
  return ArbBall::from_endpoints(zero.inner(), m.inner(), p);
}

std::optional<ArbBall> powi(const ArbBall& x, std::int64_t n) {
  const std::uint32_t p = x.prec();
  if (n == 0) return ArbBall::from_f64(1.0, p);
  if (n == 1) return x;
  if (!x.is_finite()) return nan_ball(p);
  const long e = static_cast<long>(n);
  const auto pow_si = [e](mpfr_ptr out, mpfr_srcptr in, mpfr_rnd_t rnd) {
    return ball_detail::stoppable_call(
        [e](mpfr_ptr o, mpfr_srcptr b, mpfr_rnd_t r) { return mpfr_pow_si(o, b, e, r); }, out, in,
        rnd);
  };
  if (x.is_exact()) {
    if (n < 0 && x.mid().is_zero()) return std::nullopt;
    BigFloat y = number(p);
    const int t = pow_si(y.inner(), x.mid().inner(), MPFR_RNDN);
    return ball_detail::rounded(std::move(y), t, p);
  }
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  const bool straddles = mpfr_sgn(lo.inner()) <= 0 && mpfr_sgn(hi.inner()) >= 0;
  if (straddles && n < 0) return std::nullopt;
  BigFloat a = number(p), b = number(p), c = number(p), d = number(p);
  if (straddles && n % 2 == 0) {
    // The even power is smallest at 0, inside the ball.
    pow_si(a.inner(), lo.inner(), MPFR_RNDU);
    pow_si(b.inner(), hi.inner(), MPFR_RNDU);
    mpfr_max(a.inner(), a.inner(), b.inner(), MPFR_RNDU);
    return ArbBall::from_endpoints(c.inner(), a.inner(), p);
  }
  // Monotone on the ball: the extremes are at the ends.
  pow_si(a.inner(), lo.inner(), MPFR_RNDD);
  pow_si(b.inner(), hi.inner(), MPFR_RNDD);
  pow_si(c.inner(), lo.inner(), MPFR_RNDU);
  pow_si(d.inner(), hi.inner(), MPFR_RNDU);
  mpfr_min(a.inner(), a.inner(), b.inner(), MPFR_RNDD);
  mpfr_max(c.inner(), c.inner(), d.inner(), MPFR_RNDU);
  return ArbBall::from_endpoints(a.inner(), c.inner(), p);
}

std::optional<ArbBall> pow(const ArbBall& base, const ArbBall& exponent) {
  const std::uint32_t p = base.prec();
  if (exponent.is_exact() && mpfr_integer_p(exponent.mid().inner()) &&
      mpfr_fits_slong_p(exponent.mid().inner(), MPFR_RNDN))
    return powi(base, mpfr_get_si(exponent.mid().inner(), MPFR_RNDN));
  if (!base.is_finite() || !exponent.is_finite()) return nan_ball(p);
  const BigFloat xl = base.lo(), xh = base.hi();
  const BigFloat yl = exponent.lo(), yh = exponent.hi();
  // Real powers need a base above 0, or at 0 under a positive exponent.
  if (mpfr_sgn(xl.inner()) < 0) return std::nullopt;
  if (mpfr_zero_p(xl.inner()) && mpfr_sgn(yl.inner()) <= 0) return std::nullopt;
  if (base.is_exact() && exponent.is_exact()) {
    BigFloat y = number(p);
    const int t = mpfr_pow(y.inner(), base.mid().inner(), exponent.mid().inner(), MPFR_RNDN);
    return ball_detail::rounded(std::move(y), t, p);
  }
  // x^y = exp(y·log x) is monotone in each argument: the extremes are corners.
  BigFloat lo = number(p), hi = number(p), q = number(p);
  mpfr_set_inf(lo.inner(), 1);
  mpfr_set_inf(hi.inner(), -1);
  for (mpfr_srcptr x : {xl.inner(), xh.inner()}) {
    for (mpfr_srcptr y : {yl.inner(), yh.inner()}) {
      mpfr_pow(q.inner(), x, y, MPFR_RNDD);
      mpfr_min(lo.inner(), lo.inner(), q.inner(), MPFR_RNDD);
      mpfr_pow(q.inner(), x, y, MPFR_RNDU);
      mpfr_max(hi.inner(), hi.inner(), q.inner(), MPFR_RNDU);
    }
  }
  return ArbBall::from_endpoints(lo.inner(), hi.inner(), p);
}

}  // namespace vortanix::ball
