#pragma once
// Expressions to Gröbner polynomials over an ordered variable list, and back.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::solver {

// The reason is a plain text ("free symbol 'z' not in variable list", ...).
std::expected<GbPoly, std::string> expr_to_poly(ExprId expr, std::span<const ExprId> vars,
                                                const ExprPool& pool);
std::expected<GbPoly, std::string> expr_to_poly_rec(ExprId expr, std::span<const ExprId> vars,
                                                    std::uint64_t n, const ExprPool& pool);

// None when p uses a slot without a variable.
std::optional<ExprId> to_expr(const GbPoly& p, std::span<const ExprId> vars, const ExprPool& pool);

}  // namespace vortanix::solver
