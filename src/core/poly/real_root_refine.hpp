#pragma once
// Narrowing an isolating interval of a real root by bisection.
#include <cstdint>
#include <expected>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/real_roots.hpp"

namespace vortanix::real_roots {

// Halves `interval` on the sign of the square-free part of `poly` until its
// width is at most 2^-bits of its magnitude (or 2^-bits near 0), or an end
// lands on the root exactly. The interval is trusted: one without a sign
// change narrows towards its lower end without complaint.
std::expected<RootInterval, BudgetError> refine_interval(const FlintPoly& poly,
                                                         const RootInterval& interval,
                                                         std::uint32_t bits);

// Whether bisection of `interval` keeps a root of `poly` inside: a point that
// is a root, or ends where the square-free part vanishes or changes sign. An
// interval of another polynomial usually fails this; the zero polynomial
// passes every interval.
bool brackets_root(const FlintPoly& poly, const RootInterval& interval);

}  // namespace vortanix::real_roots
