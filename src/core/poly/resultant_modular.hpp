#pragma once
// The multivariate resultant that polls: used by resultant.cpp only.
#include <cstddef>
#include <optional>

#include "core/poly/mpoly.hpp"

namespace vortanix::resultant {

// The resultant in variable k of two polynomials in nvars ≥ 2 variables by
// evaluation and interpolation modulo primes, polled before every image (a
// stop throws budget::Stop); nothing, for FLINT's algorithm to take, when a
// degree in k is zero, when the work is small enough for FLINT's one call to
// be short, or when the dense grid of the result would be too large (four
// variables or more, or three with inputs that fill less than half their
// degree box).
std::optional<TermMap> modular_resultant(const TermMap& p, const TermMap& q, std::size_t nvars,
                                         std::size_t k);

}  // namespace vortanix::resultant
