#pragma once
// The bodies of DensePoly<F>: include only where a DensePoly is instantiated.
// The algorithms are free functions over a field object f, on bare
// coefficient lists (list::) and on DensePoly (alg::, the same loops on
// p.coeffs), so that fields with a state (a prime, a modulus) use them as
// they stand; the static members call them with a default-built field.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/dense_poly.hpp"

namespace vortanix::dense::list {

// The loops on coefficient lists (Coeffs<F>, constant first): DensePoly's
// members and the alg:: functions below are these on p.coeffs, and users
// whose elements are bare lists (number fields, the radical rings over a
// tower level) call them directly. Divisions tell "no answer" (a zero or
// non-invertible divisor) from a value; none polls the budget unless its
// caller asks (Polls), so each user keeps its own step accounting.

// Where a loop polls (budget::poll, throwing budget::Stop): once per pass of
// a gcd or xgcd (step), once per pass of a division (division).
//
// A field may also declare hooks, members the loops call where present, for
// guards of its own user (a size limit, its own step accounting):
//   f.check_product(len)   before a product of two nonempty lists whose
//                          lengths sum to len (may throw);
//   f.product_row()        once per nonzero entry of a product's first
//                          factor, before its row is added in;
//   f.division_step()      once per quotient term a division forms;
//   f.submul(acc, a, b)    acc := acc − a·b in place, in a division's inner
//                          loop, for elements whose temporaries cost more
//                          than their arithmetic;
//   f.gcd_step()           in place of the per-pass poll of gcd (Polls::step);
//   f.gcd_step(divisor)    the same with the pass's divisor (trimmed, nonzero),
//                          in gcd and xgcd, for polls that depend on its size;
//   f.surely_coprime(a, b) before Euclid in alg::gcd, on trimmed a and b of
//                          positive degree: true only when gcd(a, b) = 1.
// and in-place element operations, which products, divisions and Horner's
// rule then use instead of a temporary per term (the same values):
//   f.mul_to(r, a, b), f.add_to(r, a, b)         r = a·b, r = a + b;
//   f.addmul(acc, a, b, s), f.submul(acc, a, b, s)
//                                                acc ± a·b, s a scratch;
// such a field's Elem{} is its zero.
struct Polls {
  bool step = false;
  bool division = false;
};

template <class F>
concept InPlaceField = requires(const F& f, typename F::Elem& r, const typename F::Elem& a) {
  f.mul_to(r, a, a);
  f.add_to(r, a, a);
  f.addmul(r, a, a, r);
  f.submul(r, a, a, r);
};

template <class F>
Coeffs<F> trim(const F& f, Coeffs<F> p) {
  while (!p.empty() && f.is_zero(p.back())) p.pop_back();
  return p;
}

template <class F>
std::int64_t degree(const F& f, const Coeffs<F>& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (!f.is_zero(p[i - 1])) return static_cast<std::int64_t>(i - 1);
  return -1;
}

template <class F>
typename F::Elem coeff(const F& f, const Coeffs<F>& p, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= p.size()) return f.zero();
  return p[static_cast<std::size_t>(i)];
}

template <class F>
typename F::Elem leading_coeff(const F& f, const Coeffs<F>& p) {
  const std::int64_t d = degree(f, p);
  return d < 0 ? f.zero() : p[static_cast<std::size_t>(d)];
}

// Trimmed lists, compared entry by entry (F::equal where the field's
// elements have more than one form of a value, == otherwise).
template <class F>
bool equal(const F& f, const Coeffs<F>& a, const Coeffs<F>& b) {
  const std::size_t n = static_cast<std::size_t>(degree(f, a) + 1);
  if (static_cast<std::size_t>(degree(f, b) + 1) != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if constexpr (requires { f.equal(a[i], b[i]); }) {
      if (!f.equal(a[i], b[i])) return false;
    } else if (!(a[i] == b[i])) {
      return false;
    }
  }
  return true;
}

// Elements are in normal form, so 0 + c is c itself: sums and products
// start from the terms, not from a zero each.
template <class F>
Coeffs<F> add(const F& f, const Coeffs<F>& a, const Coeffs<F>& b) {
  const std::size_t n = std::max(a.size(), b.size());
  if constexpr (InPlaceField<F>) {
    Coeffs<F> r(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i < a.size() && i < b.size())
        f.add_to(r[i], a[i], b[i]);
      else
        r[i] = i < a.size() ? a[i] : b[i];
    }
    return trim(f, std::move(r));
  }
  Coeffs<F> r;
  r.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < a.size() && i < b.size())
      r.push_back(f.add(a[i], b[i]));
    else
      r.push_back(i < a.size() ? a[i] : b[i]);
  }
  return trim(f, std::move(r));
}

template <class F>
Coeffs<F> sub(const F& f, const Coeffs<F>& a, const Coeffs<F>& b) {
  const std::size_t n = std::max(a.size(), b.size());
  Coeffs<F> r;
  r.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < a.size() && i < b.size())
      r.push_back(f.sub(a[i], b[i]));
    else
      r.push_back(i < a.size() ? a[i] : f.sub(f.zero(), b[i]));
  }
  return trim(f, std::move(r));
}

// Entry by entry, not trimmed.
template <class F>
Coeffs<F> neg(const F& f, const Coeffs<F>& p) {
  Coeffs<F> r;
  r.reserve(p.size());
  for (const auto& c : p) r.push_back(f.neg(c));
  return r;
}

template <class F>
Coeffs<F> mul(const F& f, const Coeffs<F>& a, const Coeffs<F>& b) {
  if (a.empty() || b.empty()) return {};
  if constexpr (requires { f.check_product(a.size() + b.size()); })
    f.check_product(a.size() + b.size());
  if constexpr (InPlaceField<F>) {
    Coeffs<F> r(a.size() + b.size() - 1);
    typename F::Elem t;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (f.is_zero(a[i])) continue;
      if constexpr (requires { f.product_row(); }) f.product_row();
      for (std::size_t j = 0; j < b.size(); ++j)
        if (!f.is_zero(b[j])) f.addmul(r[i + j], a[i], b[j], t);
    }
    return trim(f, std::move(r));
  }
  Coeffs<F> r(a.size() + b.size() - 1, f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (f.is_zero(a[i])) continue;
    if constexpr (requires { f.product_row(); }) f.product_row();
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (f.is_zero(b[j])) continue;
      if (f.is_zero(r[i + j]))
        r[i + j] = f.mul(a[i], b[j]);
      else
        r[i + j] = f.add(r[i + j], f.mul(a[i], b[j]));
    }
  }
  return trim(f, std::move(r));
}

template <class F>
Coeffs<F> scale(const F& f, const Coeffs<F>& p, const typename F::Elem& c) {
  if (p.empty() || f.is_zero(c)) return {};
  if constexpr (InPlaceField<F>) {
    Coeffs<F> r(p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
      if (!f.is_zero(p[i])) f.mul_to(r[i], p[i], c);
    return trim(f, std::move(r));
  }
  Coeffs<F> r;
  r.reserve(p.size());
  for (const auto& a : p) r.push_back(f.mul(a, c));
  return trim(f, std::move(r));
}

// Zero stays zero; absent when the leading coefficient has no inverse.
template <class F>
std::optional<Coeffs<F>> monic(const F& f, const Coeffs<F>& p) {
  const auto l = leading_coeff(f, p);
  if (f.is_zero(l)) return p;
  auto inv = f.inv(l);
  if (!inv) return std::nullopt;
  return scale(f, p, *inv);
}

// Absent for a zero divisor or one whose leading coefficient has no
// inverse. A trimmed divisor (the usual modulus) is used in place, and a
// monic one needs no inverse.
template <class F>
std::optional<std::pair<Coeffs<F>, Coeffs<F>>> divrem(const F& f, const Coeffs<F>& a,
                                                      const Coeffs<F>& m, bool poll = false) {
  Coeffs<F> trimmed_m;
  const bool untrimmed = !m.empty() && f.is_zero(m.back());
  if (untrimmed) trimmed_m = trim(f, m);
  const Coeffs<F>& d = untrimmed ? trimmed_m : m;
  if (d.empty()) return std::nullopt;
  const std::size_t n = d.size() - 1;
  const bool is_monic = d.back() == f.one();
  auto inv = is_monic ? std::optional<typename F::Elem>(f.one()) : f.inv(d.back());
  if (!inv) return std::nullopt;
  Coeffs<F> r = trim(f, a);
  if (r.size() < d.size()) return std::pair{Coeffs<F>{}, std::move(r)};
  Coeffs<F> q(r.size() - n, f.zero());
  [[maybe_unused]] auto t = f.zero();
  while (!r.empty()) {
    if (poll) budget::poll();
    if (r.size() - 1 < n) break;
    if constexpr (requires { f.division_step(); }) f.division_step();
    const std::size_t deg = r.size() - 1, k = deg - n;
    // Each quotient term is written once, and the leading term cancels
    // exactly.
    if constexpr (InPlaceField<F>) {
      if (is_monic)
        q[k] = r[deg];
      else
        f.mul_to(q[k], r[deg], *inv);
    } else {
      q[k] = is_monic ? r[deg] : f.mul(r[deg], *inv);
    }
    const auto& c = q[k];
    for (std::size_t j = 0; j < n; ++j) {
      if (f.is_zero(d[j])) continue;
      if constexpr (InPlaceField<F>)
        f.submul(r[k + j], c, d[j], t);
      else if constexpr (requires { f.submul(r[k + j], c, d[j]); })
        f.submul(r[k + j], c, d[j]);
      else
        r[k + j] = f.sub(r[k + j], f.mul(c, d[j]));
    }
    r.pop_back();
    r = trim(f, std::move(r));
  }
  return std::pair{trim(f, std::move(q)), std::move(r)};
}

// Monic; gcd(0, 0) = 0. Absent where a division has no answer.
template <class F>
std::optional<Coeffs<F>> gcd(const F& f, const Coeffs<F>& a, const Coeffs<F>& b,
                             Polls polls = {true, false}) {
  Coeffs<F> x = trim(f, a);
  Coeffs<F> y = trim(f, b);
  if (x.size() < y.size()) std::swap(x, y);
  while (!y.empty()) {
    if (polls.step) {
      if constexpr (requires { f.gcd_step(y); })
        f.gcd_step(y);
      else if constexpr (requires { f.gcd_step(); })
        f.gcd_step();
      else
        budget::poll();
    }
    auto qr = divrem(f, x, y, polls.division);
    if (!qr) return std::nullopt;
    x = std::move(y);
    y = std::move(qr->second);
  }
  return monic(f, x);
}

// Absent where a division or the last inverse has no answer.
template <class F>
std::optional<Xgcd<Coeffs<F>>> xgcd(const F& f, const Coeffs<F>& a, const Coeffs<F>& b,
                                    Polls polls = {}) {
  Coeffs<F> r0 = trim(f, a), r1 = trim(f, b);
  Coeffs<F> s0{f.one()}, s1, t0, t1{f.one()};
  while (!r1.empty()) {
    if (polls.step) {
      if constexpr (requires { f.gcd_step(r1); })
        f.gcd_step(r1);
      else
        budget::poll();
    }
    auto qr = divrem(f, r0, r1, polls.division);
    if (!qr) return std::nullopt;
    auto& [q, r] = *qr;
    r0 = std::move(r1);
    r1 = std::move(r);
    Coeffs<F> s = sub(f, s0, mul(f, q, s1));
    s0 = std::move(s1);
    s1 = std::move(s);
    Coeffs<F> t = sub(f, t0, mul(f, q, t1));
    t0 = std::move(t1);
    t1 = std::move(t);
  }
  if (r0.empty()) return Xgcd<Coeffs<F>>{Coeffs<F>{}, std::move(s0), std::move(t0)};
  auto inv = f.inv(r0.back());
  if (!inv) return std::nullopt;
  return Xgcd<Coeffs<F>>{scale(f, r0, *inv), scale(f, s0, *inv), scale(f, t0, *inv)};
}

// a^-1 mod m; absent when gcd(a, m) is not a nonzero constant or a step
// has no answer (m = 0 among them).
template <class F>
std::optional<Coeffs<F>> inverse_mod(const F& f, const Coeffs<F>& a, const Coeffs<F>& m,
                                     Polls polls = {}) {
  auto x = xgcd(f, a, m, polls);
  if (!x) return std::nullopt;
  auto& [g, s, t] = *x;
  if (g.size() != 1) return std::nullopt;
  auto qr = divrem(f, s, m, polls.division);
  if (!qr) return std::nullopt;
  return std::move(qr->second);
}

template <class F>
Coeffs<F> derivative(const F& f, const Coeffs<F>& p) {
  if (p.size() < 2) return {};
  if constexpr (InPlaceField<F>) {
    Coeffs<F> r(p.size() - 1);
    for (std::size_t i = 1; i < p.size(); ++i)
      if (!f.is_zero(p[i])) f.mul_to(r[i - 1], p[i], f.from_int(static_cast<std::int64_t>(i)));
    return trim(f, std::move(r));
  }
  Coeffs<F> r;
  r.reserve(p.size() - 1);
  for (std::size_t i = 1; i < p.size(); ++i)
    r.push_back(f.mul(p[i], f.from_int(static_cast<std::int64_t>(i))));
  return trim(f, std::move(r));
}

// The antiderivative with constant term 0.
template <class F>
Coeffs<F> antiderivative(const F& f, const Coeffs<F>& p) {
  const Coeffs<F> q = trim(f, p);
  if (q.empty()) return {};
  Coeffs<F> r{f.zero()};
  r.reserve(q.size() + 1);
  for (std::size_t i = 0; i < q.size(); ++i) {
    auto inv = f.inv(f.from_int(static_cast<std::int64_t>(i + 1)));
    if (!inv) internal_fault("nonzero integer is invertible in a field");
    r.push_back(f.mul(q[i], *inv));
  }
  return trim(f, std::move(r));
}

// p(t) by Horner's rule.
template <class F>
typename F::Elem eval(const F& f, const Coeffs<F>& p, const typename F::Elem& t) {
  auto acc = f.zero();
  for (std::size_t i = p.size(); i-- > 0;) {
    if constexpr (InPlaceField<F>) {
      f.mul_to(acc, acc, t);
      f.add_to(acc, acc, p[i]);
    } else {
      acc = f.add(f.mul(acc, t), p[i]);
    }
  }
  return acc;
}

// p^n by squaring, calling round once per round (a round: the product
// into the result when the bit is set, then the squaring unless it was the
// last bit); the result starts at one. A round that returns false ends
// the power with no answer; one that polls or returns true always suits
// fields whose products poll already. round() takes no arguments, or
// (result, base, bits): the result so far, the base, and the exponent's bits
// still to use (the lowest says whether this round's product is taken, any
// higher one whether its squaring is).
//
// poly_pow_with is the same loop with the caller's product times(a, b) in
// place of the layer's: a product modulo m (a power in F[x]/(m)), or one
// with polls of its own.
template <class F, class Times, class Round>
std::optional<Coeffs<F>> poly_pow_with(const F& f, Coeffs<F> base, std::uint64_t n, Times&& times,
                                       Round&& round) {
  Coeffs<F> result{f.one()};
  while (n > 0) {
    if constexpr (std::is_invocable_v<Round&, const Coeffs<F>&, const Coeffs<F>&, std::uint64_t>) {
      if (!round(std::as_const(result), std::as_const(base), n)) return std::nullopt;
    } else if (!round()) {
      return std::nullopt;
    }
    if (n & 1u) result = times(std::as_const(result), std::as_const(base));
    n >>= 1;
    if (n > 0) base = times(std::as_const(base), std::as_const(base));
  }
  return result;
}

template <class F, class Round>
std::optional<Coeffs<F>> poly_pow_rounds(const F& f, Coeffs<F> base, std::uint64_t n,
                                         Round&& round) {
  return poly_pow_with(
      f, std::move(base), n, [&f](const Coeffs<F>& a, const Coeffs<F>& b) { return mul(f, a, b); },
      std::forward<Round>(round));
}

// p^n by squaring, polling the budget once per round.
template <class F>
Coeffs<F> poly_pow(const F& f, Coeffs<F> base, std::uint64_t n) {
  return *poly_pow_rounds(f, std::move(base), n, [] {
    budget::poll();
    return true;
  });
}

// p^n, refusing (absent) a result whose length admit_size refuses:
// [1] for n = 0, p trimmed for n = 1 or a zero p, no admission for a
// constant.
template <class F>
std::optional<Coeffs<F>> poly_pow_admitted(const F& f, const Coeffs<F>& p, std::uint32_t n) {
  if (n == 0) return Coeffs<F>{f.one()};
  Coeffs<F> base = trim(f, p);
  if (base.empty() || n == 1) return base;
  const std::uint64_t deg = base.size() - 1;
  if (deg > 0 && !admit_size(deg * n + 1)) return std::nullopt;
  return poly_pow(f, std::move(base), n);
}

// base^mag by squaring, polling the budget per product; acc starts at one.
template <class F>
typename F::Elem power(const F& f, typename F::Elem base, std::uint64_t mag) {
  auto acc = f.one();
  while (true) {
    if (mag & 1) {
      budget::poll();
      acc = f.mul(acc, base);
    }
    mag >>= 1;
    if (mag == 0) break;
    budget::poll();
    base = f.mul(base, base);
  }
  return acc;
}

}  // namespace vortanix::dense::list

namespace vortanix::dense::alg {

template <class F>
using P = DensePoly<F>;

template <class F>
P<F> trim(const F& f, P<F> p) {
  return P<F>{list::trim(f, std::move(p.coeffs))};
}

template <class F>
std::int64_t degree(const F& f, const P<F>& p) {
  return list::degree(f, p.coeffs);
}

template <class F>
typename F::Elem coeff(const F& f, const P<F>& p, std::int64_t i) {
  return list::coeff(f, p.coeffs, i);
}

template <class F>
typename F::Elem leading_coeff(const F& f, const P<F>& p) {
  return list::leading_coeff(f, p.coeffs);
}

template <class F>
P<F> add(const F& f, const P<F>& a, const P<F>& b) {
  return P<F>{list::add(f, a.coeffs, b.coeffs)};
}

template <class F>
P<F> neg(const F& f, const P<F>& p) {
  return P<F>{list::neg(f, p.coeffs)};
}

template <class F>
P<F> sub(const F& f, const P<F>& a, const P<F>& b) {
  return P<F>{list::sub(f, a.coeffs, b.coeffs)};
}

template <class F>
P<F> mul(const F& f, const P<F>& a, const P<F>& b) {
  return P<F>{list::mul(f, a.coeffs, b.coeffs)};
}

template <class F>
P<F> scale(const F& f, const P<F>& p, const typename F::Elem& u) {
  return P<F>{list::scale(f, p.coeffs, u)};
}

template <class F>
P<F> monic(const F& f, const P<F>& p) {
  auto m = list::monic(f, p.coeffs);
  if (!m) internal_fault("dense::monic: the leading coefficient has no inverse");
  return P<F>{std::move(*m)};
}

template <class F>
std::optional<std::pair<P<F>, P<F>>> divrem(const F& f, const P<F>& a, const P<F>& b) {
  auto qr = list::divrem(f, a.coeffs, b.coeffs);
  if (!qr) return std::nullopt;
  return std::pair{P<F>{std::move(qr->first)}, P<F>{std::move(qr->second)}};
}

template <class F>
std::optional<P<F>> exquo(const F& f, const P<F>& a, const P<F>& b) {
  auto qr = divrem(f, a, b);
  if (!qr || degree(f, qr->second) >= 0) return std::nullopt;
  return std::move(qr->first);
}

template <class F>
P<F> gcd(const F& f, const P<F>& a, const P<F>& b) {
  if constexpr (requires { F::poly_gcd(a, b); }) {
    return F::poly_gcd(a, b);
  } else {
    if constexpr (requires { f.surely_coprime(a, b); }) {
      const P<F> ta = trim(f, a), tb = trim(f, b);
      if (degree(f, ta) >= 1 && degree(f, tb) >= 1 && f.surely_coprime(ta, tb))
        return P<F>{{f.one()}};
    }
    auto g = list::gcd(f, a.coeffs, b.coeffs);
    if (!g) internal_fault("dense::gcd: a division has no answer");
    return P<F>{std::move(*g)};
  }
}

template <class F>
Xgcd<P<F>> xgcd(const F& f, const P<F>& a, const P<F>& b) {
  auto x = list::xgcd(f, a.coeffs, b.coeffs, {.step = true});
  if (!x) internal_fault("dense::xgcd: a division has no answer");
  auto& [g, s, t] = *x;
  return {P<F>{std::move(g)}, P<F>{std::move(s)}, P<F>{std::move(t)}};
}

// a^-1 mod m; absent when gcd(a, m) is not 1. m must not be zero.
template <class F>
std::optional<P<F>> inverse_mod(const F& f, const P<F>& a, const P<F>& m) {
  auto [g, s, t] = xgcd(f, a, m);
  if (degree(f, g) != 0) return std::nullopt;
  return std::move(divrem(f, s, m)->second);
}

template <class F>
P<F> derivative(const F& f, const P<F>& p) {
  return P<F>{list::derivative(f, p.coeffs)};
}

template <class F>
P<F> shift_var(const F& f, const P<F>& p, std::int64_t s) {
  if (s == 0 || degree(f, p) < 0) return trim(f, p);
  const P<F> lin{{f.from_int(s), f.one()}};
  P<F> acc;
  P<F> w{{f.one()}};
  for (const auto& c : p.coeffs) {
    acc = add(f, acc, scale(f, w, c));
    w = mul(f, w, lin);
  }
  return trim(f, std::move(acc));
}

template <class F>
typename F::Elem eval(const F& f, const P<F>& p, const typename F::Elem& t) {
  return list::eval(f, p.coeffs, t);
}

}  // namespace vortanix::dense::alg

namespace vortanix::dense {

template <class F>
DensePoly<F> DensePoly<F>::one() {
  return DensePoly{{F{}.one()}};
}
template <class F>
DensePoly<F> DensePoly<F>::var() {
  return DensePoly{{F{}.zero(), F{}.one()}};
}
template <class F>
DensePoly<F> DensePoly<F>::constant(Elem c) {
  if (F{}.is_zero(c)) return {};
  return DensePoly{{std::move(c)}};
}
template <class F>
DensePoly<F> DensePoly<F>::trim(DensePoly p) {
  return alg::trim(F{}, std::move(p));
}
template <class F>
std::int64_t DensePoly<F>::degree() const {
  return alg::degree(F{}, *this);
}
template <class F>
typename F::Elem DensePoly<F>::coeff(const DensePoly& p, std::int64_t i) {
  return alg::coeff(F{}, p, i);
}
template <class F>
typename F::Elem DensePoly<F>::leading_coeff(const DensePoly& p) {
  return alg::leading_coeff(F{}, p);
}
template <class F>
bool DensePoly<F>::equals(const DensePoly& a, const DensePoly& b) {
  return sub(a, b).is_zero();
}
template <class F>
DensePoly<F> DensePoly<F>::add(const DensePoly& a, const DensePoly& b) {
  return alg::add(F{}, a, b);
}
template <class F>
DensePoly<F> DensePoly<F>::sub(const DensePoly& a, const DensePoly& b) {
  return alg::sub(F{}, a, b);
}
template <class F>
DensePoly<F> DensePoly<F>::neg(const DensePoly& p) {
  return alg::neg(F{}, p);
}
template <class F>
DensePoly<F> DensePoly<F>::mul(const DensePoly& a, const DensePoly& b) {
  return alg::mul(F{}, a, b);
}
template <class F>
DensePoly<F> DensePoly<F>::scale(const DensePoly& p, const Elem& u) {
  return alg::scale(F{}, p, u);
}
template <class F>
DensePoly<F> DensePoly<F>::monic(const DensePoly& p) {
  return alg::monic(F{}, p);
}
template <class F>
std::optional<std::pair<DensePoly<F>, DensePoly<F>>> DensePoly<F>::divrem(const DensePoly& a,
                                                                         const DensePoly& b) {
  return alg::divrem(F{}, a, b);
}
template <class F>
std::optional<DensePoly<F>> DensePoly<F>::exquo(const DensePoly& a, const DensePoly& b) {
  return alg::exquo(F{}, a, b);
}
template <class F>
DensePoly<F> DensePoly<F>::gcd(const DensePoly& a, const DensePoly& b) {
  return alg::gcd(F{}, a, b);
}
template <class F>
DensePoly<F> DensePoly<F>::lcm(const DensePoly& a, const DensePoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  const DensePoly g = gcd(a, b);
  DensePoly p = mul(a, b);
  auto q = exquo(p, g);
  return q ? std::move(*q) : p;
}
template <class F>
std::optional<DensePoly<F>> DensePoly<F>::pow(const DensePoly& p, std::uint32_t n) {
  auto r = list::poly_pow_admitted(F{}, p.coeffs, n);
  if (!r) return std::nullopt;
  return DensePoly{std::move(*r)};
}
template <class F>
typename F::Elem DensePoly<F>::eval(const DensePoly& p, const Elem& t) {
  return alg::eval(F{}, p, t);
}
template <class F>
DensePoly<F> DensePoly<F>::derivative(const DensePoly& p) {
  return alg::derivative(F{}, p);
}
template <class F>
DensePoly<F> DensePoly<F>::shift_var(const DensePoly& p, std::int64_t s) {
  return alg::shift_var(F{}, p, s);
}
template <class F>
DensePoly<F> DensePoly<F>::shift(const DensePoly& p, std::int64_t s)
  requires requires(const Elem& e) { F::shift(e, std::int64_t{0}); }
{
  if (s == 0) return p;
  DensePoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const Elem& c : p.coeffs) r.coeffs.push_back(F::shift(c, s));
  return trim(std::move(r));
}

}  // namespace vortanix::dense
