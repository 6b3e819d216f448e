#pragma once
// The driver's last resort, routes of the system's own tried when every
// other method has declined (late_routes.cpp), and the count of driver calls
// under way that decides for which calls it runs.
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::late_routes {

// The routes of the driver's last resort: the integrand split over the
// monomials of its generators, the logarithmic derivative of a denominator
// factor, and the substitutions t = erf(v), t = W(e^(a·x+b)) or W(c·x), and
// t = log(x)^(1/q).
// A decline without a reason when none answers; a budget stop is thrown.
integrate::Outcome<Derivation> integrate_late(const integrate::Integrator& in, ExprId f, ExprId x,
                                              const ExprPool& pool);
// One driver call under way, counted in the call's state. The last resort
// runs for the outermost call and for what it hands on itself, so that the
// sub-integrals of the other methods keep their answers.
using DriverDepth = integrate::DriverDepthScope;
bool last_resort_open(const integrate::Integrator& in);

}  // namespace vortanix::late_routes
