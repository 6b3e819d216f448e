#include "core/validated/lambert_w.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix {
namespace lambert_w {
namespace {

using ball_detail::number;

// Certainly below -1/e = -0.36787944117144232...: no real W0.
constexpr double kBelowBranch = -0.3678794411714424;
constexpr int kHalleySteps = 64;
constexpr int kWidenings = 60;

// A start value with about 15 correct digits, or NaN.
double double_start(double x) {
  if (x == 0.0) return 0.0;
  double w;
  const double a = 0.36787944117144233 + x;
  if (std::fabs(a) < 1e-15) {
    w = -1.0;
  } else if (x < 0) {
    const double q = std::sqrt(std::max(2.0 * a * 2.718281828459045, 0.0));
    w = -1.0 + q - q * q / 3.0;
  } else if (x <= 1.0) {
    w = x;
  } else {
    w = std::log(x) - std::log(std::log(x));
  }
  for (int i = 0; i < kHalleySteps; ++i) {
    const double e = std::exp(w);
    const double f = w * e - x;
    if (std::fabs(f) < std::max(std::fabs(x), 1.0) * 1e-15) break;
    const double a1 = e * (w + 1.0);
    const double b1 = e * (w + 2.0);
    const double d = 2.0 * a1 * a1 - f * b1;
    w = std::fabs(d) < 1e-300 ? w - f / a1 : w - 2.0 * f * a1 / d;
    if (w < -1.0) w = -1.0;
    if (!std::isfinite(w)) return NAN;
  }
  return w;
}

// Halley's iteration for w·e^w = x at the precision of w.
void refine(mpfr_ptr w, mpfr_srcptr x) {
  const mpfr_prec_t wp = mpfr_get_prec(w);
  BigFloat e = number(wp), f = number(wp), a = number(wp), b = number(wp), d = number(wp);
  for (int i = 0; i < kHalleySteps; ++i) {
    mpfr_exp(e.inner(), w, MPFR_RNDN);
    mpfr_mul(f.inner(), w, e.inner(), MPFR_RNDN);
    mpfr_sub(f.inner(), f.inner(), x, MPFR_RNDN);
    if (mpfr_zero_p(f.inner())) return;
    mpfr_add_ui(a.inner(), w, 1, MPFR_RNDN);
    mpfr_mul(a.inner(), a.inner(), e.inner(), MPFR_RNDN);  // f'
    mpfr_add_ui(b.inner(), w, 2, MPFR_RNDN);
    mpfr_mul(b.inner(), b.inner(), e.inner(), MPFR_RNDN);  // f''
    mpfr_sqr(d.inner(), a.inner(), MPFR_RNDN);
    mpfr_mul_2ui(d.inner(), d.inner(), 1, MPFR_RNDN);
    mpfr_fms(d.inner(), f.inner(), b.inner(), d.inner(), MPFR_RNDN);
    mpfr_neg(d.inner(), d.inner(), MPFR_RNDN);  // 2f'^2 - f f''
    if (mpfr_zero_p(d.inner()) || !mpfr_number_p(d.inner())) return;
    mpfr_mul(f.inner(), f.inner(), a.inner(), MPFR_RNDN);
    mpfr_mul_2ui(f.inner(), f.inner(), 1, MPFR_RNDN);
    mpfr_div(f.inner(), f.inner(), d.inner(), MPFR_RNDN);  // the step
    if (!mpfr_number_p(f.inner())) return;
    mpfr_sub(w, w, f.inner(), MPFR_RNDN);
    if (mpfr_cmp_si(w, -1) < 0) mpfr_set_si(w, -1, MPFR_RNDN);
    // Cubic convergence: a step this small leaves w correct to the last bits,
    // less the bits the iteration loses near the branch point w = -1.
    if (mpfr_zero_p(f.inner())) return;
    mpfr_add_ui(a.inner(), w, 1, MPFR_RNDN);
    const mpfr_exp_t near_branch =
        mpfr_zero_p(a.inner()) ? wp : std::max<mpfr_exp_t>(0, -2 * mpfr_get_exp(a.inner()));
    if (mpfr_get_exp(f.inner()) <
        mpfr_get_exp(w) - static_cast<mpfr_exp_t>(wp) / 3 - 2 - near_branch)
      return;
  }
}

// Upper bound of c·e^c given bounds [elo, ehi] of e^c, or lower bound when
// `upper` is false.
void product_bound(mpfr_ptr out, mpfr_srcptr c, mpfr_srcptr elo, mpfr_srcptr ehi, bool upper) {
  const bool neg = mpfr_sgn(c) < 0;
  // For c >= 0 the product grows with e^c, for c < 0 it shrinks.
  mpfr_srcptr e = (upper != neg) ? ehi : elo;
  mpfr_mul(out, c, e, upper ? MPFR_RNDU : MPFR_RNDD);
}

}  // namespace

std::optional<std::pair<BigFloat, BigFloat>> point_enclosure(mpfr_srcptr x, std::uint32_t prec) {
  if (!mpfr_number_p(x)) return std::nullopt;
  if (mpfr_zero_p(x)) return std::pair{number(prec), number(prec)};
  if (mpfr_cmp_d(x, kBelowBranch) < 0) return std::nullopt;
  const std::uint64_t wp = std::uint64_t{prec} + 24;
  BigFloat w = number(wp);
  const double xd = mpfr_get_d(x, MPFR_RNDN);
  const double start = std::isfinite(xd) ? double_start(xd) : NAN;
  if (std::isfinite(start)) {
    mpfr_set_d(w.inner(), start, MPFR_RNDN);
  } else if (mpfr_cmp_ui(x, 1) > 0) {
    BigFloat l = number(wp);
    mpfr_log(w.inner(), x, MPFR_RNDN);
    mpfr_log(l.inner(), w.inner(), MPFR_RNDN);
    mpfr_sub(w.inner(), w.inner(), l.inner(), MPFR_RNDN);
  }
  refine(w.inner(), x);

  // One enclosure [elo, ehi] of e^w; e^(w-s) >= e^w·(1-s), e^(w+s) <= e^w·(1+s+s^2)
  // for 0 <= s <= 1 give the ends' exponentials without further calls.
  BigFloat elo = number(wp), ehi = number(wp);
  const int t = mpfr_exp(elo.inner(), w.inner(), MPFR_RNDN);
  mpfr_set(ehi.inner(), elo.inner(), MPFR_RNDN);
  if (t > 0) mpfr_nextbelow(elo.inner());
  if (t < 0) mpfr_nextabove(ehi.inner());
  BigFloat delta = number(wp), c = number(wp), d = number(wp), s = number(wp);
  BigFloat e1 = number(wp), e2 = number(wp), v = number(wp);
  mpfr_abs(delta.inner(), w.inner(), MPFR_RNDN);
  mpfr_mul_2si(delta.inner(), delta.inner(), -static_cast<long>(prec) - 3, MPFR_RNDU);
  bool c_ok = false, d_ok = false;
  for (int i = 0; i < kWidenings && !(c_ok && d_ok);
       ++i, mpfr_mul_2ui(delta.inner(), delta.inner(), 1, MPFR_RNDU)) {
    if (!c_ok) {
      mpfr_sub(c.inner(), w.inner(), delta.inner(), MPFR_RNDD);
      if (mpfr_cmp_si(c.inner(), -1) <= 0) {
        // The branch point: -1·e^-1 <= x is the test.
        mpfr_set_si(c.inner(), -1, MPFR_RNDN);
        mpfr_set_si(v.inner(), -1, MPFR_RNDN);
        mpfr_exp(e1.inner(), v.inner(), MPFR_RNDD);
        mpfr_neg(v.inner(), e1.inner(), MPFR_RNDU);
        if (!mpfr_lessequal_p(v.inner(), x)) return std::nullopt;
        c_ok = true;
      } else {
        mpfr_sub(s.inner(), w.inner(), c.inner(), MPFR_RNDU);
        mpfr_ui_sub(e1.inner(), 1, s.inner(), MPFR_RNDD);
        mpfr_mul(e1.inner(), e1.inner(), elo.inner(), MPFR_RNDD);
        if (mpfr_sgn(e1.inner()) > 0) {
          product_bound(v.inner(), c.inner(), e1.inner(), ehi.inner(), true);
          c_ok = mpfr_lessequal_p(v.inner(), x) != 0;
        }
      }
    }
    if (!d_ok) {
      mpfr_add(d.inner(), w.inner(), delta.inner(), MPFR_RNDU);
      mpfr_sub(s.inner(), d.inner(), w.inner(), MPFR_RNDU);
      if (mpfr_cmp_ui(s.inner(), 1) > 0) return std::nullopt;
      // e^s <= 1 + s + s^2: the bound must be second order, since near the
      // branch point w·e^w grows only by about (w + 1)·e^w·s.
      mpfr_sqr(e2.inner(), s.inner(), MPFR_RNDU);
      mpfr_add(e2.inner(), e2.inner(), s.inner(), MPFR_RNDU);
      mpfr_add_ui(e2.inner(), e2.inner(), 1, MPFR_RNDU);
      mpfr_mul(e2.inner(), e2.inner(), ehi.inner(), MPFR_RNDU);
      product_bound(v.inner(), d.inner(), elo.inner(), e2.inner(), false);
      d_ok = mpfr_greaterequal_p(v.inner(), x) != 0;
    }
  }
  if (!c_ok || !d_ok) return std::nullopt;
  BigFloat lo = number(prec), hi = number(prec);
  mpfr_set(lo.inner(), c.inner(), MPFR_RNDD);
  mpfr_set(hi.inner(), d.inner(), MPFR_RNDU);
  return std::pair{std::move(lo), std::move(hi)};
}

}  // namespace lambert_w

std::optional<ArbBall> ball::lambert_w(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  if (x.is_exact()) {
    auto e = lambert_w::point_enclosure(x.mid().inner(), p);
    if (!e) return std::nullopt;
    return ArbBall::from_endpoints(e->first.inner(), e->second.inner(), p);
  }
  const BigFloat lo = x.lo(), hi = x.hi();
  auto a = lambert_w::point_enclosure(lo.inner(), p);
  if (!a) return std::nullopt;
  auto b = lambert_w::point_enclosure(hi.inner(), p);
  if (!b) return std::nullopt;
  return ArbBall::from_endpoints(a->first.inner(), b->second.inner(), p);
}

}  // namespace vortanix
