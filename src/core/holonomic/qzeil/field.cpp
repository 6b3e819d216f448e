// Arithmetic of Q(q)(y)[z] and Q(q)(y)(z), with y = q^n and z = q^k.
#include "core/holonomic/qzeil/field.hpp"

#include <cstdlib>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fraction_impl.hpp"

namespace vortanix {

namespace {

// l must be nonzero, since its numerator becomes the denominator. The two parts of a QFrac are
// already coprime, so the swap needs no new gcd.
QFrac inverse_of(const QFrac& l) { return QFrac::from_coprime(l.den, l.num); }

// Looks at every coefficient instead of the list's length, so a numerator holding nothing but
// stored zeros still counts as zero.
bool frac2_zero(const QFrac2& w) {
  for (const QFrac& c : w.num.coeffs)
    if (!c.is_zero()) return false;
  return true;
}

// The inverse of a nonzero element, numerator and denominator swapped.
std::optional<QFrac2> frac2_inverse(const QFrac2& w) {
  if (frac2_zero(w)) return std::nullopt;
  QFrac2 r = QFrac2::normalize(w.den, w.num);
  if (r.den.is_zero()) return std::nullopt;
  return r;
}

// A product of this many coefficients would pass the dense limit.
void guard_degree(std::size_t len) {
  // mul_frac2 passes the sum of two coefficient counts. Degrees i and j give i + j + 2, so the
  // bound of kMaxQPower + 2 admits exactly the products of degree up to kMaxQPower.
  if (len > static_cast<std::size_t>(qzeil::kMaxQPower) + 2)
    throw qzeil::DenseLimit{static_cast<std::int64_t>(len)};
}

std::int64_t checked_exponent(std::int64_t i, std::int64_t s) {
  // Formed in 128 bits, because i·s can overflow 64 bits before the limit is tested. An exponent
  // that does not fit is reported as INT64_MAX or INT64_MIN, which dense_limit_text prints as
  // "beyond" instead of a number.
  const __int128 e = static_cast<__int128>(i) * s;
  if (e > qzeil::kMaxQPower || e < -qzeil::kMaxQPower)
    throw qzeil::DenseLimit{e >= INT64_MAX   ? INT64_MAX
                            : e <= INT64_MIN ? INT64_MIN
                                             : static_cast<std::int64_t>(e)};
  return static_cast<std::int64_t>(e);
}

}  // namespace

namespace qzeil {

std::string dense_limit_text(const DenseLimit& d) {
  const std::string e = d.exponent == INT64_MAX   ? "beyond 2^63"
                        : d.exponent == INT64_MIN ? "beyond -2^63"
                                                  : std::to_string(d.exponent);
  return "a power of q, q^n or q^k of exponent " + e + " is needed, past the supported limit " +
         "|e| <= " + std::to_string(kMaxQPower) + " for a dense polynomial";
}

QFrac q_power(std::int64_t e) {
  if (e == 0) return QFrac::one();
  // Tested before llabs, whose result for INT64_MIN is undefined, and before a list of |e| + 1
  // coefficients is allocated.
  if (e > kMaxQPower || e < -kMaxQPower) throw DenseLimit{e};
  const std::size_t m = static_cast<std::size_t>(std::llabs(e));
  budget::poll_size(m + 1);
  RatUniPoly p;
  p.coeffs.assign(m + 1, BigRat{});
  p.coeffs[m] = BigRat{BigInt{1}};
  if (e > 0) return QFrac::from_poly(std::move(p));
  // A negative power is 1/q^m: e = −2 puts the coefficients 0, 0, 1 in the denominator. 1 and q^m
  // share no factor, so from_coprime applies.
  return QFrac::from_coprime(RatUniPoly::one(), std::move(p));
}

QFrac2 qn_power(std::int64_t a) {
  if (a == 0) return QFrac2::one();
  if (a > kMaxQPower || a < -kMaxQPower) throw DenseLimit{a};
  const std::size_t m = static_cast<std::size_t>(std::llabs(a));
  budget::poll_size(m + 1);
  QFracPoly p;
  p.coeffs.assign(m + 1, QFrac::zero());
  p.coeffs[m] = QFrac::one();
  if (a > 0) return QFrac2::from_poly(std::move(p));
  return QFrac2::normalize(QFracPoly::one(), std::move(p));
}

// y^i becomes q^(i·s)·y^i, so each coefficient only picks up a power of q: with s = 3 the
// coefficient of y^2 is multiplied by q^6. Zero coefficients are passed over before
// checked_exponent, so a power that is not needed cannot raise DenseLimit, but they keep their
// place in the list so that positions still match degrees.
QFracPoly q_shift(const QFracPoly& p, std::int64_t s) {
  if (s == 0) return p;
  QFracPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) {
      r.coeffs.push_back(QFrac::zero());
      continue;
    }
    r.coeffs.push_back(
        QFrac::mul(p.coeffs[i], q_power(checked_exponent(static_cast<std::int64_t>(i), s))));
  }
  return QFracPoly::trim(std::move(r));
}

// Substitutes y = q^s term by term, adding coefficient i times q^(i·s). The empty polynomial gives
// zero, and s may be negative because Q(q) holds the inverse powers too.
QFrac eval_q_power(const QFracPoly& p, std::int64_t s) {
  QFrac acc = QFrac::zero();
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    acc = QFrac::add(
        acc, QFrac::mul(p.coeffs[i], q_power(checked_exponent(static_cast<std::int64_t>(i), s))));
  }
  return acc;
}

QFrac2 q_shift(const QFrac2& r, std::int64_t s) {
  if (s == 0) return r;
  return QFrac2::normalize(q_shift(r.num, s), q_shift(r.den, s));
}

// The denominator is evaluated first, since inverse_of may not be given zero. For r = 1/(y − q^2)
// and a = 2 it becomes q^2 − q^2 = 0 and the result is absent.
std::optional<QFrac> eval_at(const QFrac2& r, std::int64_t a) {
  const QFrac d = eval_q_power(r.den, a);
  if (d.is_zero()) return std::nullopt;
  return QFrac::mul(eval_q_power(r.num, a), inverse_of(d));
}

std::pair<std::vector<QFracPoly>, QFracPoly> clear_denominators(const std::vector<QFrac2>& list) {
  QFracPoly l = QFracPoly::one();
  // Zero entries do not enlarge the lcm, yet they still get a slot in the output below, so
  // positions in the result match those in the list. An empty or all-zero list gives L = 1.
  for (const QFrac2& c : list)
    if (!c.num.is_zero()) l = QFracPoly::lcm(l, c.den);
  std::vector<QFracPoly> out;
  out.reserve(list.size());
  for (const QFrac2& c : list) {
    const QFrac2 t = QFrac2::normalize(QFracPoly::mul(c.num, l), c.den);
    // l is a multiple of c.den, so the quotient has no y left in its denominator; a remaining
    // constant from Q(q) is divided into the numerator. The entries 1/y and 1/(y + 1) give l =
    // y·(y + 1) and the outputs y + 1 and y.
    if (t.den.degree() == 0)
      out.push_back(QFracPoly::scale(t.num, inverse_of(t.den.coeffs[0])));
    else
      out.push_back(t.num);
  }
  return {std::move(out), std::move(l)};
}

// Both degree checks come before the products are formed and count the degrees as they stand,
// before normalize cancels anything. A zero operand returns earlier and never meets the limit.
QFrac2 mul_frac2(const QFrac2& a, const QFrac2& b) {
  if (frac2_zero(a) || frac2_zero(b)) return QFrac2::zero();
  guard_degree(a.num.coeffs.size() + b.num.coeffs.size());
  guard_degree(a.den.coeffs.size() + b.den.coeffs.size());
  return QFrac2::normalize(QFracPoly::mul(a.num, b.num), QFracPoly::mul(a.den, b.den));
}

QFrac2 Frac2Field::zero() { return QFrac2::zero(); }
QFrac2 Frac2Field::one() { return QFrac2::one(); }
bool Frac2Field::is_zero(const QFrac2& a) { return frac2_zero(a); }
QFrac2 Frac2Field::add(const QFrac2& a, const QFrac2& b) { return QFrac2::add(a, b); }
QFrac2 Frac2Field::sub(const QFrac2& a, const QFrac2& b) { return QFrac2::sub(a, b); }
QFrac2 Frac2Field::neg(const QFrac2& a) { return QFrac2::neg(a); }
QFrac2 Frac2Field::mul(const QFrac2& a, const QFrac2& b) { return mul_frac2(a, b); }
std::optional<QFrac2> Frac2Field::inv(const QFrac2& a) { return frac2_inverse(a); }
QFrac2 Frac2Field::from_int(std::int64_t k) { return QFrac2::from_i64(k); }
QFrac2 Frac2Field::shift(const QFrac2& a, std::int64_t s) { return q_shift(a, s); }
void Frac2Field::check_product(std::size_t len) { guard_degree(len); }

void Frac2PolyRing::cancel(QFrac2Poly& num, QFrac2Poly& den) {
  const QFrac2Poly g = QFrac2Poly::gcd(num, den);
  // A gcd of degree 0 in z is a unit of Q(q)(y), so there is nothing to cancel. Below, numerator
  // and denominator are replaced only when both divisions succeed, since changing one alone would
  // change the fraction's value.
  if (QFrac2Poly::degree(g).value_or(0) < 1) return;
  auto qn = QFrac2Poly::exact_div(num, g);
  auto qd = QFrac2Poly::exact_div(den, g);
  if (qn && qd) {
    num = std::move(*qn);
    den = std::move(*qd);
  }
}

QFrac2 Frac2PolyRing::eval(const QFrac2Poly& p, const QFrac2& t) {
  return dense::alg::eval(Frac2Field{}, p, t);
}

// The ring policy returns a plain scalar, with no way to report absence, so callers must have
// ruled out zero; a zero here is an internal fault. scalar_div follows the same rule for its
// divisor.
QFrac2 Frac2PolyRing::scalar_inv(const QFrac2& c) {
  auto r = frac2_inverse(c);
  if (!r) internal_fault("qzeil: the inverse of zero in Q(q)(y)");
  return std::move(*r);
}

QFrac2 Frac2PolyRing::scalar_div(const QFrac2& a, const QFrac2& b) {
  auto r = QFrac2::div(a, b);
  if (!r) internal_fault("qzeil: a division by zero in Q(q)(y)");
  return std::move(*r);
}

}  // namespace qzeil

namespace {

// p at q = t, y = s; absent at a pole.
std::optional<RatUniPoly> frac2_specialize_at(const dense::DensePoly<qzeil::Frac2Field>& p,
                                              const BigRat& t, const BigRat& s) {
  // Horner's rule in y from the top coefficient down, each coefficient first evaluated at q = t:
  // c1·y + c0 gives c1, then c1·s + c0.
  auto at = [&](const QFracPoly& f) -> std::optional<BigRat> {
    BigRat acc;
    for (std::size_t i = f.coeffs.size(); i > 0; --i) {
      auto v = QFrac::eval(f.coeffs[i - 1], t);
      if (!v) return std::nullopt;
      acc = acc * s + *v;
    }
    return acc;
  };
  RatUniPoly out;
  for (const QFrac2& c : p.coeffs) {
    auto n = at(c.num), d = at(c.den);
    if (!n || !d || d->is_zero()) return std::nullopt;
    out.coeffs.push_back(*n / *d);
  }
  // Returned untrimmed on purpose of the degree test in surely_coprime: a leading coefficient that
  // vanishes at the point stays visible as a zero at the back.
  return out;
}

}  // namespace

namespace qzeil {

void Frac2Field::division_step() { budget::poll(); }

// Coprime for certain when an image at one point keeps both degrees and has
// a constant gcd: the resultant's image is then nonzero. Otherwise unknown.
bool Frac2Field::surely_coprime(const dense::DensePoly<Frac2Field>& a,
                                const dense::DensePoly<Frac2Field>& b) {
  // The choice of point does not affect correctness: an unlucky one, at a pole or where the images
  // share a factor, only makes the answer false, which claims nothing.
  const BigRat t{BigInt{3}, BigInt{5}}, s{BigInt{7}, BigInt{11}};
  auto ia = frac2_specialize_at(a, t, s), ib = frac2_specialize_at(b, t, s);
  if (!ia || !ib) return false;
  // Without this test a lost degree could hide a common factor: (y − 7/11)·z + 1 has the image 1
  // at y = 7/11, so taking it for both a and b would give a constant gcd although they are equal.
  if (ia->coeffs.empty() || ia->coeffs.back().is_zero() || ib->coeffs.empty() ||
      ib->coeffs.back().is_zero())
    return false;
  return RatUniPoly::gcd(*ia, *ib).degree() == 0;
}

}  // namespace qzeil

}  // namespace vortanix

namespace vortanix::dense {
// field.hpp declares these two instantiations extern, so code that includes it links to the ones
// made here, where the _impl headers are included.
template struct DensePoly<qzeil::Frac2Field>;
template struct Fraction<qzeil::Frac2PolyRing>;
}  // namespace vortanix::dense

namespace vortanix {

// ------------------------------------------------------------ QFrac2Poly

QFrac2Poly QFrac2Poly::one() { return Base::one(); }
QFrac2Poly QFrac2Poly::x() { return Base::var(); }
QFrac2Poly QFrac2Poly::constant(QFrac2 w) { return Base::constant(std::move(w)); }
QFrac2Poly QFrac2Poly::trim(QFrac2Poly p) { return Base::trim(std::move(p)); }
bool QFrac2Poly::is_zero(const QFrac2Poly& p) { return p.Base::degree() < 0; }

// The layer's negative degree for the zero polynomial becomes an absent value, so callers must
// handle zero apart or supply a default, as Frac2PolyRing::cancel does.
std::optional<std::size_t> QFrac2Poly::degree(const QFrac2Poly& p) {
  const std::int64_t d = p.Base::degree();
  if (d < 0) return std::nullopt;
  return static_cast<std::size_t>(d);
}

QFrac2 QFrac2Poly::leading_coefficient(const QFrac2Poly& p) { return Base::leading_coeff(p); }

QFrac2 QFrac2Poly::coeff(const QFrac2Poly& p, std::size_t i) {
  return i < p.coeffs.size() ? p.coeffs[i] : QFrac2::zero();
}

QFrac2Poly QFrac2Poly::add(const QFrac2Poly& a, const QFrac2Poly& b) { return Base::add(a, b); }
QFrac2Poly QFrac2Poly::neg(const QFrac2Poly& p) { return Base::neg(p); }
QFrac2Poly QFrac2Poly::sub(const QFrac2Poly& a, const QFrac2Poly& b) { return Base::sub(a, b); }

// The product's length meets the dense limit in Frac2Field::check_product,
// each coefficient product in Frac2Field::mul.
QFrac2Poly QFrac2Poly::mul(const QFrac2Poly& a, const QFrac2Poly& b) { return Base::mul(a, b); }

QFrac2Poly QFrac2Poly::scale(const QFrac2Poly& p, const QFrac2& c) { return Base::scale(p, c); }
QFrac2Poly QFrac2Poly::monic(const QFrac2Poly& p) { return Base::monic(p); }

// The layer's division, one poll per quotient term (Frac2Field::division_step)
// besides those inside the Q(q)(y) arithmetic.
std::optional<std::pair<QFrac2Poly, QFrac2Poly>> QFrac2Poly::divrem(const QFrac2Poly& a,
                                                                    const QFrac2Poly& b) {
  return Base::divrem(a, b);
}

std::optional<QFrac2Poly> QFrac2Poly::exact_div(const QFrac2Poly& a, const QFrac2Poly& b) {
  return Base::exquo(a, b);
}

// The layer's Euclid after the coprimality screen (Frac2Field::surely_coprime).
QFrac2Poly QFrac2Poly::gcd(const QFrac2Poly& a, const QFrac2Poly& b) { return Base::gcd(a, b); }

// The full product is formed before the division, so the dense limit applies to the degree of a·b:
// two cubics with a quadratic gcd pass through degree 6 to reach 4. The gcd is monic, so the
// result keeps the product of both leading coefficients and is not itself monic in general.
QFrac2Poly QFrac2Poly::lcm(const QFrac2Poly& a, const QFrac2Poly& b) {
  if (is_zero(a) || is_zero(b)) return {};
  QFrac2Poly p = mul(a, b);
  const QFrac2Poly g = gcd(a, b);
  if (auto q = exact_div(p, g)) return std::move(*q);
  return p;
}

// Compares values through the difference, while operator== compares the stored members.
bool QFrac2Poly::eq(const QFrac2Poly& a, const QFrac2Poly& b) { return is_zero(sub(a, b)); }

// Base::shift acts on the coefficients, through Frac2Field::shift, and leaves z alone. The member
// named shift below hides it and acts on z, so the two must not be exchanged.
QFrac2Poly QFrac2Poly::shift_n(const QFrac2Poly& p, std::int64_t s) { return Base::shift(p, s); }

QFrac2Poly QFrac2Poly::shift(const QFrac2Poly& p, std::int64_t s) {
  if (s == 0) return p;
  QFrac2Poly r;
  r.coeffs.reserve(p.coeffs.size());
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (frac2_zero(p.coeffs[i])) {
      r.coeffs.push_back(QFrac2::zero());
      continue;
    }
    // The factor for z^i is free of y and z, so it goes into the numerator and the coefficient's
    // denominator stays as it was. For s = −1 the coefficient of z^2 is multiplied by q^−2.
    const QFrac f = qzeil::q_power(checked_exponent(static_cast<std::int64_t>(i), s));
    r.coeffs.push_back(QFrac2::normalize(QFracPoly::scale(p.coeffs[i].num, f), p.coeffs[i].den));
  }
  return trim(std::move(r));
}

// Each coefficient is evaluated at y = q^a and then multiplied by z^i = q^(i·b). Coefficients that
// are zero are skipped, so they cost no power of q and cannot raise DenseLimit.
std::optional<QFrac> QFrac2Poly::eval_at(const QFrac2Poly& p, std::int64_t a, std::int64_t b) {
  QFrac acc = QFrac::zero();
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (frac2_zero(p.coeffs[i])) continue;
    auto c = qzeil::eval_at(p.coeffs[i], a);
    if (!c) return std::nullopt;
    acc = QFrac::add(
        acc, QFrac::mul(*c, qzeil::q_power(checked_exponent(static_cast<std::int64_t>(i), b))));
  }
  return acc;
}

bool QFrac2Poly::single_term(const QFrac2Poly& p) {
  int count = 0;
  for (const QFrac2& c : p.coeffs)
    if (!frac2_zero(c)) ++count;
  return count == 1;
}

// ------------------------------------------------------------ QFrac3

QFrac3 QFrac3::zero() { return Base::zero(); }
QFrac3 QFrac3::one() { return Base::one(); }
// Built without normalize: z/1 is already in lowest terms with a monic denominator.
QFrac3 QFrac3::x() { return QFrac3{QFrac2Poly::x(), QFrac2Poly::one()}; }
QFrac3 QFrac3::from_poly(QFrac2Poly p) { return normalize(std::move(p), QFrac2Poly::one()); }
QFrac3 QFrac3::constant(QFrac2 w) { return from_poly(QFrac2Poly::constant(std::move(w))); }
QFrac3 QFrac3::from_qfrac(QFrac w) {
  return constant(QFrac2::from_poly(QFracPoly::constant(std::move(w))));
}

QFrac3 QFrac3::normalize(QFrac2Poly num, QFrac2Poly den) {
  return Base::make(std::move(num), std::move(den));
}

// q^e·y^a lies in Q(q)(y) and enters as a constant in z; only z^b needs a polynomial in z.
// monomial(1, −2, 3) forms the constant q^3·y, then z^2, inverts the latter and returns q^3·y/z^2.
QFrac3 QFrac3::monomial(std::int64_t a, std::int64_t b, std::int64_t e) {
  const QFrac2 c = qzeil::mul_frac2(QFrac2::from_qfrac(qzeil::q_power(e)), qzeil::qn_power(a));
  QFrac3 r = constant(c);
  if (b == 0) return r;
  if (b > qzeil::kMaxQPower || b < -qzeil::kMaxQPower) throw qzeil::DenseLimit{b};
  const std::size_t m = static_cast<std::size_t>(std::llabs(b));
  budget::poll_size(m + 1);
  QFrac2Poly zp;
  zp.coeffs.assign(m + 1, QFrac2::zero());
  zp.coeffs[m] = QFrac2::one();
  QFrac3 zb = from_poly(std::move(zp));
  // A power of z is nonzero and so has an inverse; the fallback only unwraps the optional.
  if (b < 0) zb = inv(zb).value_or(one());
  return mul(r, zb);
}

// Operands are in normal form (trimmed), so the layer's single reduction per
// operation sees what normalize would.
QFrac3 QFrac3::add(const QFrac3& a, const QFrac3& b) { return Base::add(a, b); }
QFrac3 QFrac3::neg(const QFrac3& a) { return Base::neg(a); }
QFrac3 QFrac3::sub(const QFrac3& a, const QFrac3& b) { return Base::sub(a, b); }
QFrac3 QFrac3::mul(const QFrac3& a, const QFrac3& b) { return Base::mul(a, b); }

std::optional<QFrac3> QFrac3::inv(const QFrac3& a) { return Base::inv(a); }

// One reduction of the cross products, not the product with the inverse
// (two).
std::optional<QFrac3> QFrac3::div(const QFrac3& a, const QFrac3& b) {
  return Base::div_reduce(a, b);
}

// Square and multiply without polls of its own (kPowPolls).
std::optional<QFrac3> QFrac3::pow(const QFrac3& a, std::int32_t e) { return Base::pow(a, e); }

bool QFrac3::eq(const QFrac3& a, const QFrac3& b) { return Base::equals(a, b); }

QFrac3 QFrac3::shift_n(const QFrac3& a, std::int64_t s) {
  return normalize(QFrac2Poly::shift_n(a.num, s), QFrac2Poly::shift_n(a.den, s));
}

// Here Base is the fraction layer, whose shift goes through Frac2PolyRing::shift and so moves k.
// In QFrac2Poly the call of the same name, Base::shift, moves n.
QFrac3 QFrac3::shift(const QFrac3& a, std::int64_t s) { return Base::shift(a, s); }

// Absent when the denominator vanishes, and also when any coefficient of either part has a pole at
// n = a. For 1/(z + 1/(y − 1)) at a = 0 the denominator's constant term has a pole at y = 1, so no
// value is returned, although the equal form (y − 1)/((y − 1)·z + 1) gives 0 there.
std::optional<QFrac> QFrac3::eval_at(const QFrac3& f, std::int64_t a, std::int64_t b) {
  auto d = QFrac2Poly::eval_at(f.den, a, b);
  if (!d || d->is_zero()) return std::nullopt;
  auto n = QFrac2Poly::eval_at(f.num, a, b);
  if (!n) return std::nullopt;
  return QFrac::mul(*n, inverse_of(*d));
}

}  // namespace vortanix
