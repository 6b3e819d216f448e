#pragma once
// The fork-join engine for wide expressions: the rewrite driver's pass with
// the operands of large sums and products spread over the worker pool and
// one concurrent memo per pass; and the choice between it and the
// level-scheduled engine.
#include <string_view>

#include "core/simplify/rule.hpp"

namespace vortanix {

namespace simplify {

// The default rules, no assumptions, 100 passes, fork-join.
Derivation simplify_par(ExprId id, const ExprPool& pool);
// Same value and steps as the rewrite driver with the default rules of
// `config`. Cancellation and the budget stop the passes as in the driver; a
// pass stopped midway is dropped whole.
Derivation simplify_fork_join(ExprId id, const ExprPool& pool, SimplifyConfig config);
// The same over any rule list (the rules must be safe on many threads).
Derivation simplify_fork_join_with(ExprId id, const ExprPool& pool, const RuleList& rules,
                                   SimplifyConfig config);

// The engine dispatch::choose_strategy picks.
Derivation simplify_auto(ExprId id, const ExprPool& pool);
Derivation simplify_auto_with(ExprId id, const ExprPool& pool, SimplifyConfig config);
// "level_scheduled" or "fork_join".
std::string_view simplify_strategy(ExprId id, const ExprPool& pool);

}  // namespace simplify

namespace dispatch {
// True for the level-scheduled engine: with fewer than 8 worker threads, or
// for expressions of fewer than 8 distinct nodes per level on average.
bool choose_strategy(ExprId id, const ExprPool& pool);
// The same choice for a given number of worker threads.
bool choose_strategy_for(ExprId id, const ExprPool& pool, int threads);
}  // namespace dispatch

}  // namespace vortanix
