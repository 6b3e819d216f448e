#pragma once
// The filtering steps of the torsion searches' collecting loops: an item
// survives with q = n / d, truncated toward zero, when q ≠ 0. d = 0 is an
// internal fault (never the processor's division trap).
#include <optional>

#include "core/integrate/algebraic/curve/coates.hpp"
#include "core/integrate/algebraic/curve/torsion.hpp"

namespace vortanix::field_adapters {

// Jacobian torsion: the place with multiplicity q, its minimal polynomial
// and y trimmed, x and the flag unchanged; the item's own multiplicity is
// not read.
std::optional<jacobian_torsion::AlgebraicPlace> torsion_filter(
    const BigInt& d, const jacobian_torsion::AlgebraicPlace& item, const BigInt& n);

// Genus-2 torsion logarithm: the point (x, y) with weight q·m.
std::optional<coates::Point> genus2_torsion_filter(const BigInt& d, const BigInt& m,
                                                   const BigRat& x, const BigRat& y,
                                                   const BigInt& n);

}  // namespace vortanix::field_adapters
