// The trigonometric, log/exp, Pauli and Clifford rule lists.
#include <memory>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/logexp_rules.hpp"
#include "core/simplify/pauli_rules.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/trig_rules.hpp"

namespace vortanix::rulesets {

// The two flattening rules lead the list because the sum and product rules after them compare a
// node's direct operands, so a partner inside a nested sum or product would go unnoticed.
RuleList trig_rules() {
  RuleList list;
  list.reserve(11);
  list.push_back(std::make_unique<const rules::FlattenMul>());
  list.push_back(std::make_unique<const rules::FlattenAdd>());
  list.push_back(rules::make_sin_neg());
  list.push_back(rules::make_cos_neg());
  list.push_back(rules::make_tan_expand());
  list.push_back(rules::make_sin_sq_plus_cos_sq());
  list.push_back(rules::make_cosh_sq_minus_sinh_sq());
  list.push_back(rules::make_sin_double_angle());
  list.push_back(rules::make_cos_double_angle());
  list.push_back(rules::make_sin_angle_sub());
  list.push_back(rules::make_cos_angle_sub());
  return list;
}

// Adds four rules to the default list built with expansion on; tan_expand and the double-angle
// rules are not added here.
RuleList trig_normal_form_rules() {
  SimplifyConfig expanding;
  expanding.expand = true;
  RuleList list = default_rules(expanding);
  list.push_back(rules::make_sin_neg());
  list.push_back(rules::make_cos_neg());
  list.push_back(rules::make_sin_sq_plus_cos_sq());
  // The rule before this one passes over a term with two squared sines; this one tries each
  // distinct angle. In sin(a)²·sin(b)² + cos(a)²·sin(b)² it takes u = a, finds the common
  // coefficient sin(b)² and returns that.
  list.push_back(rules::make_pythagorean_multi_angle());
  return list;
}

RuleList log_exp_rules() {
  RuleList list;
  list.reserve(4);
  list.push_back(rules::make_log_of_exp());
  list.push_back(rules::make_product_of_exps());
  list.push_back(rules::make_pow_of_exp());
  list.push_back(std::make_unique<const rules::CollectAddTerms>());
  return list;
}

RuleList pauli_rule() {
  RuleList list;
  list.push_back(rules::make_pauli_algebra());
  return list;
}

RuleList clifford_rule() {
  RuleList list;
  list.push_back(rules::make_clifford_orthogonal());
  return list;
}

}  // namespace vortanix::rulesets
