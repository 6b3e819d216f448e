#include "core/simplify/forkjoin.hpp"

#include <tbb/blocked_range.h>
#include <tbb/concurrent_vector.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/id_table.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/level.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

using kernel::IdBits;
using kernel::IdTable;

// Sums and products with at least this many operands fork.
constexpr std::size_t kForkOperands = 4;
// Forks nest at most this deep; below, wide nodes are walked in place, so a
// worker's stack holds a bounded number of fork frames.
constexpr unsigned kMaxForkDepth = 24;
// Levels below a node's result that its rewrite checks for settled nodes.
constexpr unsigned kSettleDepth = 3;

// States of a node's slot besides its final id.
constexpr ExprId kUnset = 0xFFFFFFFF;
constexpr ExprId kBusy = 0xFFFFFFFE;  // its writer is filling in the rest
constexpr std::uint32_t kNoLane = 0xFFFFFFFF;
constexpr std::uint32_t kNoOwner = 0xFFFFFFFF;
// Roots with at least this many operands collect their steps in parallel.
constexpr std::size_t kParallelCollect = 64;

// Slot flags.
constexpr std::uint8_t kSubtreeSteps = 1;  // the node or a node below it has steps or hits

// What one node of the pass's input became, and where its own steps lie.
struct Slot {
  std::atomic<ExprId> state{kUnset};
  std::uint32_t lane = 0;
  std::uint32_t first = 0;  // in the lane's steps
  std::uint32_t count = 0;
  std::uint32_t hits = 0;  // 1 + index into the lane's hits; 0 for none
  std::uint8_t flags = 0;
  // Used by the collection only: the first operand of a wide root that
  // reaches the node, and whether it has been listed.
  std::atomic<std::uint32_t> owner{kNoOwner};
  bool collected = false;
};
struct SlotPage {
  static constexpr unsigned kShift = 10;
  Slot slots[std::size_t{1} << kShift];
};

// Steps are kept where they were made, one lane per task, and moved into
// the derivation once, in the driver's order, after the pass.
struct Lane {
  std::vector<RewriteStep> steps;
  std::vector<std::vector<rules::ExpandLimitHit>> hits;
};

bool ascending(std::span<const ExprId> ids) { return std::is_sorted(ids.begin(), ids.end()); }

// Whether every child the pass rewrites satisfies `pred`, and the node is
// one its own rebuild leaves alone (sums, and commutative products, keep
// their operands in ascending order; one of fewer than two operands gives
// way to its operand).
template <class Pred>
bool stable_with_children(const ExprPool& pool, ExprId id, Pred&& pred) {
  auto all = [&](std::span<const ExprId> ids) { return std::all_of(ids.begin(), ids.end(), pred); };
  return visit(
      pool, id,
      [&](const view::Add& a) { return a.terms.size() >= 2 && ascending(a.terms) && all(a.terms); },
      [&](const view::Mul& m) {
        return m.factors.size() >= 2 && (!pool.is_commutative(id) || ascending(m.factors)) &&
               all(m.factors);
      },
      [&](const view::Pow& p) { return pred(p.base) && pred(p.exp); },
      [&](const view::Func& f) { return all(f.args); },
      [&](const view::Predicate& p) { return all(p.args); },
      [&](const view::Piecewise& p) {
        for (const auto& [cond, value] : p.branches)
          if (!pred(value)) return false;
        return pred(p.default_value);
      },
      [&](const view::Forall& q) { return pred(q.body); },
      [&](const view::Exists& q) { return pred(q.body); },
      [&](const view::BigO& o) { return pred(o.arg); }, [](const auto&) { return true; });
}

bool is_sum_or_product(const ExprPool& pool, ExprId id) {
  const NodeKind k = pool.kind(id);
  return k == NodeKind::Add || k == NodeKind::Mul;
}

// State of one call that outlives its passes: the nodes known to be settled,
// that is, nodes a pass would give back unchanged and without steps (their
// rule loop fires nothing, their rebuild keeps them, and every child is
// settled). A later pass takes such a node as it stands instead of walking
// below it, so the last pass, which confirms the fixed point, costs little.
// Rules are pure functions of the node, which makes this hold across passes.
struct Settled {
  IdBits bits;
  bool contains(ExprId id) const { return bits.test(id); }
};

struct ForkJoinPass {
  const ExprPool& pool;
  const RuleList& rules;
  bool expand;
  Settled& settled;
  IdTable<SlotPage> slots;
  tbb::concurrent_vector<Lane> lanes;
  std::atomic<bool> stopped{false};

  ForkJoinPass(const ExprPool& p, const RuleList& r, bool e, Settled& s)
      : pool(p), rules(r), expand(e), settled(s) {}

  const Slot* slot_of(ExprId id) const {
    const SlotPage* p = slots.find(id);
    return p != nullptr ? &p->slots[IdTable<SlotPage>::offset(id)] : nullptr;
  }
  bool done(ExprId id) const {
    if (settled.contains(id)) return true;
    const Slot* s = slot_of(id);
    return s != nullptr && s->state.load(std::memory_order_acquire) != kUnset;
  }
  // The id `id` became, or kUnset when no task has finished it.
  ExprId value_of(ExprId id) const {
    if (settled.contains(id)) return id;
    const Slot* s = slot_of(id);
    if (s == nullptr) return kUnset;
    ExprId v = s->state.load(std::memory_order_acquire);
    while (v == kBusy) {  // its writer is a few stores from done
      std::this_thread::yield();
      v = s->state.load(std::memory_order_acquire);
    }
    return v;
  }

  std::uint32_t new_lane() {
    const auto it = lanes.emplace_back();
    return static_cast<std::uint32_t>(it - lanes.begin());
  }

  // Rewrites `root` and everything below it: an iterative post-order walk
  // that hands the operands of wide nodes to the pool. Two tasks may both
  // rewrite a node they miss at once; they reach one value and one keeps it.
  // `lane` is the task's lane, made on its first step (kNoLane before).
  void run(ExprId root, unsigned fork_depth, std::uint32_t& lane) {
    std::vector<std::pair<ExprId, bool>> stack{{root, false}};
    std::vector<ExprId> children;
    while (!stack.empty() && !stopped.load(std::memory_order_relaxed)) {
      const auto [n, expanded] = stack.back();
      stack.pop_back();
      if (done(n)) continue;
      if (expanded) {
        rewrite_node(n, lane);
        continue;
      }
      stack.emplace_back(n, true);
      children.clear();
      redex::rewrite_children_of(pool, n, children);
      if (children.size() >= kForkOperands && fork_depth < kMaxForkDepth &&
          is_sum_or_product(pool, n)) {
        fork(children, fork_depth + 1);
      } else {
        for (std::size_t i = children.size(); i-- > 0;)
          if (!done(children[i])) stack.emplace_back(children[i], false);
      }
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
                        std::uint32_t lane = kNoLane;
                        for (std::size_t j = r.begin(); j != r.end(); ++j)
                          run(operands[j], depth, lane);
                      });
  }

  class Children final : public engine::ChildRewriter {
   public:
    explicit Children(const ForkJoinPass& pass) : pass_(pass) {}
    ExprId rewrite(ExprId child) override {
      const ExprId v = pass_.value_of(child);
      if (v == kUnset) {
        missing = true;
        return child;
      }
      if (const Slot* s = pass_.slot_of(child); s != nullptr && (s->flags & kSubtreeSteps))
        steps_below = true;
      return v;
    }
    bool missing = false;
    bool steps_below = false;

   private:
    const ForkJoinPass& pass_;
  };

  void rewrite_node(ExprId n, std::uint32_t& lane) {
    Children rw(*this);
    const ExprId rebuilt = engine::rebuild_children(n, pool, rw);
    if (rw.missing) {  // only when a stopped fork left a child undone
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    std::vector<RewriteStep> own;
    engine::FiringCounter counter;
    const ExprId final_id = engine::apply_rules_at(rebuilt, pool, rules, own, counter);
    if (counter.stopped) {
      stopped.store(true, std::memory_order_relaxed);
      return;
    }
    if (final_id >= kBusy) throw InternalFault("fork-join: ExprId collides with a slot state");
    std::vector<rules::ExpandLimitHit> hits;
    if (expand) hits = rules::take_expand_limit_hits();
    // A loop that ended on a sweep firing nothing (not on the per-node cap)
    // and recorded no declined expansion leaves a node its rules keep.
    if (counter.firings < engine::kMaxFiringsPerNode && hits.empty() &&
        settles_with_children(final_id))
      settled.bits.set(final_id);
    publish(n, final_id, lane, std::move(own), std::move(hits), rw.steps_below);
  }

  // Whether the children of `id` are settled. Children the rules have just
  // built are tried here, a few levels down, so that the next pass need not
  // come back to the node; only for narrow nodes, as this runs in place.
  bool settles_with_children(ExprId id) {
    if (wide(id))
      return stable_with_children(pool, id, [&](ExprId c) { return settled.contains(c); });
    return stable_with_children(pool, id, [&](ExprId c) { return try_settle(c, kSettleDepth); });
  }
  bool wide(ExprId id) const {
    if (const auto t = pool.as_add(id)) return t->size() >= kForkOperands;
    if (const auto f = pool.as_mul(id)) return f->size() >= kForkOperands;
    if (const auto f = pool.func_view(id)) return f->args.size() >= kForkOperands;
    return false;
  }
  // What the next pass would do to a node no pass has rewritten: its
  // children, then its rule loop, which must fire nothing. The steps are
  // dropped; the node is marked when it is settled.
  bool try_settle(ExprId id, unsigned depth) {
    if (settled.contains(id)) return true;
    if (depth == 0 || wide(id)) return false;
    if (!stable_with_children(pool, id, [&](ExprId c) { return try_settle(c, depth - 1); }))
      return false;
    std::vector<RewriteStep> scratch;
    engine::FiringCounter counter;
    const ExprId out = engine::apply_rules_at(id, pool, rules, scratch, counter);
    const bool declined = expand && !rules::take_expand_limit_hits().empty();
    if (out != id || counter.firings > 0 || !scratch.empty() || declined) return false;
    settled.bits.set(id);
    return true;
  }

  void publish(ExprId n, ExprId final_id, std::uint32_t& lane, std::vector<RewriteStep>&& own,
               std::vector<rules::ExpandLimitHit>&& hits, bool steps_below) {
    Slot& s = slots.page(n).slots[IdTable<SlotPage>::offset(n)];
    ExprId expected = kUnset;
    if (!s.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) return;
    if (!own.empty() || !hits.empty()) {
      if (lane == kNoLane) lane = new_lane();
      Lane& l = lanes[lane];
      s.lane = lane;
      s.first = static_cast<std::uint32_t>(l.steps.size());
      s.count = static_cast<std::uint32_t>(own.size());
      if (l.steps.empty())
        l.steps = std::move(own);
      else
        l.steps.insert(l.steps.end(), std::make_move_iterator(own.begin()),
                       std::make_move_iterator(own.end()));
      if (!hits.empty()) {
        l.hits.push_back(std::move(hits));
        s.hits = static_cast<std::uint32_t>(l.hits.size());
      }
    }
    s.flags = (s.count > 0 || s.hits > 0 || steps_below) ? kSubtreeSteps : 0;
    s.state.store(final_id, std::memory_order_release);
  }

  Slot* slot_at(ExprId id) {
    SlotPage* p = slots.find(id);
    return p != nullptr ? &p->slots[IdTable<SlotPage>::offset(id)] : nullptr;
  }
  // The slot of a node whose subtree made steps, else null.
  Slot* with_steps(ExprId id) {
    Slot* s = slot_at(id);
    if (s == nullptr || s->state.load(std::memory_order_relaxed) == kUnset) return nullptr;
    return (s->flags & kSubtreeSteps) != 0 ? s : nullptr;
  }

  // The steps in the driver's order: post-order over the pass's input, each
  // distinct node once, its own rule steps after those below it. Subtrees
  // without steps are not entered. Below a wide root the operands are
  // collected in parallel: a node shared by several operands belongs to the
  // first of them, which is where the driver's walk first reaches it.
  void collect(ExprId root, std::vector<RewriteStep>& steps) {
    Slot* r = with_steps(root);
    if (r == nullptr) return;
    std::vector<ExprId> operands;
    redex::rewrite_children_of(pool, root, operands);
    std::vector<std::vector<Slot*>> order;
    if (operands.size() < kParallelCollect || tbb::this_task_arena::max_concurrency() <= 1) {
      order.resize(1);
      post_order(root, kNoOwner, order[0]);
    } else {
      order.resize(operands.size() + 1);
      const tbb::blocked_range<std::size_t> all(0, operands.size());
      tbb::parallel_for(all, [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
          claim(operands[i], static_cast<std::uint32_t>(i));
      });
      tbb::parallel_for(all, [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
          post_order(operands[i], static_cast<std::uint32_t>(i), order[i]);
      });
      order.back().push_back(r);
    }
    emit(order, steps);
  }

  // Marks every node with steps under `start` as owned by operand `i`
  // unless an earlier operand reaches it too.
  void claim(ExprId start, std::uint32_t i) {
    std::vector<ExprId> stack{start};
    std::vector<ExprId> children;
    while (!stack.empty()) {
      const ExprId n = stack.back();
      stack.pop_back();
      Slot* s = with_steps(n);
      if (s == nullptr) continue;
      std::uint32_t owner = s->owner.load(std::memory_order_relaxed);
      bool lowered = false;
      while (owner > i && !(lowered = s->owner.compare_exchange_weak(owner, i))) {
      }
      if (!lowered) continue;  // an operand at or before `i` walks it
      children.clear();
      redex::rewrite_children_of(pool, n, children);
      stack.insert(stack.end(), children.begin(), children.end());
    }
  }

  // The nodes with steps under `start` in post-order, each once; with an
  // owner, only the nodes it owns (what another owns lies wholly below a
  // node that owner reaches first).
  void post_order(ExprId start, std::uint32_t owner, std::vector<Slot*>& out) {
    std::vector<std::pair<ExprId, bool>> stack{{start, false}};
    std::vector<ExprId> children;
    while (!stack.empty()) {
      const auto [n, expanded] = stack.back();
      stack.pop_back();
      Slot* s = with_steps(n);
      if (s == nullptr) continue;
      if (expanded) {
        out.push_back(s);
        continue;
      }
      if (s->collected) continue;
      if (owner != kNoOwner && s->owner.load(std::memory_order_relaxed) != owner) continue;
      s->collected = true;
      stack.emplace_back(n, true);
      children.clear();
      redex::rewrite_children_of(pool, n, children);
      for (std::size_t i = children.size(); i-- > 0;) stack.emplace_back(children[i], false);
    }
  }

  // Moves the steps of the ordered slots out of their lanes, the lists in
  // parallel into their places; replays the declined expansions in order.
  void emit(const std::vector<std::vector<Slot*>>& order, std::vector<RewriteStep>& steps) {
    std::vector<std::size_t> at(order.size() + 1, steps.size());
    bool any_hits = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::size_t n = 0;
      for (const Slot* s : order[i]) {
        n += s->count;
        any_hits |= s->hits > 0;
      }
      at[i + 1] = at[i] + n;
    }
    steps.resize(at.back());
    auto move_list = [&](std::size_t i) {
      auto to = steps.begin() + static_cast<std::ptrdiff_t>(at[i]);
      for (const Slot* s : order[i]) {
        if (s->count == 0) continue;
        const auto from = lanes[s->lane].steps.begin() + s->first;
        to = std::move(from, from + s->count, to);
      }
    };
    if (order.size() == 1)
      move_list(0);
    else
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size()),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) move_list(i);
                        });
    if (!any_hits) return;
    for (const auto& list : order)
      for (const Slot* s : list)
        if (s->hits > 0)
          for (const auto& h : lanes[s->lane].hits[s->hits - 1])
            rules::record_expand_limit_hit(h.node, h.exponent, h.terms);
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
  Settled settled;
  for (std::uint64_t n = config.max_passes; n > 0; --n) {
    if (!engine::may_continue()) break;
    ForkJoinPass pass(pool, rules, config.expand, settled);
    std::uint32_t lane = kNoLane;
    pass.run(current, 0, lane);
    if (pass.stopped.load()) break;
    pass.collect(current, steps);
    const ExprId next = pass.value_of(current);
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
