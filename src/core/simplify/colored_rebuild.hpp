#pragma once
// The assumption-aware rebuild that ends a simplification when facts are
// known: conditional rewrites whose side conditions the facts entail.
#include <span>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::rules {

// The rebuilt value and the steps of the conditional rewrites applied.
Derivation colored_rebuild(ExprId id, const ExprPool& pool, std::span<const SideCondition> facts);

}  // namespace vortanix::rules
