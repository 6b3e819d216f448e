#pragma once
// The error of the integer-relation search ("E-PSLQ-001".."003"; a failed
// lattice reduction keeps the lattice error's code and texts).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"
#include "core/lattice/lattice_error.hpp"

namespace vortanix {

namespace relation_search_error {
struct Lattice {
  LllError error;
  friend bool operator==(const Lattice&, const Lattice&) = default;
};
struct TooFewScalars {
  friend bool operator==(const TooFewScalars&, const TooFewScalars&) = default;
};
struct ScaledMagnitudesVanished {
  friend bool operator==(const ScaledMagnitudesVanished&,
                         const ScaledMagnitudesVanished&) = default;
};
struct PrecisionTooLow {
  std::uint32_t precision_bits;
  friend bool operator==(const PrecisionTooLow&, const PrecisionTooLow&) = default;
};
}  // namespace relation_search_error

class RelationSearchError
    : public VariantError<relation_search_error::Lattice, relation_search_error::TooFewScalars,
                          relation_search_error::ScaledMagnitudesVanished,
                          relation_search_error::PrecisionTooLow> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// A budget stop inside the reduction is raised as the budget's own error.
VX_ERROR_TRAITS(RelationSearchError, "pslq", PslqError,
                VX_STOP_RAISES_AS_BUDGET(RelationSearchError, relation_search_error::Lattice));

}  // namespace vortanix
