// The resultant of two univariate integer polynomials by the subresultant
// algorithm, one pseudo-remainder per step over FLINT's polynomials. FLINT's
// own resultant is one call that nothing interrupts; here the budget is
// polled before every step, and a step costs one pseudo-division.
#include "core/budget/budget.hpp"
#include "core/poly/resultant.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::resultant {

using flint::raw;

namespace {

slong degree(const FlintPoly& p) { return fmpz_poly_degree(raw(p)); }

const fmpz* lead(const FlintPoly& p) { return raw(p)->coeffs + raw(p)->length - 1; }

// The powers taken are of subresultant coefficients to at most the degrees,
// bounded like the resultant itself, whose size the caller checked.
void power(FlintInteger& out, const fmpz* b, slong e) {
  fmpz_pow_ui(raw(out), b, static_cast<ulong>(e));
}

}  // namespace

BigInt univariate_resultant(const CoeffList& a_list, const CoeffList& b_list) {
  FlintPoly a = FlintPoly::from_integers(a_list);
  FlintPoly b = FlintPoly::from_integers(b_list);
  if (fmpz_poly_is_zero(raw(a)) || fmpz_poly_is_zero(raw(b))) return BigInt(0);
  int sign = 1;
  if (degree(a) < degree(b)) {
    fmpz_poly_swap(raw(a), raw(b));
    if (degree(a) % 2 == 1 && degree(b) % 2 == 1) sign = -sign;
  }
  // res(a, b) = ca^deg b · cb^deg a · res(pp(a), pp(b)).
  FlintInteger ca, cb, t, u;
  fmpz_poly_content(raw(ca), raw(a));
  fmpz_poly_content(raw(cb), raw(b));
  fmpz_poly_scalar_divexact_fmpz(raw(a), raw(a), raw(ca));
  fmpz_poly_scalar_divexact_fmpz(raw(b), raw(b), raw(cb));
  power(t, raw(ca), degree(b));
  power(u, raw(cb), degree(a));
  fmpz_mul(raw(t), raw(t), raw(u));
  if (degree(b) == 0) {
    // pp(b) = ±1 and res(pp(a), ±1) = (±1)^deg a.
    if (fmpz_sgn(lead(b)) < 0 && degree(a) % 2 == 1) sign = -sign;
    if (sign < 0) fmpz_neg(raw(t), raw(t));
    return flint::integer_to_big_int(t);
  }
  FlintInteger g, h, scale;
  fmpz_one(raw(g));
  fmpz_one(raw(h));
  FlintPoly r;
  while (true) {
    budget::poll();
    const slong delta = degree(a) - degree(b);
    if (degree(a) % 2 == 1 && degree(b) % 2 == 1) sign = -sign;
    fmpz_poly_pseudo_rem_cohen(raw(r), raw(a), raw(b));
    fmpz_poly_swap(raw(a), raw(b));
    if (fmpz_poly_is_zero(raw(r))) return BigInt(0);
    // b ← r / (g·h^δ), g ← lc(a), h ← g^δ / h^(δ-1).
    power(scale, raw(h), delta);
    fmpz_mul(raw(scale), raw(scale), raw(g));
    fmpz_poly_scalar_divexact_fmpz(raw(b), raw(r), raw(scale));
    fmpz_set(raw(g), lead(a));
    if (delta > 0) {
      power(scale, raw(g), delta);
      power(u, raw(h), delta - 1);
      fmpz_divexact(raw(h), raw(scale), raw(u));
    }
    if (degree(b) == 0) break;
  }
  // h ← lc(b)^deg a / h^(deg a - 1).
  power(scale, lead(b), degree(a));
  power(u, raw(h), degree(a) - 1);
  fmpz_divexact(raw(h), raw(scale), raw(u));
  fmpz_mul(raw(t), raw(t), raw(h));
  if (sign < 0) fmpz_neg(raw(t), raw(t));
  return flint::integer_to_big_int(t);
}

}  // namespace vortanix::resultant
