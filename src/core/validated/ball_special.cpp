// Ball kernels of gamma, digamma, trigamma and Bessel J.
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix::ball {

using ball_detail::monotone;
using ball_detail::monotone_image;
using ball_detail::number;

namespace {

// The minimum of gamma on (0, inf) lies at 1.46163214496836..., where gamma
// is 0.88560319441088870...; the three doubles bracket and bound it.
constexpr double kGammaMinBelow = 1.4616;
constexpr double kGammaMinAbove = 1.4617;
constexpr double kGammaMinValueBelow = 0.885603194410888;

// B_0, B_2, ..., B_96 exactly, built once.
const std::vector<BigRat>& even_bernoulli() {
  static const std::vector<BigRat> table = [] {
    constexpr int kMax = 96;
    std::vector<BigRat> b(kMax + 1);
    b[0] = BigRat(BigInt(1));
    // sum_{j=0}^{m} C(m+1, j) B_j = 0.
    for (int m = 1; m <= kMax; ++m) {
      BigRat acc;
      BigInt binom(1);  // C(m+1, j)
      for (int j = 0; j < m; ++j) {
        acc += BigRat(binom) * b[static_cast<std::size_t>(j)];
        binom = (binom * BigInt(m + 1 - j)).tdiv(BigInt(j + 1));
      }
      b[static_cast<std::size_t>(m)] = -acc / BigRat(BigInt(m + 1));
    }
    std::vector<BigRat> even;
    for (int k = 0; k <= kMax; k += 2) even.push_back(b[static_cast<std::size_t>(k)]);
    return even;
  }();
  return table;
}

// The shift up to which the asymptotic series of trigamma reaches 2^-prec
// with the Bernoulli numbers above, and the most shift steps allowed.
constexpr double kShiftSteps = 1e6;

// A ball around trigamma(x) for x > 0, at `wp` bits: the sum of 1/(x+k)^2
// up to a shift y, then 1/y + 1/(2y^2) + sum B_2k / y^(2k+1), whose error is
// below the first term left out.
std::optional<ArbBall> trigamma_at(mpfr_srcptr x, std::uint32_t wp) {
  const double target = std::max(20.0, 6.0 * std::exp2((wp + 10.0) / 96.0));
  const double xd = mpfr_get_d(x, MPFR_RNDD);
  const double steps = xd < target ? std::ceil(target - xd) : 0.0;
  if (!(steps <= kShiftSteps)) return std::nullopt;
  const ArbBall one = ArbBall::from_f64(1.0, wp);
  ArbBall y = ArbBall::from_float(x, wp);
  ArbBall acc = ArbBall::zero(wp);
  for (long i = 0; i < static_cast<long>(steps); ++i) {
    const auto inv = ArbBall::div(one, ArbBall::mul(y, y));
    if (!inv) return std::nullopt;
    acc = ArbBall::add(acc, *inv);
    y = ArbBall::add(y, one);
  }
  const auto u = ArbBall::div(one, y);
  if (!u) return std::nullopt;
  const ArbBall u2 = ArbBall::mul(*u, *u);
  ArbBall sum = ArbBall::add(*u, ArbBall::mul(u2, ArbBall::from_f64(0.5, wp)));
  ArbBall power = ArbBall::mul(*u, u2);
  BigFloat tol = u->mag_lower();
  mpfr_mul_2si(tol.inner(), tol.inner(), -static_cast<long>(wp) - 4, MPFR_RNDD);
  const auto& bern = even_bernoulli();
  std::optional<ArbBall> tail;
  for (std::size_t k = 1; k < bern.size(); ++k) {
    ArbBall term = ArbBall::mul(ArbBall::from_rational(bern[k], wp), power);
    BigFloat m = term.mag_upper();
    if (mpfr_lessequal_p(m.inner(), tol.inner()) || k + 1 == bern.size()) {
      mpfr_mul_2ui(m.inner(), m.inner(), 1, MPFR_RNDU);
      tail = ArbBall::symmetric(m.inner(), wp);
      break;
    }
    sum = ArbBall::add(sum, term);
    power = ArbBall::mul(power, u2);
  }
  return ArbBall::add(ArbBall::add(acc, sum), *tail);
}

}  // namespace
}  // namespace vortanix::ball

namespace vortanix::ball_detail {

ArbBall round_to(const ArbBall& b, std::uint32_t prec) {
  BigFloat m = number(prec);
  BigFloat r = number(prec);
  const int t = mpfr_set(m.inner(), b.mid().inner(), MPFR_RNDN);
  mpfr_set(r.inner(), b.rad().inner(), MPFR_RNDU);
  cover_rounding(r.inner(), m.inner(), t);
  return ArbBall(std::move(m), std::move(r), prec);
}

namespace {

// exp over a ball from one evaluation at the midpoint: for |t| <= r <= 1,
// |exp(m + t) - exp(m)| <= exp(m) (e^r - 1) <= 2 r exp(m).
ArbBall exp_mid_rad(const ArbBall& a, std::uint32_t w) {
  if (!(mpfr_cmp_ui(a.rad().inner(), 1) <= 0)) {
    const auto e = ball::exp(a);
    return e ? *e : nan_ball(w);
  }
  BigFloat e = number(w);
  BigFloat r = number(w);
  BigFloat t = number(w);
  const int tern = mpfr_exp(e.inner(), a.mid().inner(), MPFR_RNDN);
  cover_rounding(r.inner(), e.inner(), tern);
  mpfr_abs(t.inner(), e.inner(), MPFR_RNDU);
  mpfr_add(t.inner(), t.inner(), r.inner(), MPFR_RNDU);
  mpfr_mul(t.inner(), t.inner(), a.rad().inner(), MPFR_RNDU);
  mpfr_mul_2ui(t.inner(), t.inner(), 1, MPFR_RNDU);
  mpfr_add(r.inner(), r.inner(), t.inner(), MPFR_RNDU);
  return ArbBall(std::move(e), std::move(r), w);
}

// log over a ball inside (0, inf) from one evaluation at the midpoint: for
// |t| <= r < m, |log(m + t) - log(m)| <= r / (m - r).
std::optional<ArbBall> log_mid_rad(const ArbBall& a, std::uint32_t w) {
  BigFloat d = number(w);
  mpfr_sub(d.inner(), a.mid().inner(), a.rad().inner(), MPFR_RNDD);
  if (!(mpfr_sgn(d.inner()) > 0)) return std::nullopt;
  BigFloat l = number(w);
  BigFloat r = number(w);
  const int tern = mpfr_log(l.inner(), a.mid().inner(), MPFR_RNDN);
  cover_rounding(r.inner(), l.inner(), tern);
  mpfr_div(d.inner(), a.rad().inner(), d.inner(), MPFR_RNDU);
  mpfr_add(r.inner(), r.inner(), d.inner(), MPFR_RNDU);
  return ArbBall(std::move(l), std::move(r), w);
}

// log2 of an upper estimate of |B_2k| (2 (2k)! zeta(2k) / (2 pi)^2k); for
// choosing the shift and the number of terms only, never for a bound.
double log2_bernoulli(int k) {
  return 1.0 + 0.73 + std::lgamma(2.0 * k + 1.0) / std::log(2.0) - 2.0 * k * std::log2(2.0 * M_PI);
}

// How far the argument is shifted up and how many terms of the series are
// summed at `w` bits, with the coefficients at w, built once per precision.
struct StirlingPlan {
  std::uint32_t w = 0;
  double y_min = 0;
  int terms = 0;
  std::vector<ArbBall> c;  // B_2k / (2k (2k - 1)), k = 1..terms
  std::vector<ArbBall> d;  // B_2k / (2k)
  BigFloat c_tail{0.0, 64};  // upper bounds of the first coefficients left out
  BigFloat d_tail{0.0, 64};
  std::optional<ArbBall> half_log_2pi;
};

constexpr int kMaxStirlingTerms = 47;  // B_2(terms+1) within the table

const StirlingPlan* stirling_plan(std::uint32_t w) {
  thread_local std::vector<std::unique_ptr<StirlingPlan>> cache;
  for (const auto& plan : cache)
    if (plan->w == w) return plan.get();
  // The cheapest shift and length whose first omitted term of either series
  // falls below 2^-(w + 4) at the shifted argument.
  double best_cost = HUGE_VAL;
  double best_y = 0;
  int best_n = 0;
  for (int y = 1; y <= 4096; ++y) {
    const double ly = std::log2(static_cast<double>(y));
    for (int n = 1; n <= kMaxStirlingTerms; ++n) {
      const double b = log2_bernoulli(n + 1);
      const double tg = b - std::log2((2.0 * n + 2) * (2.0 * n + 1)) - (2.0 * n + 1) * ly;
      const double td = b - std::log2(2.0 * n + 2) - (2.0 * n + 2) * ly;
      if (std::max(tg, td) <= -(static_cast<double>(w) + 4.0)) {
        const double cost = y + 2.0 * n;
        if (cost < best_cost) {
          best_cost = cost;
          best_y = y;
          best_n = n;
        }
        break;
      }
    }
  }
  if (best_n == 0) return nullptr;
  auto plan = std::make_unique<StirlingPlan>();
  plan->w = w;
  plan->y_min = best_y;
  plan->terms = best_n;
  const auto& bern = ball::even_bernoulli();
  for (int k = 1; k <= best_n; ++k) {
    const BigRat& b = bern[static_cast<std::size_t>(k)];
    plan->c.push_back(ArbBall::from_rational(b / BigRat(BigInt(2L * k * (2L * k - 1))), w));
    plan->d.push_back(ArbBall::from_rational(b / BigRat(BigInt(2L * k)), w));
  }
  const long k = best_n + 1;
  const BigRat& b = bern[static_cast<std::size_t>(k)];
  BigRat cq = b / BigRat(BigInt(2L * k * (2L * k - 1)));
  BigRat dq = b / BigRat(BigInt(2L * k));
  mpq_abs(cq.raw(), cq.raw());
  mpq_abs(dq.raw(), dq.raw());
  mpfr_set_q(plan->c_tail.inner(), cq.raw(), MPFR_RNDU);
  mpfr_set_q(plan->d_tail.inner(), dq.raw(), MPFR_RNDU);
  const ArbBall two_pi = ArbBall::mul(ArbBall::pi(w), ArbBall::from_f64(2.0, w));
  const auto l = log_mid_rad(two_pi, w);
  if (!l) return nullptr;
  plan->half_log_2pi = ArbBall::mul(*l, ArbBall::from_f64(0.5, w));
  if (cache.size() >= 16) cache.clear();
  cache.push_back(std::move(plan));
  return cache.back().get();
}

// sum_k coef[k] v^k by Horner's rule, from the last coefficient down.
ArbBall horner(const std::vector<ArbBall>& coef, const ArbBall& v) {
  ArbBall s = coef.back();
  for (std::size_t k = coef.size() - 1; k-- > 0;) {
    s.mul_assign(v);
    s.add_assign(coef[k]);
  }
  return s;
}

// Past this the logarithm of gamma needs more guard bits than are worth it.
constexpr double kStirlingMaxArg = 67108864.0;  // 2^26

}  // namespace

std::optional<GammaPoint> gamma_stirling(mpfr_srcptr x, std::uint32_t wp, bool with_digamma) {
  if (!mpfr_number_p(x) || mpfr_sgn(x) <= 0) return std::nullopt;
  const double xd = mpfr_get_d(x, MPFR_RNDU);
  if (!(xd <= kStirlingMaxArg)) return std::nullopt;
  // log gamma(y) is about y log y: its rounding loses that many bits of the
  // relative precision of exp of it.
  const double big = std::max(xd, 64.0);
  const auto guard = static_cast<std::uint32_t>(10.0 + std::ceil(std::log2(big * std::log(big))));
  const std::uint64_t w64 = std::uint64_t{wp} + guard;
  if (w64 > kMaxInternalPrec) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(w64);
  const StirlingPlan* plan = stirling_plan(w);
  if (plan == nullptr) return std::nullopt;
  const ArbBall xb = ArbBall::from_float(x, w);
  // gamma(x) = gamma(x + m) / (x (x + 1) ... (x + m - 1)) and
  // psi(x) = psi(x + m) - sum_i 1 / (x + i), the sum kept as num / den.
  const double shift = xd < plan->y_min ? std::ceil(plan->y_min - xd) : 0.0;
  const auto m = static_cast<long>(shift);
  std::optional<ArbBall> den, num;
  if (m > 0) {
    den = xb;
    num = ArbBall::from_f64(1.0, w);
    for (long i = 1; i < m; ++i) {
      const ArbBall xi = ArbBall::add(xb, ArbBall::from_f64(static_cast<double>(i), w));
      if (with_digamma) {
        num->mul_assign(xi);
        num->add_assign(*den);
      }
      den->mul_assign(xi);
    }
  }
  const ArbBall y = m > 0 ? ArbBall::add(xb, ArbBall::from_f64(shift, w)) : xb;
  const auto ly = log_mid_rad(y, w);
  const ArbBall one = ArbBall::from_f64(1.0, w);
  const auto u = ArbBall::div(one, y);
  if (!ly || !u || !u->is_finite()) return std::nullopt;
  const ArbBall u2 = ArbBall::mul(*u, *u);
  const BigFloat u_hi = u->mag_upper();
  const auto n = static_cast<unsigned long>(plan->terms);
  // |remainder| <= the first term left out, for y > 0.
  BigFloat tail(0.0, 64);
  mpfr_pow_ui(tail.inner(), u_hi.inner(), 2 * n + 1, MPFR_RNDU);
  mpfr_mul(tail.inner(), tail.inner(), plan->c_tail.inner(), MPFR_RNDU);
  // (y - 1/2) log y - y + log(2 pi)/2 + sum_k c_k / y^(2k - 1).
  ArbBall lg = ArbBall::mul(ArbBall::sub(y, ArbBall::from_f64(0.5, w)), *ly);
  lg = ArbBall::sub(lg, y);
  lg.add_assign(*plan->half_log_2pi);
  lg.add_assign(ArbBall::mul(horner(plan->c, u2), *u));
  lg.add_assign(ArbBall::symmetric(tail.inner(), w));
  ArbBall g = exp_mid_rad(lg, w);
  if (m > 0) {
    auto q = ArbBall::div(g, *den);
    if (!q) return std::nullopt;
    g = std::move(*q);
  }
  if (!g.is_finite()) return std::nullopt;
  GammaPoint out{round_to(g, wp), std::nullopt};
  if (with_digamma) {
    // log y - 1/(2y) - sum_k d_k / y^(2k).
    mpfr_pow_ui(tail.inner(), u_hi.inner(), 2 * n + 2, MPFR_RNDU);
    mpfr_mul(tail.inner(), tail.inner(), plan->d_tail.inner(), MPFR_RNDU);
    ArbBall psi = ArbBall::sub(*ly, ArbBall::mul(*u, ArbBall::from_f64(0.5, w)));
    psi = ArbBall::sub(psi, ArbBall::mul(horner(plan->d, u2), u2));
    psi.add_assign(ArbBall::symmetric(tail.inner(), w));
    if (m > 0) {
      auto s = ArbBall::div(*num, *den);
      if (!s) return std::nullopt;
      psi = ArbBall::sub(psi, *s);
    }
    if (!psi.is_finite()) return std::nullopt;
    out.digamma = round_to(psi, wp);
  }
  return out;
}

}  // namespace vortanix::ball_detail

namespace vortanix::ball {

std::optional<ArbBall> gamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  if (x.is_exact()) return monotone(x, mpfr_gamma, true);
  const BigFloat hi = x.hi();
  // Enclosures of gamma at both ends by the series; MPFR where it declines.
  const std::uint32_t wp = p + 16;
  auto g_lo = ball_detail::gamma_stirling(lo.inner(), wp, false);
  auto g_hi = g_lo ? ball_detail::gamma_stirling(hi.inner(), wp, false) : std::nullopt;
  // Gamma falls to its minimum and rises after it.
  if (mpfr_cmp_d(hi.inner(), kGammaMinBelow) <= 0) {
    if (!g_hi) return monotone_image(lo.inner(), hi.inner(), mpfr_gamma, false, p);
    const BigFloat a = g_hi->gamma.lo(), b = g_lo->gamma.hi();
    return ArbBall::from_endpoints(a.inner(), b.inner(), p);
  }
  if (mpfr_cmp_d(lo.inner(), kGammaMinAbove) >= 0) {
    if (!g_hi) return monotone_image(lo.inner(), hi.inner(), mpfr_gamma, true, p);
    const BigFloat a = g_lo->gamma.lo(), b = g_hi->gamma.hi();
    return ArbBall::from_endpoints(a.inner(), b.inner(), p);
  }
  BigFloat a = number(p), b = number(p);
  if (g_hi) {
    a = g_lo->gamma.hi();
    b = g_hi->gamma.hi();
  } else {
    mpfr_gamma(a.inner(), lo.inner(), MPFR_RNDU);
    mpfr_gamma(b.inner(), hi.inner(), MPFR_RNDU);
  }
  mpfr_max(a.inner(), a.inner(), b.inner(), MPFR_RNDU);
  b = number(p);
  mpfr_set_d(b.inner(), kGammaMinValueBelow, MPFR_RNDD);
  return ArbBall::from_endpoints(b.inner(), a.inner(), p);
}

std::optional<ArbBall> digamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  const BigFloat hi = x.hi();
  // Poles at 0, -1, -2, ...; between them digamma increases.
  if (mpfr_sgn(hi.inner()) >= 0) {
    if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  } else {
    BigFloat f = number(p);
    mpfr_floor(f.inner(), hi.inner());
    if (mpfr_greaterequal_p(f.inner(), lo.inner())) return std::nullopt;
  }
  if (x.is_exact()) return monotone(x, mpfr_digamma, true);
  return monotone_image(lo.inner(), hi.inner(), mpfr_digamma, true, p);
}

std::optional<ArbBall> trigamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  const std::uint32_t wp = p + 32;
  const auto at_lo = trigamma_at(lo.inner(), wp);
  if (!at_lo) return std::nullopt;
  if (x.is_exact()) {
    const BigFloat l = at_lo->lo(), h = at_lo->hi();
    return ArbBall::from_endpoints(l.inner(), h.inner(), p);
  }
  const BigFloat hi = x.hi();
  const auto at_hi = trigamma_at(hi.inner(), wp);
  if (!at_hi) return std::nullopt;
  // Decreasing on (0, inf).
  const BigFloat l = at_hi->lo(), h = at_lo->hi();
  return ArbBall::from_endpoints(l.inner(), h.inner(), p);
}

std::optional<ArbBall> bessel_j(const ArbBall& x, int order) {
  if (order != 0 && order != 1) return std::nullopt;
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return ball_detail::nan_ball(p);
  BigFloat y = number(p);
  const int t = mpfr_jn(y.inner(), order, x.mid().inner(), MPFR_RNDN);
  // |J0'| = |J1| <= 1 and |J1'| = |J0 - J2|/2 <= 1, and |J0|, |J1| <= 1.
  BigFloat r = x.rad();
  ball_detail::cover_rounding(r.inner(), y.inner(), t);
  if (mpfr_cmp_ui(r.inner(), 1) > 0) {
    const BigFloat one(1.0, p);
    return ArbBall::symmetric(one.inner(), p);
  }
  return ArbBall(std::move(y), std::move(r), p);
}

}  // namespace vortanix::ball
