#pragma once
// The bodies of DensePoly<F>: include only where a DensePoly is instantiated.
// The algorithms are free functions over a field object f (alg::), so that
// fields with a state (a prime, a modulus) use them as they stand; the static
// members call them with a default-built field.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_poly.hpp"

namespace vortanix::dense::alg {

template <class F>
using P = DensePoly<F>;

template <class F>
P<F> trim(const F& f, P<F> p) {
  while (!p.coeffs.empty() && f.is_zero(p.coeffs.back())) p.coeffs.pop_back();
  return p;
}

template <class F>
std::int64_t degree(const F& f, const P<F>& p) {
  for (std::size_t i = p.coeffs.size(); i > 0; --i)
    if (!f.is_zero(p.coeffs[i - 1])) return static_cast<std::int64_t>(i - 1);
  return -1;
}

template <class F>
typename F::Elem coeff(const F& f, const P<F>& p, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= p.coeffs.size()) return f.zero();
  return p.coeffs[static_cast<std::size_t>(i)];
}

template <class F>
typename F::Elem leading_coeff(const F& f, const P<F>& p) {
  const std::int64_t d = degree(f, p);
  return d < 0 ? f.zero() : p.coeffs[static_cast<std::size_t>(d)];
}

template <class F>
P<F> add(const F& f, const P<F>& a, const P<F>& b) {
  const std::size_t n = std::max(a.coeffs.size(), b.coeffs.size());
  P<F> r;
  r.coeffs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= a.coeffs.size())
      r.coeffs.push_back(b.coeffs[i]);
    else if (i >= b.coeffs.size())
      r.coeffs.push_back(a.coeffs[i]);
    else
      r.coeffs.push_back(f.add(a.coeffs[i], b.coeffs[i]));
  }
  return trim(f, std::move(r));
}

template <class F>
P<F> neg(const F& f, const P<F>& p) {
  P<F> r;
  r.coeffs.reserve(p.coeffs.size());
  for (const auto& c : p.coeffs) r.coeffs.push_back(f.neg(c));
  return r;
}

template <class F>
P<F> sub(const F& f, const P<F>& a, const P<F>& b) {
  return add(f, a, neg(f, b));
}

template <class F>
P<F> mul(const F& f, const P<F>& a, const P<F>& b) {
  if (degree(f, a) < 0 || degree(f, b) < 0) return {};
  P<F> r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, f.zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (f.is_zero(a.coeffs[i])) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (f.is_zero(b.coeffs[j])) continue;
      r.coeffs[i + j] = f.add(r.coeffs[i + j], f.mul(a.coeffs[i], b.coeffs[j]));
    }
  }
  return trim(f, std::move(r));
}

template <class F>
P<F> scale(const F& f, const P<F>& p, const typename F::Elem& u) {
  if (f.is_zero(u)) return {};
  P<F> r;
  r.coeffs.reserve(p.coeffs.size());
  for (const auto& c : p.coeffs) r.coeffs.push_back(f.mul(c, u));
  return trim(f, std::move(r));
}

template <class F>
P<F> monic(const F& f, const P<F>& p) {
  const auto l = leading_coeff(f, p);
  if (f.is_zero(l)) return p;
  return scale(f, p, *f.inv(l));
}

template <class F>
std::optional<std::pair<P<F>, P<F>>> divrem(const F& f, const P<F>& a, const P<F>& b) {
  const std::int64_t db = degree(f, b);
  if (db < 0) return std::nullopt;
  const auto linv = *f.inv(leading_coeff(f, b));
  P<F> r = trim(f, a);
  P<F> q;
  q.coeffs.assign(static_cast<std::size_t>(std::max<std::int64_t>(degree(f, r) - db + 1, 0)),
                  f.zero());
  while (degree(f, r) >= db) {
    const auto k = static_cast<std::size_t>(degree(f, r) - db);
    const auto c = f.mul(leading_coeff(f, r), linv);
    if (k >= q.coeffs.size()) q.coeffs.resize(k + 1, f.zero());
    q.coeffs[k] = f.add(q.coeffs[k], c);
    P<F> t;
    t.coeffs.assign(k, f.zero());
    for (const auto& bi : b.coeffs) t.coeffs.push_back(f.mul(bi, c));
    r = sub(f, r, t);
  }
  return std::pair{trim(f, std::move(q)), std::move(r)};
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
    P<F> x = trim(f, a);
    P<F> y = trim(f, b);
    if (degree(f, x) < degree(f, y)) std::swap(x, y);
    while (degree(f, y) >= 0) {
      budget::poll();
      P<F> r = std::move(divrem(f, x, y)->second);
      x = std::move(y);
      y = std::move(r);
    }
    return monic(f, x);
  }
}

// (g, s, t) with s·a + t·b = g monic; (0, 1, 0) for a = b = 0.
template <class F>
std::tuple<P<F>, P<F>, P<F>> xgcd(const F& f, const P<F>& a, const P<F>& b) {
  P<F> r0 = trim(f, a), r1 = trim(f, b);
  P<F> s0{{f.one()}}, s1, t0, t1{{f.one()}};
  while (degree(f, r1) >= 0) {
    budget::poll();
    auto [q, r] = *divrem(f, r0, r1);
    r0 = std::move(r1);
    r1 = std::move(r);
    P<F> s = sub(f, s0, mul(f, q, s1));
    s0 = std::move(s1);
    s1 = std::move(s);
    P<F> t = sub(f, t0, mul(f, q, t1));
    t0 = std::move(t1);
    t1 = std::move(t);
  }
  if (degree(f, r0) < 0) return {P<F>{}, std::move(s0), std::move(t0)};
  const auto inv = *f.inv(leading_coeff(f, r0));
  return {scale(f, r0, inv), scale(f, s0, inv), scale(f, t0, inv)};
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
  if (p.coeffs.size() < 2) return {};
  P<F> r;
  r.coeffs.reserve(p.coeffs.size() - 1);
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    r.coeffs.push_back(f.mul(p.coeffs[i], f.from_int(static_cast<std::int64_t>(i))));
  return trim(f, std::move(r));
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
  auto acc = f.zero();
  for (std::size_t i = p.coeffs.size(); i-- > 0;) acc = f.add(f.mul(acc, t), p.coeffs[i]);
  return acc;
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
