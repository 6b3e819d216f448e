#pragma once
// The null-space basis that eigenvectors and Jordan chains are read from:
// the 2×2 shortcut for a singular-by-construction M − λI, exact elimination
// over the rationals, and elimination over expressions whose pivots the zero
// test decides.
#include <variant>
#include <vector>

#include "core/matrix/matrix.hpp"

namespace vortanix::eigen {

// Basis vectors (cols x 1), or the simplified entry whose zero test stayed
// undecided. `singular` skips the determinant test of the 2×2 shortcut.
std::variant<std::vector<Matrix>, ExprId> kernel_basis(const Matrix& m, bool singular,
                                                       const ExprPool& pool);

// M − λI with the diagonal as unsimplified sums M(i, i) + (−1)·λ.
Matrix shifted(const Matrix& m, ExprId lambda, const ExprPool& pool);

}  // namespace vortanix::eigen
