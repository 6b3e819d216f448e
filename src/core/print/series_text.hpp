#pragma once
// The two text forms of a truncated series held as one expression: what
// str() and repr() of a series show.
#include <string>

#include "core/kernel/pool.hpp"

namespace vortanix::display {

// The plain display text of the series expression.
std::string series_str(const ExprPool& pool, ExprId id);
// "Series(" + that text + ")".
std::string series_repr(const ExprPool& pool, ExprId id);

}  // namespace vortanix::display
