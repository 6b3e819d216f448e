#pragma once
// How many products one firing of expand_pow may build.
#include <cstdint>

namespace vortanix::rules {

// For exponents above 4.
inline constexpr std::uint64_t kMaxExpandProducts = 4096;
// For exponents 2 to 4, which users expect to expand for much larger sums;
// still bounded so that no base sum can exhaust memory.
inline constexpr std::uint64_t kMaxExpandProductsSmallExponent = std::uint64_t{1} << 18;

}  // namespace vortanix::rules
