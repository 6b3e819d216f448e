#pragma once
// Parsing with numeric subterms folded, and polynomials from short lists.
#include <initializer_list>

#include "folding_parser.hpp"

namespace vortanix::test {

inline QList poly(std::initializer_list<long> c) { return ql(c); }

struct Fx : FoldingParser {};

}  // namespace vortanix::test
