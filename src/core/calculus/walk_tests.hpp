#pragma once
// Structural questions the series and limit code asks of expressions.
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/kernel/pool.hpp"

namespace vortanix::calc {

// Any Symbol node at all (a constant has none).
bool has_symbol(const ExprPool& pool, ExprId id);
// A power of something that simplifies to 0 with a negative exponent.
bool has_zero_division(const ExprPool& pool, ExprId id);
// A node kind other than numbers, symbols, sums, products, powers and
// function applications contains `var`.
bool has_opaque_dependence(const ExprPool& pool, ExprId id, ExprId var);
// The first symbol whose name the engines reserve for their own variables.
std::optional<std::string_view> reserved_symbol(const ExprPool& pool, ExprId id);
// +∞ (the Symbol "∞" of domain Positive or Real) and −∞ (−1·∞).
bool is_pos_infinity(const ExprPool& pool, ExprId id);
bool is_neg_infinity(const ExprPool& pool, ExprId id);
ExprId neg_infinity(const ExprPool& pool);
// +1 or −1 when the form fixes the sign (numbers, products, even powers,
// exp, symbols of a positive domain), else 0; numerically for constants.
int definite_sign(const ExprPool& pool, ExprId id);
// The double value of id with `bindings`, a Symbol named "pi" read as π.
std::optional<double> eval(const ExprPool& pool, ExprId id,
                           const std::unordered_map<ExprId, double>& bindings = {});

}  // namespace vortanix::calc
