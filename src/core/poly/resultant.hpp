#pragma once
// Eliminating one variable from two integer polynomial expressions: the
// resultant by polled modular images (resultant_modular.hpp) or FLINT's
// multivariate resultant, and the subresultant
// remainder sequence of two univariate polynomials in exact integer
// arithmetic of its own.
#include <cstddef>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix {
class MultiPoly;
}

namespace vortanix::resultant {

// Coefficients in ascending order, trimmed (the last entry is nonzero).
using CoeffList = std::vector<BigInt>;

// The resultant in variable k of two polynomials over one list (callers
// include core/poly/mpoly.hpp), over the list without variable k.
std::expected<MultiPoly, ResultantOpError> resultant(const MultiPoly& p, const MultiPoly& q,
                                                     std::size_t k);
// The same on expressions, over the sorted symbols of both and var.
std::expected<std::pair<ExprId, std::vector<RewriteStep>>, ResultantOpError> resultant(
    ExprId p, ExprId q, ExprId var, const ExprPool& pool);
std::expected<std::pair<std::vector<ExprId>, std::vector<RewriteStep>>, ResultantOpError>
subresultant_prs(ExprId p, ExprId q, ExprId var, const ExprPool& pool);

// The resultant of two univariate polynomials (coefficients ascending) by
// the subresultant algorithm; the budget is polled before every remainder
// step and a stop throws budget::Stop.
BigInt univariate_resultant(const CoeffList& a, const CoeffList& b);

// lc(B)^(deg A - deg B + 1)·A reduced modulo B; nothing for B = 0.
std::optional<CoeffList> pseudo_remainder(const CoeffList& a, const CoeffList& b);
// Every entry divided exactly by t; nothing for t = 0 or an inexact division.
std::optional<CoeffList> exact_div_scalar(const CoeffList& l, const BigInt& t);

}  // namespace vortanix::resultant
