#pragma once
// The answer of one route of the algebraic integrator: an antiderivative
// with its derivation, a failure that ends the integrator, or a decline
// (the next route runs).
#include <variant>

#include "core/integrate/risch/integrate_error.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix::algebraic {

struct RouteOutcome {
  struct Answered {
    Derivation derivation;
  };
  struct Failed {
    IntegrateError error;
  };
  struct Declined {};
  std::variant<Answered, Failed, Declined> v;
};

}  // namespace vortanix::algebraic
