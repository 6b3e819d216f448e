/*
 * Builds an nlinarith call from one non-zero hypothesis and the squares of the other variables.
 */
#include "core/lean/hints.hpp"

#include <fmt/format.h>

#include <vector>

namespace vortanix::lean {

// n may be smaller than names.size() but not larger; with i = 0 and n = 1 only h remains.
std::string sq_pos_hint(std::span<const std::string> names, std::size_t n, std::string_view h,
                        std::size_t i) {
  std::vector<std::string> others;
  for (std::size_t j = 0; j < n; ++j)
    if (j != i) others.push_back("sq_nonneg " + names[j]);
  if (others.empty()) return fmt::format("nlinarith [sq_pos_of_ne_zero {}]", h);
  return fmt::format("nlinarith [sq_pos_of_ne_zero {}, {}]", h, fmt::join(others, ", "));
}

}  // namespace vortanix::lean
