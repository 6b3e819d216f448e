#pragma once
// Change of order from grevlex to lex or grlex by a Gröbner walk, for ideals
// of any dimension (FGLM needs a finite normal set).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::walk {
// The reduced basis under `target` (lex or grlex), leading monomials
// increasing, of the ideal whose reduced grevlex basis over n slots is
// `grevlex`; none when the weights the walk needs leave the range it
// computes in, and the caller takes another route. Polls the budget.
std::optional<std::vector<GbPoly>> from_grevlex(std::span<const GbPoly> grevlex, std::uint64_t n,
                                                MonomialOrder target);
}  // namespace vortanix::walk
