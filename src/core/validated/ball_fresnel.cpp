// Ball kernels of the Fresnel integrals.
#include <utility>

#include "core/validated/ball.hpp"
#include "core/validated/ball_detail.hpp"
#include "core/validated/fresnel_series.hpp"

namespace vortanix::ball {
namespace {

using ball_detail::finite;
using ball_detail::number;

// The value at the midpoint, widened by the radius: |S'| and |C'| are at
// most 1 everywhere.
std::optional<ArbBall> fresnel(const ArbBall& x, bool sine) {
  if (!x.is_finite()) return std::nullopt;
  const std::uint32_t p = x.prec();
  auto v = fresnel::fresnel_mpfr(x.mid().inner(), p, true);
  if (!v) return std::nullopt;
  const BigFloat& value = sine ? v->s : v->c;
  BigFloat mid = number(p);
  const int t = mpfr_set(mid.inner(), value.inner(), MPFR_RNDN);
  BigFloat rad = number(p);
  mpfr_abs(rad.inner(), v->error.inner(), MPFR_RNDU);
  // The kernel's own bound was summed rounding to nearest: pad it.
  mpfr_mul_2ui(rad.inner(), rad.inner(), 1, MPFR_RNDU);
  mpfr_add(rad.inner(), rad.inner(), x.rad().inner(), MPFR_RNDU);
  ball_detail::cover_rounding(rad.inner(), mid.inner(), t);
  ArbBall out(std::move(mid), std::move(rad), p);
  out.add_rounding_error();
  return out;
}

}  // namespace

std::optional<ArbBall> fresnel_s(const ArbBall& x) { return fresnel(x, true); }
std::optional<ArbBall> fresnel_c(const ArbBall& x) { return fresnel(x, false); }

}  // namespace vortanix::ball
