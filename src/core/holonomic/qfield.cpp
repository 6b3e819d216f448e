/*
 * Turns a list of fractions of polynomials into proportional polynomials. It multiplies by the lcm
 * of the denominators, then rescales to integer coefficients with gcd 1. Each entry gets the same
 * factor, so ratios between entries survive.
 */
#include "core/holonomic/qfield.hpp"
#include "core/modular/number_theory.hpp"

#include <utility>

namespace vortanix {

namespace qfield {

QFrac neg(QFrac a) { return QFrac::neg(a); }

std::vector<RatUniPoly> clear_common_denominator(const std::vector<QFrac>& items) {
  RatUniPoly l = RatUniPoly::one();
  for (const QFrac& c : items) {
    const RatUniPoly g = RatUniPoly::gcd(l, c.den);
    // lcm(l, den) = l·(den/g), so a denominator already dividing l adds only a constant factor.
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
    for (const BigRat& c : p.coeffs) number_theory::lcm_assign_den(d, c);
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
  // The last nonzero entry fixes the common sign: {x, −2} becomes {−x, 2}. A list of zeros stays
  // unchanged.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (items[i].is_zero()) continue;
    if (items[i].lc().sign() < 0)
      for (RatUniPoly& p : items)
        for (BigRat& c : p.coeffs) c = -c;
    break;
  }
}

}  // namespace qfield

}  // namespace vortanix
