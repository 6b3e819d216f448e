// Entry points over rule lists whose rules live beside the default ones.
#include <vector>

#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::simplify {

Derivation simplify_trig_normal_form(ExprId id, const ExprPool& pool) {
  SimplifyConfig config;
  config.expand = true;
  const RuleList rules = rulesets::trig_normal_form_rules();
  return simplify_with_rules(id, pool, rules, std::move(config));
}

Derivation simplify_log_exp(ExprId id, const ExprPool& pool,
                            std::span<const SideCondition> assumptions) {
  SimplifyConfig config;
  config.assumptions.assign(assumptions.begin(), assumptions.end());
  const RuleList rules = rulesets::log_exp_rules();
  return simplify_with_rules(id, pool, rules, std::move(config));
}

}  // namespace vortanix::simplify
