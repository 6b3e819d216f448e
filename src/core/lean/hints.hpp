#pragma once
// Tactic hints shared by the Lean writers.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vortanix::lean {

// "nlinarith [sq_pos_of_ne_zero h, sq_nonneg y, …]": variable i is non-zero by
// hypothesis h, every other variable's square is non-negative.
std::string sq_pos_hint(std::span<const std::string> names, std::size_t n, std::string_view h,
                        std::size_t i);

}  // namespace vortanix::lean
