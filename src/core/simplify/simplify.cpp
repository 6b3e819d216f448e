/*
 * Runs rewrite passes over an expression and gathers their steps into one Derivation. Each outer
 * function supplies what the next one needs: first a rule index, then a fresh node table and pass
 * counter, and simplify_in_table runs the loop. Once the passes end, domain facts are gathered
 * from the result, and if there are some, a rebuild using them adds its own steps at the end.
 */
#include "core/simplify/simplify.hpp"

#include <utility>

#include "core/simplify/colored_rebuild.hpp"
#include "core/simplify/domain_facts.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/expand_limit.hpp"

namespace vortanix::simplify {
namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

Derivation simplify_with_rules(ExprId id, const ExprPool& pool, const RuleList& rules,
                               SimplifyConfig config) {
  const engine::RuleIndex index(rules);
  return simplify_indexed(id, pool, rules, index, std::move(config));
}

// A caller that reuses table must pass the matching counter along with it, because pass numbers
// tell old entries from current ones. index has to be built from the same rules.
Derivation simplify_in_table(ExprId id, const ExprPool& pool, const RuleList& rules,
                             const engine::RuleIndex& index, SimplifyConfig config,
                             engine::NodeTable& table, std::uint32_t& pass,
                             kernel::IdBits* fact_free) {
  // Hits left over from earlier work would otherwise be drained into this call's steps.
  if (config.expand) rules::reset_expand_limit_hits();
  ExprId current = id;
  std::vector<RewriteStep> steps;
  for (std::uint64_t n = config.max_passes; n > 0; --n) {
    if (!engine::may_continue()) break;
    engine::PassMemo memo;
    memo.table = &table;
    // A wrapped pass number would read old entries as this pass's.
    if (++pass == 0) {
      table = engine::NodeTable{};
      pass = 1;
    }
    memo.pass = pass;
    memo.index = &index;
    const ExprId next = engine::rewrite_memo(current, pool, rules, memo, steps);
    // An unchanged id is the fixed point, so another pass would find nothing new.
    if (next == current) break;
    current = next;
  }
  if (config.expand) append(steps, rules::drain_expand_limit_hits());

  // The caller's assumptions seed the facts, so they can trigger the rebuild even when the
  // expression contributes none.
  std::vector<SideCondition> facts = std::move(config.assumptions);
  if (fact_free != nullptr)
    assumptions::gather_domain_facts(pool, current, facts, *fact_free);
  else
    assumptions::gather_domain_facts(pool, current, facts);
  if (!facts.empty()) {
    Derivation r = rules::colored_rebuild(current, pool, facts);
    append(steps, std::move(r.steps));
    current = r.value;
  }
  return Derivation{current, std::move(steps)};
}

Derivation simplify_indexed(ExprId id, const ExprPool& pool, const RuleList& rules,
                            const engine::RuleIndex& index, SimplifyConfig config) {
  engine::NodeTable table;
  std::uint32_t pass = 0;
  return simplify_in_table(id, pool, rules, index, std::move(config), table, pass);
}

}  // namespace vortanix::simplify
