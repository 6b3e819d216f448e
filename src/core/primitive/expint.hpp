#pragma once
// Exponential, logarithmic, sine, cosine and hyperbolic integrals in double
// precision, and the derivative builders of their primitives.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::expint {

std::optional<double> ei_f64(double x);
double e1_f64(double x);
std::optional<double> li_f64(double x);
double si_f64(double x);
std::optional<double> ci_f64(double x);
double shi_f64(double x);
std::optional<double> chi_f64(double x);
// (Si(x), Ci(x)) for x > 6.
std::pair<double, double> si_ci_continued_fraction(double x);

// name(u)·u⁻¹·du with du the derivative of args[0]; nothing when that fails.
std::optional<ExprId> derivative_expr(std::span<const ExprId> args, ExprId var,
                                      const ExprPool& pool, std::string_view name);
// [seed·name(u)·u⁻¹].
std::vector<ExprId> diff_f_over_u(std::span<const ExprId> args, ExprId seed, const ExprPool& pool,
                                  std::string_view name);

}  // namespace vortanix::expint
