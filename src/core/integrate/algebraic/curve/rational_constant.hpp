#pragma once
// Small rational constants n and n/d, for the formulas of the curve and
// verdict code.
#include "support/bignum.hpp"

namespace vortanix::algebraic {

inline BigRat rat(long n) { return BigRat(BigInt(n)); }
inline BigRat rat(long n, long d) { return BigRat::from_i64_pair(n, d); }

}  // namespace vortanix::algebraic
