#pragma once
// A derivative for the ODE and DAE code: the value, or the differentiation
// failure's text. A budget stop inside the differentiation is rethrown as
// budget::Stop, never turned into a text.
#include <expected>
#include <string>

#include "core/kernel/pool.hpp"

namespace vortanix::ode {
std::expected<ExprId, std::string> diff_value(ExprId expr, ExprId var, const ExprPool& pool);
}  // namespace vortanix::ode
