/*
 * Turns a TransformError into the text shown for it, with one function per transform family and
 * separate codes for each. The functions hold no state; the kind selects the wording, and the
 * reason fills in the piece that had no rule or no inverse.
 */
#include "core/transform/transform_error.hpp"

#include <fmt/format.h>

namespace vortanix::transform {

std::string laplace_message(const TransformError& e) {
  switch (e.kind) {
    case TransformError::Kind::NoRule:
      return fmt::format("laplace_transform: no rule for {} [E-TRANSFORM-001]", e.reason);
    case TransformError::Kind::CannotInvert:
      return fmt::format("inverse_laplace_transform: cannot invert {} [E-TRANSFORM-002]", e.reason);
    // The reason is not read for this kind, so it may be empty, and the inverse direction shares
    // this text.
    case TransformError::Kind::SameVariables:
      return "laplace_transform: time and frequency variables must differ [E-TRANSFORM-003]";
  }
  // Reached only when kind holds a value outside the enumerators, since each of them returns
  // above.
  return {};
}

std::string z_message(const TransformError& e) {
  switch (e.kind) {
    case TransformError::Kind::NoRule:
      return fmt::format("z_transform: no rule for {} [E-TRANSFORM-101]", e.reason);
    case TransformError::Kind::CannotInvert:
      return fmt::format("inverse_z_transform: cannot invert {} [E-TRANSFORM-102]", e.reason);
    case TransformError::Kind::SameVariables:
      return "z_transform: index and frequency variables must differ [E-TRANSFORM-103]";
  }
  return {};
}

std::string fourier_message(const TransformError& e) {
  switch (e.kind) {
    case TransformError::Kind::NoRule:
    case TransformError::Kind::CannotInvert:  // the inverse reports the forward texts
      return fmt::format("fourier_transform: no rule for {} [E-TRANSFORM-011]", e.reason);
    case TransformError::Kind::SameVariables:
      return "fourier_transform: space and frequency variables must differ [E-TRANSFORM-012]";
  }
  return {};
}

}  // namespace vortanix::transform
