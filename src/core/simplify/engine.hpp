#pragma once
// The sequential rewrite engine: one bottom-up pass over an expression (its
// children, then the rule loop at the node), memoised within the pass. The
// parallel and indexed engines reuse the child rebuild and the rule loop.
// Steps are appended to one accumulator in firing order.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/simplify/rule.hpp"

namespace vortanix::engine {

// A rule that keeps firing would hold the rule loop at one node forever: the
// loop stops there after this many firings, with the node as it stands.
inline constexpr std::uint32_t kMaxFiringsPerNode = 10'000;
// Past this many firings in one pass the pass applies no more rules; the
// passes that follow start afresh.
inline constexpr std::uint64_t kMaxFiringsPerPass = std::uint64_t{1} << 24;
// The cancellation flag and the budget are polled every this many firings.
inline constexpr std::uint64_t kPollEveryFirings = 1024;

// False when the cancellation flag is set, else the budget's tick: false
// when the thread's budget is exhausted.
bool may_continue();

// Firings of one pass, and whether the pass has stopped applying rules
// (cancellation, budget exhausted, or the pass cap).
struct FiringCounter {
  std::uint64_t firings = 0;
  bool stopped = false;
};

// Node as the pass reached it → the id it became in this pass.
struct PassMemo {
  std::unordered_map<ExprId, ExprId> map;
  FiringCounter counter;
};

// Rewrites one child of a node being rebuilt.
class ChildRewriter {
 public:
  virtual ExprId rewrite(ExprId child) = 0;

 protected:
  ~ChildRewriter() = default;
};

// The node with every child passed through `rw` (in stored order; Piecewise
// conditions, bound variables and root sums are left alone), rebuilt through
// the pool when a child changed, or when a sum or commutative product has its
// operands out of ascending order.
ExprId rebuild_children(ExprId id, const ExprData& node, const ExprPool& pool, ChildRewriter& rw);

// One node, memoised within the pass: a node shared by several parents is
// rewritten (and its steps recorded) once.
ExprId rewrite_memo(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                    std::vector<RewriteStep>& steps);
// The node's children through rewrite_memo, then the rebuild.
ExprId rewrite_children(ExprId id, const ExprData& node, const ExprPool& pool,
                        const RuleList& rules, PassMemo& memo, std::vector<RewriteStep>& steps);
// The rule loop at one node: rules in list order, filtered by kind, starting
// again from the first after every firing, until a sweep fires nothing.
ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps, FiringCounter& counter);
ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps);

}  // namespace vortanix::engine
