#pragma once
// Dilogarithm and Gaussian-moment shapes of the special-function integrals.
#include <optional>
#include <utility>

#include "core/integrate/engine.hpp"

namespace vortanix::special {

// (c, n) for e = c·xⁿ, c free of x and n a number node (special.cpp).
std::optional<std::pair<ExprId, ExprId>> monomial_of(ExprId e, ExprId x, const ExprPool& pool);

// ∫ c·log(a + b·xⁿ)·x⁻¹ dx = c·(log(a)·log(x) − Li₂(−b·xⁿ/a)/n), with a, b
// and n free of x; g is the simplified integrand, f the integrand as given,
// which the candidate is verified against.
std::optional<std::pair<ExprId, engine::Verification>> integrate_log_over_x(ExprId g, ExprId f,
                                                                            ExprId x,
                                                                            const ExprPool& pool);

// ∫ c·P(x)·e^(A·x² + B·x + C) dx with P a polynomial and A, B, C rational:
// Y·e^w + K·∫e^w dx, Y the polynomial with Y′ + w′·Y = P − K, K a constant,
// and ∫e^w from the other shapes.
std::optional<std::pair<ExprId, engine::Verification>> integrate_polynomial_gaussian(
    const integrate::Integrator& in, ExprId g, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::special
