/*
 * Turns a BudgetError into its code, its advice and its message text. Code and advice are looked
 * up in one constant table by the index of the variant's alternative, while the message is
 * formatted from the values that alternative holds.
 */
#include "core/budget/budget_error.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"

namespace vortanix {
namespace {

// Row order must follow the order of the variant's alternatives: wall clock, step limit,
// cancelled. Swapping two rows would give an error another's code and advice.
constexpr ErrorRow kBudget[] = {
    {"E-BUDGET-001",
     "raise wall_ms in push_budget(wall_ms=...), or accept a heuristic/numeric result for this "
     "candidate instead of an exact one"},
    {"E-BUDGET-002",
     "raise max_steps in push_budget(max_steps=...), or accept a partial/heuristic result for this "
     "candidate instead of an exact one"},
    {"E-BUDGET-003",
     "call vortanix.clear_cancel() (Python) or budget::clear_cancel() (C++) before you start the "
     "next candidate"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<BudgetError>::rows() {
  return table_of<BudgetError>(kBudget);
}

std::string_view BudgetError::code() const { return error_row(kBudget, v_.index()).code; }

std::optional<std::string_view> BudgetError::remediation() const {
  return error_row(kBudget, v_.index()).remediation_or_none();
}

std::string BudgetError::message() const {
  if (auto* w = std::get_if<WallClock>(&v_))
    return fmt::format("budget exceeded: wall-clock limit {} elapsed ({} elapsed)",
                       format_duration(w->limit), format_duration(w->elapsed));
  if (auto* s = std::get_if<StepLimit>(&v_))
    return fmt::format("budget exceeded: step limit {} reached ({} steps taken)", s->max_steps,
                       s->taken);
  // Neither a wall clock nor a step limit, so the one alternative left is the cancellation.
  return "budget: operation was cancelled";
}

}  // namespace vortanix
