#pragma once
// The big-number sorts' integers and rationals: support's GMP pair, under the
// names the sorts use. Every operation a program can reach that may multiply
// sizes bounds its result by kMaxBits, because GMP aborts the process when an
// allocation fails.

#include "support/bignum.hpp"

namespace trellune {

using support::kMaxBits;
using BigZ = support::BigInt;
// A rational in normal form: positive denominator, no common factor, 0/1.
using BigQ = support::BigRat;

}  // namespace trellune
