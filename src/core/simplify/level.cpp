#include "core/simplify/level.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/budget/budget.hpp"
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
  std::unordered_map<ExprId, std::uint32_t> index;
  std::vector<ExprId> ids;
  std::vector<std::uint32_t> level;
  std::vector<ExprId> result;
  std::vector<std::vector<RewriteStep>> steps;
  std::vector<std::vector<rules::ExpandLimitHit>> hits;
  std::vector<std::vector<ExprId>> buckets;
};

class MappedChildren final : public engine::ChildRewriter {
 public:
  explicit MappedChildren(const PassState& s) : s_(s) {}
  ExprId rewrite(ExprId child) override { return s_.result[s_.index.at(child)]; }

 private:
  const PassState& s_;
};

// Levels computed by an iterative walk: a node is finished once all its
// children are, and gets 1 + their largest level.
void walk(ExprId root, const ExprPool& pool, PassState& s) {
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  std::vector<ExprId> children;
  std::vector<std::uint32_t> child_levels;
  while (!stack.empty()) {
    const auto [n, finished] = stack.back();
    stack.pop_back();
    if (!finished) {
      if (s.index.contains(n)) continue;
      s.index.emplace(n, static_cast<std::uint32_t>(s.ids.size()));
      s.ids.push_back(n);
      s.level.push_back(kUnsetLevel);
      stack.emplace_back(n, true);
      children.clear();
      rewrite_children_of(pool, n, children);
      for (const ExprId c : children)
        if (!s.index.contains(c)) stack.emplace_back(c, false);
      continue;
    }
    children.clear();
    rewrite_children_of(pool, n, children);
    child_levels.clear();
    for (const ExprId c : children) child_levels.push_back(s.level[s.index.at(c)]);
    const std::uint32_t k = node_level(children, child_levels);
    const std::uint32_t i = s.index.at(n);
    s.level[i] = k;
    if (k >= s.buckets.size()) s.buckets.resize(std::size_t{k} + 1);
    s.buckets[k].push_back(i);
  }
  const std::size_t n = s.ids.size();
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

  void rewrite_node(std::uint32_t i) {
    const ExprId id = s.ids[i];
    MappedChildren rw(s);
    const ExprId rebuilt = engine::rebuild_children(id, pool, rw);
    engine::FiringCounter counter;
    s.result[i] = engine::apply_rules_at(rebuilt, pool, rules, s.steps[i], counter);
    // A rule loop cut short leaves a half-done node: the pass cannot stand.
    if (counter.stopped) stopped.store(true, std::memory_order_relaxed);
    if (expand) s.hits[i] = rules::take_expand_limit_hits();
  }

  void run_level(const std::vector<std::uint32_t>& bucket) {
    if (bucket.size() < kParallelLevel) {
      for (const std::uint32_t i : bucket) rewrite_node(i);
      return;
    }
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

void rewrite_children_of(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  auto append = [&](std::span<const ExprId> ids) { out.insert(out.end(), ids.begin(), ids.end()); };
  switch (pool.kind(id)) {
    case NodeKind::Add: append(*pool.as_add(id)); break;
    case NodeKind::Mul: append(*pool.as_mul(id)); break;
    case NodeKind::Pow: {
      const auto [base, exp] = *pool.as_pow(id);
      out.push_back(base);
      out.push_back(exp);
      break;
    }
    case NodeKind::Func: append(pool.func_view(id)->args); break;
    case NodeKind::Predicate: append(pool.predicate_view(id)->args); break;
    case NodeKind::Piecewise: {
      const view::Piecewise p = *pool.piecewise_view(id);
      for (const auto& [cond, value] : p.branches) out.push_back(value);
      out.push_back(p.default_value);
      break;
    }
    case NodeKind::Forall: out.push_back(pool.forall_view(id)->body); break;
    case NodeKind::Exists: out.push_back(pool.exists_view(id)->body); break;
    case NodeKind::BigO: out.push_back(*pool.big_o_view(id)); break;
    default: break;
  }
}

std::uint32_t node_level(std::span<const ExprId> children, std::span<const std::uint32_t> levels) {
  if (children.empty()) return 0;
  const std::uint32_t top = *std::max_element(levels.begin(), levels.end());
  return top == kUnsetLevel ? kUnsetLevel : top + 1;
}

Shape shape_of(ExprId id, const ExprPool& pool) {
  PassState s;
  walk(id, pool, s);
  Shape out;
  out.nodes = s.ids.size();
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
    if (!next) break;
    steps.insert(steps.end(), std::make_move_iterator(pass_steps.begin()),
                 std::make_move_iterator(pass_steps.end()));
    // Hits recorded on workers come back to this thread's list in step order.
    for (const auto& h : hits) rules::record_expand_limit_hit(h.node, h.exponent, h.terms);
    if (*next == root) break;
    root = *next;
  }
  if (config.expand) {
    auto drained = rules::drain_expand_limit_hits();
    steps.insert(steps.end(), std::make_move_iterator(drained.begin()),
                 std::make_move_iterator(drained.end()));
  }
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
