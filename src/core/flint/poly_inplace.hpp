#pragma once
// In-place integer-polynomial operations on FlintPoly for loops that reuse
// storage (fraction-free elimination, Horner steps): the output comes first
// and may alias an operand. No FLINT headers.
#include <cstdint>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"

namespace vortanix::flint {

void poly_set_one(FlintPoly& out);
// Degree 0 with coefficient 1.
bool poly_is_one(const FlintPoly& a);
void poly_add_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
void poly_sub_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
void poly_mul_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
void poly_neg_to(FlintPoly& out, const FlintPoly& a);
void poly_scalar_mul_to(FlintPoly& out, const FlintPoly& a, std::int64_t c);
void poly_scalar_mul_to(FlintPoly& out, const FlintPoly& a, const FlintInteger& c);
// gcd with a positive leading coefficient, and the lcm of the same sign
// convention (zero when an operand is zero).
void poly_gcd_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
void poly_lcm_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
// The quotient over Q truncated to Z (FLINT's fmpz_poly_div). A zero divisor
// is an internal fault, never FLINT's abort.
void poly_div_to(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
// a(x + c).
void poly_taylor_shift_to(FlintPoly& out, const FlintPoly& a, const FlintInteger& c);

}  // namespace vortanix::flint
