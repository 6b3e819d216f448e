#pragma once
// Dilogarithm shapes of the special-function integrals.
#include <optional>
#include <utility>

#include "core/integrate/engine.hpp"

namespace vortanix::special {

// ∫ c·log(a + b·xⁿ)·x⁻¹ dx = c·(log(a)·log(x) − Li₂(−b·xⁿ/a)/n), with a, b
// and n free of x; g is the simplified integrand, f the integrand as given,
// which the candidate is verified against.
std::optional<std::pair<ExprId, engine::Verification>> integrate_log_over_x(ExprId g, ExprId f,
                                                                            ExprId x,
                                                                            const ExprPool& pool);

}  // namespace vortanix::special
