/*
 * Supplies the two texts of a validated-numerics error: message() joins a fixed phrase for the
 * kind with the text the error carries, and a constant table pairs each code with advice on how to
 * get past it. The table reaches the common error code through rows(), apart from the message, so
 * a new kind needs an entry in both.
 */
#include "core/validated/validated_error.hpp"

#include <fmt/format.h>

#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

// The rows stand in the order of EnclosureKind: DomainViolation is the third kind and 003 its row.
// Keep the two in step.
constexpr ErrorRow kValidated[] = {
    {"E-VALIDATED-001",
     "rewrite the expression using +, -, *, /, integer powers, exp, log, sqrt, sin, cos, tan, "
     "asin, "
     "acos, atan, sinh, cosh, tanh, asinh, acosh, atanh, erf or erfc; piecewise and non-smooth "
     "nodes "
     "cannot be Taylor-modelled"},
    {"E-VALIDATED-002", "give every free symbol an interval in the box argument"},
    {"E-VALIDATED-003",
     "shrink the box so the argument stays strictly inside the function's domain, or split the box "
     "around the singularity and bound each piece separately"},
    {"E-VALIDATED-004",
     "raise the working precision, lower the Taylor order, or shrink the box — the intermediate "
     "enclosure overflowed"},
    {"E-VALIDATED-005",
     "fix the argument the message names: every variable a finite interval with lo <= hi (a <= b "
     "for verified_integral), order between 1 and 24, prec between 1 and 16777216 bits"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<EnclosureError>::rows() {
  return table_of<EnclosureError>(kValidated);
}

std::string EnclosureError::message() const {
  switch (kind) {
    case Kind::NoTaylorRule:
      return fmt::format("no rigorous Taylor model rule for {}", text);
    case Kind::UnboundSymbol:
      return fmt::format("symbol `{}` has no interval in the box", text);
    case Kind::DomainViolation:
      return fmt::format("domain violation on the box: {}", text);
    case Kind::NotFinite:
      return fmt::format("enclosure is not finite: {}", text);
    case Kind::InvalidRequest:
      return fmt::format("invalid request: {}", text);
  }
  // Reached when kind holds a value outside the enumerators, since each case returns.
  internal_fault("EnclosureError: unknown kind");
}
VX_TABLE_MEMBERS(EnclosureError)

}  // namespace vortanix
