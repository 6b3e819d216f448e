#pragma once
// The errors of the integral and Z transforms. Each is shown as one text with
// its code in square brackets at the end.
#include <string>

namespace vortanix::transform {

struct TransformError {
  enum class Kind { NoRule, CannotInvert, SameVariables };
  Kind kind;
  std::string reason;
};

// "laplace_transform: no rule for … [E-TRANSFORM-001]" and its kin.
std::string laplace_message(const TransformError& e);
std::string z_message(const TransformError& e);
std::string fourier_message(const TransformError& e);

}  // namespace vortanix::transform
