#pragma once
// The relative tolerance of numeric comparisons between evaluated values:
// two doubles agree when they differ by at most 1e-6 of their size.
#include <array>
#include <cstddef>
#include <span>
#include <utility>

namespace vortanix::eval {

// |b - a| <= max(a, 1) * 1e-6.
bool is_close_relative(double a, double b);
// Records whose third value v has |v - m| <= 1e-6 * m.
std::size_t count_close_moduli(std::span<const std::array<double, 4>> records, double m);
// Indices whose point lies within max(s, 1) * 1e-6 of (re0, im0) in both parts;
// an index past the points is an internal fault.
std::size_t count_close_points(std::span<const std::size_t> indices,
                               std::span<const std::pair<double, double>> points, double re0,
                               double im0, double s);

}  // namespace vortanix::eval
