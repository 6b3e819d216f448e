/*
 * Supplies the fixed texts behind the three holonomic error types: for each kind, a code with
 * advice on how to proceed, and a prefix for the message. The tables are positional, with rows and
 * prefixes standing in the order of the enumerators of the matching kind. A kind that is added,
 * removed or moved therefore needs the same change in its enum, its row table and its prefix
 * table.
 */
#include "core/holonomic/holonomic_error.hpp"

namespace vortanix {
namespace {

// Expanded in two tables, so that E-HOLO-004 carries the same advice for both error types that use
// it; an edit here changes both.
#define VX_HOLO_INVALID \
  "n and k must be distinct symbols; max_order and max_degree must be positive"
constexpr ErrorRow kHolonomic[] = {
    {"E-HOLO-001",
     "rewrite the term as R(n,k)*z**k*w**n*prod(gamma(a*n + b*k + c)**e) with integer a, b and "
     "rational c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"E-HOLO-002",
     "pass a larger max_order and/or max_degree to zeilberger; if the term genuinely has no such "
     "recurrence within reach, Zeilberger's algorithm does not apply"},
    {"E-HOLO-003", "internal: report the term as a minimal failing example"},
    {"E-HOLO-004", VX_HOLO_INVALID},
};

// Position decides, not the number in the code: InvalidInput is the last enumerator, so E-HOLO-004
// comes after E-HOLO-008.
constexpr ErrorRow kModRecurrence[] = {
    {"E-HOLO-006",
     "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite modulus, "
     "evaluate at each prime power and recombine by CRT"},
    {"E-HOLO-007",
     "no modulus repairs this: the recurrence itself leaves Z_p at that index. Supply more initial "
     "terms so the evaluation starts past it, use a recurrence whose leading coefficient does not "
     "vanish there, or accept that the sequence is not p-integral and rescale it"},
    {"E-HOLO-008",
     "lower k, use a smaller prime, or ask for an index the recurrence reaches without crossing so "
     "many singular steps"},
    {"E-HOLO-004", VX_HOLO_INVALID},
};
#undef VX_HOLO_INVALID

// There is no VerificationFailed kind here, so InvalidInput sits at position 2, not at 3 as in
// kHolonomic.
constexpr ErrorRow kTelescoping2d[] = {
    {"E-HOLO-040",
     "rewrite the term as R(n,j,k)*z1**j*z2**k*w**n*prod(gamma(a*n+b*j+c*k+d)**e) with integer a, "
     "b, c; supported function heads are gamma, factorial, binomial, pochhammer"},
    {"E-HOLO-041",
     "pass a larger max_order, max_a_degree and/or max_cert_degree to telescope2d or "
     "telescope_md; if the term "
     "genuinely has no such double-sum certificate within reach — or needs a certificate "
     "denominator this module's fixed-denominator ansatz cannot represent — this method does not "
     "apply"},
    {"E-HOLO-042",
     "n and every bound index must be pairwise distinct symbols, and at least one bound index must "
     "be supplied"},
};

constexpr std::string_view kHolonomicPrefix[] = {
    "holonomic: not a proper hypergeometric term: ", "holonomic: search exhausted: ",
    "holonomic: certificate failed exact verification: ", "holonomic: invalid input: "};
constexpr std::string_view kTelescopingPrefix[] = {
    "telescoping2d: not a proper hypergeometric term: ", "telescoping2d: search exhausted: ",
    "telescoping2d: invalid input: "};
// WorkLimit, for example, is enumerator 2 and pairs with "work limit exceeded" here and with
// E-HOLO-008 in kModRecurrence. Each entry ends in a colon and a space because the error's own
// text follows it.
constexpr std::string_view kModRecurrencePrefix[] = {
    "holonomic: unsupported modulus: ", "holonomic: not determined p-adically: ",
    "holonomic: work limit exceeded: ", "holonomic: invalid input: "};

}  // namespace

// The row arrays have static storage duration, so a span over them stays valid for the whole run.
std::span<const ErrorRow> ErrorTraits<HolonomicOpError>::rows() {
  return table_of<HolonomicOpError>(kHolonomic);
}

std::span<const ErrorRow> ErrorTraits<Telescoping2dError>::rows() {
  return table_of<Telescoping2dError>(kTelescoping2d);
}

std::span<const ErrorRow> ErrorTraits<ModRecurrenceError>::rows() {
  return table_of<ModRecurrenceError>(kModRecurrence);
}

std::string HolonomicOpError::message() const {
  return prefixed_text(table_of<HolonomicOpError>(kHolonomicPrefix), index(), text);
}
VX_TABLE_MEMBERS(HolonomicOpError)
std::string Telescoping2dError::message() const {
  return prefixed_text(table_of<Telescoping2dError>(kTelescopingPrefix), index(), text);
}
VX_TABLE_MEMBERS(Telescoping2dError)
std::string ModRecurrenceError::message() const {
  return prefixed_text(table_of<ModRecurrenceError>(kModRecurrencePrefix), index(), text);
}
VX_TABLE_MEMBERS(ModRecurrenceError)

}  // namespace vortanix
