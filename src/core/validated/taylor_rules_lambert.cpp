// Taylor-model rule of the principal branch of the Lambert W function, from
// the closed form W^(k)(x) = e^(-kW)·p_k(W)/(1 + W)^(2k-1) with exact integer
// polynomials p_k.
#include <vector>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {
namespace {

using Poly = std::vector<BigInt>;  // constant term first

// p_1 = 1; p_(k+1) = (1 + w)·p_k' - (k·w + 3k - 1)·p_k.
std::vector<Poly> derivative_polys(std::uint64_t count) {
  // Entry k-1 of the result is p_k. Starting from p_1 = 1, the loop gives p_2 = -2 - w and p_3 = 9
  // + 8w + 2w².
  std::vector<Poly> ps{Poly{BigInt(1)}};
  for (std::uint64_t k = 1; ps.size() < count; ++k) {
    const Poly& pk = ps.back();
    // One slot longer than pk, because k·w·p_k raises the degree and writes next[j + 1]. pk refers
    // into ps, so next has to be finished before the push_back, which may move the storage.
    Poly next(pk.size() + 1, BigInt(0));
    const BigInt kk(static_cast<long>(k)), three(static_cast<long>(3 * k - 1));
    for (std::size_t j = 0; j < pk.size(); ++j) {
      const BigInt jc = BigInt(static_cast<long>(j)) * pk[j];
      if (j > 0) next[j - 1] += jc;
      next[j] += jc;
      next[j] -= three * pk[j];
      next[j + 1] -= kk * pk[j];
    }
    while (next.size() > 1 && next.back().is_zero()) next.pop_back();
    ps.push_back(std::move(next));
  }
  return ps;
}

ArbBall eval_sum(const Poly& p, const ArbBall& w, std::uint32_t prec) {
  ArbBall s = ArbBall::zero(prec);
  for (std::size_t i = 0; i < p.size(); ++i)
    s = ArbBall::add(s, ArbBall::mul(ArbBall::from_integer(p[i], prec),
                                     *ball::powi(w, static_cast<std::int64_t>(i))));
  return s;
}

}  // namespace

Result lambert_w_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "lambert_w argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite())
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "lambert_w argument"));
  const EnclosureError refused(
      EnclosureKind::DomainViolation,
      "lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has "
      "a branch point there, where every derivative is unbounded)");
  const auto wx = ball::lambert_w(ex->x);
  if (!wx) return std::unexpected(refused);
  const BigFloat w_lo = wx->lower_bound(), w_hi = wx->upper_bound();
  const ArbBall one = ArbBall::from_f64(1.0, p);
  // 1 + W is a divisor in the closed form, so its lowest value over the enclosure must be strictly
  // positive. W reaches -1 exactly at x = -1/e, hence the same refusal as above.
  const BigFloat edge =
      ArbBall::add(ArbBall::from_float_padded(w_lo.inner(), p), one).lower_bound();
  if (mpfr_nan_p(edge.inner()) || mpfr_sgn(edge.inner()) <= 0) return std::unexpected(refused);
  const auto w0 = ball::lambert_w(ex->b0);
  if (!w0) return std::unexpected(refused);
  const std::vector<Poly> ps = derivative_polys(n + 1);
  const ArbBall u = *ball::exp(w0->neg());
  const ArbBall g = ArbBall::add(one, *w0);
  std::vector<ArbBall> c{*w0};
  // For x0 = 0, W is 0 and both u and g are 1, so the coefficients are 1, -2/2 = -1 and 9/6 = 3/2.
  for (std::uint64_t k = 1; k <= n; ++k) {
    const ArbBall pk = eval_sum(ps[k - 1], *w0, p);
    auto q = checked_div(
        ArbBall::mul(*ball::powi(u, static_cast<std::int64_t>(k)), pk),
        ArbBall::mul(*ball::powi(g, static_cast<std::int64_t>(2 * k - 1)), factorial_ball(k, p)));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  // sup over the range of W of |W^(n+1)|/(n+1)!, on pieces of [w_lo, w_hi].
  const Poly& pn = ps[n];
  const ArbBall fact = factorial_ball(n + 1, p);
  const BigFloat d = ArbBall::sub(ArbBall::from_float_padded(w_hi.inner(), p),
                                  ArbBall::from_float_padded(w_lo.inner(), p))
                         .upper_bound();
  // Any split of the range bounds the sup; pieces only tighten it, which a
  // range narrower than 2^-24 of its size does not need.
  int pieces = 48;
  {
    BigFloat scale(0.0, p);
    mpfr_abs(scale.inner(), w_lo.inner(), MPFR_RNDN);
    // Adding 1 keeps the threshold above 0 when w_lo is 0. Rounding to nearest is enough, as this
    // only picks the number of pieces.
    mpfr_add_ui(scale.inner(), scale.inner(), 1, MPFR_RNDN);
    mpfr_div_2ui(scale.inner(), scale.inner(), 24, MPFR_RNDN);
    if (mpfr_lessequal_p(d.inner(), scale.inner())) pieces = 1;
  }
  // The outer points are exactly w_lo and w_hi, and neighbouring pieces share the same computed
  // inner point, so rounding can shift a border but leaves no gap in the cover.
  auto grid = [&](int k) {
    if (k == 0) return w_lo;
    if (k >= pieces) return w_hi;
    BigFloat v(0.0, p);
    mpfr_mul_d(v.inner(), d.inner(), static_cast<double>(k) / pieces, MPFR_RNDN);
    mpfr_add(v.inner(), v.inner(), w_lo.inner(), MPFR_RNDN);
    return v;
  };
  ArbBall best = ArbBall::zero(p);
  for (int m = 0; m < pieces; ++m) {
    BigFloat lo = grid(m), hi = grid(m + 1);
    // d is rounded up, so an inner point may land past w_hi; the order is restored because the
    // lower end is used below.
    if (mpfr_greater_p(lo.inner(), hi.inner())) std::swap(lo, hi);
    const ArbBall b = ArbBall::from_endpoints(lo.inner(), hi.inner(), p);
    const ArbBall bm = ArbBall::from_float_padded(b.mag_upper().inner(), p);
    ArbBall t1 = ArbBall::zero(p);
    // Two bounds of |p_(n+1)| on the piece, the smaller of which is kept: t1 sums absolute terms,
    // t2 is Horner's scheme on the ball and can profit from cancellation. For -2 - w on [-0.5, 0],
    // t1 gives 2.5 and t2 gives 2.
    for (std::size_t i = 0; i < pn.size(); ++i) {
      BigInt abs_c = pn[i].sign() < 0 ? -pn[i] : pn[i];
      t1 = ArbBall::add(t1, ArbBall::mul(ArbBall::from_integer(abs_c, p),
                                         *ball::powi(bm, static_cast<std::int64_t>(i))));
    }
    ArbBall t2 = ArbBall::zero(p);
    for (std::size_t i = pn.size(); i-- > 0;)
      t2 = ArbBall::add(ArbBall::mul(t2, b), ArbBall::from_integer(pn[i], p));
    const BigFloat m1 = t1.mag_upper(), m2 = t2.mag_upper();
    const ArbBall pb =
        ArbBall::symmetric(mpfr_less_p(m2.inner(), m1.inner()) ? m2.inner() : m1.inner(), p);
    // e^(-(n+1)w) and 1/(1 + w)^(2n+1) both fall as w grows while 1 + w > 0, so their values at
    // the lower end bound the whole piece.
    const ArbBall aa = ArbBall::from_float_padded(lo.inner(), p);
    auto piece = checked_div(
        ArbBall::mul(
            *ball::exp(ArbBall::mul(aa, ArbBall::from_f64(static_cast<double>(n + 1), p)).neg()),
            pb),
        ArbBall::mul(*ball::powi(ArbBall::add(one, aa), static_cast<std::int64_t>(2 * n + 1)),
                     fact));
    // The sup needs a bound from each piece, so one failed division fails the rule.
    if (!piece) return std::unexpected(piece.error());
    const BigFloat pm = piece->mag_upper();
    if (mpfr_greater_p(pm.inner(), best.mag_upper().inner()))
      best = ArbBall::symmetric(pm.inner(), p);
  }
  return finish(*ex, c, best, "lambert_w result");
}

}  // namespace vortanix::taylor
