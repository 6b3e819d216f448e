#pragma once
// Small builders shared by the eigen sources: the simplifier entries with
// their derivations dropped.
#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::eigen {

inline ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }
inline ExprId simp_expanded(ExprId e, const ExprPool& pool) {
  return simplify::simplify_expanded(e, pool).value;
}

}  // namespace vortanix::eigen
