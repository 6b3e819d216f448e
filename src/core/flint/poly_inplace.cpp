/*
 * Forwards each integer-polynomial operation to a single FLINT call on the structs held inside the
 * wrappers. The result replaces the value of the output object, so a loop can keep feeding the
 * same object back in, even as an operand, without building a new one. Zero division is checked
 * here before FLINT is entered.
 */
#include "core/flint/poly_inplace.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

void poly_set_one(FlintPoly& out) { fmpz_poly_one(raw(out)); }

bool poly_is_one(const FlintPoly& a) { return fmpz_poly_is_one(raw(a)) != 0; }

void poly_add_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  fmpz_poly_add(raw(out), raw(a), raw(b));
}

void poly_sub_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  fmpz_poly_sub(raw(out), raw(a), raw(b));
}

void poly_mul_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  fmpz_poly_mul(raw(out), raw(a), raw(b));
}

void poly_neg_to(FlintPoly& out, const FlintPoly& a) { fmpz_poly_neg(raw(out), raw(a)); }

void poly_scalar_mul_to(FlintPoly& out, const FlintPoly& a, std::int64_t c) {
  fmpz_poly_scalar_mul_si(raw(out), raw(a), c);
}

void poly_scalar_mul_to(FlintPoly& out, const FlintPoly& a, const FlintInteger& c) {
  fmpz_poly_scalar_mul_fmpz(raw(out), raw(a), raw(c));
}

// The contents take part as well: 4x and 6x give 2x here, not x, and their lcm is 12x.
void poly_gcd_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  fmpz_poly_gcd(raw(out), raw(a), raw(b));
}

void poly_lcm_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  fmpz_poly_lcm(raw(out), raw(a), raw(b));
}

void poly_div_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) internal_fault("poly_div_to: division by the zero polynomial");
  fmpz_poly_div(raw(out), raw(a), raw(b));
}

// With a = x^2 and c = 1 the result is x^2 + 2x + 1.
void poly_taylor_shift_to(FlintPoly& out, const FlintPoly& a, const FlintInteger& c) {
  fmpz_poly_taylor_shift(raw(out), raw(a), raw(c));
}

}  // namespace vortanix::flint
