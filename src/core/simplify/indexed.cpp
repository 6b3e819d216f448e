/*
 * Simplifies an expression with rules picked by the head of each node, so that rules whose pattern
 * has another head are not tried there. Building the rule set files every rule under its pattern's
 * head, or in a shared list when the pattern has none. A pass walks the expression bottom-up,
 * rebuilds each node from its rewritten children and runs the matching rules on it. Passes repeat
 * until the root stays the same, the pass limit is reached or the engine says stop, and all of
 * them append to one step list.
 */
#include "core/simplify/indexed.hpp"

#include <functional>
#include <utility>

#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/level.hpp"
#include "support/utf8.hpp"

namespace vortanix {
namespace {

// Looks at the first code point alone, so "x1" and "aB" qualify while "X", "_x" and "é" do not.
bool starts_lowercase_ascii(std::string_view name) {
  if (name.empty()) return false;
  std::size_t len = 0;
  const char32_t c = support::utf8_decode(name, 0, len);
  return c >= U'a' && c <= U'z';
}

HeadKey head_key(ExprId id, const ExprPool& pool, bool pattern) {
  return visit(
      pool, id,
      [&](const view::Symbol& s) -> HeadKey {
        // Such a symbol in a pattern gets no head of its own, whereas in a subject it is keyed by
        // its name like any other symbol.
        if (pattern && starts_lowercase_ascii(s.name)) return {};
        return {HeadTag::Symbol, std::string(s.name)};
      },
      [](const view::Integer&) -> HeadKey { return {HeadTag::Integer, {}}; },
      [](const view::Add&) -> HeadKey { return {HeadTag::Add, {}}; },
      [](const view::Mul&) -> HeadKey { return {HeadTag::Mul, {}}; },
      [](const view::Pow&) -> HeadKey { return {HeadTag::Pow, {}}; },
      [](const view::Func& f) -> HeadKey { return {HeadTag::Func, std::string(f.head.name())}; },
      [](const auto&) -> HeadKey { return {}; });
}

// The candidate loop at one node: after a firing the candidates of the new
// node are looked up and the sweep starts again from the first.
ExprId apply_indexed(ExprId id, const ExprPool& pool, const IndexedRuleSet& set,
                     std::vector<RewriteStep>& steps, engine::FiringCounter& counter) {
  // Once stopped, the rest of the pass still rebuilds parents but fires nothing, so the root keeps
  // the firings whose steps are already recorded.
  if (counter.stopped) return id;
  std::vector<std::size_t> cands;
  set.candidates(rules::subject_head_key(id, pool), cands);
  std::uint32_t here = 0;
  std::size_t i = 0;
  while (i < cands.size()) {
    auto f = set.rules()[cands[i]].apply(id, pool);
    // A result equal to its input counts as no firing; restarting on it would try the same rule
    // until the cap.
    if (!f || f->value == id) {
      ++i;
      continue;
    }
    steps.insert(steps.end(), std::make_move_iterator(f->steps.begin()),
                 std::make_move_iterator(f->steps.end()));
    id = f->value;
    cands.clear();
    set.candidates(rules::subject_head_key(id, pool), cands);
    i = 0;
    ++counter.firings;
    if (!engine::may_continue()) counter.stopped = true;
    if (counter.firings >= engine::kMaxFiringsPerPass) counter.stopped = true;
    if (counter.stopped || ++here >= engine::kMaxFiringsPerNode) break;
  }
  return id;
}

class DoneChildren final : public engine::ChildRewriter {
 public:
  explicit DoneChildren(const std::unordered_map<ExprId, ExprId>& done) : done_(done) {}
  // Throws for a child that is not in the memo, so the walk must have listed and finished every
  // child the rebuild asks for.
  ExprId rewrite(ExprId child) override { return done_.at(child); }

 private:
  const std::unordered_map<ExprId, ExprId>& done_;
};

// One pass as the driver's: children in stored order, then the node; a
// shared node once.
ExprId indexed_pass(ExprId root, const ExprPool& pool, const IndexedRuleSet& set,
                    std::vector<RewriteStep>& steps) {
  walk::Memo<ExprId> done;
  // Fresh for each pass: reaching the per-pass cap ends the firings of this pass, not those of the
  // next.
  engine::FiringCounter counter;
  return walk::post_order(
      root, done, [] {},
      [&](ExprId n, std::vector<ExprId>& children) {
        redex::rewrite_children_of(pool, n, children);
      },
      [&](ExprId n) {
        DoneChildren rw(done);
        const ExprId rebuilt = engine::rebuild_children(n, pool, rw);
        return apply_indexed(rebuilt, pool, set, steps, counter);
      });
}

}  // namespace

std::size_t HeadKeyHash::operator()(const HeadKey& k) const {
  return std::hash<std::string>{}(k.name) * 31 + static_cast<std::size_t>(k.tag);
}

namespace rules {
HeadKey pattern_head_key(ExprId id, const ExprPool& pool) { return head_key(id, pool, true); }
HeadKey subject_head_key(ExprId id, const ExprPool& pool) { return head_key(id, pool, false); }
}  // namespace rules

IndexedRuleSet::IndexedRuleSet(std::vector<RewriteRule> rules) : rules_(std::move(rules)) {
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    // The pattern's id is looked up in the rule's own pool, not in that of the expression being
    // simplified.
    HeadKey key = rules::pattern_head_key(rules_[i].lhs(), rules_[i].pool());
    if (key.tag == HeadTag::Any)
      any_.push_back(i);
    else
      by_head_[std::move(key)].push_back(i);
  }
}

// Appends without clearing. Rules with a matching head come before the headless ones whatever
// their list order: with rule 0 headless and rules 1 and 2 on Add, a sum gets 1, 2, 0.
void IndexedRuleSet::candidates(const HeadKey& key, std::vector<std::size_t>& out) const {
  if (key.tag != HeadTag::Any) {
    if (const auto it = by_head_.find(key); it != by_head_.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
  }
  out.insert(out.end(), any_.begin(), any_.end());
}

namespace simplify {

Derivation simplify_indexed(ExprId id, const ExprPool& pool, const IndexedRuleSet& rule_set,
                            SimplifyConfig config) {
  ExprId current = id;
  std::vector<RewriteStep> steps;
  for (std::uint64_t n = config.max_passes; n > 0; --n) {
    if (!engine::may_continue()) break;
    const ExprId next = indexed_pass(current, pool, rule_set, steps);
    if (next == current) break;
    current = next;
  }
  return redex::finish_with_facts(current, pool, std::move(steps), std::move(config.assumptions));
}

}  // namespace simplify
}  // namespace vortanix
