#include "core/simplify/colored_rebuild.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/simplify/cond_rules.hpp"
#include "core/simplify/cond_union_find.hpp"

namespace vortanix::rules {

namespace {

constexpr int kMaxSweeps = 32;

// Offers every node of the snapshot to every conditional rule, in table
// order, and merges the accepted rewrites with the replacement as class root.
// False when the poll stopped it.
bool sweep(ColoredUnionFind& uf, const ExprPool& pool, const FactIndex& facts,
           std::vector<RewriteStep>& steps, bool& changed, RebuildPoll& poll) {
  const std::vector<ExprId> snapshot(uf.nodes().ids().begin(), uf.nodes().ids().end());
  for (ExprId n : snapshot) {
    for (const ConditionalRule& rule : CONDITIONAL_RULES) {
      if (!poll.step()) return false;
      auto hit = rule.apply(n, pool);
      if (!hit) continue;
      if (hit->conditions.empty()) {
        if (uf.same_class(ColoredUnionFind::kBase, n, hit->value)) continue;
        uf.union_base(hit->value, n);
      } else {
        if (!facts.entail(hit->conditions) ||
            uf.same_class(ColoredUnionFind::kAssumed, n, hit->value))
          continue;
        uf.union_assumed(hit->value, n);
      }
      steps.push_back(RewriteStep{std::move(hit->conditions), std::string(rule.name), n,
                                  hit->value});
      changed = true;
    }
  }
  return true;
}

}  // namespace

Derivation colored_rebuild(ExprId root, const ExprPool& pool,
                           std::span<const SideCondition> facts) {
  if (facts.empty()) return {root, {}};
  constexpr unsigned kLayer = ColoredUnionFind::kAssumed;
  const FactIndex index(facts);
  RebuildPoll poll;
  ColoredUnionFind uf(root, pool, poll);
  std::vector<RewriteStep> steps;
  // What a stop part-way returns: the value read off after the last whole
  // sweep, with the steps that led to it.
  ExprId settled = root;
  std::size_t settled_steps = 0;
  auto interrupted = [&] {
    steps.resize(settled_steps);
    return Derivation{settled, std::move(steps)};
  };
  if (poll.stopped()) return {root, {}};

  for (int s = 0; s < kMaxSweeps; ++s) {
    bool changed = false;
    if (!sweep(uf, pool, index, steps, changed, poll) ||
        !uf.congruence_closure(pool, ColoredUnionFind::kBase, poll) ||
        !uf.congruence_closure(pool, kLayer, poll))
      return interrupted();
    if (!changed) break;
    const auto e = uf.extract(root, pool, kLayer, poll);
    if (!e) return interrupted();
    settled = *e;
    settled_steps = steps.size();
    if (!collect_nodes(*e, pool, uf.nodes(), poll)) return interrupted();
  }
  const auto value = uf.extract(root, pool, kLayer, poll);
  if (!value) return interrupted();
  if (*value != root && steps.empty())
    steps.push_back(RewriteStep{{}, "colored_rebuild", root, *value});
  return {*value, std::move(steps)};
}

}  // namespace vortanix::rules
