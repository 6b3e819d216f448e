#pragma once
// The error of polynomial ideals; a refused (uncertified) radical or primary
// decomposition travels in it as the text variant with the operation set.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace ideal {
// Which operation refused an ideal outside its certified cases.
enum class RefusedOperation : std::uint8_t { Radical, PrimaryDecomposition };
// Code and remediation of a refusal ("E-IDEAL-005" radical, "E-IDEAL-006" primary).
ErrorRow refusal_row(RefusedOperation op);
}  // namespace ideal

namespace ideal_error {
struct NoGenerators {
  friend bool operator==(const NoGenerators&, const NoGenerators&) = default;
};
struct InconsistentVars {
  friend bool operator==(const InconsistentVars&, const InconsistentVars&) = default;
};
struct RecursionDepth {
  friend bool operator==(const RecursionDepth&, const RecursionDepth&) = default;
};
// A text; with `refused` set, the refusal of that operation.
struct Other {
  Other() = default;
  Other(std::string text, std::optional<ideal::RefusedOperation> refused = std::nullopt)
      : text(std::move(text)), refused(refused) {}
  std::string text;
  std::optional<ideal::RefusedOperation> refused;
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace ideal_error

// Polynomial ideals ("E-IDEAL-001".."004"; refusals "E-IDEAL-005"/"006").
class IdealError : public VariantError<ideal_error::NoGenerators, ideal_error::InconsistentVars,
                                       ideal_error::RecursionDepth, ideal_error::Other> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// The text variant is a refusal ("E-IDEAL-005"/"006", its text) when it names
// the refused operation, else "E-IDEAL-004".
ErrorReport report_with_refusal(const IdealError& e);

// Rows of the four variants, then of the two refusals.
VX_ERROR_TRAITS(IdealError, "ideal", VortanixError,
                VX_REPORTS_THROUGH(IdealError, report_with_refusal));

}  // namespace vortanix
