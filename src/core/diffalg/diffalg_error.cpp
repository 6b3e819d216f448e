/*
 * Renders a decomposition error as one line of text by visiting its variant: two alternatives
 * prefix the detail they carry, and the empty system has fixed wording.
 */
#include "core/diffalg/diffalg_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {

std::string RosenfeldGroebnerError::message() const {
  using namespace rosenfeld_groebner_error;
  return std::visit(
      support::Overload{
          [](const Differentiation& v) { return fmt::format("differentiation error: {}", v.text); },
          [](const NotPolynomial& v) { return fmt::format("not a polynomial: {}", v.text); },
          VX_FIXED(EmptySystem, "empty equation system"),
      },
      variant());
}

}  // namespace vortanix
