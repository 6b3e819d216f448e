#pragma once
// Trager's ℚ-basis criterion for logarithmic parts with algebraic residues
// on y² = P(x): the residues, written over a ℚ-independent family of
// numbers, are split along a ℚ-basis of their span, and the logarithmic part
// can be elementary only if every component divisor is torsion.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/integrate/algebraic/curve/torsion.hpp"

namespace vortanix::trager_log {

using jacobian_torsion::AlgebraicPlace;
using jacobian_torsion::RationalPlace;
using jacobian_torsion::TorsionVerdict;

// The torsion search asked once per component: (curve degree, P, places,
// algebraic places).
using TorsionSearch =
    std::function<TorsionVerdict(std::uint64_t, const QList&, const std::vector<RationalPlace>&,
                                 const std::vector<AlgebraicPlace>&)>;

// Row i of place_rows (algebraic_rows) holds the coordinates of the residue
// at place i over the family; rows are cut or padded to n entries. The
// family must be ℚ-linearly independent: that is the caller's promise, and
// a NonTorsion verdict is a proof only under it. Mismatched lengths or no
// places at all give Undecided.
TorsionVerdict qbasis_verdict(const QList& p, const std::vector<RationalPlace>& places,
                              const std::vector<std::vector<BigRat>>& place_rows,
                              const std::vector<AlgebraicPlace>& algebraic,
                              const std::vector<std::vector<BigRat>>& algebraic_rows, std::size_t n,
                              const TorsionSearch& search = {});

}  // namespace vortanix::trager_log
