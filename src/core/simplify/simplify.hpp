#pragma once
// The entry points of rule-based simplification. Each runs bottom-up passes
// to a fixed point (at most max_passes), then the assumption-aware rebuild
// when facts are known, and returns the value with every firing in order.
// Simplification never fails: cancellation or an exhausted budget ends the
// passes and the result so far comes back.
#include <cstdint>
#include <memory>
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

// simplify() on a run of inputs over one pool, each built from the results
// of earlier ones (the levels of a cofactor expansion). One table of what
// the passes proved of each node serves every call: the rules are pure
// functions of a node and the nodes below it, so a node proved final in one
// call stays final in the next and is not walked again. Each value is the
// one simplify() returns for the same input.
class SimplifyRun {
 public:
  explicit SimplifyRun(const ExprPool& pool);
  ~SimplifyRun();
  SimplifyRun(const SimplifyRun&) = delete;
  SimplifyRun& operator=(const SimplifyRun&) = delete;
  Derivation operator()(ExprId id);

 private:
  struct Table;
  const ExprPool& pool_;
  std::unique_ptr<Table> table_;
};

}  // namespace vortanix::simplify
