/*
 * Arithmetic on polynomials with ball coefficients, where a remainder ball absorbs what the
 * polynomial cannot hold. Sums, negation and scaling work term by term; mul moves products above
 * the order into the remainder, and powi and compose are built on mul. range_bound adds up the
 * range of each term over [-1, 1]^n, and enclosure adds the remainder to that, which abs uses to
 * decide the sign. An exponent absent from the map means a zero coefficient.
 */
#include "core/validated/taylor_model.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

bool all_zero(const Exponents& e) {
  return std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
}
bool any_odd(const Exponents& e) {
  return std::any_of(e.begin(), e.end(), [](std::uint32_t k) { return k % 2 == 1; });
}

// The range of c·t^e over [-1, 1]^n: c itself for the constant, [0, 1]·c for
// even powers, [-1, 1]·|c| otherwise.
ArbBall term_range(const Exponents& e, const ArbBall& c, const ArbBall& zero) {
  // The constant must be tested first, since its exponents are all even and the last case would
  // widen it. With c = 3, the constant gives 3, t1^2 gives [0, 3] and t1^2·t2 gives [-3, 3].
  if (all_zero(e)) return c;
  if (any_odd(e)) {
    const BigFloat m = c.mag_upper();
    return ArbBall::symmetric(m.inner(), c.prec());
  }
  return ArbBall::hull(zero, c);
}

bool ball_finite(const ArbBall& b) { return b.is_finite(); }

}  // namespace

TaylorModel::TaylorModel(std::uint64_t nvars_, std::uint64_t order_, std::uint32_t prec_)
    : nvars(nvars_), order(order_), remainder(ArbBall::zero(prec_)), prec(prec_) {}

TaylorModel TaylorModel::constant(ArbBall c, std::uint64_t nvars, std::uint64_t order,
                                  std::uint32_t prec) {
  TaylorModel m(nvars, order, prec);
  m.terms.emplace(m.zero_exponent(), std::move(c));
  return m;
}

TaylorModel TaylorModel::variable(std::size_t i, mpfr_srcptr mid, mpfr_srcptr rad,
                                  std::uint64_t nvars, std::uint64_t order, std::uint32_t prec) {
  // The index is used below to write into the exponent vector, so it has to lie inside the box.
  if (i >= nvars) internal_fault("TaylorModel::variable: index past the box");
  TaylorModel m(nvars, order, prec);
  m.terms.emplace(m.zero_exponent(), ArbBall::from_float_padded(mid, prec));
  Exponents unit = m.zero_exponent();
  unit[i] = 1;
  // The interval [2, 6] has midpoint 4 and radius 2 and becomes 4 + 2·t_i.
  m.terms.emplace(std::move(unit), ArbBall::from_float_padded(rad, prec));
  return m;
}

void TaylorModel::insert_term(Exponents e, ArbBall c) {
  const auto it = terms.find(e);
  if (it == terms.end()) {
    terms.emplace(std::move(e), std::move(c));
    return;
  }
  it->second.add_assign(c);
}

void TaylorModel::accumulate(const Exponents& e, const ArbBall& c) {
  if (const auto it = terms.find(e); it != terms.end())
    it->second.add_assign(c);
  else
    terms.emplace(e, c);
}

TaylorModel TaylorModel::add_constant(const ArbBall& c) const {
  TaylorModel out = *this;
  out.insert_term(zero_exponent(), c);
  return out;
}

TaylorModel TaylorModel::add(const TaylorModel& a, const TaylorModel& b) {
  // The result takes its order, variable count and precision from a, and the terms of b are not
  // truncated, so both operands should agree on these.
  TaylorModel out = a;
  for (const auto& [e, c] : b.terms) out.accumulate(e, c);
  out.remainder.add_assign(b.remainder);
  return out;
}

// Radii and remainders add up even when midpoints cancel, so a model with nonzero radii minus
// itself is a ball around 0, not an exact 0.
TaylorModel TaylorModel::sub(const TaylorModel& a, const TaylorModel& b) { return add(a, b.neg()); }

TaylorModel TaylorModel::neg() const {
  TaylorModel out(nvars, order, prec);
  // The source is walked in key order, so each new key belongs at the end and the hint avoids a
  // search.
  for (const auto& [e, c] : terms) out.terms.emplace_hint(out.terms.end(), e, c.neg());
  out.remainder = remainder.neg();
  return out;
}

TaylorModel TaylorModel::scale(const ArbBall& s) const {
  TaylorModel out(nvars, order, prec);
  for (const auto& [e, c] : terms) out.terms.emplace_hint(out.terms.end(), e, ArbBall::mul(c, s));
  // The factor is a ball, so its radius widens the remainder as well as the coefficients.
  out.remainder = ArbBall::mul(remainder, s);
  return out;
}

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) {
  const std::uint32_t p = std::max(a.prec, b.prec);
  TaylorModel out(a.nvars, std::min(a.order, b.order), p);
  const ArbBall zero = ArbBall::zero(p);
  ArbBall dropped = zero;
  const std::size_t n = std::min(a.nvars, b.nvars);
  Exponents e(n);  // reused: a term that is kept copies it
  ArbBall prod = ArbBall::zero(p);  // likewise
  for (const auto& [ea, ca] : a.terms) {
    for (const auto& [eb, cb] : b.terms) {
      ArbBall::mul_to(prod, ca, cb);
      const std::size_t m = std::min(ea.size(), eb.size());
      e.resize(m);
      std::uint64_t degree = 0;
      for (std::size_t i = 0; i < m; ++i) {
        e[i] = ea[i] + eb[i];
        degree += e[i];
      }
      // A product above the order leaves the polynomial, but its range must survive in the
      // remainder. At order 2, squaring t + t^2 keeps t^2; the two t^3 products add [-1, 1] each
      // and t^4 adds [0, 1], so about [-2, 3] is carried over.
      if (degree > out.order) {
        dropped.add_assign(term_range(e, prod, zero));
      } else if (auto it = out.terms.find(e); it != out.terms.end()) {
        it->second.add_assign(prod);
      } else {
        out.terms.emplace(e, prod);
      }
    }
  }
  // With each factor written as P + R, the product is Pa·Pb + Pa·Rb + Pb·Ra + Ra·Rb, and the last
  // three go to the remainder. These are ranges without the remainders, since Ra·Rb is added
  // separately. For |Pa| <= 2, |Pb| <= 3, Ra = ±0.1 and Rb = ±0.2 they add ±0.72.
  const ArbBall ba = a.range_bound();
  const ArbBall bb = b.range_bound();
  dropped.add_assign(ArbBall::mul(ba, b.remainder));
  dropped.add_assign(ArbBall::mul(bb, a.remainder));
  dropped.add_assign(ArbBall::mul(a.remainder, b.remainder));
  out.remainder = std::move(dropped);
  return out;
}

TaylorModel TaylorModel::powi(std::uint64_t n) const {
  if (n == 0) return constant(ArbBall::from_f64(1.0, prec), nvars, order, prec);
  std::optional<TaylorModel> acc;
  TaylorModel square = *this;
  while (true) {
    // Binary powering: square holds the model to the powers 1, 2, 4, 8 in turn. For n = 13, binary
    // 1101, acc goes through the powers 1, 5 and 13. The top bit of a nonzero n is set, so acc
    // holds a value when the loop ends.
    if (n & 1u) acc = acc ? mul(*acc, square) : square;
    n >>= 1;
    if (n == 0) break;
    square = mul(square, square);
  }
  return std::move(*acc);
}

std::expected<TaylorModel, EnclosureError> TaylorModel::abs() const {
  const ArbBall e = enclosure();
  const BigFloat lo = e.lo(), hi = e.hi();
  // mpfr_sgn returns 0 for NaN, which would pass both sign tests, hence the explicit NaN checks.
  // An enclosure [0, 2] returns the model, [-3, -1] its negation, and [-1, 2] is refused.
  if (!mpfr_nan_p(lo.inner()) && mpfr_sgn(lo.inner()) >= 0) return *this;
  if (!mpfr_nan_p(hi.inner()) && mpfr_sgn(hi.inner()) <= 0) return neg();
  return std::unexpected(EnclosureError(EnclosureKind::DomainViolation,
                                        "abs over a box whose enclosure straddles zero is not "
                                        "smooth"));
}

ArbBall TaylorModel::range_bound() const {
  const ArbBall zero = ArbBall::zero(prec);
  ArbBall s = zero;
  // Terms are bounded independently, so the result holds but may be wide: t - t^2 gives [-2, 1],
  // while its true range is [-2, 0.25].
  for (const auto& [e, c] : terms) s.add_assign(term_range(e, c, zero));
  return s;
}

ArbBall TaylorModel::enclosure() const { return ArbBall::add(range_bound(), remainder); }

std::expected<ArbBall, EnclosureError> TaylorModel::integrate_normalized_1d() const {
  if (nvars != 1)
    return std::unexpected(
        EnclosureError(EnclosureKind::InvalidRequest,
                       "integrate_normalized_1d requires a univariate Taylor model"));
  const ArbBall two = ArbBall::from_f64(2.0, prec);
  ArbBall acc = ArbBall::zero(prec);
  for (const auto& [e, c] : terms) {
    const std::uint32_t k = e.empty() ? 0 : e[0];
    if (k % 2 == 1) continue;  // odd powers integrate to 0 over [-1, 1]
    // An even power t^k integrates to 2/(k + 1), so 3 + t + 6·t^2 gives 6 + 0 + 4 = 10. The result
    // is in t; an integral over the box variable itself needs a further factor of its radius.
    auto q = taylor::checked_div(ArbBall::mul(two, c),
                                 ArbBall::from_integer(BigInt(std::uint64_t{k} + 1), prec));
    if (!q) return std::unexpected(q.error());
    acc = ArbBall::add(acc, *q);
  }
  // The remainder holds at every t, so over an interval of length 2 it contributes twice itself.
  return ArbBall::add(acc, ArbBall::mul(two, remainder));
}

std::expected<void, EnclosureError> TaylorModel::check_finite(std::string_view label) const {
  const bool ok =
      ball_finite(remainder) &&
      std::all_of(terms.begin(), terms.end(), [](const auto& t) { return ball_finite(t.second); });
  if (ok) return {};
  return std::unexpected(EnclosureError(EnclosureKind::NotFinite, std::string(label)));
}

std::pair<BigFloat, TaylorModel> TaylorModel::split_at_center() const {
  const auto it = terms.find(zero_exponent());
  // A model without a constant term has centre 0.
  BigFloat x0 = it == terms.end() ? BigFloat(0.0, prec) : it->second.mid();
  const ArbBall b = ArbBall::from_float_padded(x0.inner(), prec);
  // Only the midpoint is taken out; the radius of the constant stays in g. A constant of 2 ± 0.1
  // gives x0 = 2 and leaves 0 ± 0.1.
  TaylorModel g = add_constant(b.neg());
  return {std::move(x0), std::move(g)};
}

TaylorModel TaylorModel::compose(const TaylorModel& g, std::span<const ArbBall> c,
                                 mpfr_srcptr bound) {
  const std::uint64_t n = g.order;
  if (c.size() < n + 1) internal_fault("TaylorModel::compose: too few coefficients");
  TaylorModel acc = constant(c[n], g.nvars, n, g.prec);
  const Exponents zero = g.zero_exponent();
  // For order 2 this computes (c2·g + c1)·g + c0. Coefficients past index n are ignored.
  for (std::uint64_t k = n; k-- > 0;) {
    acc = mul(acc, g);
    acc.accumulate(zero, c[k]);
  }
  // The bound is added after the last multiplication so that g does not scale it. It has to cover
  // the part of the series beyond degree n for every value g can take.
  acc.remainder.add_assign(ArbBall::symmetric(bound, g.prec));
  return acc;
}

namespace taylor {

std::expected<ArbBall, EnclosureError> checked_div(const ArbBall& a, const ArbBall& b) {
  auto q = ArbBall::div(a, b);
  if (!q)
    return std::unexpected(
        EnclosureError(EnclosureKind::DomainViolation, "division by an interval containing zero"));
  return std::move(*q);
}

BigFloat power_bound(std::uint64_t n, std::uint32_t prec, const ArbBall& j) {
  // The largest magnitude enters as a ball of radius 0, and the upper end of the power is returned
  // so that rounding cannot lower the bound. For J = [-0.5, 0.25] and n = 2 the result is about
  // 0.5^3 = 0.125.
  const BigFloat r = j.mag_upper();
  const ArbBall rb(r, BigFloat(0.0, prec), prec);
  // n + 1 <= 25 for the orders a context admits; larger n still fits i64.
  const auto p =
      ball::powi(rb, static_cast<std::int64_t>(std::min<std::uint64_t>(n, 1u << 30) + 1));
  return p->hi();
}

}  // namespace taylor
}  // namespace vortanix
