#include "core/integrate/risch/number_field.hpp"

#include <algorithm>

#include "core/kernel/fault.hpp"

namespace vortanix {

namespace number_field {

template <class F>
Poly<F> poly_trim(F, Poly<F> p) {
  while (!p.empty() && F::is_zero(p.back())) p.pop_back();
  return p;
}
template <class F>
std::int64_t poly_degree(F, const Poly<F>& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (!F::is_zero(p[i - 1])) return static_cast<std::int64_t>(i) - 1;
  return -1;
}
template <class F>
Poly<F> poly_add(F f, const Poly<F>& a, const Poly<F>& b) {
  Poly<F> r(std::max(a.size(), b.size()), F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = F::add(r[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) r[i] = F::add(r[i], b[i]);
  return poly_trim(f, std::move(r));
}
template <class F>
Poly<F> poly_sub(F f, const Poly<F>& a, const Poly<F>& b) {
  Poly<F> r(std::max(a.size(), b.size()), F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = F::add(r[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) r[i] = F::sub(r[i], b[i]);
  return poly_trim(f, std::move(r));
}
template <class F>
Poly<F> poly_mul(F f, const Poly<F>& a, const Poly<F>& b) {
  if (a.empty() || b.empty()) return {};
  Poly<F> r(a.size() + b.size() - 1, F::zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (F::is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = F::add(r[i + j], F::mul(a[i], b[j]));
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
template <class F>
std::pair<Poly<F>, Poly<F>> poly_divrem(F f, const Poly<F>& a, const Poly<F>& m) {
  const Poly<F> d = poly_trim(f, m);
  if (d.empty()) internal_fault("number_field::poly_divrem: division by the zero polynomial");
  const std::size_t n = d.size() - 1;
  auto inv = F::inv(d.back());
  if (!inv) internal_fault("leading coefficient of a field element is invertible");
  Poly<F> r = poly_trim(f, a);
  if (r.size() < d.size()) return {Poly<F>{}, std::move(r)};
  Poly<F> q(r.size() - n, F::zero());
  while (!r.empty() && r.size() - 1 >= n) {
    const std::size_t deg = r.size() - 1, k = deg - n;
    const auto c = F::mul(r[deg], *inv);
    q[k] = F::add(q[k], c);
    for (std::size_t j = 0; j <= n; ++j) r[k + j] = F::sub(r[k + j], F::mul(c, d[j]));
    r = poly_trim(f, std::move(r));
  }
  return {poly_trim(f, std::move(q)), std::move(r)};
}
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
  return {poly_scale(f, r0, *inv), poly_scale(f, s0, *inv), poly_scale(f, t0, *inv)};
}
template <class F>
std::optional<Poly<F>> inverse_mod(F f, const Poly<F>& a, const Poly<F>& m) {
  if (poly_trim(f, m).empty()) internal_fault("number_field::inverse_mod: zero modulus");
  auto [g, s, t] = poly_xgcd(f, a, m);
  if (g.size() != 1) return std::nullopt;
  return poly_divrem(f, s, m).second;
}
template <class F>
bool poly_eq(F f, const Poly<F>& a, const Poly<F>& b) {
  const Poly<F> x = poly_trim(f, a), y = poly_trim(f, b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

template QList poly_trim(Rationals, QList);
template std::int64_t poly_degree(Rationals, const QList&);
template QList poly_add(Rationals, const QList&, const QList&);
template QList poly_sub(Rationals, const QList&, const QList&);
template QList poly_mul(Rationals, const QList&, const QList&);
template QList poly_scale(Rationals, const QList&, const BigRat&);
template std::pair<QList, QList> poly_divrem(Rationals, const QList&, const QList&);
template std::tuple<QList, QList, QList> poly_xgcd(Rationals, const QList&, const QList&);
template std::optional<QList> inverse_mod(Rationals, const QList&, const QList&);

template RatFnPoly poly_trim(RationalFunctions, RatFnPoly);
template std::int64_t poly_degree(RationalFunctions, const RatFnPoly&);
template RatFnPoly poly_add(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_sub(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_mul(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_scale(RationalFunctions, const RatFnPoly&, const RatFn&);
template std::pair<RatFnPoly, RatFnPoly> poly_divrem(RationalFunctions, const RatFnPoly&,
                                                     const RatFnPoly&);
template std::tuple<RatFnPoly, RatFnPoly, RatFnPoly> poly_xgcd(RationalFunctions, const RatFnPoly&,
                                                               const RatFnPoly&);
template bool poly_eq(RationalFunctions, const RatFnPoly&, const RatFnPoly&);

}  // namespace number_field

namespace {
constexpr number_field::Rationals kQ{};
}

QList NumberField::reduce(const QList& a) const {
  return number_field::poly_divrem(kQ, a, minpoly_).second;
}
QList NumberField::add(const QList& a, const QList& b) const {
  return reduce(number_field::poly_add(kQ, a, b));
}
QList NumberField::sub(const QList& a, const QList& b) const {
  return reduce(number_field::poly_sub(kQ, a, b));
}
QList NumberField::mul(const QList& a, const QList& b) const {
  return reduce(number_field::poly_mul(kQ, a, b));
}
QList NumberField::negate(const QList& a) const {
  return reduce(number_field::poly_sub(kQ, QList{}, a));
}
QList NumberField::from_int(std::int64_t k) const {
  return reduce(QList{BigRat::from_i64_pair(k, 1)});
}
QList NumberField::from_rational(const BigRat& q) const { return reduce(QList{q}); }
std::optional<QList> NumberField::inverse(const QList& a) const {
  return number_field::inverse_mod(kQ, a, minpoly_);
}
bool NumberField::is_zero(const QList& a) {
  return std::all_of(a.begin(), a.end(), [](const BigRat& c) { return c.is_zero(); });
}
std::int64_t NumberField::element_degree(const QList& a) {
  return number_field::poly_degree(kQ, a);
}

std::vector<std::vector<BigRat>> NumberField::multiplication_matrix(const QList& x) const {
  const std::int64_t n = number_field::poly_degree(kQ, minpoly_);
  if (n < 1) {
    const QList r = reduce(x);
    return {{r.empty() ? BigRat() : r[0]}};
  }
  const std::size_t size = static_cast<std::size_t>(n);
  const QList xr = reduce(x);
  std::vector<std::vector<BigRat>> m(size, std::vector<BigRat>(size));
  for (std::size_t j = 0; j < size; ++j) {
    QList e(j + 1);
    e[j] = BigRat(BigInt(1));
    const QList p = mul(xr, e);
    for (std::size_t k = 0; k < size && k < p.size(); ++k) m[k][j] = p[k];
  }
  return m;
}

BigRat NumberField::trace(const QList& x) const {
  const auto m = multiplication_matrix(x);
  BigRat t;
  for (std::size_t i = 0; i < m.size(); ++i) t += m[i][i];
  return t;
}

BigRat NumberField::norm(const QList& x) const {
  auto m = multiplication_matrix(x);
  const std::size_t n = m.size();
  BigRat d(BigInt(1));
  for (std::size_t h = 0; h < n; ++h) {
    std::size_t r = h;
    while (r < n && m[r][h].is_zero()) ++r;
    if (r == n) return BigRat();
    if (r != h) {
      std::swap(m[r], m[h]);
      d = -d;
    }
    d *= m[h][h];
    const std::vector<BigRat> pivot(m[h].begin() + static_cast<std::ptrdiff_t>(h), m[h].end());
    for (std::size_t s = h + 1; s < n; ++s) {
      if (m[s][h].is_zero()) continue;
      const BigRat f = m[s][h] / m[h][h];
      for (std::size_t k = 0; k < n - h; ++k) m[s][h + k] -= f * pivot[k];
    }
  }
  return d;
}

}  // namespace vortanix
