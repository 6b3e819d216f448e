#pragma once
// The driver's rewrite stage: an antiderivative of an equal form of f (or of
// its terms one by one), a decline when no rewrite applies or every attempt
// declines; a budget stop is thrown (budget::Stop) to the driver's entry.
#include "core/integrate/exact/outcome.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::integrate {
class Integrator;
}

namespace vortanix::engine {

// What the stage and each of its families make of an integrand: an
// antiderivative or a decline, never a verdict.
using RewriteOutcome = integrate::Outcome<Derivation, integrate::NoReason>;

// The stage's nesting counters live in the state of the call under way `in`.
RewriteOutcome integrate_by_rewrite(const integrate::Integrator& in, ExprId f, ExprId x,
                                    const ExprPool& pool);
// A proved non-elementary integrand in special functions: K(α·x + β)·L^(−k),
// k ≥ 2 (K in exp, sin, cos, sinh, cosh; L linear) and g·log(L) by one step
// of parts, a sum term by term.
RewriteOutcome integrate_special_by_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                                          const ExprPool& pool);
// What integration by parts would otherwise answer first: x = exp(u) for
// functions of log(x), and a product with no x-free factor through its
// expanded terms. The driver tries these after integration by parts.
RewriteOutcome integrate_after_parts(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool);

}  // namespace vortanix::engine
