// The resultant of two univariate integer polynomials by the subresultant
// algorithm, one pseudo-remainder per step over FLINT's polynomials. FLINT's
// own resultant is one call that nothing interrupts; here the budget is
// polled before every step, and a step costs one pseudo-division.
#include "core/budget/budget.hpp"
#include "core/poly/resultant.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/flint/zpoly_steps.hpp"

namespace vortanix::resultant {

namespace {

using flint::integer_pow_into;

// The powers taken are of subresultant coefficients to at most the degrees,
// bounded like the resultant itself, whose size the caller checked.
void power(FlintInteger& out, const FlintInteger& b, std::int64_t e) {
  integer_pow_into(out, b, static_cast<std::uint64_t>(e));
}

}  // namespace

BigInt univariate_resultant(const CoeffList& a_list, const CoeffList& b_list) {
  FlintPoly a = FlintPoly::from_integers(a_list);
  FlintPoly b = FlintPoly::from_integers(b_list);
  if (a.is_zero() || b.is_zero()) return BigInt(0);
  int sign = 1;
  if (a.degree() < b.degree()) {
    std::swap(a, b);
    if (a.degree() % 2 == 1 && b.degree() % 2 == 1) sign = -sign;
  }
  // res(a, b) = ca^deg b · cb^deg a · res(pp(a), pp(b)).
  const FlintInteger ca = flint::poly_content_of(a);
  const FlintInteger cb = flint::poly_content_of(b);
  FlintInteger t, u;
  flint::poly_scalar_divexact_into(a, a, ca);
  flint::poly_scalar_divexact_into(b, b, cb);
  power(t, ca, b.degree());
  power(u, cb, a.degree());
  flint::mul_into(t, t, u);
  if (b.degree() == 0) {
    // pp(b) = ±1 and res(pp(a), ±1) = (±1)^deg a.
    if (b.leading_coefficient().sign() < 0 && a.degree() % 2 == 1) sign = -sign;
    if (sign < 0) flint::negate(t);
    return flint::integer_to_big_int(t);
  }
  FlintInteger g = FlintInteger::from_i64(1), h = FlintInteger::from_i64(1), scale;
  FlintPoly r;
  while (true) {
    budget::poll();
    const std::int64_t delta = a.degree() - b.degree();
    if (a.degree() % 2 == 1 && b.degree() % 2 == 1) sign = -sign;
    flint::poly_pseudo_rem_cohen(r, a, b);
    std::swap(a, b);
    if (r.is_zero()) return BigInt(0);
    // b ← r / (g·h^δ), g ← lc(a), h ← g^δ / h^(δ-1).
    power(scale, h, delta);
    flint::mul_into(scale, scale, g);
    flint::poly_scalar_divexact_into(b, r, scale);
    g = a.leading_coefficient();
    if (delta > 0) {
      power(scale, g, delta);
      power(u, h, delta - 1);
      flint::divexact(h, scale, u);
    }
    if (b.degree() == 0) break;
  }
  // h ← lc(b)^deg a / h^(deg a - 1).
  power(scale, b.leading_coefficient(), a.degree());
  power(u, h, a.degree() - 1);
  flint::divexact(h, scale, u);
  flint::mul_into(t, t, h);
  if (sign < 0) flint::negate(t);
  return flint::integer_to_big_int(t);
}

}  // namespace vortanix::resultant
