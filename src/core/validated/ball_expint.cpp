// Ball kernels of the exponential, logarithmic, sine, cosine and hyperbolic
// integrals. One power series about 0 serves all six: Σ s_k·x^k/(k·k!) over
// the degrees a kind keeps, plus γ + log|x| for Ei, Ci and Chi. The working
// precision is sized once from |x| to absorb the cancellation of the
// alternating (or, for Ei of a negative argument, exponentially small) sums.
#include <cmath>
#include <utility>

#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix::ball {
namespace {

using ball_detail::finite;
using ball_detail::number;

enum class Kind : std::uint8_t { Ei, Si, Ci, Shi, Chi };

constexpr double kLog2E = 1.4426950408889634;
constexpr std::uint64_t kMaxTerms = 4096;
constexpr double kMaxGuardBits = 2048;

bool keeps(Kind kind, std::uint64_t k) {
  switch (kind) {
    case Kind::Ei:
      return true;
    case Kind::Si:
    case Kind::Shi:
      return k % 2 == 1;
    case Kind::Ci:
    case Kind::Chi:
      return k % 2 == 0;
  }
  return false;
}

bool negative_term(Kind kind, std::uint64_t k) {
  if (kind == Kind::Si) return ((k - 1) / 2) % 2 == 1;
  if (kind == Kind::Ci) return (k / 2) % 2 == 1;
  return false;
}

bool has_log(Kind kind) { return kind == Kind::Ei || kind == Kind::Ci || kind == Kind::Chi; }

// The value of the kind's function at the point x, as a ball at `prec`.
// Nothing at a logarithmic singularity, off the real domain, or for an
// argument too large for the series to settle within its bounds.
std::optional<ArbBall> series_ball(Kind kind, mpfr_srcptr x, std::uint32_t prec) {
  if (!finite(x)) return std::nullopt;
  if (mpfr_zero_p(x)) {
    if (has_log(kind)) return std::nullopt;
    return ArbBall::zero(prec);
  }
  if (mpfr_sgn(x) < 0 && (kind == Kind::Ci || kind == Kind::Chi)) return std::nullopt;
  const double t = std::fabs(mpfr_get_d(x, MPFR_RNDA));
  double f = 0;
  if (kind == Kind::Si || kind == Kind::Ci) f = t;
  if (kind == Kind::Ei && mpfr_sgn(x) < 0) f = 2 * t;
  const double extra = std::ceil(f * kLog2E);
  if (!(extra <= kMaxGuardBits)) return std::nullopt;
  const std::uint64_t w = std::uint64_t{prec} + static_cast<std::uint64_t>(extra) + 96;
  BigFloat xx = number(w), a = number(w), p = number(w), pa = number(w), q = number(w),
           s = number(w), tsum = number(w), tmp = number(w);
  mpfr_set(xx.inner(), x, MPFR_RNDN);
  mpfr_abs(a.inner(), xx.inner(), MPFR_RNDN);
  mpfr_set_ui(p.inner(), 1, MPFR_RNDN);
  mpfr_set_ui(pa.inner(), 1, MPFR_RNDN);
  std::uint64_t k = 1;
  bool settled = false;
  for (; k <= kMaxTerms; ++k) {
    mpfr_mul(p.inner(), p.inner(), xx.inner(), MPFR_RNDN);
    mpfr_div_ui(p.inner(), p.inner(), k, MPFR_RNDN);
    mpfr_mul(pa.inner(), pa.inner(), a.inner(), MPFR_RNDU);
    mpfr_div_ui(pa.inner(), pa.inner(), k, MPFR_RNDU);
    mpfr_div_ui(q.inner(), pa.inner(), k, MPFR_RNDU);
    if (keeps(kind, k)) {
      mpfr_div_ui(tmp.inner(), p.inner(), k, MPFR_RNDN);
      (negative_term(kind, k) ? mpfr_sub : mpfr_add)(s.inner(), s.inner(), tmp.inner(), MPFR_RNDN);
      mpfr_add(tsum.inner(), tsum.inner(), q.inner(), MPFR_RNDU);
    }
    // Past k = 2t + 4 each term is below half the one before, so the tail
    // after a term below T·2^-W is below that term again.
    if (static_cast<double>(k) > 2 * t + 4) {
      mpfr_mul_2si(tmp.inner(), tsum.inner(), -static_cast<long>(w), MPFR_RNDU);
      if (mpfr_lessequal_p(q.inner(), tmp.inner())) {
        settled = true;
        break;
      }
    }
  }
  if (!settled) return std::nullopt;
  BigFloat v = number(w), e = number(w);
  mpfr_set(v.inner(), s.inner(), MPFR_RNDN);
  mpfr_set(e.inner(), tsum.inner(), MPFR_RNDU);
  if (has_log(kind)) {
    BigFloat l = number(w);
    mpfr_log(l.inner(), a.inner(), MPFR_RNDN);
    mpfr_add(v.inner(), v.inner(), l.inner(), MPFR_RNDN);
    mpfr_const_euler(tmp.inner(), MPFR_RNDN);
    mpfr_add(v.inner(), v.inner(), tmp.inner(), MPFR_RNDN);
    mpfr_abs(l.inner(), l.inner(), MPFR_RNDU);
    mpfr_add(e.inner(), e.inner(), l.inner(), MPFR_RNDU);
    mpfr_add_ui(e.inner(), e.inner(), 1, MPFR_RNDU);
  }
  mpfr_abs(tmp.inner(), v.inner(), MPFR_RNDU);
  mpfr_add(e.inner(), e.inner(), tmp.inner(), MPFR_RNDU);
  if (!finite(v.inner()) || !finite(e.inner())) return std::nullopt;
  // Every rounded step errs by at most 2^-W of a magnitude bounded by E; the
  // series holds k of them per term and the tail one more T·2^(1-W).
  BigFloat m = number(prec), r = number(w);
  mpfr_set(m.inner(), v.inner(), MPFR_RNDN);
  mpfr_mul_ui(r.inner(), e.inner(), 4 * k + 16, MPFR_RNDU);
  mpfr_mul_2si(r.inner(), r.inner(), -static_cast<long>(w), MPFR_RNDU);
  mpfr_sub(tmp.inner(), v.inner(), m.inner(), MPFR_RNDA);
  mpfr_abs(tmp.inner(), tmp.inner(), MPFR_RNDU);
  mpfr_add(r.inner(), r.inner(), tmp.inner(), MPFR_RNDU);
  BigFloat rad = number(prec);
  mpfr_set(rad.inner(), r.inner(), MPFR_RNDU);
  return ArbBall(std::move(m), std::move(rad), prec);
}

// li at a point: Ei(log x), with the error of the logarithm carried through
// Ei'(L) = x/L.
std::optional<ArbBall> li_point(mpfr_srcptr x, std::uint32_t prec) {
  if (!finite(x) || mpfr_sgn(x) < 0) return std::nullopt;
  if (mpfr_zero_p(x)) return ArbBall::zero(prec);
  const std::uint64_t w = std::uint64_t{prec} + 96;
  BigFloat l = number(w);
  mpfr_log(l.inner(), x, MPFR_RNDN);
  auto k = series_ball(Kind::Ei, l.inner(), prec);
  if (!k) return std::nullopt;
  BigFloat extra = number(prec);
  mpfr_abs(extra.inner(), x, MPFR_RNDU);
  mpfr_mul_2si(extra.inner(), extra.inner(), -static_cast<long>(w) + 1, MPFR_RNDU);
  BigFloat rad = k->rad();
  mpfr_add(rad.inner(), rad.inner(), extra.inner(), MPFR_RNDU);
  return ArbBall(k->mid(), std::move(rad), prec);
}

using PointFn = std::optional<ArbBall> (*)(mpfr_srcptr, std::uint32_t);

// [lower of f(a), upper of f(b)] for f increasing from a to b (or
// decreasing, with the ends taken the other way round).
std::optional<ArbBall> monotone_span(const ArbBall& x, PointFn f, bool increasing) {
  const std::uint32_t p = x.prec();
  const BigFloat lo = x.lo(), hi = x.hi();
  auto kl = f(lo.inner(), p);
  if (!kl) return std::nullopt;
  auto kh = f(hi.inner(), p);
  if (!kh) return std::nullopt;
  const ArbBall& bottom = increasing ? *kl : *kh;
  const ArbBall& top = increasing ? *kh : *kl;
  return ArbBall::from_endpoints(bottom.lo().inner(), top.hi().inner(), p);
}

template <Kind K>
std::optional<ArbBall> series_at(mpfr_srcptr x, std::uint32_t prec) {
  return series_ball(K, x, prec);
}

// The value at the midpoint widened by a bound of |f'| over the ball times
// the radius.
std::optional<ArbBall> lipschitz(const ArbBall& x, Kind kind, mpfr_srcptr slope) {
  auto k = series_ball(kind, x.mid().inner(), x.prec());
  if (!k) return std::nullopt;
  BigFloat rad = k->rad();
  BigFloat spread = number(x.prec());
  mpfr_mul(spread.inner(), x.rad().inner(), slope, MPFR_RNDU);
  mpfr_add(rad.inner(), rad.inner(), spread.inner(), MPFR_RNDU);
  return ArbBall(k->mid(), std::move(rad), x.prec());
}

bool ends_finite(const ArbBall& x) { return x.is_finite(); }

}  // namespace

std::optional<ArbBall> ei(const ArbBall& x) {
  if (!ends_finite(x)) return std::nullopt;
  const BigFloat lo = x.lo(), hi = x.hi();
  // Ei' = e^x/x: increasing right of 0, decreasing left of it.
  if (mpfr_sgn(lo.inner()) > 0) return monotone_span(x, series_at<Kind::Ei>, true);
  if (mpfr_sgn(hi.inner()) < 0) return monotone_span(x, series_at<Kind::Ei>, false);
  return std::nullopt;
}

std::optional<ArbBall> li(const ArbBall& x) {
  if (!ends_finite(x)) return std::nullopt;
  const BigFloat lo = x.lo(), hi = x.hi();
  if (mpfr_sgn(lo.inner()) < 0) return std::nullopt;
  // li' = 1/log x: decreasing on [0, 1), increasing past 1, singular at 1.
  if (mpfr_cmp_ui(hi.inner(), 1) < 0) return monotone_span(x, li_point, false);
  if (mpfr_cmp_ui(lo.inner(), 1) > 0) return monotone_span(x, li_point, true);
  return std::nullopt;
}

std::optional<ArbBall> shi(const ArbBall& x) {
  if (!ends_finite(x)) return std::nullopt;
  return monotone_span(x, series_at<Kind::Shi>, true);
}

std::optional<ArbBall> chi(const ArbBall& x) {
  if (!ends_finite(x)) return std::nullopt;
  if (mpfr_sgn(x.lo().inner()) <= 0) return std::nullopt;
  return monotone_span(x, series_at<Kind::Chi>, true);
}

std::optional<ArbBall> si(const ArbBall& x) {
  if (!ends_finite(x)) return std::nullopt;
  // |Si'(x)| = |sin x / x| <= 1.
  const BigFloat one(1.0, 2);
  return lipschitz(x, Kind::Si, one.inner());
}

std::optional<ArbBall> ci(const ArbBall& x) {
  if (!ends_finite(x)) return std::nullopt;
  const BigFloat lo = x.lo();
  if (mpfr_sgn(lo.inner()) <= 0) return std::nullopt;
  // |Ci'(x)| = |cos x / x| <= 1/x <= 1/lower end.
  BigFloat slope = number(x.prec());
  mpfr_ui_div(slope.inner(), 1, lo.inner(), MPFR_RNDU);
  return lipschitz(x, Kind::Ci, slope.inner());
}

}  // namespace vortanix::ball
