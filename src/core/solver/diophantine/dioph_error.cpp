/*
 * Turns each way the two-variable integer equation solver can fail into text: a fixed table pairs
 * every error code with a hint on how to proceed, and a visitor over the error variant builds the
 * message.
 */
#include <fmt/format.h>

#include "core/solver/diophantine/diophantine.hpp"
#include "support/overload.hpp"

namespace vortanix {
namespace {
// Rows stand in the order of the alternatives in the error's VariantError base, so 003 belongs to
// Unsupported, third in both; keep the two lists aligned.
constexpr ErrorRow kDioph[] = {
    {"E-DIOPH-001",
     "pass a single polynomial equation in the listed symbols with integer/rational coefficients"},
    {"E-DIOPH-002", "rewrite so all coefficients are integers (no fractional parameters)"},
    {"E-DIOPH-003",
     "supported: linear two-variable, x²+y²=n, x²−D·y²=N (no xy term); huge integers may need a "
     "smaller instance"},
    {"E-DIOPH-004",
     "check divisibility for linear equations; for quadratics verify solvability over ℤ"},
};
}  // namespace

std::span<const ErrorRow> ErrorTraits<DiophantineSolveError>::rows() {
  return table_of<DiophantineSolveError>(kDioph);
}

std::string DiophantineSolveError::message() const {
  using namespace dioph_error;
  // There is no catch-all handler, so an alternative added to the variant without one here fails
  // to compile. Unsupported with text "abc" reads "diophantine: unsupported: abc".
  return std::visit(
      support::Overload{
          [](const InvalidEquation& v) { return fmt::format("diophantine: {}", v.text); },
          VX_FIXED(NonIntegerCoefficients, "diophantine: coefficients must be rational integers"),
          [](const Unsupported& v) { return fmt::format("diophantine: unsupported: {}", v.text); },
          VX_FIXED(NoIntegerSolution, "diophantine: no integer solution"),
      },
      variant());
}
VX_TABLE_MEMBERS(DiophantineSolveError)

}  // namespace vortanix
