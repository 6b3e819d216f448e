// The entry points over the default rule list.
#include <utility>
#include <vector>

#include "core/simplify/engine.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::simplify {

namespace {
constexpr std::uint64_t kManyPasses = 100;

// The default lists and their kind indexes, built once: rules hold no state
// and no pool, so one instance serves every call on every thread.
struct SharedRules {
  explicit SharedRules(const SimplifyConfig& config)
      : rules(rulesets::default_rules(config)), index(rules) {}
  RuleList rules;
  engine::RuleIndex index;
};

const SharedRules& shared_default(bool expand) {
  static const SharedRules plain{SimplifyConfig{}};
  static const SharedRules expanding{[] {
    SimplifyConfig config;
    config.expand = true;
    return config;
  }()};
  return expand ? expanding : plain;
}

}  // namespace

Derivation simplify(ExprId id, const ExprPool& pool) {
  const SharedRules& shared = shared_default(false);
  return simplify_indexed(id, pool, shared.rules, shared.index, SimplifyConfig{});
}

Derivation simplify_expanded(ExprId id, const ExprPool& pool) {
  SimplifyConfig config;
  config.expand = true;
  const SharedRules& shared = shared_default(true);
  return simplify_indexed(id, pool, shared.rules, shared.index, std::move(config));
}

std::vector<Derivation> simplify_many(std::span<const ExprId> ids, const ExprPool& pool) {
  const RuleList& rules = shared_default(false).rules;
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
