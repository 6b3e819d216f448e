// Small helpers that the exponential and logarithmic cases share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/integrate/exact/ratfn.hpp"
#include "core/integrate/risch/risch.hpp"

namespace vortanix::risch_case {

RewriteStep make_step(std::string_view rule, ExprId before, ExprId after);
std::string show(const ExprPool& pool, ExprId e);
ExprId simp(ExprId e, const ExprPool& pool);
// e is the Integer node v.
bool is_int(ExprId e, const ExprPool& pool, long v);
IntegrateResult not_impl(std::string s);
// The name of e's head when e is a function of one argument.
std::optional<std::string_view> unary(ExprId e, const ExprPool& pool);
// An element of Q(x) written back as the simplifier writes it (x^-1, not
// 1·x^-1), as the expression routes' coefficients are.
ExprId qx_written(const RatFn& v, ExprId x, const ExprPool& pool);
// The rational number of an Integer or Rational node.
std::optional<BigRat> number_of(ExprId e, const ExprPool& pool);
// Whether c, free of x, is shown not to vanish identically: a nonzero
// number, a product or power of such factors, exp(·), or a ball that
// excludes 0 at one of a few sample points of its symbols (integers for a
// symbol of the integers; pi keeps its value, the imaginary unit is not
// bound). A parameter is taken generic, as everywhere in the Risch verdicts.
bool factor_not_zero(ExprId c, const ExprPool& pool);
// r as it stands, except that a non-elementarity verdict on an integrand
// c = c0·(rest) is a decline unless c0 is shown nonzero: the verdict proves
// ∫ rest non-elementary, and ∫ c with it only where c0 ≠ 0.
IntegrateResult verdict_with_factor(IntegrateResult r, ExprId c0, ExprId c, const ExprPool& pool);

}  // namespace vortanix::risch_case
