#pragma once
// The entry points of rule-based simplification. Each runs bottom-up passes
// to a fixed point (at most max_passes), then the assumption-aware rebuild
// when facts are known, and returns the value with every firing in order.
// Simplification never fails: cancellation or an exhausted budget ends the
// passes and the result so far comes back.
#include <span>
#include <vector>

#include "core/simplify/rule.hpp"

namespace vortanix::simplify {

// The default rules.
Derivation simplify(ExprId id, const ExprPool& pool);
// The default rules with expansion; declined expansions are reported.
Derivation simplify_expanded(ExprId id, const ExprPool& pool);
Derivation simplify_trig_normal_form(ExprId id, const ExprPool& pool);
// The rules of rulesets::trig_rules(), as simplify_with_rules applies them.
Derivation simplify_trig(ExprId id, const ExprPool& pool);
// The log/exp rules, with the caller's facts for the rebuild.
Derivation simplify_log_exp(ExprId id, const ExprPool& pool,
                            std::span<const SideCondition> assumptions);
Derivation simplify_with_rules(ExprId id, const ExprPool& pool, const RuleList& rules,
                               SimplifyConfig config);
// The default rules over several inputs, one memo per pass shared by all:
// a shared part's steps go to the first input that reached it in the pass.
// No expansion-limit steps and no rebuild.
std::vector<Derivation> simplify_many(std::span<const ExprId> ids, const ExprPool& pool);

}  // namespace vortanix::simplify
