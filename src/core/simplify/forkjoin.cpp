#include "core/simplify/forkjoin.hpp"

#include <tbb/blocked_range.h>
#include <tbb/concurrent_unordered_map.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/level.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

// Sums and products with at least this many operands fork.
constexpr std::size_t kForkOperands = 4;
// Forks nest at most this deep; below, wide nodes are walked in place, so a
// worker's stack holds a bounded number of fork frames.
constexpr unsigned kMaxForkDepth = 24;

// What one node became in the pass, with the steps of its own rule loop.
struct Entry {
  ExprId value = 0;
  std::vector<RewriteStep> steps;
  std::vector<rules::ExpandLimitHit> hits;
};
using Memo = tbb::concurrent_unordered_map<ExprId, Entry>;

class MemoChildren final : public engine::ChildRewriter {
 public:
  explicit MemoChildren(const Memo& memo) : memo_(memo) {}
  ExprId rewrite(ExprId child) override {
    const auto it = memo_.find(child);
    if (it == memo_.end()) {
      missing = true;
      return child;
    }
    return it->second.value;
  }
  bool missing = false;

 private:
  const Memo& memo_;
};

bool is_sum_or_product(const ExprPool& pool, ExprId id) {
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Add || k == NodeKind::Mul;
}

struct ForkJoinPass {
  const ExprPool& pool;
  const RuleList& rules;
  bool expand;
  Memo memo;
  std::atomic<bool> stopped{false};

  // Rewrites `root` and everything below it into the memo: an iterative
  // post-order walk that hands the operands of wide nodes to the pool. Two
  // tasks may both rewrite a node they miss at once; they reach one value.
  void run(ExprId root, unsigned fork_depth) {
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> children;
    while (!stack.empty() && !stopped.load(std::memory_order_relaxed)) {
      const auto [n, expanded] = stack.back();
      stack.pop_back();
      if (memo.find(n) != memo.end()) continue;
      if (!expanded) {
        stack.emplace_back(n, true);
        children.clear();
        redex::rewrite_children_of(pool, n, children);
        if (children.size() >= kForkOperands && fork_depth < kMaxForkDepth &&
            is_sum_or_product(pool, n)) {
          fork(children, fork_depth + 1);
        } else {
          for (std::size_t i = children.size(); i-- > 0;)
            if (memo.find(children[i]) == memo.end()) stack.emplace_back(children[i], false);
        }
        continue;
      }
      rewrite_node(n);
    }
  }

  void fork(const std::vector<ExprId>& operands, unsigned depth) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, operands.size()),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        // The calling thread's budget where it runs; the
                        // cancellation flag on a worker.
                        if (!budget::checkpoint()) {
                          stopped.store(true, std::memory_order_relaxed);
                          return;
                        }
                        for (std::size_t j = r.begin(); j != r.end(); ++j) run(operands[j], depth);
                      });
  }

  void rewrite_node(ExprId n) {
    MemoChildren rw(memo);
    const ExprId rebuilt = engine::rebuild_children(n, pool.get(n), pool, rw);
    if (rw.missing) {  // only when a stopped fork left a child undone
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    Entry e;
    engine::FiringCounter counter;
    e.value = engine::apply_rules_at(rebuilt, pool, rules, e.steps, counter);
    if (counter.stopped) stopped.store(true, std::memory_order_relaxed);
    if (expand) e.hits = rules::take_expand_limit_hits();
    memo.emplace(n, std::move(e));
  }

  // The steps in the driver's order: post-order over the pass's input, each
  // distinct node once, its own rule steps after those below it.
  void collect(ExprId root, std::vector<RewriteStep>& steps) {
    std::unordered_set<ExprId> seen;
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> children;
    while (!stack.empty()) {
      const auto [n, expanded] = stack.back();
      stack.pop_back();
      if (!expanded) {
        if (!seen.insert(n).second) continue;
        stack.emplace_back(n, true);
        children.clear();
        redex::rewrite_children_of(pool, n, children);
        for (std::size_t i = children.size(); i-- > 0;)
          if (!seen.contains(children[i])) stack.emplace_back(children[i], false);
        continue;
      }
      Entry& e = memo.find(n)->second;
      steps.insert(steps.end(), std::make_move_iterator(e.steps.begin()),
                   std::make_move_iterator(e.steps.end()));
      for (const auto& h : e.hits) rules::record_expand_limit_hit(h.node, h.exponent, h.terms);
    }
  }
};

}  // namespace

namespace simplify {

Derivation simplify_fork_join_with(ExprId id, const ExprPool& pool, const RuleList& rules,
                                   SimplifyConfig config) {
  // One thread has nothing to fork to: the driver itself is the same pass
  // without the concurrent memo.
  if (tbb::this_task_arena::max_concurrency() <= 1)
    return simplify_with_rules(id, pool, rules, std::move(config));
  if (config.expand) rules::reset_expand_limit_hits();
  ExprId current = id;
  std::vector<RewriteStep> steps;
  for (std::uint64_t n = config.max_passes; n > 0; --n) {
    if (!engine::may_continue()) break;
    ForkJoinPass pass{pool, rules, config.expand, {}, {}};
    pass.run(current, 0);
    if (pass.stopped.load()) break;
    pass.collect(current, steps);
    const ExprId next = pass.memo.find(current)->second.value;
    if (next == current) break;
    current = next;
  }
  if (config.expand) {
    auto drained = rules::drain_expand_limit_hits();
    steps.insert(steps.end(), std::make_move_iterator(drained.begin()),
                 std::make_move_iterator(drained.end()));
  }
  return redex::finish_with_facts(current, pool, std::move(steps), std::move(config.assumptions));
}

Derivation simplify_fork_join(ExprId id, const ExprPool& pool, SimplifyConfig config) {
  const RuleList rules = rulesets::default_rules(config);
  return simplify_fork_join_with(id, pool, rules, std::move(config));
}

Derivation simplify_par(ExprId id, const ExprPool& pool) {
  return simplify_fork_join(id, pool, SimplifyConfig{});
}

Derivation simplify_auto_with(ExprId id, const ExprPool& pool, SimplifyConfig config) {
  if (dispatch::choose_strategy(id, pool))
    return redex::simplify_level_scheduled(id, pool, std::move(config));
  return simplify_fork_join(id, pool, std::move(config));
}

Derivation simplify_auto(ExprId id, const ExprPool& pool) {
  return simplify_auto_with(id, pool, SimplifyConfig{});
}

std::string_view simplify_strategy(ExprId id, const ExprPool& pool) {
  return dispatch::choose_strategy(id, pool) ? "level_scheduled" : "fork_join";
}

}  // namespace simplify

namespace dispatch {

bool choose_strategy_for(ExprId id, const ExprPool& pool, int threads) {
  if (threads < 8) return true;
  const redex::Shape s = redex::shape_of(id, pool);
  return static_cast<double>(s.nodes) / (static_cast<double>(s.max_level) + 1.0) < 8.0;
}

bool choose_strategy(ExprId id, const ExprPool& pool) {
  return choose_strategy_for(id, pool, tbb::this_task_arena::max_concurrency());
}

}  // namespace dispatch
}  // namespace vortanix
