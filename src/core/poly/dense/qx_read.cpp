// The expression reader into Q(x) (qx_read.hpp).
#include "core/poly/dense/qx_read.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix::dense {

namespace {

using Poly = RatUniPoly;

bool qxr_is_one(const Poly& p) { return p.coeffs.size() == 1 && p.coeffs[0] == BigRat(BigInt(1)); }

// The layer's normal form. A zero numerator over a nonconstant d costs one
// poll here (the division of d by gcd(0, d) = d that this reduction has
// always taken), so step counts in budget errors stay put.
QxFrac qxr_normalized(Poly n, Poly d) {
  if (n.is_zero() && d.degree() > 0) budget::poll();
  return QxFrac::make(std::move(n), std::move(d));
}

// x^e is written down directly, 1^e is 1: the common powers of a
// polynomial integrand then cost no products.
std::optional<Poly> qxr_power_of(const Poly& p, std::uint64_t e) {
  if (qxr_is_one(p)) return p;
  if (p == Poly::x()) {
    Poly r;
    r.coeffs.resize(static_cast<std::size_t>(e) + 1);
    r.coeffs.back() = BigRat(BigInt(1));
    return r;
  }
  // The caller has bounded the result's degree.
  return Poly::pow_checked(p, e);
}

// c·x^n with c a number and 0 ≤ n within the size cap, as (c, n); nothing
// for anything else (the general reader then takes it).
std::optional<std::pair<BigRat, std::uint64_t>> qxr_monomial(ExprId e, ExprId x,
                                                             const ExprPool& pool) {
  auto power_of_x = [&](ExprId f) -> std::optional<std::uint64_t> {
    if (f == x) return 1;
    auto p = pool.as_pow(f);
    if (!p || p->first != x) return std::nullopt;
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64() || n->sign() < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(n->to_i64());
    if (!budget::check_size(d)) return std::nullopt;
    return d;
  };
  if (auto d = power_of_x(e)) return std::pair{BigRat(BigInt(1)), *d};
  auto m = pool.as_mul(e);
  if (!m || m->size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const ExprId c = (*m)[i], f = (*m)[1 - i];
    const BigInt* ci = pool.integer_view(c);
    const BigRat* cq = ci == nullptr ? pool.rational_view(c) : nullptr;
    if (ci == nullptr && cq == nullptr) continue;
    if (auto d = power_of_x(f)) return std::pair{ci != nullptr ? BigRat(*ci) : *cq, *d};
  }
  return std::nullopt;
}

// Reduced and Plain share the leaves and the walk; they differ in how a sum,
// a product and a power are combined and in the exponents they take.
std::optional<QxFrac> qxr_read(ExprId e, ExprId x, const ExprPool& pool, QxRead how) {
  const bool reduced = how == QxRead::Reduced;
  if (e == x) return QxFrac{Poly::x(), Poly::one()};
  if (const BigInt* v = pool.integer_view(e)) return QxFrac{Poly::constant(BigRat(*v)), Poly::one()};
  if (const BigRat* q = pool.rational_view(e)) return QxFrac{Poly::constant(*q), Poly::one()};
  if (auto s = pool.as_add(e)) {
    QxFrac acc{Poly{}, Poly::one()};
    for (ExprId t : *s) {
      if (reduced && qxr_is_one(acc.den)) {
        if (auto mono = qxr_monomial(t, x, pool)) {
          auto& c = acc.num.coeffs;
          if (c.size() <= mono->second) c.resize(static_cast<std::size_t>(mono->second) + 1);
          c[static_cast<std::size_t>(mono->second)] += mono->first;
          acc.num = Poly::trim(std::move(acc.num));
          continue;
        }
      }
      auto f = qxr_read(t, x, pool, how);
      if (!f) return std::nullopt;
      if (!reduced) {
        acc = {Poly::add(Poly::mul(acc.num, f->den), Poly::mul(f->num, acc.den)),
               Poly::mul(acc.den, f->den)};
        continue;
      }
      // Polynomial terms need no cross products and no gcd: a sum of
      // polynomials stays one over 1, and this is the common case.
      if (qxr_is_one(acc.den) && qxr_is_one(f->den)) {
        acc.num = Poly::add(acc.num, f->num);
        continue;
      }
      acc = qxr_normalized(Poly::add(Poly::mul(acc.num, f->den), Poly::mul(f->num, acc.den)),
                           Poly::mul(acc.den, f->den));
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    QxFrac acc{Poly::one(), Poly::one()};
    for (ExprId t : *m) {
      auto f = qxr_read(t, x, pool, how);
      if (!f) return std::nullopt;
      if (!reduced) {
        acc = {Poly::mul(acc.num, f->num), Poly::mul(acc.den, f->den)};
        continue;
      }
      if (qxr_is_one(acc.den) && qxr_is_one(f->den)) {
        acc.num = Poly::mul(acc.num, f->num);
        continue;
      }
      acc = qxr_normalized(Poly::mul(acc.num, f->num), Poly::mul(acc.den, f->den));
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    if (!reduced && n->abs() > 64L) return std::nullopt;
    const std::int64_t k = n->to_i64();
    auto b = qxr_read(p->first, x, pool, how);
    if (!b) return std::nullopt;
    if (!reduced) {
      const auto mag = static_cast<std::uint32_t>(k < 0 ? -k : k);
      if (k >= 0) return QxFrac{Poly::pow(b->num, mag), Poly::pow(b->den, mag)};
      if (b->num.is_zero()) return std::nullopt;
      return QxFrac{Poly::pow(b->den, mag), Poly::pow(b->num, mag)};
    }
    if (k == 0) return QxFrac{Poly::one(), Poly::one()};
    if (k < 0) {
      if (b->num.is_zero()) return std::nullopt;
      std::swap(b->num, b->den);
    }
    if (k == 1 || k == -1) return qxr_normalized(std::move(b->num), std::move(b->den));
    // The magnitude of INT64_MIN does not fit: such a power is refused by size anyway.
    const std::uint64_t mag = k < 0 ? (k == INT64_MIN ? UINT64_MAX : static_cast<std::uint64_t>(-k))
                                    : static_cast<std::uint64_t>(k);
    const std::uint64_t deg =
        static_cast<std::uint64_t>(std::max(b->num.degree(), b->den.degree()));
    if (deg > 0 && mag > UINT64_MAX / deg) return std::nullopt;
    if (!budget::check_size(deg * mag)) return std::nullopt;
    auto pn = qxr_power_of(b->num, mag);
    if (!pn) return std::nullopt;
    auto pd = qxr_power_of(b->den, mag);
    if (!pd) return std::nullopt;
    return qxr_normalized(std::move(*pn), std::move(*pd));
  }
  return std::nullopt;
}

}  // namespace

std::optional<QxFrac> read_qx(ExprId e, ExprId x, const ExprPool& pool, QxRead how) {
  return qxr_read(e, x, pool, how);
}

}  // namespace vortanix::dense
