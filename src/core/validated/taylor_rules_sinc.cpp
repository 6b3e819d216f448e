// Taylor-model rule of sin(u)/u, which is entire: the model of a quotient
// whose divisor model reaches 0 comes from the series
// sinc(u) = sum_j (-1)^j u^(2j) / (2j+1)! composed with the model of u.
#include <cmath>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {

std::optional<TaylorModel> sinc_rule(const TaylorModel& u) {
  const std::uint32_t p = u.prec;
  const ArbBall range = u.enclosure();
  if (!range.is_finite()) return std::nullopt;
  const BigFloat r = range.mag_upper();
  const double rd = mpfr_get_d(r.inner(), MPFR_RNDU);
  if (!(rd <= kSincReach)) return std::nullopt;
  // The terms past j = N sum to at most R^(2N+2)/(2N+3)! / (1 - rho) with
  // rho = R^2/((2N+4)(2N+5)), the largest ratio of successive terms there:
  // the smallest N that takes this below 2^-(p + 10).
  const double target = -(static_cast<double>(p) + 10.0) * std::log(2.0);
  std::uint64_t n = 1;
  if (rd > 0) {
    while (n < 200 && (2.0 * n + 2) * std::log(rd) - std::lgamma(2.0 * n + 4) > target) ++n;
  }
  const ArbBall rb(r, BigFloat(0.0, p), p);
  const ArbBall r2 = ArbBall::mul(rb, rb);
  auto first =
      checked_div(*ball::powi(r2, static_cast<std::int64_t>(n + 1)), factorial_ball(2 * n + 3, p));
  auto rho = checked_div(r2, ArbBall::from_f64(static_cast<double>((2 * n + 4) * (2 * n + 5)), p));
  if (!first || !rho) return std::nullopt;
  auto tail = checked_div(*first, ArbBall::sub(ArbBall::from_f64(1.0, p), *rho));
  if (!tail || !tail->is_finite()) return std::nullopt;
  // Horner's rule in u^2.
  const TaylorModel h = TaylorModel::mul(u, u);
  auto coefficient = [&](std::uint64_t j) {
    const ArbBall q = *checked_div(ArbBall::from_f64(1.0, p), factorial_ball(2 * j + 1, p));
    return j % 2 == 0 ? q : q.neg();
  };
  TaylorModel acc = TaylorModel::constant(coefficient(n), u.nvars, u.order, p);
  const Exponents zero = u.zero_exponent();
  for (std::uint64_t j = n; j-- > 0;) {
    acc = TaylorModel::mul(acc, h);
    acc.accumulate(zero, coefficient(j));
  }
  const BigFloat t = tail->mag_upper();
  acc.remainder.add_assign(ArbBall::symmetric(t.inner(), p));
  if (!acc.check_finite("sinc result")) return std::nullopt;
  return acc;
}

}  // namespace vortanix::taylor
