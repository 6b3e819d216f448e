#include "core/primitive/primitive_error.hpp"

#include <fmt/format.h>

#include "support/overload.hpp"

namespace vortanix {
namespace {

constexpr ErrorRow kDiff[] = {
    {"E-DIFF-001",
     "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
    {"E-DIFF-002",
     "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
    {"E-DIFF-003", "register the function in PrimitiveRegistry with diff_forward implemented"},
    {"E-DIFF-004", "substitute concrete values first; diff_forward requires integer exponents"},
    {"E-DIFF-005",
     "differentiate the roots implicitly, or substitute a polynomial free of the variable"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<DiffOpError>::rows() {
  return table_of<DiffOpError, diff_op_error::Budget>(kDiff);
}

std::string DiffOpError::message() const {
  using namespace diff_op_error;
  return std::visit(
      support::Overload{
          [](const UnknownFunction& v) {
            return fmt::format("cannot differentiate unknown function '{}'", v.name);
          },
          VX_FIXED(NonIntegerExponent, "cannot differentiate power with non-integer exponent"),
          [](const ForwardUnknownFunction& v) {
            return fmt::format("diff_forward: unknown function '{}'", v.name);
          },
          VX_FIXED(ForwardNonIntegerExponent, "diff_forward: non-integer exponent"),
          VX_FIXED(RootSumDependsOnVariable,
                   "cannot differentiate a root sum whose polynomial depends on the variable"),
          [](const Budget& v) { return v.error.message(); },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(DiffOpError, diff_op_error::Budget)

}  // namespace vortanix
