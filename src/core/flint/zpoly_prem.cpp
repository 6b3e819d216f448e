#include "core/flint/zpoly_prem.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

void poly_pseudo_rem_signed(FlintPoly& out, const FlintPoly& a, const FlintPoly& b, bool negated,
                            std::uint64_t* steps) {
  if (b.is_zero()) internal_fault("poly_pseudo_rem_signed: zero divisor");
  const std::int64_t delta = a.degree() - b.degree();
  if (delta < 0) internal_fault("poly_pseudo_rem_signed: divisor of larger degree");
  if (steps == nullptr) {
    fmpz_poly_pseudo_rem_cohen(raw(out), raw(a), raw(b));
  } else {
    FlintPoly q;
    fmpz_poly_pseudo_divrem_cohen(raw(q), raw(out), raw(a), raw(b));
    std::uint64_t terms = 0;
    const fmpz_poly_struct* qs = raw(q);
    for (slong i = 0; i < qs->length; ++i)
      if (!fmpz_is_zero(qs->coeffs + i)) ++terms;
    *steps = terms;
  }
  // The power of −lc(b) is the power of lc(b) times (−1)^(δ+1).
  if (negated && delta % 2 == 0) fmpz_poly_neg(raw(out), raw(out));
}

}  // namespace vortanix::flint
