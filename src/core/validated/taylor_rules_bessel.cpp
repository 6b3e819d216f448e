// Taylor-model rule of J0 and J1: every derivative is 2^-k times a signed sum
// of 2^k Bessel values, each at most 1 in magnitude on the real line.
#include <optional>
#include <vector>

#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix::taylor {

Result bessel_rule(const TaylorModel& a, bool first_order) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "bessel argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite())
    return std::unexpected(EnclosureError(EnclosureKind::NotFinite, "bessel argument"));
  const long nu = first_order ? 1 : 0;
  const long nn = static_cast<long>(n);
  // Entry i holds J_(nu - n + i)(x0), i = 0 .. 2n.
  // J_(-m) = (-1)^m J_m: each |order| is evaluated once.
  std::vector<ArbBall> values;
  std::vector<std::optional<ArbBall>> by_order(static_cast<std::size_t>(nn + nu + 1));
  BigFloat x0(ex->x0.inner(), p + 32), v(0.0, p + 32);
  for (long i = 0; i <= 2 * nn; ++i) {
    const long order = nu - nn + i;
    auto& slot = by_order[static_cast<std::size_t>(order < 0 ? -order : order)];
    if (!slot) {
      mpfr_jn(v.inner(), order < 0 ? -order : order, x0.inner(), MPFR_RNDN);
      slot = ArbBall::from_float_padded(v.inner(), p);
    }
    values.push_back(order < 0 && (-order) % 2 == 1 ? slot->neg() : *slot);
  }
  std::vector<ArbBall> c;
  BigInt two_k(1);
  for (std::uint64_t k = 0; k <= n; ++k) {
    ArbBall d = ArbBall::zero(p);
    BigInt binom(1);  // C(k, j)
    for (std::uint64_t j = 0; j <= k; ++j) {
      const ArbBall term = ArbBall::mul(ArbBall::from_integer(binom, p), values[n + 2 * j - k]);
      d = j % 2 == 0 ? ArbBall::add(d, term) : ArbBall::sub(d, term);
      mpz_mul_ui(binom.raw(), binom.raw(), k - j);
      mpz_divexact_ui(binom.raw(), binom.raw(), j + 1);
    }
    BigInt f(1);
    for (std::uint64_t i = 2; i <= k; ++i) f *= BigInt(static_cast<long>(i));
    auto q = checked_div(d, ArbBall::from_integer(two_k * f, p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
    two_k *= BigInt(2);
  }
  auto r = checked_div(ArbBall::from_f64(1.0, p), factorial_ball(n + 1, p));
  if (!r) return std::unexpected(r.error());
  return finish(*ex, c, *r, "bessel result");
}

Result bessel_j0_rule(const TaylorModel& a) { return bessel_rule(a, false); }
Result bessel_j1_rule(const TaylorModel& a) { return bessel_rule(a, true); }

}  // namespace vortanix::taylor
