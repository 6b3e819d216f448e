#include "core/holonomic/qfield.hpp"

#include <utility>

namespace vortanix {

namespace qfield {

RatUniPoly compose_affine(const RatUniPoly& p, const BigRat& alpha, const BigRat& beta) {
  if (p.is_zero()) return {};
  const RatUniPoly lin =
      RatUniPoly::add(RatUniPoly::scale(RatUniPoly::x(), alpha), RatUniPoly::constant(beta));
  RatUniPoly acc;
  RatUniPoly power = RatUniPoly::one();
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (!p.coeffs[i].is_zero()) acc = RatUniPoly::add(acc, RatUniPoly::scale(power, p.coeffs[i]));
    if (i + 1 < p.coeffs.size()) power = RatUniPoly::mul(power, lin);
  }
  return RatUniPoly::trim(std::move(acc));
}

std::optional<RatUniPoly> try_exquo(const RatUniPoly& p, const RatUniPoly& q) {
  if (q.is_zero()) return std::nullopt;
  auto [quot, rem] = RatUniPoly::divrem(p, q);
  if (!rem.is_zero()) return std::nullopt;
  return std::move(quot);
}

RatUniPoly gcd_shifted(const RatUniPoly& p, const RatUniPoly& q, const BigRat& s) {
  return RatUniPoly::gcd(p, compose_affine(q, BigRat{BigInt{1}}, s));
}

BigRat coeff(const RatUniPoly& p, std::int64_t i) {
  if (i < 0 || i >= static_cast<std::int64_t>(p.coeffs.size())) return BigRat{};
  return p.coeffs[static_cast<std::size_t>(i)];
}

RatUniPoly monic(const RatUniPoly& p) {
  RatUniPoly t = RatUniPoly::trim(p);
  if (t.is_zero() || t.lc() == BigRat{BigInt{1}}) return t;
  return RatUniPoly::scale(t, BigRat{BigInt{1}} / t.lc());
}

BigRat eval(const RatUniPoly& p, const BigRat& t) {
  BigRat acc;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    acc *= t;
    acc += p.coeffs[i];
  }
  return acc;
}

IntPoly to_int_poly(const RatUniPoly& p) {
  BigInt l{1};
  for (const BigRat& c : p.coeffs) {
    const BigInt d = c.den();
    mpz_lcm(l.raw(), l.raw(), d.raw());
  }
  IntPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const BigRat& c : p.coeffs) {
    BigRat s = c * BigRat{l};
    r.coeffs.push_back(s.num());
  }
  return IntPoly::trim(std::move(r));
}

RatUniPoly from_int_poly(const IntPoly& p) {
  RatUniPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const BigInt& c : p.coeffs) r.coeffs.emplace_back(c);
  return RatUniPoly::trim(std::move(r));
}

RatUniPoly poly_gcd(const RatUniPoly& p, const RatUniPoly& q) {
  if (p.is_zero()) return monic(q);
  if (q.is_zero()) return monic(p);
  if (p.degree() == 0 || q.degree() == 0) return RatUniPoly::one();
  return monic(from_int_poly(IntPoly::gcd(to_int_poly(p), to_int_poly(q))));
}

std::pair<RatUniPoly, RatUniPoly> cancel_common(const RatUniPoly& p, const RatUniPoly& q) {
  if (p.degree() >= 1 && q.degree() >= 1) {
    const RatUniPoly g = poly_gcd(p, q);
    if (g.degree() >= 1) {
      auto a = try_exquo(p, g);
      auto b = try_exquo(q, g);
      if (a && b) return {std::move(*a), std::move(*b)};
    }
  }
  return {p, q};
}

QFrac neg(QFrac a) {
  a.num = RatUniPoly::scale(a.num, BigRat{BigInt{-1}});
  return a;
}

std::vector<RatUniPoly> clear_common_denominator(const std::vector<QFrac>& items) {
  RatUniPoly l = RatUniPoly::one();
  for (const QFrac& c : items) {
    const RatUniPoly g = RatUniPoly::gcd(l, c.den);
    l = RatUniPoly::mul(l, RatUniPoly::divrem(c.den, g).first);
  }
  std::vector<RatUniPoly> out;
  out.reserve(items.size());
  for (const QFrac& c : items) {
    if (c.is_zero()) {
      out.emplace_back();
      continue;
    }
    out.push_back(RatUniPoly::trim(RatUniPoly::mul(c.num, RatUniPoly::divrem(l, c.den).first)));
  }
  integer_primitive_list(out);
  return out;
}

void integer_primitive_list(std::vector<RatUniPoly>& items) {
  BigInt d{1};
  for (const RatUniPoly& p : items)
    for (const BigRat& c : p.coeffs) {
      const BigInt den = c.den();
      mpz_lcm(d.raw(), d.raw(), den.raw());
    }
  BigInt g;
  for (RatUniPoly& p : items)
    for (BigRat& c : p.coeffs) {
      c *= BigRat{d};
      g = BigInt::gcd(g, c.num());
    }
  g = g.abs();
  if (g > 1L) {
    const BigRat inv = BigRat{BigInt{1}, g};
    for (RatUniPoly& p : items)
      for (BigRat& c : p.coeffs) c *= inv;
  }
  for (std::size_t i = items.size(); i-- > 0;) {
    if (items[i].is_zero()) continue;
    if (items[i].lc().sign() < 0)
      for (RatUniPoly& p : items)
        for (BigRat& c : p.coeffs) c = -c;
    break;
  }
}

}  // namespace qfield

namespace {

const BigRat& rat_one() {
  static const BigRat one{BigInt{1}};
  return one;
}

}  // namespace

QFrac QFrac::zero() { return QFrac{{}, RatUniPoly::one()}; }
QFrac QFrac::one() { return QFrac{RatUniPoly::one(), RatUniPoly::one()}; }
QFrac QFrac::x() { return QFrac{RatUniPoly::x(), RatUniPoly::one()}; }
QFrac QFrac::from_rational(const BigRat& r) {
  if (r.is_zero()) return zero();
  return QFrac{RatUniPoly::constant(r), RatUniPoly::one()};
}
QFrac QFrac::from_i64(std::int64_t n) {
  return from_rational(BigRat{BigInt{static_cast<long>(n)}});
}
QFrac QFrac::from_poly(RatUniPoly p) { return QFrac{std::move(p), RatUniPoly::one()}; }
QFrac QFrac::from_poly_normalized(RatUniPoly p) { return make(std::move(p), RatUniPoly::one()); }
QFrac QFrac::from_int_poly(const IntPoly& p) { return from_poly(qfield::from_int_poly(p)); }

QFrac QFrac::make(RatUniPoly num, RatUniPoly den) {
  num = RatUniPoly::trim(std::move(num));
  den = RatUniPoly::trim(std::move(den));
  if (num.is_zero()) return zero();
  const RatUniPoly g = RatUniPoly::gcd(num, den);
  if (!g.is_zero() && g.degree() >= 1) {
    if (auto q = qfield::try_exquo(num, g)) num = std::move(*q);
    if (auto q = qfield::try_exquo(den, g)) den = std::move(*q);
  }
  return from_coprime(std::move(num), std::move(den));
}

QFrac QFrac::from_coprime(RatUniPoly num, RatUniPoly den) {
  num = RatUniPoly::trim(std::move(num));
  den = RatUniPoly::trim(std::move(den));
  if (num.is_zero()) return zero();
  if (!den.is_zero() && den.lc() != rat_one()) {
    const BigRat s = rat_one() / den.lc();
    num = RatUniPoly::scale(num, s);
    den = RatUniPoly::scale(den, s);
  }
  return QFrac{std::move(num), std::move(den)};
}

QFrac QFrac::add(const QFrac& a, const QFrac& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  const auto plain = [&] {
    return from_coprime(
        RatUniPoly::add(RatUniPoly::mul(a.num, b.den), RatUniPoly::mul(b.num, a.den)),
        RatUniPoly::mul(a.den, b.den));
  };
  if (a.den.degree() <= 0 || b.den.degree() <= 0) return plain();
  const RatUniPoly g = qfield::poly_gcd(a.den, b.den);
  if (g.degree() <= 0) return plain();
  auto ap = qfield::try_exquo(a.den, g);
  auto bp = qfield::try_exquo(b.den, g);
  if (!ap || !bp)
    return make(RatUniPoly::add(RatUniPoly::mul(a.num, b.den), RatUniPoly::mul(b.num, a.den)),
                RatUniPoly::mul(a.den, b.den));
  RatUniPoly n = RatUniPoly::add(RatUniPoly::mul(a.num, *bp), RatUniPoly::mul(b.num, *ap));
  if (n.is_zero()) return zero();
  RatUniPoly d = RatUniPoly::mul(a.den, *bp);
  const RatUniPoly h = qfield::poly_gcd(n, g);
  if (h.degree() >= 1) {
    auto nq = qfield::try_exquo(n, h);
    auto dq = qfield::try_exquo(d, h);
    if (nq && dq) return from_coprime(std::move(*nq), std::move(*dq));
  }
  return from_coprime(std::move(n), std::move(d));
}

QFrac QFrac::neg(const QFrac& a) { return qfield::neg(a); }
QFrac QFrac::sub(const QFrac& a, const QFrac& b) { return add(a, neg(b)); }

QFrac QFrac::mul(const QFrac& a, const QFrac& b) {
  if (a.is_zero() || b.is_zero()) return zero();
  auto [an, bd] = qfield::cancel_common(a.num, b.den);
  auto [bn, ad] = qfield::cancel_common(b.num, a.den);
  return from_coprime(RatUniPoly::mul(an, bn), RatUniPoly::mul(ad, bd));
}

QFrac QFrac::mul_reduce(const QFrac& a, const QFrac& b) {
  return make(RatUniPoly::mul(a.num, b.num), RatUniPoly::mul(a.den, b.den));
}

std::optional<QFrac> QFrac::div(const QFrac& a, const QFrac& b) {
  if (b.is_zero()) return std::nullopt;
  return mul(a, from_coprime(b.den, b.num));
}

std::optional<QFrac> QFrac::inv(const QFrac& a) {
  if (a.is_zero()) return std::nullopt;
  return make(a.den, a.num);
}

bool QFrac::equals(const QFrac& a, const QFrac& b) { return sub(a, b).is_zero(); }

QFrac QFrac::shift(const QFrac& a, std::int64_t s) {
  if (s == 0) return a;
  const BigRat bs{BigInt{static_cast<long>(s)}};
  return make(qfield::compose_affine(a.num, rat_one(), bs),
              qfield::compose_affine(a.den, rat_one(), bs));
}

QFrac QFrac::compose_affine(const QFrac& a, const BigRat& alpha, const BigRat& beta) {
  return make(qfield::compose_affine(a.num, alpha, beta),
              qfield::compose_affine(a.den, alpha, beta));
}

namespace {

RatUniPoly derivative_of(const RatUniPoly& p) {
  RatUniPoly r;
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    r.coeffs.push_back(p.coeffs[i] * BigRat{BigInt{static_cast<unsigned long>(i)}});
  return RatUniPoly::trim(std::move(r));
}

}  // namespace

QFrac QFrac::derivative(const QFrac& a) {
  return make(RatUniPoly::sub(RatUniPoly::mul(derivative_of(a.num), a.den),
                              RatUniPoly::mul(a.num, derivative_of(a.den))),
              RatUniPoly::mul(a.den, a.den));
}

std::optional<BigRat> QFrac::eval(const QFrac& a, const BigRat& t) {
  const BigRat v = qfield::eval(a.den, t);
  if (v.is_zero()) return std::nullopt;
  return qfield::eval(a.num, t) / v;
}

}  // namespace vortanix
