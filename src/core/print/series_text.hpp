#pragma once
// The two text forms of a truncated series held as one expression: what
// str() and repr() of a series show.
#include <string>

#include "core/kernel/pool.hpp"

namespace vortanix::display {

// The plain display of the series sum with its terms in rising powers of the
// expansion variable, the O(.) remainder last, and unit factors (the 1 of
// c·u^0 and of 1·u^k) left out. An expression that is not such a sum shows
// its plain display unchanged.
std::string series_str(const ExprPool& pool, ExprId id);
// "Series(" + that text + ")".
std::string series_repr(const ExprPool& pool, ExprId id);

}  // namespace vortanix::display
