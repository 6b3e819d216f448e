/*
 * Adds the listed terms as one pool node and passes it through the default simplification, keeping
 * only the resulting value.
 */
#include "core/simplify/sum_simplified.hpp"

#include <vector>

#include "core/simplify/simplify.hpp"

namespace vortanix::expr {

ExprId sum_simplified(std::span<const ExprId> terms, const ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  const ExprId sum = pool.add(std::vector<ExprId>(terms.begin(), terms.end()));
  return simplify::simplify(sum, pool).value;
}

}  // namespace vortanix::expr
