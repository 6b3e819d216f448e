/*
 * Supplies the fix-it table and the message text of the integer-relation search's errors. Both go
 * by the variant held, and a lattice failure speaks through the error nested in it.
 */
#include "core/numeric/pslq_error.hpp"

#include <fmt/format.h>

#include "support/overload.hpp"

namespace vortanix {
namespace {

// Indexed by variant; the lattice variant's row is never read.
constexpr ErrorRow kPslq[] = {
    {"E-LAT-004", ""},
    {"E-PSLQ-001", "pass [x₀,…,x_{n−1}] with n ≥ 2"},
    {"E-PSLQ-002", "pass finite constants, not all zero"},
    {"E-PSLQ-003", "raise precision_bits — ≈664 bits ≈ 200 decimal digits"},
};

}  // namespace

// Rows are matched to variants by position, so kPslq must keep the order of the VariantError list
// in the header; a new variant needs its row at the same place.
std::span<const ErrorRow> ErrorTraits<RelationSearchError>::rows() {
  return table_of<RelationSearchError>(kPslq);
}

std::string RelationSearchError::message() const {
  using namespace relation_search_error;
  return std::visit(
      support::Overload{
          [](const Lattice& v) { return v.error.message(); },
          VX_FIXED(TooFewScalars, "guess_relation needs at least two constants"),
          VX_FIXED(ScaledMagnitudesVanished,
                   "the constants are all zero or not all finite, so they carry no relation"),
          [](const PrecisionTooLow& v) {
            // Echoes the refused value: 53 gives "precision_bits (53); require ≥64 MPFR bits".
            return fmt::format("precision_bits ({}); require ≥64 MPFR bits", v.precision_bits);
          },
      },
      variant());
}
VX_TABLE_MEMBERS_THROUGH(RelationSearchError, relation_search_error::Lattice)

}  // namespace vortanix
