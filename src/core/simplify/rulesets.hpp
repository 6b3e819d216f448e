#pragma once
// The fixed rule lists behind the simplification entry points. Each builder
// returns a new list; its order is the order the engines try the rules in.
#include "core/simplify/rule.hpp"

namespace vortanix::rulesets {

// flatten_mul, flatten_add, mul_zero, add_zero, mul_one, pow_zero, pow_one,
// const_fold, primitive_simplify, sqrt_integer, collect_add_terms,
// collect_mul_factors, canonical_order, distribute_neg_over_add,
// sqrt_of_even_power; then expand_pow, expand_mul when `config.expand`.
RuleList default_rules(const SimplifyConfig& config);
RuleList default_rule_list();
// The default list, then exp_pow and collect_exp.
RuleList limit_rules();

RuleList trig_rules();
// The expanding default list, then sin_neg, cos_neg, sin_sq_plus_cos_sq,
// pythagorean_multi_angle.
RuleList trig_normal_form_rules();
RuleList log_exp_rules();
// One rule each, appended after the default rules by their callers.
RuleList pauli_rule();
RuleList clifford_rule();

}  // namespace vortanix::rulesets
