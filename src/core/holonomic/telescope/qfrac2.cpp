// Arithmetic of Q(x)[y] and of the reduced fractions Q(x)(y).
#include "core/holonomic/telescope/qfrac2.hpp"

#include <cstdlib>
#include <utility>

#include "core/budget/budget.hpp"

namespace vortanix {

namespace {

// Swaps the two halves without a gcd, because a reduced fraction stays coprime when inverted. The
// argument must be nonzero, since its numerator becomes the denominator; the callers test for that
// first.
QFrac inverse_of(const QFrac& l) { return QFrac::from_coprime(l.den, l.num); }

QFracPoly copy_trimmed(const QFracPoly& p) { return QFracPoly::trim(p); }

}  // namespace

// Drops zero coefficients from the top, so the last stored entry is the leading one and the zero
// polynomial is the empty list.
QFracPoly QFracPoly::trim(QFracPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

QFracPoly QFracPoly::one() { return QFracPoly{{QFrac::one()}}; }
QFracPoly QFracPoly::y() { return QFracPoly{{QFrac::zero(), QFrac::one()}}; }
QFracPoly QFracPoly::constant(QFrac u) {
  if (u.is_zero()) return {};
  return QFracPoly{{std::move(u)}};
}

// Scans down from the top instead of trusting the length, so an untrimmed list still gives the
// right degree; zero gives -1.
std::int32_t QFracPoly::degree() const {
  for (std::size_t i = coeffs.size(); i > 0; --i)
    if (!coeffs[i - 1].is_zero()) return static_cast<std::int32_t>(i - 1);
  return -1;
}

// Treats the polynomial as having zeros beyond both ends, so callers may ask for an index that is
// negative or past the degree.
QFrac QFracPoly::coeff(const QFracPoly& p, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= p.coeffs.size()) return QFrac::zero();
  return p.coeffs[static_cast<std::size_t>(i)];
}

QFrac QFracPoly::leading_coeff(const QFracPoly& p) {
  const std::int32_t d = p.degree();
  return d < 0 ? QFrac::zero() : p.coeffs[static_cast<std::size_t>(d)];
}

// Tests the difference, so trailing zero coefficients on either side do not affect the answer.
bool QFracPoly::equals(const QFracPoly& a, const QFracPoly& b) { return sub(a, b).is_zero(); }

QFracPoly QFracPoly::add(const QFracPoly& a, const QFracPoly& b) {
  const std::size_t n = std::max(a.coeffs.size(), b.coeffs.size());
  QFracPoly r;
  r.coeffs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= a.coeffs.size())
      r.coeffs.push_back(b.coeffs[i]);
    else if (i >= b.coeffs.size())
      r.coeffs.push_back(a.coeffs[i]);
    else
      r.coeffs.push_back(QFrac::add(a.coeffs[i], b.coeffs[i]));
  }
  // Leading terms can cancel: (y + 1) + (-y) leaves the list [1, 0], which must shrink to [1].
  return trim(std::move(r));
}

// Negation turns no nonzero coefficient into zero, so a trimmed input gives a trimmed result
// without another pass.
QFracPoly QFracPoly::neg(const QFracPoly& p) {
  QFracPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const QFrac& c : p.coeffs) r.coeffs.push_back(qfield::neg(c));
  return r;
}

QFracPoly QFracPoly::sub(const QFracPoly& a, const QFracPoly& b) { return add(a, neg(b)); }

QFracPoly QFracPoly::mul(const QFracPoly& a, const QFracPoly& b) {
  // Besides saving work, this keeps the unsigned length below from wrapping when both lists are
  // empty.
  if (a.is_zero() || b.is_zero()) return {};
  QFracPoly r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, QFrac::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (a.coeffs[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (b.coeffs[j].is_zero()) continue;
      r.coeffs[i + j] = QFrac::add(r.coeffs[i + j], QFrac::mul(a.coeffs[i], b.coeffs[j]));
    }
  }
  return trim(std::move(r));
}

QFracPoly QFracPoly::scale(const QFracPoly& p, const QFrac& u) {
  if (u.is_zero()) return {};
  QFracPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const QFrac& c : p.coeffs) r.coeffs.push_back(QFrac::mul(c, u));
  return trim(std::move(r));
}

// Divides by the leading coefficient, which is a unit of Q(x). Zero has no leading coefficient to
// divide by and comes back unchanged.
QFracPoly QFracPoly::monic(const QFracPoly& p) {
  const QFrac l = leading_coeff(p);
  if (l.is_zero()) return p;
  return scale(p, inverse_of(l));
}

// Schoolbook division giving a = q·b + r with r of lower degree than b, or nothing when b is zero.
// For y^2 + 1 by y + 1 the first step takes c = 1, k = 1 and leaves -y + 1; the second takes c =
// -1, k = 0 and leaves 2, so q = y - 1 and r = 2.
std::optional<std::pair<QFracPoly, QFracPoly>> QFracPoly::divrem(const QFracPoly& a,
                                                                 const QFracPoly& b) {
  const std::int32_t db = b.degree();
  if (db < 0) return std::nullopt;
  const QFrac linv = inverse_of(leading_coeff(b));
  QFracPoly r = copy_trimmed(a);
  QFracPoly q;
  // When a has lower degree than b the difference is not positive; clamping to 0 keeps the cast to
  // an unsigned size valid and gives an empty quotient.
  q.coeffs.assign(static_cast<std::size_t>(std::max(r.degree() - db + 1, 0)), QFrac::zero());
  while (!r.is_zero() && r.degree() >= db) {
    const auto k = static_cast<std::size_t>(r.degree() - db);
    // This c makes the leading term of c·y^k·b equal to that of r. Coefficients are exact, so the
    // subtraction removes that term, the degree falls at each pass and the loop ends.
    const QFrac c = QFrac::mul(leading_coeff(r), linv);
    if (k >= q.coeffs.size()) q.coeffs.resize(k + 1, QFrac::zero());
    q.coeffs[k] = QFrac::add(q.coeffs[k], c);
    QFracPoly t;
    // The k leading zeros multiply by y^k.
    t.coeffs.assign(k, QFrac::zero());
    for (const QFrac& bi : b.coeffs) t.coeffs.push_back(QFrac::mul(bi, c));
    r = sub(r, t);
  }
  return std::pair{trim(std::move(q)), std::move(r)};
}

// Absent both for a zero divisor and for a nonzero remainder; a caller cannot tell the two apart.
std::optional<QFracPoly> QFracPoly::exquo(const QFracPoly& a, const QFracPoly& b) {
  auto qr = divrem(a, b);
  if (!qr || !qr->second.is_zero()) return std::nullopt;
  return std::move(qr->first);
}

// Over the field Q(x) a gcd is fixed only up to a unit, so the monic one is returned, and zero
// when both inputs are zero.
QFracPoly QFracPoly::gcd(const QFracPoly& a, const QFracPoly& b) {
  const QFracPoly a1 = copy_trimmed(a);
  const QFracPoly b1 = copy_trimmed(b);
  if (a1.is_zero() && b1.is_zero()) return {};
  if (a1.is_zero()) return monic(b1);
  if (b1.is_zero()) return monic(a1);
  // A nonzero element of Q(x) is a unit, so it shares no factor in y with anything.
  if (a1.degree() == 0 || b1.degree() == 0) return one();
  // Passing to integer forms changes each input only by a factor from Q(x), which leaves the gcd
  // in y the same up to a unit.
  const IntPoly2 g =
      IntPoly2::gcd(to_integer_form(a1.coeffs).poly, to_integer_form(b1.coeffs).poly);
  // A common factor in x alone has degree 0 in y and counts as a unit here.
  if (g.degree() <= 0) return one();
  return monic(trim(QFracPoly{IntPoly2::to_qfrac_poly(g)}));
}

// Divides the product by the monic gcd and does not make the result monic: for 2y and 2y it is
// 4y^2 / y = 4y.
QFracPoly QFracPoly::lcm(const QFracPoly& a, const QFracPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  const QFracPoly g = gcd(a, b);
  QFracPoly p = mul(a, b);
  auto q = exquo(p, g);
  return q ? std::move(*q) : p;
}

QFracPoly QFracPoly::shift(const QFracPoly& p, std::int64_t s) {
  if (s == 0) return p;
  QFracPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const QFrac& c : p.coeffs) r.coeffs.push_back(QFrac::shift(c, s));
  return trim(std::move(r));
}

// Substitutes y + s for y by summing c_i·(y + s)^i. On reaching coefficient i, w holds (y + s)^i;
// for y^2 and s = 1 the sum is y^2 + 2y + 1.
QFracPoly QFracPoly::shift_y(const QFracPoly& p, std::int64_t s) {
  if (s == 0 || p.is_zero()) return copy_trimmed(p);
  const QFracPoly L{{QFrac::from_i64(s), QFrac::one()}};
  QFracPoly acc;
  QFracPoly w = one();
  for (const QFrac& c : p.coeffs) {
    acc = add(acc, scale(w, c));
    w = mul(w, L);
  }
  return trim(std::move(acc));
}

// Coefficients in Q(x) are constants with respect to y, so only the powers of y are
// differentiated; anything of length below 2 gives zero.
QFracPoly QFracPoly::derivative(const QFracPoly& p) {
  if (p.coeffs.size() < 2) return {};
  QFracPoly r;
  r.coeffs.reserve(p.coeffs.size() - 1);
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    r.coeffs.push_back(QFrac::mul(p.coeffs[i], QFrac::from_i64(static_cast<std::int64_t>(i))));
  return trim(std::move(r));
}

QFrac2 QFrac2::zero() { return QFrac2{{}, QFracPoly::one()}; }
QFrac2 QFrac2::one() { return QFrac2{QFracPoly::one(), QFracPoly::one()}; }
QFrac2 QFrac2::y() { return from_poly(QFracPoly::y()); }
QFrac2 QFrac2::from_poly(QFracPoly p) { return normalize(std::move(p), QFracPoly::one()); }
QFrac2 QFrac2::from_qfrac(QFrac u) { return from_poly(QFracPoly::constant(std::move(u))); }

// Brings a pair to the form that the other operations build on: the common factor in y is
// cancelled, then the denominator is made monic. For 2y/(4y^2 + 4y) the factor y goes, leaving
// 2/(4y + 4), and dividing by 4 gives (1/2)/(y + 1).
QFrac2 QFrac2::normalize(QFracPoly num, QFracPoly den) {
  if (num.is_zero()) return zero();
  if (den.is_zero()) return QFrac2{std::move(num), std::move(den)};
  // If either side is constant in y there is nothing to cancel, and the gcd is skipped.
  if (num.degree() >= 1 && den.degree() >= 1) {
    const IntegerForm fn = QFracPoly::to_integer_form(num.coeffs);
    const IntegerForm fd = QFracPoly::to_integer_form(den.coeffs);
    const IntPoly2 g = IntPoly2::gcd(fn.poly, fd.poly);
    if (g.degree() > 0) {
      auto pn = IntPoly2::exquo(fn.poly, g);
      auto pd = IntPoly2::exquo(fd.poly, g);
      if (pn && pd) {
        // The integer forms leave out a scalar scale/den on each side. The quotient of the two
        // scalars goes into the numerator, so the value of the fraction is kept although the
        // denominator is rebuilt without its own.
        const QFrac f =
            QFrac::mul(QFrac::from_rational(fn.scale / fd.scale), QFrac::make(fd.den, fn.den));
        num = QFracPoly::scale(QFracPoly::trim(QFracPoly{IntPoly2::to_qfrac_poly(*pn)}), f);
        den = QFracPoly::trim(QFracPoly{IntPoly2::to_qfrac_poly(*pd)});
      } else {
        // Not reached in exact arithmetic; an unreduced but correct pair is
        // still an element.
        const QFracPoly gq = QFracPoly::trim(QFracPoly{IntPoly2::to_qfrac_poly(g)});
        auto qn = QFracPoly::exquo(num, gq);
        auto qd = QFracPoly::exquo(den, gq);
        if (qn && qd) {
          num = std::move(*qn);
          den = std::move(*qd);
        }
      }
    }
  }
  const QFrac l = QFracPoly::leading_coeff(den);
  if (l.is_zero()) return QFrac2{std::move(num), std::move(den)};
  // Both halves take the same factor, so the value stays while the denominator's leading
  // coefficient becomes 1.
  const QFrac linv = inverse_of(l);
  return QFrac2{QFracPoly::scale(num, linv), QFracPoly::scale(den, linv)};
}

bool QFrac2::equals(const QFrac2& a, const QFrac2& b) { return sub(a, b).is_zero(); }

// Cross-multiplies without looking for a common denominator and leaves the cancelling to
// normalize: 1/y + 1/y is first 2y/y^2, then 2/y.
QFrac2 QFrac2::add(const QFrac2& a, const QFrac2& b) {
  return normalize(QFracPoly::add(QFracPoly::mul(a.num, b.den), QFracPoly::mul(b.num, a.den)),
                   QFracPoly::mul(a.den, b.den));
}

QFrac2 QFrac2::sub(const QFrac2& a, const QFrac2& b) {
  return add(a, QFrac2{QFracPoly::neg(b.num), b.den});
}

QFrac2 QFrac2::mul(const QFrac2& a, const QFrac2& b) {
  return normalize(QFracPoly::mul(a.num, b.num), QFracPoly::mul(a.den, b.den));
}

// The denominator is untouched and a sign creates no common factor, so the result needs no
// normalize.
QFrac2 QFrac2::neg(const QFrac2& a) { return QFrac2{QFracPoly::neg(a.num), a.den}; }

std::optional<QFrac2> QFrac2::inv(const QFrac2& a) {
  if (a.num.is_zero()) return std::nullopt;
  // The swapped halves are still coprime, but the old numerator need not be monic.
  return normalize(a.den, a.num);
}

std::optional<QFrac2> QFrac2::div(const QFrac2& a, const QFrac2& b) {
  if (b.num.is_zero()) return std::nullopt;
  const QFrac2 i = normalize(b.den, b.num);
  return normalize(QFracPoly::mul(a.num, i.num), QFracPoly::mul(a.den, i.den));
}

// Square-and-multiply over the bits of |n|, with a negative exponent handled by inverting the base
// first. For n = 5, binary 101, acc takes base, skips base^2 and takes base^4.
std::optional<QFrac2> QFrac2::pow(const QFrac2& a, std::int32_t n) {
  if (n == 0) return one();
  if (n < 0 && a.num.is_zero()) return std::nullopt;
  QFrac2 base = n < 0 ? normalize(a.den, a.num) : a;
  // |n| of a 32-bit value fits 64 bits even for INT32_MIN.
  std::uint64_t count = n < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(n))
                              : static_cast<std::uint64_t>(n);
  // The result has degree in y of up to |n| times the base's: refuse that
  // size before building it.
  const auto deg = static_cast<std::uint64_t>(std::max(base.num.degree(), 0) +
                                              std::max(base.den.degree(), 0) + 1);
  budget::poll_size(deg * count);
  QFrac2 acc = one();
  while (count != 0) {
    budget::poll();
    if (count & 1u)
      acc = normalize(QFracPoly::mul(acc.num, base.num), QFracPoly::mul(acc.den, base.den));
    count >>= 1u;
    // After the last bit another squaring would be wasted, and it would be the largest one.
    if (count != 0)
      base = normalize(QFracPoly::mul(base.num, base.num), QFracPoly::mul(base.den, base.den));
  }
  return acc;
}

QFrac2 QFrac2::shift(const QFrac2& a, std::int64_t s) {
  return normalize(QFracPoly::shift(a.num, s), QFracPoly::shift(a.den, s));
}

QFrac2 QFrac2::shift_y(const QFrac2& a, std::int64_t s) {
  return normalize(QFracPoly::shift_y(a.num, s), QFracPoly::shift_y(a.den, s));
}

// The quotient rule (N'D - ND')/D^2, reduced afterwards because D^2 often shares a factor with the
// numerator. For 1/y it gives -1/y^2.
QFrac2 QFrac2::derivative_y(const QFrac2& a) {
  const QFracPoly& N = a.num;
  const QFracPoly& D = a.den;
  QFracPoly t1 = QFracPoly::mul(QFracPoly::derivative(N), D);
  QFracPoly t2 = QFracPoly::mul(N, QFracPoly::derivative(D));
  QFracPoly dd = QFracPoly::mul(D, D);
  return normalize(QFracPoly::sub(t1, t2), std::move(dd));
}

}  // namespace vortanix
