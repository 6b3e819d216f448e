/*
 * Gives the two error classes their messages, codes and hints. A CadOpError mostly wraps another
 * family's error and forwards to it, falling back on the table here for its Logic and Cad
 * alternatives. A SosOpError is flat: its index picks a message prefix, and its stored text
 * supplies the details.
 */
#include "core/real/real_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// cad_row reads these rows by position, Logic at 0 and Cad at 1, so their order must not change.
constexpr ErrorRow kCad[] = {
    {"E-LOGIC-001", ""},
    {"E-CAD-001",
     "use a purely polynomial constraint in one or two real variables with at most a 2-quantifier "
     "prefix; deeper nesting and full multivariate QE are incremental"},
};

// The rows stand in the order of SosOpKind, from NotPolynomial to VerificationFailed; a new kind
// needs its row at the matching place.
constexpr ErrorRow kSos[] = {
    {"E-SOS-001",
     "positivity certificates are for polynomials in the listed variables; expand or clear "
     "denominators first, and pass every symbol that occurs as a variable"},
    {"E-SOS-002",
     "record this as unknown, not as a closed branch: raise basis_degree (unconstrained) or level "
     "(constrained); the search covers the diagonally dominant subcone, so this is not a proof "
     "that "
     "no SOS decomposition exists, and still less that the inequality is false — vortanix.decide "
     "is "
     "the complete (and far more expensive) fallback"},
    {"E-SOS-003",
     "the witness point in the message satisfies the constraints and makes the target negative; "
     "the "
     "claim is false as stated"},
    {"E-SOS-004",
     "pass at least one variable, and keep basis_degree/level within the supported range"},
    {"E-SOS-005", "internal: report the target and constraints as a minimal failing example"},
};

// Also in the order of SosOpKind, since message() selects by index: Negative, at index 2, gets the
// third prefix.
constexpr std::string_view kSosPrefix[] = {
    "sos: not a polynomial: ", "sos: no certificate found: ",
    "sos: the target is negative somewhere: ", "sos: invalid input: ",
    "sos: certificate failed exact verification: "};

}  // namespace

std::span<const ErrorRow> ErrorTraits<CadOpError>::rows() {
  // The alternatives listed are the wrapped families without a row in kCad. Logic is left out
  // because it has one, although it wraps an error too.
  return table_of<CadOpError, cad_op_error::Poly, cad_op_error::Diff, cad_op_error::Resultant,
                  cad_op_error::RealRoot>(kCad);
}

std::span<const ErrorRow> ErrorTraits<SosOpError>::rows() { return table_of<SosOpError>(kSos); }

std::string CadOpError::message() const {
  using namespace cad_op_error;
  // The visitor needs a case for each alternative, so adding one to CadOpError without a lambda
  // here fails to compile.
  return std::visit(support::Overload{
                        [](const Poly& v) { return v.error.message(); },
                        [](const Diff& v) { return v.error.message(); },
                        [](const Resultant& v) { return v.error.message(); },
                        [](const RealRoot& v) { return v.error.message(); },
                        [](const Logic& v) { return v.error.message(); },
                        [](const Cad& v) { return fmt::format("CAD: {}", v.text); },
                    },
                    variant());
}
namespace {
// The row of a CAD error: wrapped families keep their own tables.
ErrorRow cad_row(const CadOpError& e) {
  using namespace cad_op_error;
  // A missing hint becomes empty text, the same form the Logic row uses.
  auto wrapped = [](const auto& inner) {
    return ErrorRow{inner.code(), inner.remediation().value_or("")};
  };
  // Logic differs from the other wrapped errors: its message comes from the inner error, but its
  // code and hint come from kCad.
  return std::visit(support::Overload{
                        [&](const Poly& v) { return wrapped(v.error); },
                        [&](const Diff& v) { return wrapped(v.error); },
                        [&](const Resultant& v) { return wrapped(v.error); },
                        [&](const RealRoot& v) { return wrapped(v.error); },
                        [](const Logic&) { return kCad[0]; },
                        [](const Cad&) { return kCad[1]; },
                    },
                    e.variant());
}
}  // namespace
std::string_view CadOpError::code() const { return cad_row(*this).code; }
// Reads the same row as code(), so the hint and the code belong to the same error.
std::optional<std::string_view> CadOpError::remediation() const {
  return cad_row(*this).remediation_or_none();
}

std::string SosOpError::message() const {
  return prefixed_text(table_of<SosOpError>(kSosPrefix), index(), text);
}
VX_TABLE_MEMBERS(SosOpError)

}  // namespace vortanix
