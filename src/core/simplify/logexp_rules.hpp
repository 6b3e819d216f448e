#pragma once
// Exponential and logarithm rewrite rules.
#include <memory>

#include "core/simplify/rule.hpp"

namespace vortanix::rules {

// log(exp(u)) → u when u is real-valued by its structure alone
std::unique_ptr<const SimplifyRule> make_log_of_exp();
// exp(a)·exp(b)·… → exp(a + b + …), the other factors kept in front
std::unique_ptr<const SimplifyRule> make_product_of_exps();
// exp(u)^n → exp(n·u) for an integer n
std::unique_ptr<const SimplifyRule> make_pow_of_exp();

}  // namespace vortanix::rules
