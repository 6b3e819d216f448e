// Taylor-model rule of the Fresnel integrals S and C (normalised: the
// derivatives are sin(πx²/2) and cos(πx²/2)). The remainder is a Cauchy
// estimate over a choice of radii; the smallest finite one is kept.
#include <cmath>
#include <optional>
#include <vector>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {
namespace {

// cosh(π(q + r)r): bounds |sin(πz²/2)| and |cos(πz²/2)| within r of [-q, q].
std::optional<ArbBall> growth_bound(const BigFloat& q, const ArbBall& r, std::uint32_t p) {
  const ArbBall qb = ArbBall::from_float_padded(q.inner(), p);
  return ball::cosh(ArbBall::mul(ArbBall::mul(ArbBall::pi(p), ArbBall::add(qb, r)), r));
}

}  // namespace

Result fresnel_rule(const TaylorModel& a, bool sine) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "Fresnel argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite())
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "Fresnel argument"));
  const auto s0 = ball::fresnel_s(ex->b0);
  const auto c0 = ball::fresnel_c(ex->b0);
  if (!s0 || !c0)
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "Fresnel expansion point"));
  std::vector<ArbBall> c{sine ? *s0 : *c0};
  if (n >= 1) {
    const ArbBall pi = ArbBall::pi(p);
    const ArbBall theta =
        ArbBall::mul(ArbBall::mul(ArbBall::mul(ex->b0, ex->b0), pi), ArbBall::from_f64(0.5, p));
    std::vector<ArbBall> sg{*ball::sin(theta)}, kp{*ball::cos(theta)};
    for (std::uint64_t j = 0; j + 1 < n; ++j) {
      ArbBall u = ArbBall::mul(ex->b0, kp[j]);
      ArbBall v = ArbBall::mul(ex->b0, sg[j]);
      if (j >= 1) {
        const ArbBall jb = ArbBall::from_f64(static_cast<double>(j), p);
        u = ArbBall::add(u, ArbBall::mul(jb, kp[j - 1]));
        v = ArbBall::add(v, ArbBall::mul(jb, sg[j - 1]));
      }
      sg.push_back(ArbBall::mul(pi, u));
      kp.push_back(ArbBall::mul(pi, v).neg());
    }
    const std::vector<ArbBall>& d = sine ? sg : kp;
    for (std::uint64_t i = 1; i <= n; ++i) {
      auto q = checked_div(d[i - 1], factorial_ball(i, p));
      if (!q) return std::unexpected(q.error());
      c.push_back(std::move(*q));
    }
  }
  // |f^(n+1)(ξ)|/(n+1)! <= M/(r^n (n+1)) with M the growth bound over the
  // r-neighbourhood of the argument range.
  const BigFloat q = ex->x.mag_upper();
  std::vector<double> radii{0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
  const double qd = std::max(q.to_double(), 0.0);
  if (n >= 1 && qd > 0) radii.push_back(static_cast<double>(n) / (qd * 3.141592653589793));
  // Second kind: the Cauchy tail of the series at x0, from the growth bound on
  // the r-disc about x0 alone.
  BigFloat ax0(0.0, p);
  mpfr_abs(ax0.inner(), ex->x0.inner(), MPFR_RNDN);
  const BigFloat eta = ex->j.mag_upper();
  std::optional<ArbBall> best;
  std::optional<BigFloat> tail;
  for (double r : radii) {
    if (!(r > 0) || !std::isfinite(r)) continue;
    const ArbBall rb = ArbBall::from_f64(r, p);
    if (const auto m2 = growth_bound(ax0, rb, p)) {
      const auto t = geometric_tail_bound(ArbBall::mul(*m2, rb), eta, BigFloat(r, p), n + 1, p);
      if (t && (!tail || !mpfr_lessequal_p(tail->inner(), t->inner()))) tail = *t;
    }
    const auto m = growth_bound(q, rb, p);
    if (!m) continue;
    auto f = checked_div(*m, ArbBall::mul(*ball::powi(rb, static_cast<std::int64_t>(n)),
                                          ArbBall::from_f64(static_cast<double>(n + 1), p)));
    if (!f || !mpfr_number_p(f->mid().inner()) || !mpfr_number_p(f->rad().inner())) continue;
    if (!best || !mpfr_lessequal_p(best->upper_bound().inner(), f->upper_bound().inner()))
      best = *f;
  }
  if (!best)
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "Fresnel remainder bound"));
  return finish_with_tail(*ex, c, *best, tail, "Fresnel result");
}

Result fresnels_rule(const TaylorModel& a) { return fresnel_rule(a, true); }
Result fresnelc_rule(const TaylorModel& a) { return fresnel_rule(a, false); }

}  // namespace vortanix::taylor
