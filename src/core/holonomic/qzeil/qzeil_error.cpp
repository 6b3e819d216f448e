/*
 * Supplies the fixed wording for q-holonomic errors: one table pairs each code with advice, the
 * other holds the message prefixes. Both are listed in the order of the QHolonomicKind
 * enumerators. The message joins the prefix at the error's index with the text stored in the
 * error, so a new kind needs an entry at the same position in both tables.
 */
#include "core/holonomic/qzeil/qzeil_error.hpp"

namespace vortanix {
namespace {

constexpr ErrorRow kQHolonomic[] = {
    {"E-HOLO-020",
     "write the summand with qbinomial(N, K), qpochhammer(u, d, v), powers of q with a degree-2 "
     "exponent in n and k, and rational functions of q, q**n and q**k; a bare n or k outside an "
     "exponent is not q-hypergeometric"},
    {"E-HOLO-021",
     "raise max_order and/or max_degree; if the sum genuinely satisfies no such q-recurrence, "
     "q-Zeilberger does not apply"},
    {"E-HOLO-022", "internal: report the term as a minimal failing example"},
    {"E-HOLO-023",
     "q, n and k must be three distinct symbols; max_order and max_degree must be at least 1; a "
     "q-Pochhammer base step must be at least 1"},
    {"E-HOLO-024",
     "the term is q-hypergeometric in shape but its shift quotient is not a rational function of "
     "q**n and q**k — e.g. (q; q**2)_k shifted in k. No algorithm in this family applies; close "
     "the "
     "branch"},
};

// Each prefix ends in a colon and a space because the error's own text follows it directly.
constexpr std::string_view kQHolonomicPrefix[] = {
    "q-holonomic: not a q-hypergeometric term: ", "q-holonomic: search exhausted: ",
    "q-holonomic: certificate failed exact verification: ", "q-holonomic: invalid input: ",
    "q-holonomic: unsupported: "};

}  // namespace

std::span<const ErrorRow> ErrorTraits<QHolonomicError>::rows() {
  return table_of<QHolonomicError>(kQHolonomic);
}

std::string QHolonomicError::message() const {
  return prefixed_text(table_of<QHolonomicError>(kQHolonomicPrefix), index(), text);
}
VX_TABLE_MEMBERS(QHolonomicError)

}  // namespace vortanix
