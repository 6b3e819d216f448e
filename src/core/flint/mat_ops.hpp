#pragma once
// Integer-matrix operations beyond FlintMat's own methods, for the similarity
// forms: the product and the rank. Shapes that do not fit are an internal
// fault, never FLINT's abort.
#include <cstdint>

#include "core/flint/mat.hpp"

namespace vortanix::flint {

// a·b; a.cols() ≠ b.rows() is an internal fault.
FlintMat mat_mul(const FlintMat& a, const FlintMat& b);
std::uint64_t mat_rank(const FlintMat& a);

}  // namespace vortanix::flint
