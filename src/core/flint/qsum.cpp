/*
 * Sums rational products as a bare integer numerator and denominator, putting the gcd off to one
 * final step. A coefficient list becomes integers over one lcm, that lcm is folded into a
 * multiplier, and the products then go through set, add and canonicalise, in that order, before
 * the value is read or negated and divided.
 */
#include "core/flint/qsum.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

// Coefficients 1/2 and -2/3 give d = 6, scales 3 and 2, and integers 3 and -4. An empty span
// leaves d = 1.
OverCommonDenominator::OverCommonDenominator(std::span<const FlintRational> coefs) {
  fmpz* d = raw(den_);
  fmpz_one(d);
  for (const FlintRational& q : coefs) fmpz_lcm(d, d, fmpq_denref(raw(q)));
  ints_.resize(coefs.size());
  FlintInteger scale_i;
  fmpz* scale = raw(scale_i);
  for (std::size_t t = 0; t < coefs.size(); ++t) {
    const fmpq* q = raw(coefs[t]);
    fmpz_divexact(scale, d, fmpq_denref(q));
    fmpz_mul(raw(ints_[t]), scale, fmpq_numref(q));
  }
}

void set_multiplier(FlintInteger& num, FlintInteger& den, const FlintRational& c,
                    const FlintInteger& d) {
  fmpz_set(raw(num), fmpq_numref(raw(c)));
  fmpz_mul(raw(den), fmpq_denref(raw(c)), raw(d));
}

void ProductSum::set(const FlintInteger& num, const FlintInteger& k, const FlintInteger& den) {
  fmpq* c = raw(c_);
  fmpz_mul(fmpq_numref(c), raw(num), raw(k));
  fmpz_set(fmpq_denref(c), raw(den));
}

void ProductSum::add(const FlintInteger& num, const FlintInteger& k, const FlintInteger& den) {
  fmpq* c = raw(c_);
  fmpz* cn = fmpq_numref(c);
  fmpz* cd = fmpq_denref(c);
  if (fmpz_equal(cd, raw(den))) {
    fmpz_addmul(cn, raw(num), raw(k));
    return;
  }
  // cn/cd + a/b = (cn·b + a·cd)/(cd·b)
  fmpz* t = raw(t_);
  // t needs the old cd, so cd is multiplied last: 1/2 + 1/4 gives t = 2, cn = 4 + 2 = 6, cd = 8,
  // unreduced.
  fmpz_mul(t, raw(num), raw(k));
  fmpz_mul(t, t, cd);
  fmpz_mul(cn, cn, raw(den));
  fmpz_add(cn, cn, t);
  fmpz_mul(cd, cd, raw(den));
}

bool ProductSum::is_zero() const { return fmpz_is_zero(fmpq_numref(raw(c_))); }

void ProductSum::canonicalise() { fmpq_canonicalise(raw(c_)); }

void ProductSum::negate_div(const FlintRational& lc) {
  const fmpq* l = raw(lc);
  if (fmpq_is_zero(l)) internal_fault("ProductSum::negate_div: zero leading coefficient");
  fmpq* c = raw(c_);
  fmpq_neg(c, c);
  if (!fmpq_is_one(l)) fmpq_div(c, c, l);
}

}  // namespace vortanix::flint
