/*
 * Forwards each poly_* call to the dense list loop of the same purpose, with the field object
 * selecting the arithmetic. Division and the extended gcd turn the layer's empty result into an
 * internal fault, so their callers get plain values, and inverse_mod is built from those two.
 */
#pragma once
// The definitions of number_field.hpp's poly_* functions, the dense layer's
// list loops under the names the integration code calls them by, for the
// few files that instantiate them for a coefficient field of their own.
#include <optional>

#include "core/integrate/exact/number_field.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"

namespace vortanix::number_field {

template <class F>
Poly<F> poly_trim(F f, Poly<F> p) {
  return dense::list::trim(f, std::move(p));
}
template <class F>
std::int64_t poly_degree(F f, const Poly<F>& p) {
  return dense::list::degree(f, p);
}
template <class F>
Poly<F> poly_add(F f, const Poly<F>& a, const Poly<F>& b) {
  return dense::list::add(f, a, b);
}
template <class F>
Poly<F> poly_sub(F f, const Poly<F>& a, const Poly<F>& b) {
  return dense::list::sub(f, a, b);
}
template <class F>
Poly<F> poly_mul(F f, const Poly<F>& a, const Poly<F>& b) {
  return dense::list::mul(f, a, b);
}
template <class F>
Poly<F> poly_scale(F f, const Poly<F>& p, const typename F::Elem& c) {
  return dense::list::scale(f, p, c);
}
template <class F>
std::pair<Poly<F>, Poly<F>> poly_divrem(F f, const Poly<F>& a, const Poly<F>& m) {
  auto qr = dense::list::divrem(f, a, m);
  if (!qr) {
    // Looked at only after a failure, to tell a zero divisor from a leading coefficient without an
    // inverse, which a true field cannot have.
    if (dense::list::degree(f, m) < 0)
      internal_fault("number_field::poly_divrem: division by the zero polynomial");
    internal_fault("leading coefficient of a field element is invertible");
  }
  return std::move(*qr);
}
template <class F>
dense::Xgcd<Poly<F>> poly_xgcd(F f, const Poly<F>& a, const Poly<F>& b) {
  auto x = dense::list::xgcd(f, a, b);
  if (!x) internal_fault("nonzero leading coefficient of a field element is invertible");
  return std::move(*x);
}
template <class F>
std::optional<Poly<F>> inverse_mod(F f, const Poly<F>& a, const Poly<F>& m) {
  // Checked first because gcd(a, 0) is a up to a constant factor, so a nonconstant a would
  // otherwise come back as merely not invertible.
  if (dense::list::degree(f, m) < 0) internal_fault("number_field::inverse_mod: zero modulus");
  auto [g, s, t] = poly_xgcd(f, a, m);
  // s·a + t·m = g with g monic, so a single coefficient means g = 1 and s inverts a modulo m. For
  // a = x and m = x² − 2, s = x/2 and t = −1/2.
  if (g.size() != 1) return std::nullopt;
  return poly_divrem(f, s, m).second;
}
template <class F>
bool poly_eq(F f, const Poly<F>& a, const Poly<F>& b) {
  return dense::list::equal(f, a, b);
}

}  // namespace vortanix::number_field
