#pragma once
// The error of polynomial ideals and the per-thread record of a refused
// (uncertified) radical or primary decomposition.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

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
struct Other {
  std::string text;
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

namespace ideal {
// Which operation refused an ideal outside its certified cases.
enum class RefusedOperation : std::uint8_t { Radical, PrimaryDecomposition };
struct Refusal {
  std::string text;
  RefusedOperation operation;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
// The calling thread's record of the last refusal; taking it empties it.
void record_refusal(std::string text, RefusedOperation op);
void clear_refusal();
std::optional<Refusal> take_refusal();
// Code and remediation of a refusal ("E-IDEAL-005" radical, "E-IDEAL-006" primary).
ErrorRow refusal_row(RefusedOperation op);
}  // namespace ideal

// The text-carrying variant first takes this thread's refusal record
// ("E-IDEAL-005"/"006" with the record's text); without one it is "E-IDEAL-004".
ErrorReport report_with_refusal(const IdealError& e);

// Rows of the four variants, then of the two refusals.
VX_ERROR_TRAITS(IdealError, "ideal", VortanixError,
                VX_REPORTS_THROUGH(IdealError, report_with_refusal));

}  // namespace vortanix
