#pragma once
// exp(L)·(radical over another tower level): recognises the shape, builds
// the data of both generators and hands the integrand to the
// exp-times-radical integrator of that level's kind.
#include "core/integrate/risch/risch.hpp"

namespace vortanix::tower_integrate {

// Declined (no reason) or the integrator's answer.
integrate::Outcome<Derivation> exp_or_log_times_radical(const integrate::Integrator& in, ExprId f,
                                                        ExprId x, const ExprPool& pool);

}  // namespace vortanix::tower_integrate
