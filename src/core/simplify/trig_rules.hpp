#pragma once
// Trigonometric and hyperbolic rewrite rules. Each factory returns a new
// instance; the rules match structurally and compare sub-expressions by id.
#include <memory>

#include "core/simplify/rule.hpp"

namespace vortanix::rules {

using RulePtr = std::unique_ptr<const SimplifyRule>;

// sin((-1)·u) → (-1)·sin(u)
RulePtr make_sin_neg();
// cos((-1)·u) → cos(u)
RulePtr make_cos_neg();
// tan(u) → sin(u)·cos(u)^-1
RulePtr make_tan_expand();
// c·sin(u)² + c·cos(u)² → c
RulePtr make_sin_sq_plus_cos_sq();
// c·cosh(u)² - c·sinh(u)² → c
RulePtr make_cosh_sq_minus_sinh_sq();
// 2·sin(u)·cos(u) → sin(2·u)
RulePtr make_sin_double_angle();
// cos(u)² - sin(u)² → cos(2·u)
RulePtr make_cos_double_angle();
// c·sin(x)·cos(y) - c·cos(x)·sin(y) → c·sin(x - y)
RulePtr make_sin_angle_sub();
// c·cos(x)·cos(y) + c·sin(x)·sin(y) → c·cos(x - y)
RulePtr make_cos_angle_sub();
// c·sin(u)² + c·cos(u)² → c where c may hold further squared sines
RulePtr make_pythagorean_multi_angle();

}  // namespace vortanix::rules
