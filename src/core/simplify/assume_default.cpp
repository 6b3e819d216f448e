// Simplification under a context with the default rule list; kept apart so
// that callers bringing their own rules do not pull the default list in.
#include "core/simplify/assume.hpp"
#include "core/simplify/rulesets.hpp"

namespace vortanix::assumptions {

Derivation simplify_under(const Context& context, ExprId expr, const ExprPool& pool) {
  SimplifyConfig config;
  const RuleList rules = rulesets::default_rules(config);
  return simplify_under_with(context, expr, pool, rules);
}

}  // namespace vortanix::assumptions
