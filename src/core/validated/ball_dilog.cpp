// Ball kernel of the dilogarithm Li₂ on (−∞, 1].
//
// With u = −log(1 − z), Li₂(z) = u − u²/4 + Σ_{k≥1} B_2k u^(2k+1)/(2k+1)!,
// which converges for |u| < 2π. The reflection
// Li₂(x) = π²/6 − log(x) log(1 − x) − Li₂(1 − x) and the inversion
// Li₂(x) = −π²/6 − log²(−x)/2 − Li₂(1/x) bring every argument to
// −1 ≤ z ≤ 1/2, where |u| ≤ log 2 and each further term gains 6 bits or more.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"

namespace vortanix::ball {
namespace {

using ball_detail::finite;
using ball_detail::number;

// c_k = B_2k / (2k + 1)! as balls at `w` bits, k = 1 .. the table's end,
// built once per precision and thread.
const std::vector<ArbBall>& series_coefficients(std::uint32_t w) {
  struct Plan {
    std::uint32_t w;
    std::vector<ArbBall> c;
  };
  thread_local std::vector<std::unique_ptr<Plan>> cache;
  for (const auto& plan : cache)
    if (plan->w == w) return plan->c;
  auto plan = std::make_unique<Plan>(Plan{w, {}});
  const auto& bern = ball_detail::even_bernoulli();
  BigInt fact(1);  // (2k + 1)!
  for (std::size_t k = 1; k < bern.size(); ++k) {
    fact *= BigInt(static_cast<long>(2 * k));
    fact *= BigInt(static_cast<long>(2 * k + 1));
    plan->c.push_back(ArbBall::from_rational(bern[k] / BigRat(fact), w));
  }
  if (cache.size() >= 16) cache.clear();
  cache.push_back(std::move(plan));
  return cache.back()->c;
}

// Li₂(z) from u = −log(1 − z) with |u| <= 0.7, at u's precision; nothing when
// the table holds too few terms for that precision.
std::optional<ArbBall> bernoulli_series(const ArbBall& u) {
  const std::uint32_t w = u.prec();
  const auto& c = series_coefficients(w);
  // |B_2k| <= 4 (2k)!/(2π)^2k, so |term k| <= 4|u| q^(2k) with q = |u|/(2π),
  // and the terms from K on sum to at most 4|u| q^(2K)/(1 − q²).
  const BigFloat m = u.mag_upper();
  const ArbBall um(m, BigFloat(0.0, w), w);
  const auto q = ArbBall::div(um, ArbBall::mul(ArbBall::pi(w), ArbBall::from_f64(2.0, w)));
  if (!q) return std::nullopt;
  const BigFloat qu = q->upper_bound();
  const double qd = mpfr_get_d(qu.inner(), MPFR_RNDU);
  if (!(qd < 0.12)) return std::nullopt;
  // Terms until q^(2K) falls below 2^-(w + 8): the tail is then far below
  // the rounding of the sum itself.
  std::size_t k_end = 1;
  if (qd > 0) {
    const double need = std::ceil((w + 8.0) / (-2.0 * std::log2(qd)));
    if (!(need <= static_cast<double>(c.size()))) return std::nullopt;
    k_end = std::max<std::size_t>(1, static_cast<std::size_t>(need));
  }
  const ArbBall v = ArbBall::mul(u, u);
  // u + u (−u/4 + v P(v)) with P(v) = Σ_{k<K} c_k v^(k-1) by Horner's rule.
  ArbBall acc = ArbBall::zero(w);
  for (std::size_t k = k_end; k-- > 1;) {
    acc.mul_assign(v);
    acc.add_assign(c[k - 1]);
  }
  acc.mul_assign(v);
  acc.add_assign(ArbBall::mul(u, ArbBall::from_f64(-0.25, w)));
  acc.mul_assign(u);
  acc.add_assign(u);
  // The tail 4|u| q^(2K) / (1 − q²).
  const ArbBall qb(qu, BigFloat(0.0, w), w);
  const ArbBall q2 = ArbBall::mul(qb, qb);
  auto tail = ArbBall::div(ArbBall::mul(ArbBall::mul(ArbBall::from_f64(4.0, w), um),
                                        *powi(q2, static_cast<std::int64_t>(k_end))),
                           ArbBall::sub(ArbBall::from_f64(1.0, w), q2));
  if (!tail) return std::nullopt;
  const BigFloat t = tail->mag_upper();
  acc.add_assign(ArbBall::symmetric(t.inner(), w));
  return acc;
}

// Li₂(z) for −1 <= z <= 1/2 given as a ball, at the ball's precision. An
// exact z takes u from log1p, which keeps u's relative accuracy for tiny z.
std::optional<ArbBall> near_zero(const ArbBall& z) {
  const std::uint32_t w = z.prec();
  if (z.is_exact()) {
    BigFloat u = number(w);
    mpfr_neg(u.inner(), z.mid().inner(), MPFR_RNDN);
    const int t = mpfr_log1p(u.inner(), u.inner(), MPFR_RNDN);
    mpfr_neg(u.inner(), u.inner(), MPFR_RNDN);
    return bernoulli_series(ball_detail::rounded(std::move(u), -t, w));
  }
  const auto l = log(ArbBall::sub(ArbBall::from_f64(1.0, w), z));
  if (!l) return std::nullopt;
  return bernoulli_series(l->neg());
}

ArbBall pi2_over_6(std::uint32_t w) {
  const ArbBall pi = ArbBall::pi(w);
  return *ArbBall::div(ArbBall::mul(pi, pi), ArbBall::from_f64(6.0, w));
}

// Li₂ at an exact point x <= 1, at `w` bits; nothing where the series or the
// transforms decline (the caller then asks MPFR).
std::optional<ArbBall> dilog_series(mpfr_srcptr x, std::uint32_t w) {
  const ArbBall one = ArbBall::from_f64(1.0, w);
  const ArbBall xb = ArbBall::from_float(x, w);
  if (mpfr_zero_p(x)) return ArbBall::zero(w);
  if (mpfr_cmp_ui(x, 1) == 0) return pi2_over_6(w);
  if (mpfr_cmp_si(x, -1) < 0) {
    // Li₂(x) = −π²/6 − log²(−x)/2 − Li₂(1/x), with 1/x in (−1, 0).
    const auto inv = ArbBall::div(one, xb);
    if (!inv) return std::nullopt;
    const auto l = log(xb.neg());
    const auto s = near_zero(*inv);
    if (!l || !s) return std::nullopt;
    ArbBall out = ArbBall::mul(ArbBall::mul(*l, *l), ArbBall::from_f64(-0.5, w));
    out = ArbBall::sub(ArbBall::sub(out, pi2_over_6(w)), *s);
    return out;
  }
  if (mpfr_cmp_d(x, 0.5) <= 0) return near_zero(xb);
  // Li₂(x) = π²/6 − log(x) log(1 − x) − Li₂(1 − x), and with z = 1 − x the
  // series wants u = −log(1 − z) = −log(x).
  const ArbBall z = ArbBall::sub(one, xb);
  const auto lx = log(xb);
  const auto lz = log(z);
  if (!lx || !lz) return std::nullopt;
  const auto s = bernoulli_series(lx->neg());
  if (!s) return std::nullopt;
  return ArbBall::sub(ArbBall::sub(pi2_over_6(w), ArbBall::mul(*lx, *lz)), *s);
}

// Li₂ at a point of (−∞, 1], as a ball at `prec`.
std::optional<ArbBall> dilog_point(mpfr_srcptr x, std::uint32_t prec) {
  if (!finite(x) || mpfr_cmp_ui(x, 1) > 0) return std::nullopt;
  const std::uint64_t w = std::uint64_t{prec} + 16;
  if (w <= ball_detail::kMaxInternalPrec) {
    if (auto s = dilog_series(x, static_cast<std::uint32_t>(w)); s && s->is_finite())
      return ball_detail::round_to(*s, prec);
  }
  // MPFR, correctly rounded at prec + 32 bits.
  BigFloat v = number(std::uint64_t{prec} + 32);
  const int t = mpfr_li2(v.inner(), x, MPFR_RNDN);
  if (!finite(v.inner())) return std::nullopt;
  ArbBall b = ball_detail::rounded(std::move(v), t, prec + 32);
  return ArbBall::from_endpoints(b.lo().inner(), b.hi().inner(), prec);
}

}  // namespace

std::optional<ArbBall> dilog(const ArbBall& x) {
  if (!x.is_finite()) return std::nullopt;
  if (x.is_exact()) return dilog_point(x.mid().inner(), x.prec());
  // Li₂ increases on (−∞, 1].
  const BigFloat lo = x.lo(), hi = x.hi();
  auto kl = dilog_point(lo.inner(), x.prec());
  if (!kl) return std::nullopt;
  auto kh = dilog_point(hi.inner(), x.prec());
  if (!kh) return std::nullopt;
  return ArbBall::from_endpoints(kl->lo().inner(), kh->hi().inner(), x.prec());
}

}  // namespace vortanix::ball
