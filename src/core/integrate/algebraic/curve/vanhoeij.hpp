#pragma once
// Integral bases of general curves q(x, y) = 0 over Q[x] by van Hoeij's
// method: wₖ starts as y·wₖ₋₁ and is divided by the local polynomial of a
// singular place, after adding a combination of the earlier elements, as
// long as the quotient stays integral; the combination comes from linear
// algebra over Q on truncated Puiseux expansions at the place. Every branch
// above the place takes part, each in the number field of its own
// coefficients: with rational branches alone a place whose branches need
// algebraic coefficients would never improve. Pure radicals y^n = P take
// the closed form first.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/algebraic/curve/integral_basis.hpp"

namespace vortanix::vanhoeij {

// q's coefficients in y (entry i of yⁱ), q separable in y (an internal fault
// otherwise). Nothing when n = deg_y q is 0 or an element built fails the
// final integrality test. Budget stops are thrown (budget::Stop).
std::optional<integral_basis::IntegralBasis> integral_basis(const std::vector<QList>& q);
// One solution of rows·x = rhs (free columns 0) by Gauss–Jordan over Q;
// nothing when inconsistent. Every row has ncols entries.
std::optional<std::vector<BigRat>> solve_linear_system(std::vector<std::vector<BigRat>> rows,
                                                       std::vector<BigRat> rhs,
                                                       std::uint64_t ncols);

}  // namespace vortanix::vanhoeij
