#pragma once
// A small self-contained SVG line plot of an expression in one variable.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "core/budget/budget_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::plot {

// Samples `expr` at max(n_pts, 2) evenly spaced values of `var` from lo to hi
// and draws the finite ones as one polyline inside `padding`. With no finite
// sample, or with no interval to scale (lo = hi, or bounds that are not
// finite), the picture holds the centred text "no finite values". Fails only
// when the budget or a cancellation stops the sampling.
std::expected<std::string, BudgetError> render_svg(const ExprPool& pool, ExprId expr, ExprId var,
                                                   double lo, double hi, std::uint32_t width,
                                                   std::uint32_t height, std::size_t n_pts,
                                                   std::uint32_t padding);
std::expected<std::string, BudgetError> render_svg_default(const ExprPool& pool, ExprId expr,
                                                           ExprId var, double lo, double hi,
                                                           std::uint32_t width,
                                                           std::uint32_t height);

}  // namespace vortanix::plot
