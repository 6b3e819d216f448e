#pragma once
// ∫ W(x)/√P(x) dx for a radicand and weight invariant under x ↦ c/x, by the
// substitution u = x + c/x.
#include <cstdint>
#include <optional>

#include "core/integrate/algebraic/route_outcome.hpp"
#include "core/integrate/transcendental/integrator.hpp"
#include "core/integrate/risch/poly_rde.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::reciprocal {

// The polynomial C(u) with poly(x)·x^shift = C(x + c/x), if there is one.
std::optional<QList> in_u(const QList& poly, std::int64_t shift, const BigRat& c);

// Answered with the step "alg_reciprocal_substitution", Failed only for a
// budget stop, Declined otherwise.
algebraic::RouteOutcome integrate(const integrate::Integrator& in, ExprId f, ExprId x,
                                  const ExprPool& pool);

}  // namespace vortanix::reciprocal
