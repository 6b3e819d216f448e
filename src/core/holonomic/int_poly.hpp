#pragma once
// Dense polynomials over the integers: coefficients constant term first,
// trimmed (zero is the empty list). Used for gcds over Q[x] without
// rational growth in the remainder sequence. The dense layer's Z[x].
#include "core/poly/dense/qx.hpp"

namespace vortanix {

using IntPoly = dense::ZPoly;

}  // namespace vortanix
