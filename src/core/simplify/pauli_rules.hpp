#pragma once
// Algebra rules for products of two non-commutative symbols: the Pauli
// multiplication table on sx, sy, sz and the orthogonal Clifford relations on
// cliff_e1, cliff_e2.
#include <memory>

#include "core/simplify/rule.hpp"

namespace vortanix::rules {

std::unique_ptr<const SimplifyRule> make_pauli_algebra();
std::unique_ptr<const SimplifyRule> make_clifford_orthogonal();

}  // namespace vortanix::rules
