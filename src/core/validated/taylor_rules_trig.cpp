// Taylor-model rules of sin, cos, tan, sinh, cosh and tanh.
#include <vector>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {
namespace {

EnclosureError domain(std::string text) {
  return EnclosureError(EnclosureKind::DomainViolation, std::move(text));
}

}  // namespace

// Picks the k-th derivative at x0 from a cycle of four, sin, cos, -sin, -cos, and divides it by
// k!. The cosine enters the cycle one place later: for cos and k = 2 the index is (1 + 2) % 4 = 3,
// which gives -cos(x0)/2!.
Result trig_rule(const TaylorModel& a, bool sin) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "trig argument");
  if (!ex) return std::unexpected(ex.error());
  const ArbBall s0 = *ball::sin(ex->b0);
  const ArbBall c0 = *ball::cos(ex->b0);
  const ArbBall cycle[] = {s0, c0, s0.neg(), c0.neg()};
  const std::size_t start = sin ? 0 : 1;
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  for (std::uint64_t k = 0; k <= n; ++k) {
    auto q = checked_div(cycle[(start + k) % 4], factorial_ball(k, p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  // Every derivative of sin and cos lies in [-1, 1].
  auto d = checked_div(ArbBall::from_f64(1.0, p), factorial_ball(n + 1, p));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "trig result");
}

Result hyperbolic_rule(const TaylorModel& a, bool sinh) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "hyperbolic argument");
  if (!ex) return std::unexpected(ex.error());
  const ArbBall s0 = *ball::sinh(ex->b0);
  const ArbBall c0 = *ball::cosh(ex->b0);
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  for (std::uint64_t k = 0; k <= n; ++k) {
    const bool odd = k % 2 == 1;
    // The derivatives alternate without a change of sign, so parity decides: sinh takes sinh(x0),
    // cosh(x0), sinh(x0)/2! and cosh takes cosh(x0), sinh(x0), cosh(x0)/2!.
    auto q = checked_div(odd == sinh ? c0 : s0, factorial_ball(k, p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  // |sinh| and |cosh| stay below cosh(|x|), which grows with |x|.
  const BigFloat r = ex->x.mag_upper();
  // The bound is taken over the whole enclosure of the argument, not at x0, because the Lagrange
  // point may lie anywhere between the two.
  const auto ch = ball::cosh(ArbBall::from_float_padded(r.inner(), p));
  if (!ch) return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "hyperbolic argument"));
  auto d = checked_div(*ch, factorial_ball(n + 1, p));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "hyperbolic result");
}

Result sin_rule(const TaylorModel& a) { return trig_rule(a, true); }
Result cos_rule(const TaylorModel& a) { return trig_rule(a, false); }
Result sinh_rule(const TaylorModel& a) { return hyperbolic_rule(a, true); }
Result cosh_rule(const TaylorModel& a) { return hyperbolic_rule(a, false); }

// The cos model comes first, so a possible pole ends in a DomainViolation before sin is built. The
// test reads an enclosure, so a wide box can be refused although cos has no zero on it.
Result tan_rule(const TaylorModel& a) {
  auto cm = trig_rule(a, false);
  if (!cm) return cm;
  if (ArbBall::add(cm->range_bound(), cm->remainder).contains_zero())
    return std::unexpected(domain("tan: cos enclosure contains zero (pole in the box)"));
  auto sm = trig_rule(a, true);
  if (!sm) return sm;
  return div(*sm, *cm);
}

// Real cosh is at least 1, so there is no pole to report before the division.
Result tanh_rule(const TaylorModel& a) {
  auto cm = hyperbolic_rule(a, false);
  if (!cm) return cm;
  auto sm = hyperbolic_rule(a, true);
  if (!sm) return sm;
  return div(*sm, *cm);
}

}  // namespace vortanix::taylor
