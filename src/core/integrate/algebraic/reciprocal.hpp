#pragma once
// ∫ W(x)/√P(x) dx for a radicand and weight invariant under x ↦ c/x, by the
// substitution u = x + c/x.
#include <cstdint>
#include <optional>

#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::reciprocal {

// The polynomial C(u) with poly(x)·x^shift = C(x + c/x), if there is one.
std::optional<QList> in_u(const QList& poly, std::int64_t shift, const BigRat& c);

// An answer with the step "alg_reciprocal_substitution", a decline
// otherwise; a budget stop is thrown on.
integrate::Outcome<Derivation> integrate(const integrate::Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool);

}  // namespace vortanix::reciprocal
