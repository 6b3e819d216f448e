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

// The calling thread's registers for the iteration and its check; set_prec
// only reallocates when a register grows, so repeated calls allocate nothing.
struct Regs {
  static constexpr int kCount = 14;
  mpfr_t r[kCount];
  Regs() {
    for (auto& v : r) mpfr_init2(v, MPFR_PREC_MIN);
  }
  ~Regs() {
    for (auto& v : r) mpfr_clear(v);
  }
  Regs(const Regs&) = delete;
  Regs& operator=(const Regs&) = delete;
  void at(mpfr_prec_t p) {
    for (auto& v : r)
      if (mpfr_get_prec(v) != p) mpfr_set_prec(v, p);
  }
};

// One Halley step for w·e^w = x at the precision of `e` and the step
// registers: e = e^w (rounded to nearest, its ternary returned through
// `ternary`), w -= the step, which is left in f. False once the step is zero
// or not a number.
bool halley_step(mpfr_ptr w, mpfr_srcptr x, mpfr_ptr e, mpfr_ptr f, mpfr_ptr a, mpfr_ptr b,
                 mpfr_ptr d, int& ternary) {
  ternary = mpfr_exp(e, w, MPFR_RNDN);
  mpfr_mul(f, w, e, MPFR_RNDN);
  mpfr_sub(f, f, x, MPFR_RNDN);
  if (mpfr_zero_p(f)) return false;
  mpfr_add_ui(a, w, 1, MPFR_RNDN);
  mpfr_mul(a, a, e, MPFR_RNDN);  // f'
  mpfr_add_ui(b, w, 2, MPFR_RNDN);
  mpfr_mul(b, b, e, MPFR_RNDN);  // f''
  mpfr_sqr(d, a, MPFR_RNDN);
  mpfr_mul_2ui(d, d, 1, MPFR_RNDN);
  mpfr_fms(d, f, b, d, MPFR_RNDN);
  mpfr_neg(d, d, MPFR_RNDN);  // 2f'^2 - f f''
  if (mpfr_zero_p(d) || !mpfr_number_p(d)) return false;
  mpfr_mul(f, f, a, MPFR_RNDN);
  mpfr_mul_2ui(f, f, 1, MPFR_RNDN);
  mpfr_div(f, f, d, MPFR_RNDN);
  if (!mpfr_number_p(f)) return false;
  mpfr_sub(w, w, f, MPFR_RNDN);
  if (mpfr_cmp_si(w, -1) < 0) mpfr_set_si(w, -1, MPFR_RNDN);
  return !mpfr_zero_p(f);
}

// The precisions of the steps before the last, the first to run last in
// the list: each Halley step triples the correct bits, so each runs at about
// a third of the next one's precision, down to the start's accuracy.
int schedule(std::uint64_t wp, double start_bits, std::uint64_t (&precs)[8]) {
  int n = 0;
  for (std::uint64_t p = wp; n < 8;) {
    const std::uint64_t below = p / 3 + 8;
    if (static_cast<double>(below) <= start_bits || below >= p) break;
    precs[n++] = below;
    p = below;
  }
  return n;
}

// Bounds [lo, hi] of e^t at a number t with |t| <= 1/4: the Taylor sum to
// the power K, where |t|^(K+1)/(K+1)! falls below 2^-(prec+8), with every
// term rounded outward, widened by 1.3·|t|^(K+1)/(K+1)! (the remainder, as
// e^(1/4) < 1.3). False when more than kMaxTerms terms would be needed.
constexpr long kMaxTerms = 12;
bool exp_small(mpfr_ptr lo, mpfr_ptr hi, mpfr_srcptr t, mpfr_ptr pl, mpfr_ptr ph) {
  const mpfr_prec_t prec = mpfr_get_prec(lo);
  mpfr_set_ui(lo, 1, MPFR_RNDN);
  mpfr_set_ui(hi, 1, MPFR_RNDN);
  if (mpfr_zero_p(t)) return true;
  const long e = -static_cast<long>(mpfr_get_exp(t));  // |t| < 2^-e
  if (e < 2) return false;
  const long terms = (static_cast<long>(prec) + 8 + e - 1) / e;
  if (terms > kMaxTerms) return false;
  const bool negative = mpfr_sgn(t) < 0;
  // pl <= |t|^k/k! <= ph.
  mpfr_set_ui(pl, 1, MPFR_RNDN);
  mpfr_set_ui(ph, 1, MPFR_RNDN);
  for (long k = 1; k <= terms; ++k) {
    mpfr_mul(pl, pl, t, MPFR_RNDZ);
    mpfr_abs(pl, pl, MPFR_RNDN);
    mpfr_div_ui(pl, pl, static_cast<unsigned long>(k), MPFR_RNDD);
    mpfr_mul(ph, ph, t, MPFR_RNDA);
    mpfr_abs(ph, ph, MPFR_RNDN);
    mpfr_div_ui(ph, ph, static_cast<unsigned long>(k), MPFR_RNDU);
    if (negative && k % 2 == 1) {
      mpfr_sub(lo, lo, ph, MPFR_RNDD);
      mpfr_sub(hi, hi, pl, MPFR_RNDU);
    } else {
      mpfr_add(lo, lo, pl, MPFR_RNDD);
      mpfr_add(hi, hi, ph, MPFR_RNDU);
    }
  }
  // The remainder: |t|^(K+1)/(K+1)! <= ph·|t|/(K+1), times 1.3.
  mpfr_mul(ph, ph, t, MPFR_RNDA);
  mpfr_abs(ph, ph, MPFR_RNDN);
  mpfr_div_ui(ph, ph, static_cast<unsigned long>(terms + 1), MPFR_RNDU);
  mpfr_mul_d(ph, ph, 1.3, MPFR_RNDU);
  mpfr_sub(lo, lo, ph, MPFR_RNDD);
  mpfr_add(hi, hi, ph, MPFR_RNDU);
  return mpfr_sgn(lo) > 0;
}

// Bounds of e^c from [elo, ehi] around e^b: e^(c-b) by exp_small at both
// roundings of c - b (e^t increases), or MPFR at c rounded both ways when
// c - b is too large for the short sum.
void exp_near(mpfr_ptr lo, mpfr_ptr hi, mpfr_srcptr c, mpfr_srcptr b, mpfr_srcptr elo,
              mpfr_srcptr ehi, mpfr_ptr t, mpfr_ptr s1, mpfr_ptr s2, mpfr_ptr s3) {
  mpfr_sub(t, c, b, MPFR_RNDD);
  bool ok = mpfr_get_exp(t) <= -2 && exp_small(lo, s1, t, s2, s3);
  if (ok) {
    mpfr_sub(t, c, b, MPFR_RNDU);
    ok = mpfr_get_exp(t) <= -2 && exp_small(s1, hi, t, s2, s3);
  }
  if (ok) {
    mpfr_mul(lo, lo, elo, MPFR_RNDD);
    mpfr_mul(hi, hi, ehi, MPFR_RNDU);
    return;
  }
  mpfr_exp(lo, c, MPFR_RNDD);
  mpfr_exp(hi, c, MPFR_RNDU);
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
  ball_detail::check_prec(wp);
  const auto wpp = static_cast<mpfr_prec_t>(wp);
  thread_local Regs regs;
  regs.at(wpp);
  mpfr_ptr w = regs.r[0], base = regs.r[1], e = regs.r[2], f = regs.r[3], a = regs.r[4],
           b = regs.r[5], d = regs.r[6], elo = regs.r[7], ehi = regs.r[8], delta = regs.r[9],
           c = regs.r[10], lo_e = regs.r[11], hi_e = regs.r[12], v = regs.r[13];
  const double xd = mpfr_get_d(x, MPFR_RNDN);
  const double start = std::isfinite(xd) ? double_start(xd) : NAN;
  if (std::isfinite(start)) {
    mpfr_set_d(w, start, MPFR_RNDN);
  } else if (mpfr_cmp_ui(x, 1) > 0) {
    mpfr_log(w, x, MPFR_RNDN);
    mpfr_log(f, w, MPFR_RNDN);
    mpfr_sub(w, w, f, MPFR_RNDN);
  } else {
    mpfr_set_zero(w, 1);
  }
  int ternary = 0;
  // The double iteration leaves about 48 good bits away from the branch
  // point: the early steps then run at rising precision, in registers cut
  // down to it (shrinking keeps their storage). Near the branch point only
  // the adaptive steps below are used.
  if (std::isfinite(start) && xd > kBelowBranch + 1e-3) {
    std::uint64_t precs[8];
    for (int i = schedule(wp, 44.0, precs); i-- > 0;) {
      for (mpfr_ptr r : {e, f, a, b, d}) mpfr_set_prec(r, static_cast<mpfr_prec_t>(precs[i]));
      halley_step(w, x, e, f, a, b, d, ternary);
    }
    for (mpfr_ptr r : {e, f, a, b, d}) mpfr_set_prec(r, wpp);
  }
  // Steps at wp until one is small enough that cubic convergence leaves w
  // correct to the last bits, less the bits lost near the branch point
  // w = -1. `base` keeps the point of the last exponential, whose enclosure
  // serves the check below.
  for (int i = 0; i < kHalleySteps; ++i) {
    mpfr_set(base, w, MPFR_RNDN);
    if (!halley_step(w, x, e, f, a, b, d, ternary)) break;
    mpfr_add_ui(a, w, 1, MPFR_RNDN);
    const mpfr_exp_t near_branch = mpfr_zero_p(a) ? static_cast<mpfr_exp_t>(wp)
                                                  : std::max<mpfr_exp_t>(0, -2 * mpfr_get_exp(a));
    if (mpfr_get_exp(f) < mpfr_get_exp(w) - static_cast<mpfr_exp_t>(wp) / 3 - 2 - near_branch)
      break;
  }
  // e = e^base rounded to nearest: [elo, ehi] encloses the true value.
  mpfr_set(elo, e, MPFR_RNDN);
  mpfr_set(ehi, e, MPFR_RNDN);
  if (ternary > 0) mpfr_nextbelow(elo);
  if (ternary < 0) mpfr_nextabove(ehi);
  if (!mpfr_number_p(elo) || !mpfr_number_p(ehi)) return std::nullopt;

  // W(x) lies in [c, d] once c·e^c <= x <= d·e^d (w·e^w increases on
  // [-1, inf)), the exponentials bounded from e^base.
  mpfr_abs(delta, w, MPFR_RNDN);
  mpfr_mul_2si(delta, delta, -static_cast<long>(prec) - 3, MPFR_RNDU);
  BigFloat lo = number(prec), hi = number(prec);
  bool c_ok = false, d_ok = false;
  for (int i = 0; i < kWidenings && !(c_ok && d_ok);
       ++i, mpfr_mul_2ui(delta, delta, 1, MPFR_RNDU)) {
    if (!c_ok) {
      mpfr_sub(c, w, delta, MPFR_RNDD);
      if (mpfr_cmp_si(c, -1) <= 0) {
        // The branch point: -1·e^-1 <= x is the test.
        mpfr_set_si(c, -1, MPFR_RNDN);
        mpfr_set_si(v, -1, MPFR_RNDN);
        mpfr_exp(lo_e, v, MPFR_RNDD);
        mpfr_neg(v, lo_e, MPFR_RNDU);
        if (!mpfr_lessequal_p(v, x)) return std::nullopt;
        c_ok = true;
      } else {
        exp_near(lo_e, hi_e, c, base, elo, ehi, v, f, a, b);
        if (mpfr_sgn(lo_e) > 0) {
          product_bound(v, c, lo_e, hi_e, true);
          c_ok = mpfr_lessequal_p(v, x) != 0;
        }
      }
      if (c_ok) mpfr_set(lo.inner(), c, MPFR_RNDD);
    }
    if (!d_ok) {
      mpfr_add(d, w, delta, MPFR_RNDU);
      exp_near(lo_e, hi_e, d, base, elo, ehi, v, f, a, b);
      product_bound(v, d, lo_e, hi_e, false);
      d_ok = mpfr_greaterequal_p(v, x) != 0;
      if (d_ok) mpfr_set(hi.inner(), d, MPFR_RNDU);
    }
  }
  if (!c_ok || !d_ok) return std::nullopt;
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
