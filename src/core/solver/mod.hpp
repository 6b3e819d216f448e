#pragma once
// Gröbner polynomials over an ordered variable list back to expressions (the
// reader is groebner::read_gb_poly).
#include <optional>
#include <span>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::solver {

// None when p uses a slot without a variable.
std::optional<ExprId> to_expr(const GbPoly& p, std::span<const ExprId> vars, const ExprPool& pool);

}  // namespace vortanix::solver
