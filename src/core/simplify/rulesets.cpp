/*
 * Builds rule lists by appending default-constructed rules to a fresh RuleList. The default list
 * is the base, and the optional expansion rules and the exponential rules for limits go behind it.
 */
#include "core/simplify/rulesets.hpp"

#include <memory>

#include "core/simplify/builtin_rules.hpp"

namespace vortanix::rulesets {
namespace {

// The comma fold runs left to right, so template argument order becomes list order.
template <class... Rules>
void append(RuleList& list) {
  (list.push_back(std::make_unique<const Rules>()), ...);
}

}  // namespace

RuleList default_rules(const SimplifyConfig& config) {
  using namespace rules;
  RuleList list;
  // Fifteen base rules plus the two for expansion.
  list.reserve(17);
  append<FlattenMul, FlattenAdd, MulZero, AddZero, MulOne, PowZero, PowOne, ConstFold,
         PrimitiveSimplify, SqrtInteger, CollectAddTerms, CollectMulFactors, CanonicalOrder,
         DistributeNegOverAdd, SqrtOfEvenPower>(list);
  if (config.expand) append<ExpandPow, ExpandMul>(list);
  return list;
}

RuleList default_rule_list() { return default_rules(SimplifyConfig{}); }

RuleList limit_rules() {
  RuleList list = default_rule_list();
  append<rules::ExpPow, rules::CollectExp>(list);
  return list;
}

}  // namespace vortanix::rulesets
