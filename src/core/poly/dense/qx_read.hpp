#pragma once
// The dense layer's reader of expressions into Q(x): sums, products and
// integer powers of x and rational numbers, as a fraction of RatUniPoly.
// (integrate/ reads with its own limits, on which its routes depend:
// RatFn::from_expr, unreduced pairs with small exponents; poly_rde::from_expr
// and tower::qx_read_polynomial, polynomials only.) Two ways of
// combining, for the callers that need one or the other:
//   Reduced  every partial result in the layer's normal form (QxFrac::make),
//            polynomial sums and c·xⁿ terms summed without products, powers
//            by squaring under the size cap (budget::check_size); a stop met
//            while squaring declines (the caller's next checkpoint reports
//            it), the other polls throw budget::Stop;
//   Plain    products multiplied out and never reduced, exponents |k| ≤ 64,
//            powers by squaring (RatUniPoly::pow: its products poll, and a
//            stop is thrown as budget::Stop).
// Nothing for anything else (another symbol, a function, a non-integer
// exponent, a power of zero with a negative exponent). The reader recurses:
// callers bound the depth. Bodies in qx_read.cpp.
#include <optional>

#include "core/kernel/pool.hpp"
#include "core/poly/dense/qx.hpp"

namespace vortanix::dense {

enum class QxRead { Reduced, Plain };

std::optional<QxFrac> read_qx(ExprId e, ExprId x, const ExprPool& pool, QxRead how);

}  // namespace vortanix::dense
