#pragma once
// Algebraic-function integration: the entry the driver hands integrands
// with radicals to, and the square-root dispatcher behind it.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "core/integrate/exact/integrate_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::algebraic {

// The antiderivative of f by x, a proof that none is elementary
// (NonElementary), or NotImplemented with the reason (a decline).
std::expected<Derivation, IntegrateError> integrate(const integrate::Integrator& in, ExprId f,
                                                    ExprId x, const ExprPool& pool);

// f holds cbrt(u) with u depending on x (Add, Mul, Pow bases and
// one-argument functions are searched).
bool contains_cbrt_of(ExprId e, ExprId x, const ExprPool& pool);

// ∫ A + B·√P for an integrand with exactly one square-root generator.
std::expected<Derivation, IntegrateError> integrate_sqrt(const integrate::Integrator& in, ExprId f,
                                                         ExprId x, const ExprPool& pool);

}  // namespace vortanix::algebraic

namespace vortanix::pullback {
// e holds a radical whose radicand depends on x.
bool has_radical(ExprId e, ExprId x, const ExprPool& pool);
// (g, k) with e(x) = g(x^n)·x^k, g in u, 0 ≤ k < n.
std::optional<std::pair<ExprId, std::int64_t>> pull_back_power(ExprId e, ExprId x, ExprId u,
                                                               std::int64_t n,
                                                               const ExprPool& pool);
// The antiderivative by u = x^n for the first n from 12 down to 2 whose
// pulled-back integral checks at twelve points.
std::optional<Derivation> power_pullback(const integrate::Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool);
}  // namespace vortanix::pullback
