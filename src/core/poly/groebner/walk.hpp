#pragma once
// Change of order from grevlex to lex by a Gröbner walk, for ideals of any
// dimension (FGLM needs a finite normal set).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::walk {
// The reduced lex basis (leading monomials increasing) of the ideal whose
// reduced grevlex basis over n slots is `grevlex`; none when the weights
// the walk needs leave the range it computes in, and the caller runs lex
// Buchberger instead. Polls the budget.
std::optional<std::vector<GbPoly>> grevlex_to_lex(std::span<const GbPoly> grevlex, std::uint64_t n);
}  // namespace vortanix::walk
