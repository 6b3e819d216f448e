#pragma once
// The pseudo-remainder step of the subresultant chain, optionally with the
// number of reduction steps a term-by-term pseudo-division takes (one per
// nonzero quotient term), so that a loop doing the whole division in one
// FLINT call can still count those steps against its budget.
#include <cstdint>

#include "core/flint/poly.hpp"

namespace vortanix::flint {

// out := lc(c)^(deg a − deg b + 1)·a mod c for c = −b when `negated`, else
// c = b (fmpz_poly_pseudo_rem_cohen), for deg a ≥ deg b. With `steps`,
// *steps := the nonzero terms of the quotient. b = 0 or deg a < deg b is an
// internal fault. out may alias a or b.
void poly_pseudo_rem_signed(FlintPoly& out, const FlintPoly& a, const FlintPoly& b, bool negated,
                            std::uint64_t* steps);

}  // namespace vortanix::flint
