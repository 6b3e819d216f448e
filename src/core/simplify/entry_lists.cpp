// Entry points over rule lists whose rules live beside the default ones.
#include <vector>

#include "core/simplify/engine.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::simplify {

namespace {
// A fixed list with its kind index, built once: rules hold no state and no
// pool, so one instance serves every call on every thread.
struct Prepared {
  explicit Prepared(RuleList list) : rules(std::move(list)), index(rules) {}
  RuleList rules;
  engine::RuleIndex index;
};
}  // namespace

Derivation simplify_trig_normal_form(ExprId id, const ExprPool& pool) {
  static const Prepared normal_form{rulesets::trig_normal_form_rules()};
  SimplifyConfig config;
  config.expand = true;
  return simplify_indexed(id, pool, normal_form.rules, normal_form.index, std::move(config));
}

Derivation simplify_trig(ExprId id, const ExprPool& pool) {
  static const Prepared trig{rulesets::trig_rules()};
  return simplify_indexed(id, pool, trig.rules, trig.index, SimplifyConfig{});
}

Derivation simplify_log_exp(ExprId id, const ExprPool& pool,
                            std::span<const SideCondition> assumptions) {
  static const Prepared log_exp{rulesets::log_exp_rules()};
  SimplifyConfig config;
  config.assumptions.assign(assumptions.begin(), assumptions.end());
  return simplify_indexed(id, pool, log_exp.rules, log_exp.index, std::move(config));
}

}  // namespace vortanix::simplify
