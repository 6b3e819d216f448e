#pragma once
// The driver's way to the assumption-aware rebuild that ends a simplification
// when facts are known. Null runs rules::colored_rebuild.
#include <span>

#include "core/kernel/derivation.hpp"

namespace vortanix::rules {

using ColoredRebuildFn = Derivation (*)(ExprId, const ExprPool&, std::span<const SideCondition>);

void set_colored_rebuild_for_tests(ColoredRebuildFn fn);
ColoredRebuildFn colored_rebuild_hook();

}  // namespace vortanix::rules
