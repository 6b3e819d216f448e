#pragma once
// Closed forms of ∫ B·√P for radicands of degree 0, 1 and 2. Each rule
// appends one step with its tag and returns the unsimplified antiderivative,
// or the error the dispatcher passes on.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/integrate/exact/integrate_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::algebraic {

using Steps = std::vector<RewriteStep>;

std::expected<ExprId, IntegrateError> rule_const_radicand(const integrate::Integrator& in, ExprId B,
                                                          ExprId g, ExprId x, const ExprPool& pool,
                                                          Steps& steps);
std::expected<ExprId, IntegrateError> rule_linear_radicand(ExprId B, ExprId P, ExprId g, ExprId x,
                                                           const ExprPool& pool, Steps& steps);
std::expected<ExprId, IntegrateError> rule_quadratic_radicand(ExprId B, ExprId P, ExprId g,
                                                              ExprId x, const ExprPool& pool,
                                                              Steps& steps);
// ∫ P^k·√P for a quadratic P = a·x² + b·x + c (Integer nodes).
std::expected<ExprId, IntegrateError> power_times_sqrt_quad(std::int64_t k, ExprId P, ExprId g,
                                                            ExprId x, ExprId a, ExprId b, ExprId c,
                                                            const ExprPool& pool, Steps& steps);
// ∫ √P dx and ∫ dx/√P for a quadratic P.
ExprId sqrt_quad_term(ExprId g, ExprId x, ExprId a, ExprId b, ExprId c, const ExprPool& pool);
ExprId inverse_sqrt_quad_term(ExprId g, ExprId x, ExprId a, ExprId b, const ExprPool& pool);
ExprId pow_int(ExprId base, std::int64_t n, const ExprPool& pool);
// The terms free of x, then the others, each in their order.
std::pair<std::vector<ExprId>, std::vector<ExprId>> partition_terms(std::span<const ExprId> terms,
                                                                    ExprId x, const ExprPool& pool);

// The radical atoms of e (rational powers, sqrt), unsorted.
void collect_radicals(ExprId e, std::vector<ExprId>& out, const ExprPool& pool);
// (A, B) with e = A + B·g, g = √P, A and B free of g.
std::optional<std::pair<ExprId, ExprId>> split_a_plus_b_sqrt(ExprId e, ExprId g, ExprId P,
                                                             const ExprPool& pool);

}  // namespace vortanix::algebraic
