#pragma once
// The floating-point pass of the LLL reduction (lll.cpp only).
#include <expected>

#include "core/flint/mat.hpp"
#include "core/lattice/lattice_error.hpp"

namespace vortanix::lll::detail {

// Reduces the rows of b in place for δ and the size bound η, with the
// Gram–Schmidt data in doubles or long doubles and the basis exact: a
// Schnorr–Euchner reduction whose inner products fall back to exact integers
// where they cancel. It polls the budget after every size-reduction pass.
// True when it ran to the end; false when the floating point could not carry
// on, as on dependent rows (the rows are then only partly reduced, but still
// generate the same lattice). Nothing is proved of a true result: the exact
// pass decides.
std::expected<bool, LllError> float_reduce(FlintMat& b, double delta, double eta);

}  // namespace vortanix::lll::detail
