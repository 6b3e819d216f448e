/*
 * Compares doubles within one part in a million, either for a single pair or to count the matches
 * in a list.
 */
#include "core/eval/tolerance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/kernel/fault.hpp"

namespace vortanix::eval {

bool is_close_relative(double a, double b) { return std::fabs(b - a) <= std::max(a, 1.0) * 1e-6; }

std::size_t count_close_moduli(std::span<const std::array<double, 4>> records, double m) {
  // No floor of 1 applies here, so m = 0 matches only a third value of exactly zero.
  return static_cast<std::size_t>(std::count_if(
      records.begin(), records.end(),
      [&](const std::array<double, 4>& r) { return std::fabs(r[2] - m) <= 1e-6 * m; }));
}

std::size_t count_close_points(std::span<const std::size_t> indices,
                               std::span<const std::pair<double, double>> points, double re0,
                               double im0, double s) {
  // The floor keeps the tolerance from shrinking with s: 0.01 gives 1e-6, 500 gives 5e-4.
  const double tol = std::max(s, 1.0) * 1e-6;
  std::size_t n = 0;
  for (std::size_t i : indices) {
    if (i >= points.size())
      internal_fault(
          fmt::format("index out of bounds: the len is {} but the index is {}", points.size(), i));
    const auto [re, im] = points[i];
    if (std::fabs(re - re0) <= tol && std::fabs(im - im0) <= tol) ++n;
  }
  return n;
}

}  // namespace vortanix::eval
