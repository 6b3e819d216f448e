#pragma once
// Reading an expression as a polynomial in one symbol, without converting it:
// the symbolic cubic road collects its coefficients this way, keeping them as
// expressions of the pool.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/view.hpp"

namespace vortanix {
class ExprPool;
}

namespace vortanix::eigen {

// Numbers, other symbols and opaque nodes are free without being inspected.
bool free_of(ExprId e, ExprId var, const ExprPool& pool);
// None for a form that is not a polynomial in var, or on 64-bit overflow.
std::optional<std::uint64_t> degree_in(ExprId e, ExprId var, const ExprPool& pool);
// (degree, coefficient) of one term; the coefficient is built, not simplified.
std::optional<std::pair<std::uint64_t, ExprId>> monomial_in(ExprId e, ExprId var,
                                                            const ExprPool& pool);
// Adds the terms of e into `coefficients` (index = degree); false when a term
// is not a monomial in var or its degree is past the end of the list.
bool collect_coefficients(ExprId e, ExprId var, std::vector<ExprId>& coefficients,
                          const ExprPool& pool);

}  // namespace vortanix::eigen
