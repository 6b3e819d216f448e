#pragma once
// Partial fractions of a rational function of one variable over the
// rationals: the polynomial part plus a(x)·p(x)^(-j) for each monic
// irreducible factor p of the denominator and each power j up to its
// multiplicity, deg a < deg p. Irreducible factors stay whole.
#include <expected>

#include "core/kernel/view.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix {

class ExprPool;

namespace partial_fractions {

std::expected<ExprId, ApartError> apart(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace partial_fractions
}  // namespace vortanix
