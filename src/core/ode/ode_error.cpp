/*
 * Supplies the hint tables and message texts of the two ODE error classes. Each class is a variant
 * of small structs: message() visits the active one and formats its fields, while rows() hands out
 * the static table of codes and hints. A new kind of error therefore needs its struct in the
 * variant, a row here and a visitor case.
 */
#include "core/ode/ode_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// Rows stand in the order of the alternatives of OdeBuildError, from CountMismatch at 001 to
// BadState at 004; keep both lists in step.
constexpr ErrorRow kOdeBuild[] = {
    {"E-ODE-001",
     "the number of state variables must equal the number of right-hand-side expressions"},
    {"E-ODE-002",
     "pass order >= 1 to lower_to_first_order (order 1 returns the equation as it is)"},
    {"E-ODE-003",
     "check that all functions in the ODE are differentiable; unknown functions block lowering"},
    {"E-ODE-004", "give each state variable its own symbol, distinct from the time variable"},
};

// Same order as the alternatives of OdeIntegrationError: NoState is 020, StepCollapsed 021, and so
// on to BadInterval at 026.
constexpr ErrorRow kOdeIntegration[] = {
    {"E-ODE-020", ""},
    {"E-ODE-021", "try a larger rtol/atol or check for singularities in the vector field"},
    {"E-ODE-022", "increase max_steps or use a larger step size"},
    {"E-ODE-023", "check that the vector field is well-defined on [t_start, t_end]"},
    {"E-ODE-024", "all symbols in the RHS must be either the time variable or a state variable"},
    {"E-ODE-025", "supply one initial value per state variable"},
    {"E-ODE-026", "set t_end > t_start for forward integration"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<OdeBuildError>::rows() {
  return table_of<OdeBuildError>(kOdeBuild);
}

std::span<const ErrorRow> ErrorTraits<OdeIntegrationError>::rows() {
  return table_of<OdeIntegrationError>(kOdeIntegration);
}

std::string OdeBuildError::message() const {
  using namespace ode_build_error;
  // std::visit needs a handler for every alternative, so a struct added to the variant without a
  // case here stops the build.
  return std::visit(
      support::Overload{
          VX_FIXED(CountMismatch, "variable and RHS count mismatch"),
          VX_FIXED(NotFirstOrder,
                   "an ODE has order at least 1; order 0 has no derivative to lower"),
          [](const Differentiation& v) { return fmt::format("differentiation error: {}", v.text); },
          [](const BadState& v) { return fmt::format("state variable `{}` {}", v.text, v.why); },
      },
      variant());
}
VX_TABLE_MEMBERS(OdeBuildError)

std::string OdeIntegrationError::message() const {
  using namespace ode_integration_error;
  return std::visit(
      support::Overload{
          VX_FIXED(NoState, "ODE system has no state variables"),
          [](const StepCollapsed& v) {
            std::string text =
                "adaptive step size collapsed below minimum — stiff problem or singularity?";
            // The step and its error ratio are printed just when a location is known; otherwise
            // the general sentence stands alone. The ratio is shown with three significant digits,
            // so 12.3456 prints as 12.3.
            if (v.at)
              text += fmt::format(" (stopped at t = {}: a step of {} had {:.3g} times the "
                                  "allowed error)",
                                  *v.at, v.step, v.error_ratio);
            return text;
          },
          VX_FIXED(MaxSteps, "maximum step count exceeded before reaching t_end"),
          [](const NonFinite& v) {
            return fmt::format("vector field produced a non-finite value: {}", v.text);
          },
          [](const UnknownSymbol& v) {
            return fmt::format(
                "a right-hand side has a symbol that is neither the time nor a state variable: {}",
                v.text);
          },
          [](const InitialLength& v) {
            return fmt::format(
                "initial condition vector has length {} but ODE has {} state variables", v.given,
                v.states);
          },
          VX_FIXED(BadInterval, "t_start must be strictly less than t_end"),
      },
      variant());
}
VX_TABLE_MEMBERS(OdeIntegrationError)

}  // namespace vortanix
