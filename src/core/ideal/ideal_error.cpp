/*
 * Turns an ideal error into its message and its report of code, text and remediation. One table
 * serves both kinds of error: its first rows belong to the error variants and its last two to
 * refused operations. A refusal travels as the text variant with an operation set, so
 * report_with_refusal looks for that first and takes the row from refusal_row. Errors of the other
 * kinds go on to make_report.
 */
#include "core/ideal/ideal_error.hpp"

#include <fmt/format.h>

#include <iterator>

#include "support/overload.hpp"

namespace vortanix {
namespace {

// Order matters as well as number: refusal_row reads the last two rows by index, while the
// assertion below checks only the count.
constexpr ErrorRow kIdeal[] = {
    {"E-IDEAL-001", "pass at least one generator"},
    {"E-IDEAL-002", "all generators must be polynomials in the same variable list"},
    {"E-IDEAL-003",
     "the saturation split recursed past its depth limit; simplify the generating set"},
    {"E-IDEAL-004", "report the generating set as a minimal failing example"},
    {"E-IDEAL-005",
     "radical is certified for monomial, principal and zero-dimensional ideals; intersect the "
     "associated primes of a primary decomposition if one is available"},
    {"E-IDEAL-006",
     "primary decomposition is certified for monomial and principal ideals, for saturation/CRT "
     "splits of them, and for shape-position zero-dimensional ideals; no general algorithm is "
     "implemented"},
};

}  // namespace

// The variants' rows, then one per refused operation.
static_assert(std::size(kIdeal) ==
              error_alternatives<IdealError>() + enumerator_count<ideal::RefusedOperation>());

std::span<const ErrorRow> ErrorTraits<IdealError>::rows() { return kIdeal; }

std::string IdealError::message() const {
  using namespace ideal_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoGenerators, "ideal generators must be non-empty"),
          VX_FIXED(InconsistentVars, "inconsistent n_vars across generators"),
          VX_FIXED(RecursionDepth, "primary decomposition exceeded recursion depth"),
          [](const Other& v) { return v.text; },
      },
      variant());
}
VX_TABLE_MEMBERS(IdealError)

namespace ideal {
ErrorRow refusal_row(RefusedOperation op) {
  return op == RefusedOperation::PrimaryDecomposition ? kIdeal[5] : kIdeal[4];
}
}  // namespace ideal

ErrorReport report_with_refusal(const IdealError& e) {
  // An Other without an operation is an ordinary error and falls through. A refusal keeps its own
  // text, and its remediation stays empty if the row has none.
  if (const auto* other = e.get_if<ideal_error::Other>(); other && other->refused) {
    ErrorRow r = ideal::refusal_row(*other->refused);
    ErrorReport out{std::string(r.code), other->text, std::nullopt};
    if (auto rem = r.remediation_or_none()) out.remediation = std::string(*rem);
    return out;
  }
  return make_report(e);
}

}  // namespace vortanix
