/*
 * Implements exact dense polynomial arithmetic, from trimming up to modular inverses, for a
 * coefficient type chosen by the field argument. Division rests on the ring operations, the
 * extended Euclidean algorithm repeats division, and the modular inverse takes its answer from a
 * Euclidean cofactor. Zero is the empty list, and results are trimmed so that the size gives the
 * degree and back() is the leading coefficient.
 */
#pragma once
// The definitions of the generic dense layer of number_field.hpp, for the
// few files that instantiate it for a coefficient field of their own.
#include <algorithm>
#include <optional>

#include "core/integrate/risch/number_field.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::number_field {

template <class F>
Poly<F> poly_trim(F, Poly<F> p) {
  while (!p.empty() && F::is_zero(p.back())) p.pop_back();
  return p;
}
// Skips trailing zeros itself, so untrimmed input is fine; the zero polynomial has degree −1.
template <class F>
std::int64_t poly_degree(F, const Poly<F>& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (!F::is_zero(p[i - 1])) return static_cast<std::int64_t>(i) - 1;
  return -1;
}
// Elements are in normal form, so 0 + c is c itself: sums and products
// start from the terms, not from a zero each.
template <class F>
Poly<F> poly_add(F f, const Poly<F>& a, const Poly<F>& b) {
  const std::size_t n = std::max(a.size(), b.size());
  Poly<F> r;
  r.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < a.size() && i < b.size())
      r.push_back(F::add(a[i], b[i]));
    else
      r.push_back(i < a.size() ? a[i] : b[i]);
  }
  // Leading terms can cancel, as in (1 + t) + (−t), so the sum may be shorter than either operand.
  return poly_trim(f, std::move(r));
}
template <class F>
Poly<F> poly_sub(F f, const Poly<F>& a, const Poly<F>& b) {
  const std::size_t n = std::max(a.size(), b.size());
  Poly<F> r;
  r.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < a.size() && i < b.size())
      r.push_back(F::sub(a[i], b[i]));
    else
      r.push_back(i < a.size() ? a[i] : F::sub(F::zero(), b[i]));
  }
  return poly_trim(f, std::move(r));
}
template <class F>
Poly<F> poly_mul(F f, const Poly<F>& a, const Poly<F>& b) {
  // Also keeps the size below from wrapping around when both lists are empty.
  if (a.empty() || b.empty()) return {};
  Poly<F> r(a.size() + b.size() - 1, F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (F::is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (F::is_zero(b[j])) continue;
      if (F::is_zero(r[i + j]))
        r[i + j] = F::mul(a[i], b[j]);
      else
        r[i + j] = F::add(r[i + j], F::mul(a[i], b[j]));
    }
  }
  return poly_trim(f, std::move(r));
}
template <class F>
Poly<F> poly_scale(F f, const Poly<F>& p, const typename F::Elem& c) {
  if (p.empty() || F::is_zero(c)) return {};
  Poly<F> r;
  r.reserve(p.size());
  for (const auto& a : p) r.push_back(F::mul(a, c));
  return poly_trim(f, std::move(r));
}
// Long division from the top term down. For t^2 − 1 by t − 1, q[1] = 1 leaves t − 1, then q[0] = 1
// leaves nothing, giving quotient 1 + t and an empty remainder.
template <class F>
std::pair<Poly<F>, Poly<F>> poly_divrem(F f, const Poly<F>& a, const Poly<F>& m) {
  // A trimmed divisor (the usual modulus) is used in place, and a monic one
  // needs no inverse.
  Poly<F> trimmed_m;
  if (!m.empty() && F::is_zero(m.back())) trimmed_m = poly_trim(f, m);
  const Poly<F>& d = !m.empty() && F::is_zero(m.back()) ? trimmed_m : m;
  if (d.empty()) internal_fault("number_field::poly_divrem: division by the zero polynomial");
  const std::size_t n = d.size() - 1;
  const bool monic = d.back() == F::one();
  auto inv = monic ? std::optional<typename F::Elem>(F::one()) : F::inv(d.back());
  if (!inv) internal_fault("leading coefficient of a field element is invertible");
  Poly<F> r = poly_trim(f, a);
  if (r.size() < d.size()) return {Poly<F>{}, std::move(r)};
  Poly<F> q(r.size() - n, F::zero());
  // The emptiness test must come first: with a constant divisor n is 0, and size() − 1 on an empty
  // remainder would wrap and keep the loop running.
  while (!r.empty() && r.size() - 1 >= n) {
    const std::size_t deg = r.size() - 1, k = deg - n;
    // Each quotient term is written once, and the leading term cancels
    // exactly.
    q[k] = monic ? r[deg] : F::mul(r[deg], *inv);
    const auto& c = q[k];
    // Stops short of the divisor's leading term, whose product cancels r's top entry; pop_back
    // removes that entry instead.
    for (std::size_t j = 0; j < n; ++j)
      if (!F::is_zero(d[j])) r[k + j] = F::sub(r[k + j], F::mul(c, d[j]));
    r.pop_back();
    // Several degrees may vanish at once; the quotient slots passed over keep their zeros.
    r = poly_trim(f, std::move(r));
  }
  return {poly_trim(f, std::move(q)), std::move(r)};
}
// Each round keeps s0·a + t0·b = r0 and s1·a + t1·b = r1. Remainders drop in degree, so the loop
// ends; if a has the lower degree, the first round merely swaps the two.
template <class F>
std::tuple<Poly<F>, Poly<F>, Poly<F>> poly_xgcd(F f, const Poly<F>& a, const Poly<F>& b) {
  Poly<F> r0 = poly_trim(f, a), r1 = poly_trim(f, b);
  Poly<F> s0{F::one()}, s1, t0, t1{F::one()};
  while (!r1.empty()) {
    auto [q, r] = poly_divrem(f, r0, r1);
    r0 = std::move(r1);
    r1 = std::move(r);
    Poly<F> s = poly_sub(f, s0, poly_mul(f, q, s1));
    s0 = std::move(s1);
    s1 = std::move(s);
    Poly<F> t = poly_sub(f, t0, poly_mul(f, q, t1));
    t0 = std::move(t1);
    t1 = std::move(t);
  }
  if (r0.empty()) return {Poly<F>{}, std::move(s0), std::move(t0)};
  auto inv = F::inv(r0.back());
  if (!inv) internal_fault("nonzero leading coefficient of a field element is invertible");
  // The cofactors take the same factor as the gcd, or the identity would break.
  return {poly_scale(f, r0, *inv), poly_scale(f, s0, *inv), poly_scale(f, t0, *inv)};
}
// When the gcd is 1, s·a + t·m = 1, so s is the inverse of a modulo m. For a = t and m = t^2 − 2
// the last nonzero remainder is −2 with cofactor −t; scaling by −1/2 gives t/2.
template <class F>
std::optional<Poly<F>> inverse_mod(F f, const Poly<F>& a, const Poly<F>& m) {
  if (poly_trim(f, m).empty()) internal_fault("number_field::inverse_mod: zero modulus");
  auto [g, s, t] = poly_xgcd(f, a, m);
  // A longer gcd is a factor shared with m, which rules out an inverse.
  if (g.size() != 1) return std::nullopt;
  return poly_divrem(f, s, m).second;
}
// Compares trimmed copies, so trailing zeros make no difference.
template <class F>
bool poly_eq(F f, const Poly<F>& a, const Poly<F>& b) {
  const Poly<F> x = poly_trim(f, a), y = poly_trim(f, b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

}  // namespace vortanix::number_field
