#pragma once
// The one reading of an input that the engine entries (sums, products,
// limits, integrals, series) share. The constructors intern what they are
// given, so equal inputs built differently stay different nodes: 1/k^2 is
// 1·(k^2)^-1, not k^-2. This folds such shapes into one form:
//   - a product drops the factor 1, multiplies its numbers into one, and
//     joins powers of one base whose integer exponents share a sign;
//   - u^1 is u; a number to an integer power is that number; (u^m)^n with
//     an integer n and a numeric m is u^(m·n); (a·b)^n with an integer n is
//     a^n·b^n;
//   - a sum adds its numbers into one and drops 0;
//   - a Rational node with denominator 1 is the Integer.
// Every rule keeps the value and the points where the expression is
// undefined: nothing folds 0·u, u^0 or 0^-n, and (u^m)^n, u^a·u^b only join
// when no pole would cancel (k·k^-1 stays, (k^-1)^-1 stays).
#include "core/kernel/pool.hpp"

namespace vortanix::expr {

// `poll`, when given, runs every so many nodes (a budget poll that throws
// its stop).
ExprId input_normal_form(const ExprPool& pool, ExprId root, void (*poll)() = nullptr);

}  // namespace vortanix::expr
