/*
 * Arithmetic on num/den pairs over a polynomial ring policy R, in which nearly every result leaves
 * through one of two normalizers. make cancels the common factor and then scales, while
 * from_coprime only trims and scales, for pairs whose coprimality is already known. The
 * R::kHenrici branches of add, mul and div prove that coprimality from their operands being
 * reduced, so an unreduced operand can give an unreduced result. sub, div and equals are built on
 * add and mul, and pow repeats mul. No state is shared; a division by zero or a pole comes back as
 * an absent optional, and only pow polls the budget itself.
 */
#pragma once
// The bodies of Fraction<R>: include only where a Fraction is instantiated.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/poly/dense/fraction.hpp"

namespace vortanix::dense {

template <class R>
Fraction<R> Fraction<R>::zero() {
  return Fraction{R::zero(), R::one()};
}
template <class R>
Fraction<R> Fraction<R>::one() {
  return Fraction{R::one(), R::one()};
}
template <class R>
Fraction<R> Fraction<R>::var() {
  // Without kHenrici even the bare variable passes through make, whose scaling normalizes the
  // coefficients.
  if constexpr (!R::kHenrici) return from_poly(R::var());
  return Fraction{R::var(), R::one()};
}
template <class R>
Fraction<R> Fraction<R>::from_scalar(const Scalar& c) {
  if constexpr (!R::kHenrici) return from_poly(R::constant(c));
  if (R::scalar_is_zero(c)) return zero();
  return Fraction{R::constant(c), R::one()};
}
template <class R>
Fraction<R> Fraction<R>::from_i64(std::int64_t n) {
  return from_scalar(R::scalar_from_int(n));
}
// With kHenrici p is neither trimmed nor checked; from_poly_normalized is the variant that trims
// for both kinds of ring.
template <class R>
Fraction<R> Fraction<R>::from_poly(Poly p) {
  if constexpr (R::kHenrici)
    return Fraction{std::move(p), R::one()};
  else
    return make(std::move(p), R::one());
}
template <class R>
Fraction<R> Fraction<R>::from_poly_normalized(Poly p) {
  return make(std::move(p), R::one());
}

template <class R>
Fraction<R> Fraction<R>::make(Poly num, Poly den) {
  if constexpr (R::kHenrici) {
    num = R::trim(std::move(num));
    den = R::trim(std::move(den));
  }
  // Tested before the denominator, so 0/0 becomes 0/1 as well.
  if (R::is_zero(num)) return zero();
  // Below, the cancellation and the scaling trim what they return.
  if (R::is_zero(den)) return Fraction{R::trim(std::move(num)), R::trim(std::move(den))};
  // A constant on either side shares no factor of positive degree, so the gcd is skipped.
  if (R::degree(num) >= 1 && R::degree(den) >= 1) R::cancel(num, den);
  if constexpr (R::kHenrici) return from_coprime(std::move(num), std::move(den));
  // Scaled even by 1: the scaling puts every coefficient in normal form.
  const Scalar l = R::lc(den);
  // A zero leading coefficient has no inverse; the pair goes back unscaled.
  if (R::scalar_is_zero(l)) return Fraction{std::move(num), std::move(den)};
  const Scalar linv = R::scalar_inv(l);
  return Fraction{R::scale(num, linv), R::scale(den, linv)};
}

// Multiplies both sides by the inverse of den's leading coefficient, which leaves the value
// unchanged: 6/(2x + 4) becomes 3/(x + 2). A common factor would survive, so callers must have
// excluded it.
template <class R>
Fraction<R> Fraction<R>::from_coprime(Poly num, Poly den) {
  num = R::trim(std::move(num));
  den = R::trim(std::move(den));
  if (R::is_zero(num)) return zero();
  // The zero test comes first because a zero polynomial has no leading coefficient to read.
  if (!R::is_zero(den) && !R::scalar_is_one(R::lc(den))) {
    const Scalar s = R::scalar_inv(R::lc(den));
    num = R::scale(num, s);
    den = R::scale(den, s);
  }
  return Fraction{std::move(num), std::move(den)};
}

// With g = gcd of the denominators, a.den = g·ap and b.den = g·bp, the sum is (a.num·bp +
// b.num·ap) / (a.den·bp). For 1/(x(x+1)) + 1/(x(x−1)): g = x, n = 2x, d = x(x+1)(x−1), h = x,
// giving 2/((x+1)(x−1)).
template <class R>
Fraction<R> Fraction<R>::add(const Fraction& a, const Fraction& b) {
  if constexpr (R::kHenrici) {
    if (a.is_zero()) return b;
    if (b.is_zero()) return a;
    // Reduced fractions over coprime denominators have a cross sum that is already reduced, so
    // scaling is enough.
    const auto plain = [&] {
      return from_coprime(R::add(R::mul(a.num, b.den), R::mul(b.num, a.den)),
                          R::mul(a.den, b.den));
    };
    if (R::degree(a.den) <= 0 || R::degree(b.den) <= 0) return plain();
    const Poly g = R::gcd(a.den, b.den);
    if (R::degree(g) <= 0) return plain();
    auto ap = R::exquo(a.den, g);
    auto bp = R::exquo(b.den, g);
    if (!ap || !bp)
      return make(R::add(R::mul(a.num, b.den), R::mul(b.num, a.den)), R::mul(a.den, b.den));
    Poly n = R::add(R::mul(a.num, *bp), R::mul(b.num, *ap));
    if (R::is_zero(n)) return zero();
    Poly d = R::mul(a.den, *bp);
    // With reduced operands, a factor shared by n and d must divide g, so the gcd is taken with g
    // and not with the larger d.
    const Poly h = R::gcd(n, g);
    if (R::degree(h) >= 1) {
      auto nq = R::exquo(n, h);
      auto dq = R::exquo(d, h);
      if (nq && dq) return from_coprime(std::move(*nq), std::move(*dq));
    }
    return from_coprime(std::move(n), std::move(d));
  } else {
    return make(R::add(R::mul(a.num, b.den), R::mul(b.num, a.den)), R::mul(a.den, b.den));
  }
}

template <class R>
Fraction<R> Fraction<R>::neg(const Fraction& a) {
  return Fraction{R::neg(a.num), a.den};
}
template <class R>
Fraction<R> Fraction<R>::sub(const Fraction& a, const Fraction& b) {
  return add(a, neg(b));
}

// For x/(x+1) · (x+1)/x² the crosswise steps leave 1/x and 1/1, so the product 1/x needs no
// further gcd.
template <class R>
Fraction<R> Fraction<R>::mul(const Fraction& a, const Fraction& b) {
  if constexpr (R::kHenrici) {
    if (a.is_zero() || b.is_zero()) return zero();
    // Cross cancellation: each numerator against the other's denominator.
    auto [an, bd] = R::cancel_common(a.num, b.den);
    auto [bn, ad] = R::cancel_common(b.num, a.den);
    return from_coprime(R::mul(an, bn), R::mul(ad, bd));
  } else {
    return make(R::mul(a.num, b.num), R::mul(a.den, b.den));
  }
}

template <class R>
Fraction<R> Fraction<R>::mul_reduce(const Fraction& a, const Fraction& b) {
  return make(R::mul(a.num, b.num), R::mul(a.den, b.den));
}

namespace fraction_detail {
// The denominator 1 of a fraction in normal form.
template <class R>
bool unit_den(const typename R::Poly& d) {
  return R::degree(d) == 0 && R::scalar_is_one(R::lc(d));
}
}  // namespace fraction_detail

template <class R>
Fraction<R> Fraction<R>::add_reduce(const Fraction& a, const Fraction& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (fraction_detail::unit_den<R>(a.den) && fraction_detail::unit_den<R>(b.den))
    return Fraction{R::add(a.num, b.num), a.den};
  // Keeping the shared denominator avoids squaring it. Cancellation is still needed: x/(x²−1) +
  // 1/(x²−1) has numerator x + 1 and reduces to 1/(x−1).
  if (a.den == b.den) return make(R::add(a.num, b.num), a.den);
  return make(R::add(R::mul(a.num, b.den), R::mul(b.num, a.den)), R::mul(a.den, b.den));
}

template <class R>
Fraction<R> Fraction<R>::mul_reduce_lean(const Fraction& a, const Fraction& b) {
  if (a.is_zero()) return a;
  if (b.is_zero()) return b;
  // A nonzero constant factor keeps the other side coprime and monic.
  const bool ua = fraction_detail::unit_den<R>(a.den), ub = fraction_detail::unit_den<R>(b.den);
  if (ua && R::degree(a.num) == 0) return Fraction{R::scale(b.num, R::lc(a.num)), b.den};
  if (ub && R::degree(b.num) == 0) return Fraction{R::scale(a.num, R::lc(b.num)), a.den};
  if (ua && ub) return Fraction{R::mul(a.num, b.num), a.den};
  return mul_reduce(a, b);
}

template <class R>
std::optional<Fraction<R>> Fraction<R>::div(const Fraction& a, const Fraction& b) {
  if (b.is_zero()) return std::nullopt;
  // Swapping a reduced b keeps it coprime, but its old numerator need not be monic, hence the
  // rescaling.
  if constexpr (R::kHenrici)
    return mul(a, from_coprime(b.den, b.num));
  else
    return mul(a, make(b.den, b.num));
}

template <class R>
std::optional<Fraction<R>> Fraction<R>::div_reduce(const Fraction& a, const Fraction& b) {
  if (b.is_zero()) return std::nullopt;
  return make(R::mul(a.num, b.den), R::mul(a.den, b.num));
}

template <class R>
std::optional<Fraction<R>> Fraction<R>::inv(const Fraction& a) {
  if (a.is_zero()) return std::nullopt;
  // The swap alone would break the monic rule: 2x/(x+1) inverts to (x/2 + 1/2)/x.
  return make(a.den, a.num);
}

// Compares values through the difference, so 2/2 equals 1/1 here, while operator== compares num
// and den as stored.
template <class R>
bool Fraction<R>::equals(const Fraction& a, const Fraction& b) {
  return sub(a, b).is_zero();
}

template <class R>
std::optional<Fraction<R>> Fraction<R>::pow(const Fraction& a, std::int32_t n) {
  // Comes before the zero test, so 0^0 is 1.
  if (n == 0) return one();
  if (n < 0 && a.is_zero()) return std::nullopt;
  Fraction base = n < 0 ? make(a.den, a.num) : a;
  // |n| of a 32-bit value fits 64 bits even for INT32_MIN.
  std::uint64_t count = n < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(n))
                              : static_cast<std::uint64_t>(n);
  // The result has degree up to |n| times the base's: refuse that size
  // before building it.
  constexpr bool polls = [] {
    if constexpr (requires { R::kPowPolls; })
      return R::kPowPolls;
    else
      return true;
  }();
  const auto deg = static_cast<std::uint64_t>(std::max<std::int64_t>(R::degree(base.num), 0) +
                                              std::max<std::int64_t>(R::degree(base.den), 0) + 1);
  // For ((x+1)/x)^10 this announces (1 + 1 + 1)·10 = 30.
  if constexpr (polls) budget::poll_size(deg * count);
  Fraction acc = one();
  while (count != 0) {
    if constexpr (polls) budget::poll();
    if (count & 1u) acc = mul(acc, base);
    count >>= 1u;
    // No squaring after the last bit, since that largest product would go unused. For n = 3: acc =
    // base, base², acc = base³, end.
    if (count != 0) base = mul(base, base);
  }
  return acc;
}

template <class R>
Fraction<R> Fraction<R>::shift(const Fraction& a, std::int64_t s) {
  if constexpr (R::kHenrici)
    if (s == 0) return a;
  return make(R::shift(a.num, s), R::shift(a.den, s));
}

template <class R>
Fraction<R> Fraction<R>::shift_var(const Fraction& a, std::int64_t s)
  requires requires(const Poly& p) { R::shift_var(p, std::int64_t{0}); }
{
  return make(R::shift_var(a.num, s), R::shift_var(a.den, s));
}

// The quotient rule over den² usually leaves a common factor: 1/x² gives −2x/x⁴, which make
// reduces to −2/x³.
template <class R>
Fraction<R> Fraction<R>::derivative(const Fraction& a) {
  return make(R::sub(R::mul(R::derivative(a.num), a.den), R::mul(a.num, R::derivative(a.den))),
              R::mul(a.den, a.den));
}

template <class R>
std::optional<typename R::Scalar> Fraction<R>::eval(const Fraction& a, const Scalar& t) {
  // The denominator alone decides absence, so an unreduced x/x is absent at 0 too.
  const Scalar v = R::eval(a.den, t);
  if (R::scalar_is_zero(v)) return std::nullopt;
  return R::scalar_div(R::eval(a.num, t), v);
}

}  // namespace vortanix::dense
