#pragma once
// The derivative of a primitive's argument, as the built-ins' forward
// derivatives take it: the symbolic differentiation entry with its final
// simplification, value only; nothing when that differentiation fails.
// Defined by core/diff, which differentiates through these primitives in turn.
#include <optional>

#include "core/kernel/pool.hpp"

namespace vortanix::primitive {

std::optional<ExprId> argument_derivative(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace vortanix::primitive
