#pragma once
// A cheap proof that two polynomials have no common factor, taken before a
// gcd over Q or Q(x) is computed: their images modulo the prime 2^61 − 1
// (the coefficients in Q(x) evaluated at a fixed point first). A common
// factor of degree d ≥ 1 keeps degree d in the images when a leading
// coefficient survives, so coprime images prove coprimality; any other
// outcome proves nothing and the caller computes the gcd.
#include <vector>

#include "core/integrate/exact/ratfn.hpp"

namespace vortanix::modular_coprime {

// a and b over Q, trailing zeros allowed.
bool certified(const QList& a, const QList& b);
// a and b polynomials in one variable over Q(x), coefficient i of tⁱ.
bool certified(const std::vector<RatFn>& a, const std::vector<RatFn>& b);

}  // namespace vortanix::modular_coprime
