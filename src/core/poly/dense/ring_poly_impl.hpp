#pragma once
// The bodies of RingPoly<R>: include only where a RingPoly is instantiated.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/poly/dense/ring_poly.hpp"

namespace vortanix::dense {

template <class R>
RingPoly<R> RingPoly<R>::trim(RingPoly p) {
  while (!p.coeffs.empty() && R::is_zero(p.coeffs.back())) p.coeffs.pop_back();
  return p;
}

template <class R>
std::int64_t RingPoly<R>::degree() const {
  for (std::size_t i = coeffs.size(); i > 0; --i)
    if (!R::is_zero(coeffs[i - 1])) return static_cast<std::int64_t>(i - 1);
  return -1;
}

template <class R>
typename R::Elem RingPoly<R>::content(const RingPoly& a) {
  Elem g = R::zero();
  for (const Elem& c : a.coeffs) {
    g = R::gcd(g, c);
    if (R::is_one(g)) break;
  }
  return R::unit_normal(std::move(g));
}

template <class R>
std::optional<RingPoly<R>> RingPoly<R>::exquo_scalar(const RingPoly& a, const Elem& z) {
  if (R::is_zero(z)) return std::nullopt;
  RingPoly r;
  r.coeffs.reserve(a.coeffs.size());
  for (const Elem& c : a.coeffs) {
    auto q = R::exquo(c, z);
    if (!q) return std::nullopt;
    r.coeffs.push_back(std::move(*q));
  }
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::primitive_part(const RingPoly& a) {
  RingPoly t = trim(a);
  if (t.is_zero()) return t;
  Elem d = content(t);
  if constexpr (R::kPositiveLeading) {
    if (R::is_negative(t.lc())) d = R::neg(d);
  } else {
    if (R::is_one(d)) return t;
  }
  auto q = exquo_scalar(t, d);
  return q ? std::move(*q) : t;
}

template <class R>
RingPoly<R> RingPoly<R>::scale(const RingPoly& a, const Elem& z) {
  if (R::is_zero(z) || a.is_zero()) return {};
  RingPoly r;
  r.coeffs.reserve(a.coeffs.size());
  for (const Elem& c : a.coeffs) r.coeffs.push_back(R::mul(c, z));
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::add(const RingPoly& a, const RingPoly& b) {
  RingPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), R::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] = a.coeffs[i];
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] = R::add(r.coeffs[i], b.coeffs[i]);
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::sub(const RingPoly& a, const RingPoly& b) {
  RingPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), R::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] = a.coeffs[i];
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] = R::sub(r.coeffs[i], b.coeffs[i]);
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::mul(const RingPoly& a, const RingPoly& b) {
  if (a.coeffs.empty() || b.coeffs.empty()) return {};
  RingPoly r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, R::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (R::is_zero(a.coeffs[i])) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (R::is_zero(b.coeffs[j])) continue;
      R::addmul(r.coeffs[i + j], a.coeffs[i], b.coeffs[j]);
    }
  }
  return trim(std::move(r));
}

template <class R>
std::optional<RingPoly<R>> RingPoly<R>::exquo(const RingPoly& a0, const RingPoly& b0) {
  RingPoly a = trim(a0);
  const RingPoly b = trim(b0);
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return RingPoly{};
  if (a.degree() < b.degree()) return std::nullopt;
  const auto db = static_cast<std::size_t>(b.degree());
  RingPoly q;
  q.coeffs.assign(a.coeffs.size() - db, R::zero());
  for (std::size_t l = a.coeffs.size(); l-- > db;) {
    if (R::is_zero(a.coeffs[l])) continue;
    auto t = R::exquo(a.coeffs[l], b.lc());
    if (!t) return std::nullopt;
    const std::size_t off = l - db;
    for (std::size_t j = 0; j <= db; ++j) R::submul(a.coeffs[off + j], *t, b.coeffs[j]);
    q.coeffs[off] = std::move(*t);
  }
  for (std::size_t i = 0; i < db; ++i)
    if (!R::is_zero(a.coeffs[i])) return std::nullopt;
  return trim(std::move(q));
}

template <class R>
RingPoly<R> RingPoly<R>::pow(const RingPoly& a, std::uint32_t e) {
  RingPoly r{{R::one()}};
  RingPoly base = a;
  while (e != 0) {
    if ((e & 1u) != 0) r = mul(r, base);
    e >>= 1;
    if (e != 0) base = mul(base, base);
  }
  return r;
}

template <class R>
RingPoly<R> RingPoly<R>::pseudo_rem(const RingPoly& a, const RingPoly& b) {
  const std::int64_t db = b.degree();
  const Elem& lb = b.coeffs[static_cast<std::size_t>(db)];
  RingPoly r = a;
  std::int64_t t = r.degree() - db + 1;
  // One step: lc(b)·r − lc(r)·x^k·b.
  while (!r.is_zero() && r.degree() >= db) {
    const std::int64_t dr = r.degree();
    const std::int64_t k = dr - db;
    const Elem& lr = r.coeffs[static_cast<std::size_t>(dr)];
    RingPoly out;
    out.coeffs.resize(static_cast<std::size_t>(dr) + 1, R::zero());
    for (std::int64_t i = 0; i <= dr; ++i) {
      Elem c = R::mul(lb, r.coeffs[static_cast<std::size_t>(i)]);
      if (i >= k && i - k <= db)
        R::submul(c, lr, b.coeffs[static_cast<std::size_t>(i - k)]);
      out.coeffs[static_cast<std::size_t>(i)] = std::move(c);
    }
    r = trim(std::move(out));
    --t;
  }
  // Keep the factor lc(b)^(δ+1) even when a step dropped several degrees.
  for (; t > 0; --t) r = scale(r, lb);
  return r;
}

template <class R>
RingPoly<R> RingPoly<R>::gcd(const RingPoly& a, const RingPoly& b) {
  if constexpr (requires { R::poly_gcd(a, b); }) {
    return R::poly_gcd(a, b);
  } else {
    RingPoly A = trim(a);
    RingPoly B = trim(b);
    if (A.is_zero()) return B;
    if (B.is_zero()) return A;
    if (A.degree() < B.degree()) std::swap(A, B);
    const Elem ca = content(A);
    const Elem cb = content(B);
    const Elem c = R::gcd(ca, cb);
    if (auto q = exquo_scalar(A, ca)) A = std::move(*q);
    if (auto q = exquo_scalar(B, cb)) B = std::move(*q);
    if (B.degree() == 0) return RingPoly{{c}};
    Elem g = R::one();
    Elem h = R::one();
    for (;;) {
      budget::poll();
      const std::int64_t delta = A.degree() - B.degree();
      RingPoly Rm = pseudo_rem(A, B);
      if (Rm.is_zero()) break;
      if (Rm.degree() == 0) {
        B = RingPoly{{R::one()}};
        break;
      }
      A = std::move(B);
      const auto d = static_cast<std::uint32_t>(delta);
      auto next = exquo_scalar(Rm, R::mul(g, R::pow(h, d)));
      B = next ? std::move(*next) : primitive_part(Rm);
      g = A.coeffs[static_cast<std::size_t>(A.degree())];
      if (delta != 0) {
        Elem gd = R::pow(g, d);
        auto nh = R::exquo(gd, R::pow(h, d - 1));
        h = nh ? std::move(*nh) : std::move(gd);
      }
    }
    if (R::is_zero(c)) return RingPoly{};
    return scale(primitive_part(B), c);
  }
}

}  // namespace vortanix::dense
