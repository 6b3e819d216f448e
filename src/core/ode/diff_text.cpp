/*
 * Wraps diff::diff and tests for a budget error before taking the message, so a stop leaves
 * through budget::stop while other failures become text.
 */
#include "core/ode/diff_text.hpp"

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"

namespace vortanix::ode {

std::expected<ExprId, std::string> diff_value(ExprId expr, ExprId var, const ExprPool& pool) {
  auto d = diff::diff(expr, var, pool);
  if (d) return d->value;
  if (const auto* b = std::get_if<diff_op_error::Budget>(&d.error().variant()))
    budget::stop(b->error);
  return std::unexpected(d.error().message());
}

}  // namespace vortanix::ode
