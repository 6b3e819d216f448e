#pragma once
// The bottom-up passes that tidy an extracted term in the pool: what the
// engine program leaves undone (integer powers and square roots, integer
// multiples of a symbol), then the simplifier's identity rules.
//
// Each pass visits a shared sub-expression once and polls the budget per
// node; once the budget or a cancellation stops it, the nodes not yet
// visited are kept as they are, so the result always equals the input.
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::simplify::egraph {

// Operands of an Add (Mul) with nested Add (Mul) operands spliced in, in
// order; any other node is the list of itself.
std::vector<ExprId> add_operands(const ExprPool& pool, ExprId id);
std::vector<ExprId> mul_operands(const ExprPool& pool, ExprId id);

// Integer powers of integers folded exactly while the result stays under the
// size cap (the budget's, or 2^26 bits); sqrt of perfect squares.
ExprId post_fold_powers_and_sqrt(ExprId id, const ExprPool& pool);
// Symbols and two-factor integer multiples of symbols in a sum, summed per symbol.
ExprId post_collect_like_terms(ExprId id, const ExprPool& pool);
// add_zero, mul_zero, mul_one, pow_zero, pow_one and const_fold at every node.
ExprId post_basic_rules(ExprId id, const ExprPool& pool);

}  // namespace vortanix::simplify::egraph
