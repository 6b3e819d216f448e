#pragma once
// Horner form of a univariate integer polynomial: as a nested expression in
// the pool, as the text of a C function, and as a batch evaluator over doubles.
// Coefficients stay exact: one beyond 64 bits becomes an exact Integer node and
// an exact decimal literal.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/view.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix {

class ExprPool;

namespace horner {

// c0 + x·(c1 + x·(… + x·c_{n-1})), nothing folded: zero coefficients stay as
// Integer 0 terms; the zero polynomial is Integer 0.
std::expected<ExprId, PolyExprError> horner_form(ExprId expr, ExprId var, const ExprPool& pool);

// "double {fn}(double {v}) {\n    return {body};\n}\n"; the names are used as
// given.
std::expected<std::string, PolyExprError> emit_c_poly(ExprId expr, ExprId var, const ExprPool& pool,
                                                      std::string_view var_name,
                                                      std::string_view fn_name);

// out[i] = the polynomial (coefficients constant term first) at points[i], one
// multiplication then one addition per step. Unequal lengths of points and
// out are an internal fault.
void eval_batch(std::span<const double> coeffs, std::span<const double> points,
                std::span<double> out);

}  // namespace horner
}  // namespace vortanix
