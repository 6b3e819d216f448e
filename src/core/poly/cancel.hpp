#pragma once
// Rational cancellation of whole expressions: everything that is not a
// polynomial in the caller's variables (a function call, an unlisted symbol, a
// non-integer power ...) becomes an opaque generator, matched by id, and the
// expression is folded into one normalised RationalFunction over the
// generators.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "core/poly/ratfun.hpp"

namespace vortanix::cancel {

std::expected<ExprId, PolyExprError> cancel(ExprId expr, std::span<const ExprId> vars,
                                            const ExprPool& pool);
// The same result as cancel.
std::expected<ExprId, PolyExprError> together(ExprId expr, std::span<const ExprId> vars,
                                              const ExprPool& pool);
// (numerator, denominator) of the cancelled form.
std::expected<std::pair<ExprId, ExprId>, PolyExprError> to_fraction(ExprId expr,
                                                                    std::span<const ExprId> vars,
                                                                    const ExprPool& pool);

// Appends the opaque generators of expr not yet in gens, in order of first
// discovery; each node is visited once however often it is shared.
void collect_generators(ExprId expr, std::span<const ExprId> vars, const ExprPool& pool,
                        std::vector<ExprId>& gens);
std::expected<RationalFunction, PolyExprError> to_rational_function(ExprId expr,
                                                                    std::span<const ExprId> gens,
                                                                    const ExprPool& pool);
// base^n in normal form (n < 0 takes the reciprocal first).
std::expected<RationalFunction, PolyExprError> fraction_pow(RationalFunction base, std::int64_t n);
RationalFunction constant_fraction(std::int64_t v, std::vector<ExprId> vars);
MultiPoly integer_poly(const BigInt& c, std::vector<ExprId> vars);

}  // namespace vortanix::cancel
