#pragma once
// What a route of the algebraic integrator gives back: an answer (a
// derivation), a decline (the next route runs) or a failure that ends the
// search. It lives with the radical substitutions, the lowest of the
// integrator's libraries that return one.
#include "core/integrate/exact/outcome.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix {

using AlgebraicRouteOutcome = integrate::Outcome<Derivation>;

}  // namespace vortanix
