/*
 * Rewrites an expression to a fixed point in repeated passes, each running from the leaves up. A
 * pass numbers the reachable nodes, groups them by height, and rewrites one group at a time, so a
 * node finds its children's results ready in the shared pass state. Nodes of one group do not
 * depend on each other, and each writes only to slots under its own number, which lets wide groups
 * run in parallel without locks. Steps and expansion hits are merged afterwards in group order,
 * not completion order. When the passes end, a last rebuild under the gathered domain facts
 * produces the derivation.
 */
#include "core/simplify/level.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/colored_rebuild.hpp"
#include "core/simplify/domain_facts.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/rulesets.hpp"

namespace vortanix::redex {
namespace {

// Nodes per task of a wide level: enough work that scheduling stays cheap.
constexpr std::size_t kGrain = 32;

// One pass's dense numbering of the reachable nodes, with what each became.
struct PassState {
  // Maps a node to its number, its position in the parallel vectors below. The walk fills it;
  // during rewriting it is only read, so tasks share it without a lock.
  std::unordered_map<ExprId, std::uint32_t> index;
  std::vector<ExprId> ids;
  std::vector<std::uint32_t> level;
  std::vector<ExprId> result;
  std::vector<std::vector<RewriteStep>> steps;
  std::vector<std::vector<rules::ExpandLimitHit>> hits;
  // Node numbers grouped by level. For x + 2*y, bucket 0 holds the three atoms, bucket 1 the
  // product and bucket 2 the sum.
  std::vector<std::vector<ExprId>> buckets;
};

// Answers a rebuild's request for a child with that child's result from a lower level. A child the
// walk never numbered makes at() throw, so the rebuild may ask only for children that
// rewrite_children_of lists.
class MappedChildren final : public engine::ChildRewriter {
 public:
  explicit MappedChildren(const PassState& s) : s_(s) {}
  ExprId rewrite(ExprId child) override { return s_.result[s_.index.at(child)]; }

 private:
  const PassState& s_;
};

// Levels by a post-order walk: a node gets 1 + the largest level of its
// children. The children are handed over last first, the order the passes
// have always visited them in, so the levels fill in the same order.
void walk(ExprId root, const ExprPool& pool, PassState& s) {
  std::vector<ExprId> children;
  std::vector<std::uint32_t> child_levels;
  walk::post_order(
      root, s.index, [] {},
      [&](ExprId n, std::vector<ExprId>& kids) {
        rewrite_children_of(pool, n, kids);
        std::reverse(kids.begin(), kids.end());
      },
      [&](ExprId n) {
        children.clear();
        rewrite_children_of(pool, n, children);
        child_levels.clear();
        for (const ExprId c : children) child_levels.push_back(s.level[s.index.at(c)]);
        const std::uint32_t k = node_level(children, child_levels);
        const auto i = static_cast<std::uint32_t>(s.ids.size());
        s.ids.push_back(n);
        s.level.push_back(k);
        // Widened to size_t before adding, so the largest 32-bit level cannot wrap to 0.
        if (k >= s.buckets.size()) s.buckets.resize(std::size_t{k} + 1);
        s.buckets[k].push_back(i);
        return i;
      });
  const std::size_t n = s.ids.size();
  // Sized once before any task starts: tasks then assign to separate elements and nothing
  // reallocates under them.
  s.result.assign(n, 0);
  s.steps.assign(n, {});
  s.hits.assign(n, {});
}

struct LevelRun {
  const ExprPool& pool;
  const RuleList& rules;
  bool expand;
  PassState& s;
  std::atomic<bool> stopped{false};

  // Requires every lower level to be finished. Touches only slot i of the result, steps and hits,
  // so calls for different nodes may overlap.
  void rewrite_node(std::uint32_t i) {
    const ExprId id = s.ids[i];
    MappedChildren rw(s);
    const ExprId rebuilt = engine::rebuild_children(id, pool, rw);
    engine::FiringCounter counter;
    s.result[i] = engine::apply_rules_at(rebuilt, pool, rules, s.steps[i], counter);
    // A rule loop cut short leaves a half-done node: the pass cannot stand.
    if (counter.stopped) stopped.store(true, std::memory_order_relaxed);
    // Taken on the thread that just ran the rules, before it starts another node, so the hits are
    // filed under the node that caused them.
    if (expand) s.hits[i] = rules::take_expand_limit_hits();
  }

  void run_level(const std::vector<std::uint32_t>& bucket) {
    if (bucket.size() < kParallelLevel) {
      for (const std::uint32_t i : bucket) rewrite_node(i);
      return;
    }
    // A range of at most kGrain nodes is not split: a level of 20 runs as one task, while one of
    // 40 may become two of 20.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bucket.size(), kGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        if (stopped.load(std::memory_order_relaxed)) return;
                        // On the calling thread this is its budget; on a
                        // worker, which has no frame, the cancellation flag.
                        if (!budget::checkpoint()) {
                          stopped.store(true, std::memory_order_relaxed);
                          return;
                        }
                        for (std::size_t j = r.begin(); j != r.end(); ++j) rewrite_node(bucket[j]);
                      });
  }
};

// One pass; nothing when it was stopped.
std::optional<ExprId> level_pass(ExprId root, const ExprPool& pool, const RuleList& rules,
                                 bool expand, std::vector<RewriteStep>& steps,
                                 std::vector<rules::ExpandLimitHit>& hits) {
  PassState s;
  walk(root, pool, s);
  LevelRun run{pool, rules, expand, s};
  for (const auto& bucket : s.buckets) {
    run.run_level(bucket);
    // Also checked after the last level, so a stop that arrives there still discards the pass. The
    // load sees the tasks' relaxed stores because parallel_for returns only once they have
    // finished.
    if (run.stopped.load() || !engine::may_continue()) return std::nullopt;
  }
  for (const auto& bucket : s.buckets)
    for (const std::uint32_t i : bucket) {
      steps.insert(steps.end(), std::make_move_iterator(s.steps[i].begin()),
                   std::make_move_iterator(s.steps[i].end()));
      hits.insert(hits.end(), s.hits[i].begin(), s.hits[i].end());
    }
  return s.result[s.index.at(root)];
}

}  // namespace

// Appends without clearing, so a caller reusing a vector must empty it first.
void rewrite_children_of(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  auto append = [&](std::span<const ExprId> ids) { out.insert(out.end(), ids.begin(), ids.end()); };
  visit(
      pool, id, [&](const view::Add& a) { append(a.terms); },
      [&](const view::Mul& m) { append(m.factors); },
      [&](const view::Pow& p) {
        out.push_back(p.base);
        out.push_back(p.exp);
      },
      [&](const view::Func& f) { append(f.args); },
      [&](const view::Predicate& p) { append(p.args); },
      [&](const view::Piecewise& p) {
        for (const auto& [cond, value] : p.branches) out.push_back(value);
        out.push_back(p.default_value);
      },
      [&](const view::Forall& q) { out.push_back(q.body); },
      [&](const view::Exists& q) { out.push_back(q.body); },
      [&](const view::BigO& o) { out.push_back(o.arg); }, [](const auto&) {});
}

// `levels` runs parallel to `children` and must not be empty when `children` isn't. Levels 0 and 2
// give 3.
std::uint32_t node_level(std::span<const ExprId> children, std::span<const std::uint32_t> levels) {
  if (children.empty()) return 0;
  const std::uint32_t top = *std::max_element(levels.begin(), levels.end());
  // Adding 1 to the largest value would wrap to 0 and place the parent among the leaves.
  return top == kUnsetLevel ? kUnsetLevel : top + 1;
}

Shape shape_of(ExprId id, const ExprPool& pool) {
  PassState s;
  walk(id, pool, s);
  Shape out;
  out.nodes = s.ids.size();
  // Levels count from 0, so three buckets mean a largest level of 2.
  out.max_level = s.buckets.empty() ? 0 : static_cast<std::uint32_t>(s.buckets.size() - 1);
  return out;
}

Derivation finish_with_facts(ExprId value, const ExprPool& pool, std::vector<RewriteStep> steps,
                             std::vector<SideCondition> assumptions) {
  assumptions::gather_domain_facts_parallel(pool, value, assumptions);
  if (!assumptions.empty()) {
    Derivation r = rules::colored_rebuild(value, pool, assumptions);
    steps.insert(steps.end(), std::make_move_iterator(r.steps.begin()),
                 std::make_move_iterator(r.steps.end()));
    value = r.value;
  }
  return Derivation{value, std::move(steps)};
}

Derivation simplify_level_scheduled_with(ExprId id, const ExprPool& pool, const RuleList& rules,
                                         SimplifyConfig config) {
  if (config.expand) rules::reset_expand_limit_hits();
  ExprId root = id;
  std::vector<RewriteStep> steps;
  for (std::uint64_t n = config.max_passes; n > 0; --n) {
    if (!engine::may_continue()) break;
    std::vector<RewriteStep> pass_steps;
    std::vector<rules::ExpandLimitHit> hits;
    const auto next = level_pass(root, pool, rules, config.expand, pass_steps, hits);
    // The dropped pass's steps and hits were kept in locals, so root and steps still describe the
    // last completed pass.
    if (!next) break;
    steps.insert(steps.end(), std::make_move_iterator(pass_steps.begin()),
                 std::make_move_iterator(pass_steps.end()));
    // Hits recorded on workers come back to this thread's list in step order.
    for (const auto& h : hits) rules::record_expand_limit_hit(h.node, h.exponent, h.terms);
    // An unchanged root id means the pass reached a fixed point, and another would repeat it.
    if (*next == root) break;
    root = *next;
  }
  if (config.expand) {
    auto drained = rules::drain_expand_limit_hits();
    steps.insert(steps.end(), std::make_move_iterator(drained.begin()),
                 std::make_move_iterator(drained.end()));
  }
  // Reached after a stop or with max_passes at 0 too, so the facts rebuild then works on whatever
  // root the passes left.
  return finish_with_facts(root, pool, std::move(steps), std::move(config.assumptions));
}

Derivation simplify_level_scheduled(ExprId id, const ExprPool& pool, SimplifyConfig config) {
  const RuleList rules = rulesets::default_rules(config);
  return simplify_level_scheduled_with(id, pool, rules, std::move(config));
}

}  // namespace vortanix::redex

namespace vortanix::simplify {
Derivation simplify_redex(ExprId id, const ExprPool& pool) {
  return redex::simplify_level_scheduled(id, pool, SimplifyConfig{});
}
}  // namespace vortanix::simplify
