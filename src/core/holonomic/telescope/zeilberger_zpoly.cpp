// zeilberger's integer forms on core/flint's wrappers: arithmetic in Z[k, n]
// (FlintMPoly2, k before n in lex order), the dense-in-k view with
// coefficients in Z[n], shifts in k and n, and the conversions to and from
// the rational forms Q(n) and Q(n)(k) that the rest of telescope/ uses.
#include <algorithm>

#include "core/flint/poly_inplace.hpp"
#include "core/flint/qpoly.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::zeilberger::detail {

std::int64_t deg_k(const ZP& a) { return a.degree(0); }

constexpr std::int64_t kSmallGcdDegree = 4;

ZP gcd(const ZP& a, const ZP& b) {
  // On small inputs the subresultant sequence costs less than the general
  // routine's set-up; past a few degrees in k the general routine wins.
  const bool small = std::max(deg_k(a), deg_k(b)) <= kSmallGcdDegree;
  std::optional<ZP> g;
  if (small) g = ZP::gcd_subresultant(a, b);
  if (!g) g = ZP::gcd(a, b);
  if (!g) internal_fault("zeilberger: gcd in Z[k, n] failed");
  return std::move(*g);
}

ZP exact_div(const ZP& a, const ZP& b) {
  std::optional<ZP> q = ZP::divides(a, b);
  if (!q) internal_fault("zeilberger: an exact division in Z[k, n] left a remainder");
  return std::move(*q);
}

std::vector<FP> to_dense(const ZP& a) { return a.x0_coefficients(); }

ZP from_dense(const std::vector<FP>& d) { return ZP::from_x0_coefficients(d); }

ZP from_fp(const FP& p) { return ZP::from_x1_poly(p); }

ZP shift_k(const ZP& a, std::int64_t h) { return a.shift_x0(h); }

void from_rat(const RatUniPoly& r, FP& num, FlintInteger& den) {
  const FlintQPoly q = FlintQPoly::from_rationals(r.coeffs);
  num = q.numerator_shifted_right(0);
  den = q.denominator_integer();
}

RatUniPoly to_rat(const FP& p) {
  RatUniPoly r;
  for (BigInt& c : p.coefficients()) r.coeffs.emplace_back(std::move(c));
  return RatUniPoly::trim(std::move(r));
}

QFrac to_qfrac(const FP& num, const FP& den) {
  if (num.is_zero()) return QFrac::zero();
  FP g, a, b;
  flint::poly_gcd_to(g, num, den);
  flint::poly_div_to(a, num, g);
  flint::poly_div_to(b, den, g);
  return QFrac::from_coprime(to_rat(a), to_rat(b));
}

ZP shift_n(const ZP& a, std::int64_t s) { return a.shift_x1(s); }

ZP scalar(const BigInt& v) { return ZP::constant(flint::integer_from_big_int(v)); }

QFrac2 to_frac2(const ZP& U, const ZP& V) {
  if (U.is_zero()) return QFrac2::zero();
  const std::vector<FP> un = to_dense(U), vd = to_dense(V);
  const FP& lc = vd.back();
  QFracPoly num, den;
  for (const FP& c : un) num.coeffs.push_back(to_qfrac(c, lc));
  for (const FP& c : vd) den.coeffs.push_back(to_qfrac(c, lc));
  return QFrac2{QFracPoly::trim(std::move(num)), QFracPoly::trim(std::move(den))};
}

ZP from_int_coeffs(const RatUniPoly& p, FlintInteger& den) {
  FP q;
  from_rat(p, q, den);
  return from_fp(q);
}

}  // namespace vortanix::zeilberger::detail
