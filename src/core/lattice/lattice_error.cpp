/*
 * Supplies the remedy table and the message text of lattice reduction errors. The message is
 * picked by visiting the variant, so it depends on the alternative held, and a budget stop passes
 * on the wording of the error it wraps.
 */
#include "core/lattice/lattice_error.hpp"

#include <fmt/format.h>

#include "support/overload.hpp"

namespace vortanix {
namespace {

// The rows follow the order of the variant's first four alternatives; Budget, the last, has no row
// here.
constexpr ErrorRow kLattice[] = {
    {"E-LAT-001", "pass a non-empty list of equally long integer coefficient rows"},
    {"E-LAT-002", "pad or trim rows so every basis vector lies in ℤ^m for fixed m"},
    {"E-LAT-003", "use the default δ = ¾, or choose another rational strictly between ¼ and 1"},
    {"E-LAT-004",
     "check for rank-deficient rows, reduce dimension, or report a bug with a minimal basis"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<LatticeOpError>::rows() {
  return table_of<LatticeOpError, lattice_op_error::Budget>(kLattice);
}

std::string LatticeOpError::message() const {
  using namespace lattice_op_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoRows, "LLL expects at least one basis row"),
          [](const RowLength& v) {
            return fmt::format("row {} has length {}; expected ambient dimension {}", v.row,
                               v.length, v.expected);
          },
          VX_FIXED(BadDelta, "LLL Lovász factor δ must lie strictly between ¼ and 1"),
          [](const SwapLimit& v) {
            // The count is 0 when lll.cpp refuses an oversized basis, since that happens before
            // any swap.
            return fmt::format(
                "LLL reduction aborted after {} swaps (degenerate span or oversized basis)",
                v.swaps);
          },
          [](const Budget& v) { return v.error.message(); },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(LatticeOpError, lattice_op_error::Budget)

}  // namespace vortanix
