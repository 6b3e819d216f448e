#pragma once
// Integer-polynomial steps beyond FlintPoly's own methods, for the loops of
// poly/ that poll a budget between them (the subresultant chain, real-root
// isolation and refinement, the expansion of powers): in-place forms that
// reuse storage, signs of values, and the exact division tests. No FLINT
// header is needed to call them, and no input reaches a FLINT abort: a zero
// divisor is refused by the result type or is an internal fault, as said.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// ------------------------------------------------------------ values

// The sign of p(x) for a rational x, from den^(n−1)·p(num/den) in integers.
int poly_sign_at(const FlintPoly& p, const BigRat& x);
// The sign of p(k) for a word k ≥ 0.
int poly_sign_at_word(const FlintPoly& p, std::uint64_t k);
// The sign of p(k) for an integer k.
int poly_sign_at_integer(const FlintPoly& p, const FlintInteger& k);
// The sign of p(0) (the constant term) and of p(1) (the coefficient sum);
// 0 for the zero polynomial.
int poly_sign_at_zero(const FlintPoly& p);
int poly_sign_at_one(const FlintPoly& p);
// Sign changes in the coefficient sequence, zeros skipped (Descartes).
std::int64_t poly_sign_changes(const FlintPoly& p);
// Σ |c_i|.
BigInt poly_abs_coeff_sum(const FlintPoly& p);
// The coefficients when each fits 64 bits; absent otherwise.
std::optional<std::vector<std::int64_t>> poly_coefficients_i64_checked(const FlintPoly& p);

// ------------------------------------------------------------ shapes

// p(−x), x^(n−1)·p(1/x) over the length n, p(u·x), and p / x^k (terms below
// x^k dropped).
FlintPoly poly_negate_odd(const FlintPoly& p);
FlintPoly poly_reverse(const FlintPoly& p);
FlintPoly poly_scale_variable(const FlintPoly& p, const FlintInteger& u);
void poly_shift_right_in_place(FlintPoly& p, std::int64_t k);
// Divided by FLINT's content (fmpz_poly_content) unless that is 1 or p is 0.
void poly_remove_content_in_place(FlintPoly& p);
// p / gcd(p, p') over Z: p's roots, each simple, with the content and sign
// the exact division leaves; a copy of p when the gcd is a constant (so for
// every p of degree ≤ 0).
FlintPoly poly_squarefree_part(const FlintPoly& p);

// ------------------------------------------------------------ arithmetic

// FLINT's content (fmpz_poly_content), 0 for the zero polynomial.
FlintInteger poly_content_of(const FlintPoly& p);
// res(a, b) by FLINT's fmpz_poly_resultant (0 when either is 0): one call
// that nothing interrupts.
FlintInteger poly_resultant(const FlintPoly& a, const FlintPoly& b);
// Whether b divides a exactly; b = 0 is an internal fault.
bool integer_divides(const FlintInteger& a, const FlintInteger& b);
// Remainder of the division over Q truncated to Z (fmpz_poly_rem), and the
// exact quotient when b divides a; absent for b = 0 (and for no exact
// quotient).
std::optional<FlintPoly> poly_rem(const FlintPoly& a, const FlintPoly& b);
std::optional<FlintPoly> poly_divides(const FlintPoly& a, const FlintPoly& b);
// Cohen's pseudo-remainder: lc(b)^(deg a − deg b + 1)·a mod b, with the
// power's sign as FLINT keeps it (fmpz_poly_pseudo_rem_cohen); b = 0 is an
// internal fault.
void poly_pseudo_rem_cohen(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);
// out := a / c exactly; c = 0 is an internal fault. out may alias a.
void poly_scalar_divexact_into(FlintPoly& out, const FlintPoly& a, const FlintInteger& c);
// acc += t, acc := acc·b, acc := acc², out := b^e: no size check (the
// caller bounds the result first). Outputs may alias inputs.
void poly_add_in_place(FlintPoly& acc, const FlintPoly& t);
void poly_mul_in_place(FlintPoly& acc, const FlintPoly& b);
void poly_sqr_in_place(FlintPoly& acc);
void poly_pow_into(FlintPoly& out, const FlintPoly& b, std::uint64_t e);
// Coefficient i ≥ 0 := c, crossing as a GMP integer. The index is the
// caller's to bound (a length FLINT cannot allocate is an internal fault).
void poly_set_coeff_big(FlintPoly& p, std::int64_t i, const BigInt& c);
// Room for n coefficients (indices below the size cap, else an internal
// fault).
void poly_reserve(FlintPoly& p, std::int64_t n);
// out := b^e for an integer b, no size check (the caller bounds it).
void integer_pow_into(FlintInteger& out, const FlintInteger& b, std::uint64_t e);

}  // namespace vortanix::flint
