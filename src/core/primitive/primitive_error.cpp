/*
 * Gives each differentiation failure its wording and its advice. message() turns the alternative a
 * DiffOpError holds into one sentence, while the rows of kDiff pair a code with a remedy for the
 * same failures. A budget failure has no row in kDiff: its text comes from the BudgetError it
 * carries.
 */
#include "core/primitive/primitive_error.hpp"

#include <fmt/format.h>

#include "support/overload.hpp"

namespace vortanix {
namespace {

// The rows follow the order of the alternatives in DiffOpError, from UnknownFunction to
// RootSumDependsOnVariable.
constexpr ErrorRow kDiff[] = {
    {"E-DIFF-001",
     "write the expression in functions that have a derivative rule (an unknown function has "
     "none, polygamma only at an integer order)"},
    {"E-DIFF-002",
     "substitute a rational number for the exponent first; diff_forward refuses such powers too"},
    {"E-DIFF-003",
     "forward mode covers fewer functions than diff: call diff, which has rules for more of them"},
    {"E-DIFF-004", "substitute a rational number for the exponent first"},
    {"E-DIFF-005",
     "differentiate the roots implicitly, or substitute a polynomial free of the variable"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<DiffOpError>::rows() {
  return table_of<DiffOpError, diff_op_error::Budget>(kDiff);
}

std::string DiffOpError::message() const {
  using namespace diff_op_error;
  // std::visit needs a handler for each alternative, so one added to DiffOpError without a case
  // here fails to compile.
  return std::visit(
      support::Overload{
          [](const UnknownFunction& v) {
            return fmt::format(
                "cannot differentiate '{}': no derivative rule for it at these arguments", v.name);
          },
          VX_FIXED(NonIntegerExponent,
                   "cannot differentiate a power whose exponent is not a rational number"),
          [](const ForwardUnknownFunction& v) {
            return fmt::format("diff_forward: no forward-mode rule for '{}'", v.name);
          },
          VX_FIXED(ForwardNonIntegerExponent, "diff_forward: exponent is not a rational number"),
          VX_FIXED(RootSumDependsOnVariable,
                   "cannot differentiate a root sum whose polynomial depends on the variable"),
          [](const Budget& v) { return v.error.message(); },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(DiffOpError, diff_op_error::Budget)

}  // namespace vortanix
