/*
 * Computes with polynomials modulo minpoly_, over any coefficient field F. Sums, differences and
 * products run on the plain list loops and then pass through reduce, which keeps results trimmed
 * and below the modulus in degree. Inverses come from the extended Euclid against the modulus, and
 * pow builds on them after a size check. A missing inverse or an oversized power is an empty
 * optional, while a zero modulus is an internal fault.
 */
#pragma once
// The bodies of QuotientField<F>: include only where one is instantiated.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"

namespace vortanix::dense {

template <class F>
auto QuotientField<F>::one() const -> Elem {
  return reduce(Elem{field_.one()});
}
// Does not reduce first, so an unreduced multiple of the modulus counts as nonzero.
template <class F>
bool QuotientField<F>::is_zero(const Elem& a) const {
  return list::degree(field_, a) < 0;
}
template <class F>
auto QuotientField<F>::reduce(const Elem& a) const -> Elem {
  // Below deg m there is nothing to divide: the sums and most products of
  // reduced elements skip the divisor's leading-coefficient inverse.
  Elem t = list::trim(field_, a);
  // The size of a trimmed list is its degree plus one, so this means deg t < deg m. For m = t^2 −
  // 2, a list of two coefficients returns at once, while t^2 has three and is divided down to 2. A
  // zero modulus has degree −1 and always reaches the division.
  if (static_cast<std::int64_t>(t.size()) <= list::degree(field_, minpoly_)) return t;
  auto qr = list::divrem(field_, t, minpoly_);
  if (!qr) {
    if (list::degree(field_, minpoly_) < 0)
      internal_fault("number_field::poly_divrem: division by the zero polynomial");
    internal_fault("leading coefficient of a field element is invertible");
  }
  return std::move(qr->second);
}
template <class F>
auto QuotientField<F>::add(const Elem& a, const Elem& b) const -> Elem {
  return reduce(list::add(field_, a, b));
}
template <class F>
auto QuotientField<F>::sub(const Elem& a, const Elem& b) const -> Elem {
  return reduce(list::sub(field_, a, b));
}
template <class F>
auto QuotientField<F>::neg(const Elem& a) const -> Elem {
  return reduce(list::sub(field_, Elem{}, a));
}
template <class F>
auto QuotientField<F>::mul(const Elem& a, const Elem& b) const -> Elem {
  return reduce(list::mul(field_, a, b));
}
// From s·a + t·m = g with g constant, s inverts a modulo m. For a = t and m = t^2 − 2, s is t/2. A
// longer g means a shares a factor with m and has no inverse.
template <class F>
auto QuotientField<F>::inverse(const Elem& a) const -> std::optional<Elem> {
  if (list::degree(field_, minpoly_) < 0) internal_fault("number_field::inverse_mod: zero modulus");
  auto x = list::xgcd(field_, a, minpoly_);
  if (!x) internal_fault("nonzero leading coefficient of a field element is invertible");
  auto& [g, s, t] = *x;
  if (g.size() != 1) return std::nullopt;
  return reduce(s);
}
template <class F>
auto QuotientField<F>::inv(const Elem& a) const -> std::optional<Elem> {
  // With a constant modulus the gcd is constant even for zero, so inverse alone would not turn
  // zero away.
  if (is_zero(a)) return std::nullopt;
  return inverse(a);
}
template <class F>
auto QuotientField<F>::from_int(std::int64_t k) const -> Elem {
  return reduce(Elem{field_.from_int(k)});
}
template <class F>
bool QuotientField<F>::power_fits(const Elem& a, std::uint64_t mag) const {
  // Only fields that offer power_words are checked; for others every power is accepted.
  if constexpr (requires(const typename F::Elem& c) { F::power_words(c, std::uint64_t{}); }) {
    const Elem r = reduce(a);
    if (r.empty()) return true;
    // Zero, 1 and −1 do not grow, whatever the exponent.
    if (r.size() == 1 && (r[0] == field_.from_int(1) || r[0] == field_.from_int(-1))) return true;
    std::uint64_t most = 0;
    // Each reduction mixes the modulus coefficients into the result, so they count towards the
    // largest estimate too.
    for (const Elem* l : {&r, &minpoly_})
      for (const auto& c : *l) most = std::max(most, F::power_words(c, mag));
    std::uint64_t total = 0;
    // An overflowing estimate counts as too large.
    return !__builtin_mul_overflow(most, minpoly_.size(), &total) && total <= kMaxPowerWords;
  } else {
    return true;
  }
}
template <class F>
auto QuotientField<F>::pow(const Elem& a, std::int64_t e) const -> std::optional<Elem> {
  if (e == 0) return from_int(1);
  Elem base = reduce(a);
  // |e| without negating INT64_MIN.
  std::uint64_t mag =
      e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
  // Inverting first lets the size check below see the coefficients that are really raised.
  if (e < 0) {
    auto i = inverse(base);
    if (!i) return std::nullopt;
    base = std::move(*i);
  }
  if (mag > 1 && !power_fits(base, mag)) return std::nullopt;
  return list::power(*this, std::move(base), mag);
}

}  // namespace vortanix::dense
