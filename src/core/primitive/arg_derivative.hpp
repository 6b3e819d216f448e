#pragma once
// The derivative of a primitive's argument, as the built-ins' forward
// derivatives take it: the symbolic differentiation entry with its final
// simplification, value only; nothing when that differentiation fails.
// Differentiation lies above the primitives (it differentiates through them),
// so it installs itself here at start-up (diff::install_argument_derivative)
// rather than the primitives linking it.
#include <optional>

#include "core/kernel/pool.hpp"

namespace vortanix::primitive {

using ArgumentDerivative = std::optional<ExprId> (*)(ExprId expr, ExprId var, const ExprPool& pool);

// Installs the differentiation the built-ins use; null removes it.
void set_argument_derivative(ArgumentDerivative fn);

// Through the installed differentiation. Without one, only a symbol's
// derivative (1 or 0) is known.
std::optional<ExprId> argument_derivative(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace vortanix::primitive
