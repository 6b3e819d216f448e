#pragma once
// The value of the default simplification without its steps, for callers
// that keep no derivation.
#include "core/simplify/simplify.hpp"

namespace vortanix::simplify {

inline ExprId simplified(ExprId e, const ExprPool& pool) { return simplify(e, pool).value; }

}  // namespace vortanix::simplify
