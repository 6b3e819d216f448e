#pragma once
// Pieces the parallel and indexed engines share with the rewrite driver's
// pass: the children a pass rewrites, node levels, the finishing rebuild
// under the gathered facts, and the level-scheduled engine itself, which
// rewrites a pass level by level from the leaves up, spreading wide levels
// over the worker pool.
#include <cstdint>
#include <span>
#include <vector>

#include "core/simplify/rule.hpp"

namespace vortanix::redex {

inline constexpr std::uint32_t kUnsetLevel = 0xFFFFFFFF;
// Levels with fewer nodes run on the calling thread.
inline constexpr std::size_t kParallelLevel = 8;

// The children a pass rewrites, in stored order: operands of sums and
// products, base then exponent, arguments of functions and predicates, the
// values and default of a piecewise (not its conditions), the body of a
// quantifier, the argument of O. Atoms and root sums have none.
void rewrite_children_of(const ExprPool& pool, ExprId id, std::vector<ExprId>& out);

// 1 + the largest level among the children (0 without children), saturating.
std::uint32_t node_level(std::span<const ExprId> children, std::span<const std::uint32_t> levels);

// The default rules of `config`, level by level. Same value as the rewrite
// driver with those rules; steps level by level, within a level in the order
// the walk finished the nodes, the same on every run and for any number of
// threads. The cancellation flag and the budget are checked between levels
// (and by the tasks of a wide level); a stopped pass is dropped whole.
Derivation simplify_level_scheduled(ExprId id, const ExprPool& pool, SimplifyConfig config);

// The same engine over any rule list (the rules must be safe on many threads).
Derivation simplify_level_scheduled_with(ExprId id, const ExprPool& pool, const RuleList& rules,
                                         SimplifyConfig config);

// The rebuild that ends every engine: the configuration's facts and those of
// the symbol domains under `value`; with any, the assumption-aware rebuild,
// whose steps are appended.
Derivation finish_with_facts(ExprId value, const ExprPool& pool, std::vector<RewriteStep> steps,
                             std::vector<SideCondition> assumptions);

}  // namespace vortanix::redex

namespace vortanix::simplify {
// The default rules, no assumptions, 100 passes, through the level engine.
Derivation simplify_redex(ExprId id, const ExprPool& pool);
}  // namespace vortanix::simplify

namespace vortanix::redex {
// The distinct nodes a pass reaches from `id` and the largest level among them.
struct Shape {
  std::uint64_t nodes = 0;
  std::uint32_t max_level = 0;
};
Shape shape_of(ExprId id, const ExprPool& pool);
}  // namespace vortanix::redex
