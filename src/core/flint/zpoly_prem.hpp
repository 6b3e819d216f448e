#pragma once
// The pseudo-remainder step of the subresultant chain, with the number of
// reduction steps a term-by-term pseudo-division takes (one per nonzero
// quotient term), so that a loop doing the whole division in one FLINT call
// can still count those steps against its budget.
#include <cstdint>

#include "core/flint/poly.hpp"

namespace vortanix::flint {

// out := lc(b)^(deg a − deg b + 1)·a mod b (fmpz_poly_pseudo_divrem_cohen),
// for deg a ≥ deg b; returns the nonzero terms of the quotient. b = 0 or
// deg a < deg b is an internal fault. out may alias a or b.
std::uint64_t poly_pseudo_rem_counted(FlintPoly& out, const FlintPoly& a, const FlintPoly& b);

}  // namespace vortanix::flint
