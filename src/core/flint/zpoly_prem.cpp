#include "core/flint/zpoly_prem.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

std::uint64_t poly_pseudo_rem_counted(FlintPoly& out, const FlintPoly& a, const FlintPoly& b) {
  if (b.is_zero()) internal_fault("poly_pseudo_rem_counted: zero divisor");
  if (a.degree() < b.degree()) internal_fault("poly_pseudo_rem_counted: divisor of larger degree");
  FlintPoly q;
  FlintPoly r;
  fmpz_poly_pseudo_divrem_cohen(raw(q), raw(r), raw(a), raw(b));
  std::uint64_t terms = 0;
  const fmpz_poly_struct* qs = raw(q);
  for (slong i = 0; i < qs->length; ++i)
    if (!fmpz_is_zero(qs->coeffs + i)) ++terms;
  out = std::move(r);
  return terms;
}

}  // namespace vortanix::flint
