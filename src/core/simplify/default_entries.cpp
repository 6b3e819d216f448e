// The entry points over the default rule list.
#include <utility>
#include <vector>

#include "core/simplify/engine.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::simplify {

namespace {
constexpr std::uint64_t kManyPasses = 100;
}

Derivation simplify(ExprId id, const ExprPool& pool) {
  const SimplifyConfig config;
  return simplify_with_rules(id, pool, rulesets::default_rules(config), config);
}

Derivation simplify_expanded(ExprId id, const ExprPool& pool) {
  SimplifyConfig config;
  config.expand = true;
  const RuleList rules = rulesets::default_rules(config);
  return simplify_with_rules(id, pool, rules, std::move(config));
}

std::vector<Derivation> simplify_many(std::span<const ExprId> ids, const ExprPool& pool) {
  const RuleList rules = rulesets::default_rules(SimplifyConfig{});
  std::vector<Derivation> out(ids.size());
  std::vector<bool> done(ids.size(), false);
  for (std::size_t i = 0; i < ids.size(); ++i) out[i].value = ids[i];
  for (std::uint64_t pass = 0; pass < kManyPasses; ++pass) {
    if (!engine::may_continue()) break;
    engine::PassMemo memo;
    bool changed = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (done[i]) continue;
      const ExprId next = engine::rewrite_memo(out[i].value, pool, rules, memo, out[i].steps);
      if (next == out[i].value) {
        done[i] = true;
      } else {
        out[i].value = next;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return out;
}

}  // namespace vortanix::simplify
