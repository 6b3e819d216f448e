#pragma once
// Gosper's algorithm on the shift quotient t(k+1)/t(k) of a hypergeometric
// term, and the reading of that quotient from an expression.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "core/holonomic/qfield.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/sum_error.hpp"

namespace vortanix::sum {

// t(k+1)/t(k) for a product of polynomials in k, geometric factors
// c^(a·k + b) and gamma(a·k + b) (a ≥ 0); NotHypergeometric with the reason
// otherwise, also when a power, slope or degree would pass the size limit.
std::expected<QFrac, SumOpError> term_ratio(const ExprPool& pool, ExprId term, ExprId k);

// The parts of term_ratio, exposed for their own refusals.
std::expected<QFrac, std::string> geometric_ratio(const ExprPool& pool, ExprId base,
                                                  ExprId exponent, ExprId k);
std::expected<BigRat, std::string> geometric_base_value(const ExprPool& pool, ExprId e);
std::expected<std::int64_t, std::string> geometric_slope(const ExprPool& pool, ExprId e, ExprId k);
std::expected<QFrac, std::string> gamma_ratio(std::int64_t slope, const BigRat& intercept);

bool is_free_of(const ExprPool& pool, ExprId e, ExprId k);

}  // namespace vortanix::sum

namespace vortanix::gosper {

// (a, b, c) with f/g = a(k)/b(k) · c(k+1)/c(k); b, c monic.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> normal_form(RatUniPoly f, RatUniPoly g);

// R with T = R·t satisfying T(k+1) − T(k) = t(k), for r = t(k+1)/t(k);
// nothing when no polynomial solution of Gosper's equation exists within the
// degree bound (at least 25). A bound above kMaxDegree is refused with
// NotHypergeometric naming the limit. Polls the budget once per degree tried.
std::expected<std::optional<QFrac>, SumOpError> certificate(const QFrac& r);

// The largest degree tried for the polynomial unknown: beyond it the linear
// systems alone would pass any sensible budget.
inline constexpr std::int64_t kMaxDegree = 4096;

}  // namespace vortanix::gosper
