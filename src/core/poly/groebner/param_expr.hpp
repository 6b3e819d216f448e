#pragma once
// Parametric polynomials and conditions rebuilt as expressions of a pool.
// None when an exponent is at a position that has no name.
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "core/poly/groebner/param_poly.hpp"

namespace vortanix {

class ExprPool;
using ExprId = std::uint32_t;

std::optional<ExprId> sparse_poly_to_expr(const std::map<Exponents, BigInt>& terms,
                                          std::span<const ExprId> names, const ExprPool& pool);

namespace bindings {
// The numerator alone over 1; else numerator · denominator^−1.
std::optional<ExprId> param_coeff_to_expr(const ParamRatFn& c, std::span<const ExprId> params,
                                          const ExprPool& pool);
// Σ coefficient · Π variable^e, the coefficient left out where it is 1.
std::optional<ExprId> poly_terms_to_expr(const std::map<Exponents, ParamRatFn>& terms,
                                         std::span<const ExprId> vars,
                                         std::span<const ExprId> params, const ExprPool& pool);
}  // namespace bindings

}  // namespace vortanix
