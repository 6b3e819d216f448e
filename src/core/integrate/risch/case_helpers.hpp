// Small helpers that the exponential and logarithmic cases share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vortanix::risch_case
