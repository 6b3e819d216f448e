#pragma once
// The exponent vector of a monomial, one entry per variable of the caller's
// list: the key of every sparse polynomial's term map (integer, rational,
// modular, parametric and ball coefficients alike). Vectors are compared as
// std::vector compares them (lexicographically, a proper prefix first); how
// trailing zeros are kept is each polynomial type's own rule.
#include <cstdint>
#include <vector>

namespace vortanix {

using Exponents = std::vector<std::uint32_t>;

}  // namespace vortanix
