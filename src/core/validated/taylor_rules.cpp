// Taylor-model rules of the reciprocal, exp, log and powers. Every rule
// expands its function about the midpoint x0 of the argument's constant term,
// substitutes the centred argument, and bounds the Lagrange remainder over
// the argument's enclosure.
#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/validated/taylor_model.hpp"
#include "core/validated/taylor_shape.hpp"

namespace vortanix::taylor {
namespace {

// Builds Taylor models of 1/x, exp, log and powers in one pattern: expand splits the argument into
// a centre and a centred part, a rule checks its domain and fills coefficients 0 to n, and a
// finish function composes them with the centred part and adds a remainder bound. Division, real
// powers and negative integer powers chain these rules, so a domain error in an inner rule ends
// the outer one. The two tail functions bound what a truncated series leaves out, as an
// alternative to the Lagrange bound.
EnclosureError error(EnclosureKind k, std::string text) {
  return EnclosureError(k, std::move(text));
}

}  // namespace

// j, the range of the centred part, feeds the remainder bounds, while x = b0 + j is the full range
// on which callers test their domain. Both are formed before x0 and g are moved out.
std::expected<Expansion, EnclosureError> expand(const TaylorModel& a, std::string_view label) {
  if (auto ok = a.check_finite(label); !ok) return std::unexpected(ok.error());
  auto [x0, g] = a.split_at_center();
  ArbBall j = g.enclosure();
  ArbBall b0 = ArbBall::from_float_padded(x0.inner(), a.prec);
  ArbBall x = ArbBall::add(b0, j);
  return Expansion{std::move(x0), std::move(g), std::move(j), std::move(b0), std::move(x)};
}

// Composes the coefficients with g and adds the Lagrange bound d·mag(J)^(n+1).
Result finish(const Expansion& ex, std::span<const ArbBall> c, const ArbBall& d,
              std::string_view label) {
  return finish_with_tail(ex, c, d, std::nullopt, label);
}

// Either candidate bounds the whole remainder alone, so the smaller is used and they are not
// added. With d = 2, order 2 and mag(J) = 0.1 the Lagrange side is 2·0.001 = 0.002, and a tail of
// 0.0015 would replace it.
Result finish_with_tail(const Expansion& ex, std::span<const ArbBall> c, const ArbBall& d,
                        const std::optional<BigFloat>& tail, std::string_view label) {
  const std::uint32_t p = ex.g.prec;
  const BigFloat pb = power_bound(ex.g.order, p, ex.j);
  const ArbBall pball(pb, BigFloat(0.0, p), p);
  return finish_bound(ex, c, min_optional(ArbBall::mul(d, pball).hi(), tail), label);
}

Result finish_bound(const Expansion& ex, std::span<const ArbBall> c, const BigFloat& bound,
                    std::string_view label) {
  TaylorModel r = TaylorModel::compose(ex.g, c, bound.inner());
  if (auto ok = r.check_finite(label); !ok) return std::unexpected(ok.error());
  return r;
}

namespace {

// The ball of an upper bound of x/R and a positive lower bound of 1 - x/R, or
// nothing when R is not positive, x is not finite or the ratio reaches 1.
std::optional<std::pair<ArbBall, BigFloat>> tail_ratio(const BigFloat& x, const BigFloat& r,
                                                       std::uint32_t prec) {
  if (mpfr_nan_p(r.inner()) || mpfr_sgn(r.inner()) <= 0 || !mpfr_number_p(x.inner()))
    return std::nullopt;
  auto q = ArbBall::div(ArbBall::from_float_padded(x.inner(), prec),
                        ArbBall::from_float_padded(r.inner(), prec));
  if (!q || !q->is_finite()) return std::nullopt;
  const BigFloat qu = q->upper_bound();
  ArbBall qb = ArbBall::from_float_padded(qu.inner(), prec);
  // Subtracting the rounded-up ratio and taking the lower end errs downward, so dividing by e can
  // only enlarge a tail. For x = 1 and R = 4 the pair is about 0.25 and 0.75.
  BigFloat e = ArbBall::sub(ArbBall::from_f64(1.0, prec), qb).lower_bound();
  if (mpfr_nan_p(e.inner()) || mpfr_sgn(e.inner()) <= 0) return std::nullopt;
  return std::pair{std::move(qb), std::move(e)};
}

}  // namespace

// Bounds the sum of M·(x/R)^i over i >= k by its closed form M·q^k/(1 - q), with both parts from
// tail_ratio. M = 2, x = 1, R = 4 and k = 2 give 2·0.0625/0.75, about 0.167. When the result is
// empty, finish_with_tail falls back on the Lagrange bound.
std::optional<BigFloat> geometric_tail_bound(const ArbBall& m, const BigFloat& x, const BigFloat& r,
                                             std::uint64_t k, std::uint32_t prec) {
  const auto qe = tail_ratio(x, r, prec);
  if (!qe) return std::nullopt;
  const auto& [qb, e] = *qe;
  const ArbBall t = ArbBall::mul(*ball::powi(qb, static_cast<std::int64_t>(k)),
                                 ArbBall::symmetric(m.mag_upper().inner(), prec));
  auto d = ArbBall::div(t, ArbBall::from_float_padded(e.inner(), prec));
  if (!d) return std::nullopt;
  BigFloat u = d->upper_bound();
  if (!mpfr_number_p(u.inner())) return std::nullopt;
  return u;
}

// Bounds the sum of q^i/i over i >= k: 1/i is at most 1/k there, which leaves q^k/(k·(1 - q)). k
// must be positive, as it is a divisor. With q = 0.25 and k = 2 this is 0.0625/1.5, about 0.042.
std::optional<BigFloat> tail_bound_over_k(const BigFloat& x, const BigFloat& r, std::uint64_t k,
                                          std::uint32_t prec) {
  const auto qe = tail_ratio(x, r, prec);
  if (!qe) return std::nullopt;
  const auto& [qb, e] = *qe;
  auto t = ArbBall::div(*ball::powi(qb, static_cast<std::int64_t>(k)),
                        ArbBall::mul(ArbBall::from_float_padded(e.inner(), prec),
                                     ArbBall::from_f64(static_cast<double>(k), prec)));
  if (!t || !t->is_finite()) return std::nullopt;
  return t->upper_bound();
}

// MPFR comparisons with NaN are false, so a NaN in b cannot displace a, while an infinite a gives
// way to a finite b.
BigFloat min_optional(const BigFloat& a, const std::optional<BigFloat>& b) {
  if (b && mpfr_less_p(b->inner(), a.inner())) return *b;
  return a;
}

ArbBall factorial_ball(std::uint64_t k, std::uint32_t p) {
  BigInt f(1);
  for (std::uint64_t i = 2; i <= k; ++i) f *= BigInt(i);
  return ArbBall::from_integer(f, p);
}

// Coefficient k is (-1)^k/x0^(k+1), the running power gaining one factor x0 per step: x0 = 2 gives
// 1/2, -1/4, 1/8.
Result reciprocal_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "reciprocal argument");
  if (!ex) return std::unexpected(ex.error());
  if (ex->x.contains_zero())
    return std::unexpected(
        error(EnclosureKind::DomainViolation, "reciprocal of an enclosure containing zero"));
  const ArbBall one = ArbBall::from_f64(1.0, p);
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  ArbBall power = ex->b0;  // x0^(k+1)
  for (std::uint64_t k = 0; k <= n; ++k) {
    auto q = checked_div(one, power);
    if (!q) return std::unexpected(q.error());
    c.push_back(k % 2 == 1 ? q->neg() : *q);
    power = ArbBall::mul(power, ex->b0);
  }
  const BigFloat m = ex->x.mag_lower();
  // Negated so that a NaN, for which mpfr_sgn returns 0, is refused along with zero; m becomes a
  // divisor below.
  if (!(mpfr_sgn(m.inner()) > 0))
    return std::unexpected(
        error(EnclosureKind::DomainViolation, "reciprocal argument touches zero"));
  // |(1/x)^(n+1)|/(n+1)! = 1/|x|^(n+2), largest at the smallest |x|.
  const ArbBall mb(m, BigFloat(0.0, p), p);
  const auto mp = ball::powi(mb, static_cast<std::int64_t>(n + 2));
  auto d = checked_div(one, *mp);
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "reciprocal result");
}

Result div(const TaylorModel& p, const TaylorModel& q) {
  auto r = reciprocal_rule(q);
  if (!r) return r;
  return TaylorModel::mul(p, *r);
}

// Each derivative of exp is exp itself, so coefficient k is exp(x0)/k! and exp(x0) is computed
// once. For X = [-1, 1] and n = 2 the remainder factor is e/6, about 0.453.
Result exp_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "exp argument");
  if (!ex) return std::unexpected(ex.error());
  if (!ex->x.is_finite()) return std::unexpected(error(EnclosureKind::NotFinite, "exp argument"));
  const ArbBall e0 = *ball::exp(ex->b0);
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  for (std::uint64_t k = 0; k <= n; ++k) {
    auto q = checked_div(e0, factorial_ball(k, p));
    if (!q) return std::unexpected(q.error());
    c.push_back(std::move(*q));
  }
  // exp increases, so exp(X) bounds every derivative over X.
  auto d = checked_div(*ball::exp(ex->x), factorial_ball(n + 1, p));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "exp result");
}

// The whole range must lie above 0, not just x0, because its lower end is the divisor of the
// remainder bound: lo = 1 and n = 2 give 1/3, and halving lo makes that 8 times larger.
Result log_rule(const TaylorModel& a) {
  const std::uint32_t p = a.prec;
  const std::uint64_t n = a.order;
  auto ex = expand(a, "log argument");
  if (!ex) return std::unexpected(ex.error());
  const BigFloat lo = ex->x.lo();
  if (mpfr_nan_p(lo.inner()) || mpfr_sgn(lo.inner()) <= 0)
    return std::unexpected(error(EnclosureKind::DomainViolation,
                                 "log of an argument whose enclosure reaches 0 or below"));
  auto c0 = ball::log(ex->b0);
  if (!c0)
    return std::unexpected(
        error(EnclosureKind::DomainViolation, "log expansion point is not positive"));
  const ArbBall one = ArbBall::from_f64(1.0, p);
  std::vector<ArbBall> c;
  c.reserve(n + 1);
  c.push_back(std::move(*c0));
  ArbBall power = ex->b0;  // x0^k
  for (std::uint64_t k = 1; k <= n; ++k) {
    // (-1)^(k+1) / (k·x0^k)
    auto q = checked_div(one, ArbBall::mul(power, ArbBall::from_integer(BigInt(k), p)));
    if (!q) return std::unexpected(q.error());
    c.push_back(k % 2 == 0 ? q->neg() : *q);
    power = ArbBall::mul(power, ex->b0);
  }
  // The (n+1)-th derivative over (n+1)! is 1/((n+1)·x^(n+1)) in size, largest
  // at the lower end of X.
  const ArbBall lob(lo, BigFloat(0.0, p), p);
  const auto lp = ball::powi(lob, static_cast<std::int64_t>(n + 1));
  auto d = checked_div(one, ArbBall::mul(*lp, ArbBall::from_integer(BigInt(n + 1), p)));
  if (!d) return std::unexpected(d.error());
  return finish(*ex, c, *d, "log result");
}

// Puts the caller's function name in the error before log_rule would report a plain log failure. A
// NaN lower end is passed on, since log_rule does its own NaN test.
Result positive_log_rule(const TaylorModel& u, std::string_view name) {
  const BigFloat lo = u.enclosure().lo();
  if (!mpfr_nan_p(lo.inner()) && mpfr_sgn(lo.inner()) <= 0)
    return std::unexpected(
        error(EnclosureKind::DomainViolation, fmt::format("{}(x) is complex for x ≤ 0", name)));
  return log_rule(u);
}

Result powi_rule(const TaylorModel& a, std::int64_t e) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 32;
  if (e >= 0 && e < kLimit) return a.powi(static_cast<std::uint64_t>(e));
  // The power is taken first and inverted after, so x^-3 fails when the enclosure of x^3 contains
  // zero. The lower limit also keeps -e from overflowing.
  if (e < 0 && e > -kLimit) return reciprocal_rule(a.powi(static_cast<std::uint64_t>(-e)));
  return std::unexpected(
      error(EnclosureKind::NoTaylorRule,
            fmt::format("integer exponent {} is too large for a Taylor model", e)));
}

// Computes exp(exponent·log(base)), so the base enclosure must lie strictly above 0 even when the
// exponent is a whole number.
Result real_power_rule(const TaylorModel& base, const ArbBall& exponent) {
  auto l = log_rule(base);
  if (!l) return l;
  return exp_rule(l->scale(exponent));
}

}  // namespace vortanix::taylor
