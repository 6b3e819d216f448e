// The instances of the dense layer over Z and Q in one and two variables
// (qx.hpp, and Q[x] itself: qlist.hpp), and the ring and field operations
// they need.
#include <gmp.h>

#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fraction_impl.hpp"
#include "core/poly/dense/linear_solve_impl.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/ring_poly_impl.hpp"

namespace vortanix::dense {

// ---------------------------------------------------------------- Z and Z[x]

void ZRing::addmul(Elem& acc, const Elem& a, const Elem& b) {
  mpz_addmul(acc.raw(), a.raw(), b.raw());
}
void ZRing::submul(Elem& acc, const Elem& a, const Elem& b) {
  mpz_submul(acc.raw(), a.raw(), b.raw());
}
// The remainder is tested first, so the truncating division that follows is exact: 6 by 3 gives 2,
// while 7 by 3 gives nothing. The divisor must be nonzero.
std::optional<BigInt> ZRing::exquo(const Elem& a, const Elem& b) {
  if (!a.tmod(b).is_zero()) return std::nullopt;
  return a.tdiv(b);
}

ZPoly ZRing::poly_gcd(const ZPoly& a, const ZPoly& b) {
  // FLINT's gcd (heuristic and modular): the subresultant sequence grows
  // its coefficients with the degree and took minutes at degree ~500.
  budget::poll();
  const FlintPoly g = FlintPoly::gcd(FlintPoly::from_integers(ZPoly::trim(a).coeffs),
                                     FlintPoly::from_integers(ZPoly::trim(b).coeffs));
  return ZPoly::trim(ZPoly{g.coefficients()});
}

bool ZxRing::is_one(const Elem& a) {
  static const ZPoly kOne = one();
  return a == kOne;
}

// ------------------------------------------------------------------- Q[x]

namespace qx {

// p(alpha·x + beta), summed as c_i·lin^i with lin's power carried from one term to the next. For p
// = x² + 1, alpha = 1 and beta = 2, acc goes from 1 to (x + 2)² + 1 = x² + 4x + 5.
RatUniPoly compose_affine(const RatUniPoly& p, const BigRat& alpha, const BigRat& beta) {
  if (p.is_zero()) return {};
  const RatUniPoly lin =
      RatUniPoly::add(RatUniPoly::scale(RatUniPoly::x(), alpha), RatUniPoly::constant(beta));
  RatUniPoly acc;
  RatUniPoly power = RatUniPoly::one();
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (!p.coeffs[i].is_zero()) acc = RatUniPoly::add(acc, RatUniPoly::scale(power, p.coeffs[i]));
    // The power advances even past a zero coefficient, since the next term still needs it; after
    // the last coefficient the product would be wasted.
    if (i + 1 < p.coeffs.size()) power = RatUniPoly::mul(power, lin);
  }
  return RatUniPoly::trim(std::move(acc));
}

// Absent both for a zero divisor, turned away before divrem sees it, and for a nonzero remainder.
std::optional<RatUniPoly> try_exquo(const RatUniPoly& p, const RatUniPoly& q) {
  if (q.is_zero()) return std::nullopt;
  auto [quot, rem] = RatUniPoly::divrem(p, q);
  if (!rem.is_zero()) return std::nullopt;
  return std::move(quot);
}

// The gcd of p(x) and q(x + s), which finds the roots r of p for which r + s is a root of q. With
// p = x, q = x − 3 and s = 3, the shifted q is x, and so is the gcd.
RatUniPoly gcd_shifted(const RatUniPoly& p, const RatUniPoly& q, const BigRat& s) {
  return RatUniPoly::gcd(p, compose_affine(q, BigRat{BigInt{1}}, s));
}

// An index outside the list, negative ones included, reads as a zero coefficient, so callers need
// no degree check.
BigRat coeff(const RatUniPoly& p, std::int64_t i) {
  if (i < 0 || i >= static_cast<std::int64_t>(p.coeffs.size())) return BigRat{};
  return p.coeffs[static_cast<std::size_t>(i)];
}

// Trimming comes first so that lc() is the true leading coefficient; the zero polynomial has none
// to invert and is returned as it is.
RatUniPoly monic(const RatUniPoly& p) {
  RatUniPoly t = RatUniPoly::trim(p);
  if (t.is_zero() || t.lc() == BigRat{BigInt{1}}) return t;
  return RatUniPoly::scale(t, BigRat{BigInt{1}} / t.lc());
}

BigRat eval(const RatUniPoly& p, const BigRat& t) { return list::eval(QField{}, p.coeffs, t); }

// Multiplies p by the lcm l of its coefficients' denominators and drops that factor, so the result
// equals p only up to a positive integer. For x/2 + 1/3, l is 6 and the result 3x + 2. A common
// integer factor is not removed: 2x + 4 stays 2x + 4.
ZPoly to_int_poly(const RatUniPoly& p) {
  BigInt l{1};
  for (const BigRat& c : p.coeffs) number_theory::lcm_assign_den(l, c);
  ZPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const BigRat& c : p.coeffs) {
    BigRat s = c * BigRat{l};
    r.coeffs.push_back(s.num());
  }
  return ZPoly::trim(std::move(r));
}

RatUniPoly from_int_poly(const ZPoly& p) {
  RatUniPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const BigInt& c : p.coeffs) r.coeffs.emplace_back(c);
  return RatUniPoly::trim(std::move(r));
}

RatUniPoly poly_gcd(const RatUniPoly& p, const RatUniPoly& q) {
  // RatUniPoly::gcd, with the one budget step Q(x) has always counted for a
  // gcd of two nonconstant polynomials.
  if (p.degree() > 0 && q.degree() > 0) budget::poll();
  return RatUniPoly::gcd(p, q);
}

// Both quotients are taken or neither, so the ratio p/q is kept. A constant operand shares no
// nonconstant factor, which spares the gcd; the denominator is not made monic here.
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

RatUniPoly derivative(const RatUniPoly& p) {
  RatUniPoly r;
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    r.coeffs.push_back(p.coeffs[i] * BigRat{BigInt{static_cast<unsigned long>(i)}});
  return RatUniPoly::trim(std::move(r));
}

}  // namespace qx

// ------------------------------------------------------------------- Q(x)

namespace {
const BigRat& rat_one() {
  static const BigRat one{BigInt{1}};
  return one;
}
}  // namespace

RatUniPoly QxRing::neg(const Poly& p) { return RatUniPoly::scale(p, BigRat{BigInt{-1}}); }
bool QxRing::scalar_is_one(const Scalar& c) { return c == rat_one(); }
BigRat QxRing::scalar_inv(const Scalar& c) { return rat_one() / c; }

// Dividing both by the same g keeps the fraction's value. A constant gcd is a unit of Q[x], so
// there is nothing to divide out.
void QxRing::cancel(Poly& num, Poly& den) {
  const RatUniPoly g = RatUniPoly::gcd(num, den);
  if (!g.is_zero() && g.degree() >= 1) {
    if (auto q = qx::try_exquo(num, g)) num = std::move(*q);
    if (auto q = qx::try_exquo(den, g)) den = std::move(*q);
  }
}

RatUniPoly QxRing::shift(const Poly& p, std::int64_t s) {
  return qx::compose_affine(p, rat_one(), BigRat{BigInt{static_cast<long>(s)}});
}

// The monic gcd in y over Q(x), computed over Z[x] instead. The scale and denominator that
// to_integer_form splits off are units of Q(x), so they can be dropped here, and the final monic
// step fixes the unit that remains.
QxFracPoly QxFracField::poly_gcd(const QxFracPoly& a, const QxFracPoly& b) {
  const QxFracPoly a1 = QxFracPoly::trim(a);
  const QxFracPoly b1 = QxFracPoly::trim(b);
  if (a1.is_zero() && b1.is_zero()) return {};
  if (a1.is_zero()) return QxFracPoly::monic(b1);
  if (b1.is_zero()) return QxFracPoly::monic(a1);
  // A nonzero constant in y is a unit of Q(x), so the gcd is 1 without any conversion.
  if (a1.degree() == 0 || b1.degree() == 0) return QxFracPoly::one();
  const ZxyPoly g = ZxyPoly::gcd(to_integer_form(a1.coeffs).poly, to_integer_form(b1.coeffs).poly);
  if (g.degree() <= 0) return QxFracPoly::one();
  return QxFracPoly::monic(QxFracPoly::trim(QxFracPoly{to_qfrac_poly(g)}));
}

std::vector<QxFrac> to_qfrac_poly(const ZxyPoly& p) {
  std::vector<QxFrac> out;
  out.reserve(p.coeffs.size());
  for (const ZPoly& c : p.coeffs) out.push_back(QxFrac::from_poly(qx::from_int_poly(c)));
  return out;
}

std::vector<QxFrac> ZxRing::to_qfrac_poly(const ZxyPoly& p) { return dense::to_qfrac_poly(p); }

// Writes the list as scale · poly / den, with poly over Z[x] and one den = L in Q[x] for the whole
// list. For 2/x and 2/3, L = x gives 2 and 2x/3; D = 3 gives 6 and 2x; G = 2 leaves 3 and x with
// scale 2/3. Check: (2/3)·3/x = 2/x and (2/3)·x/x = 2/3.
IntegerForm to_integer_form(const std::vector<QxFrac>& coeffs) {
  RatUniPoly L = RatUniPoly::one();
  for (const QxFrac& c : coeffs) {
    // Constant denominators add nothing to L, since over Q they divide it in any case.
    if (c.is_zero() || c.den.degree() < 1) continue;
    const RatUniPoly g = RatUniPoly::gcd(L, c.den);
    // Running lcm: only the part of the denominator that L lacks is multiplied in. With L = x and
    // the denominator x² − x, g is x and L becomes x² − x.
    L = RatUniPoly::mul(L, RatUniPoly::divrem(c.den, g).first);
  }
  std::vector<RatUniPoly> p;
  p.reserve(coeffs.size());
  for (const QxFrac& c : coeffs) {
    if (c.is_zero()) {
      // A zero coefficient keeps its place, because the position in the list is the power of y.
      p.emplace_back();
      continue;
    }
    const RatUniPoly& d = c.den.is_zero() ? RatUniPoly::one() : c.den;
    p.push_back(RatUniPoly::trim(RatUniPoly::mul(c.num, RatUniPoly::divrem(L, d).first)));
  }
  BigInt D{1};
  // One D is gathered over the whole list, so that a single rational scale serves every
  // coefficient.
  for (const RatUniPoly& pi : p)
    for (const BigRat& r : pi.coeffs) number_theory::lcm_assign_den(D, r);
  ZxyPoly P;
  P.coeffs.reserve(p.size());
  for (const RatUniPoly& pi : p) {
    ZPoly ip;
    bool ok = true;
    for (const BigRat& r : pi.coeffs) {
      const BigRat v = r * BigRat{D};
      if (!v.is_integer()) {
        ok = false;
        break;
      }
      ip.coeffs.push_back(v.num());
    }
    P.coeffs.push_back(ok ? ZPoly::trim(std::move(ip)) : ZPoly{});
  }
  P = ZxyPoly::trim(std::move(P));
  // G is the gcd of the integers in P, not a common factor in x, which stays in poly. Both gcds
  // start at 0, since gcd(0, z) is |z|, and stop early at 1, below which they cannot fall.
  BigInt G{0};
  for (const ZPoly& c : P.coeffs) {
    BigInt gi{0};
    for (const BigInt& z : c.coeffs) {
      gi = BigInt::gcd(gi, z);
      if (gi == 1) break;
    }
    G = BigInt::gcd(G, gi.abs());
    if (G == 1) break;
  }
  // G is still zero only when P has no nonzero entry; 1 then keeps the scale nonzero.
  if (G.is_zero()) G = BigInt{1};
  if (!(G == 1)) {
    for (ZPoly& c : P.coeffs)
      for (BigInt& z : c.coeffs) z = z.tdiv(G);
    P = ZxyPoly::trim(std::move(P));
  }
  return IntegerForm{std::move(P), std::move(L), BigRat{G, D}};
}

// ----------------------------------------------------------------- Q(x)(y)

void QxyRing::cancel(Poly& num, Poly& den) {
  const IntegerForm fn = to_integer_form(num.coeffs);
  const IntegerForm fd = to_integer_form(den.coeffs);
  const ZxyPoly g = ZxyPoly::gcd(fn.poly, fd.poly);
  // A gcd free of y is a unit of Q(x), so the pair is left exactly as it came.
  if (g.degree() <= 0) return;
  auto pn = ZxyPoly::exquo(fn.poly, g);
  auto pd = ZxyPoly::exquo(fd.poly, g);
  if (pn && pd) {
    // The units split off the two integer forms meet again here: num/den =
    // (fn.scale/fd.scale)·(fd.den/fn.den)·pn/pd. That whole factor goes to the numerator, and the
    // denominator keeps integer coefficients in x.
    const QxFrac f =
        QxFrac::mul(QxFrac::from_rational(fn.scale / fd.scale), QxFrac::make(fd.den, fn.den));
    num = QxFracPoly::scale(QxFracPoly::trim(QxFracPoly{to_qfrac_poly(*pn)}), f);
    den = QxFracPoly::trim(QxFracPoly{to_qfrac_poly(*pd)});
    return;
  }
  // Not reached in exact arithmetic; an unreduced but correct pair is still
  // an element.
  const QxFracPoly gq = QxFracPoly::trim(QxFracPoly{to_qfrac_poly(g)});
  auto qn = QxFracPoly::exquo(num, gq);
  auto qd = QxFracPoly::exquo(den, gq);
  if (qn && qd) {
    num = std::move(*qn);
    den = std::move(*qd);
  }
}

QxFrac QxyRing::eval(const Poly& p, const Scalar& t) { return alg::eval(QxFracField{}, p, t); }

// Explicit instances of templates whose bodies are in the _impl headers. Code that sees only the
// declarations links against these, so a new field or ring needs its own instance.
template struct DensePoly<QField>;
template struct RingPoly<ZRing>;
template struct RingPoly<ZxRing>;
template struct Fraction<QxRing>;
template struct DensePoly<QxFracField>;
template struct Fraction<QxyRing>;
template std::optional<std::vector<QxFrac>> solve_system(const QxFracField&,
                                                        std::vector<std::vector<QxFrac>>,
                                                        std::vector<QxFrac>);
template RowEchelon<QField> row_echelon(const QField&, QRows, const Elimination&);
template std::optional<std::vector<BigRat>> free_zero_solution(const QField&,
                                                               const RowEchelon<QField>&,
                                                               std::size_t);
template std::optional<std::vector<BigRat>> solve_augmented(const QField&, QRows, std::size_t,
                                                            EliminationPolls);
template std::optional<std::vector<BigRat>> solve_unique(const QField&, QRows, EliminationPolls);
template std::optional<AffineSolution<QField>> solve_affine(const QField&, QRows, std::size_t,
                                                            EliminationPolls);
template BigRat determinant(const QField&, QRows, EliminationPolls);

}  // namespace vortanix::dense
