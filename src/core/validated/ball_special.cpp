// Ball kernels of gamma, digamma, trigamma and Bessel J.
#include <cmath>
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

std::optional<ArbBall> gamma(const ArbBall& x) {
  const std::uint32_t p = x.prec();
  if (!x.is_finite()) return std::nullopt;
  const BigFloat lo = x.lo();
  if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  if (x.is_exact()) return monotone(x, mpfr_gamma, true);
  const BigFloat hi = x.hi();
  // Gamma falls to its minimum and rises after it.
  if (mpfr_cmp_d(hi.inner(), kGammaMinBelow) <= 0)
    return monotone_image(lo.inner(), hi.inner(), mpfr_gamma, false, p);
  if (mpfr_cmp_d(lo.inner(), kGammaMinAbove) >= 0)
    return monotone_image(lo.inner(), hi.inner(), mpfr_gamma, true, p);
  BigFloat a = number(p), b = number(p);
  mpfr_gamma(a.inner(), lo.inner(), MPFR_RNDU);
  mpfr_gamma(b.inner(), hi.inner(), MPFR_RNDU);
  mpfr_max(a.inner(), a.inner(), b.inner(), MPFR_RNDU);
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
