#pragma once
// Exact kernels over rational grids, run by the number-theory library (the
// grids cross as word-size integers or decimal text). Private to the area.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/matrix/echelon.hpp"

namespace vortanix::linear_algebra {

// The determinant of a square grid.
support::BigRat grid_det(const RationalGrid& g);

struct GridEchelon {
  RationalGrid reduced;
  std::vector<std::size_t> pivots;
};
// The reduced row echelon form (unique, so equal to elimination by hand).
GridEchelon grid_rref(const RationalGrid& g, std::size_t cols);

// The inverse of a square grid; nothing when it is singular.
std::optional<RationalGrid> grid_inverse(const RationalGrid& g);

// An upper bound on the bits of any value the kernels above can produce for g.
std::uint64_t grid_result_bits(const RationalGrid& g, std::size_t cols);

}  // namespace vortanix::linear_algebra
