#pragma once
// Small builders shared by the eigen sources: the simplifier entries with
// their derivations dropped, and exact rationals as pool numbers.
#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::eigen {

inline ExprId simp(ExprId e, const ExprPool& pool) { return simplify::simplify(e, pool).value; }
inline ExprId simp_expanded(ExprId e, const ExprPool& pool) {
  return simplify::simplify_expanded(e, pool).value;
}

// An Integer node when the denominator is 1, else a Rational node.
inline ExprId rational_node(const BigRat& q, const ExprPool& pool) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

}  // namespace vortanix::eigen
