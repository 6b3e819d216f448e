/*
 * Supplies the codes, remediation hints and message texts of the polynomial-system and homotopy
 * errors. Both classes are variants: the active alternative picks the message through a visitor
 * and the table row through its position. A homotopy error may wrap a polynomial-system error as
 * its first alternative, and then message, code and remediation all come from the wrapped error.
 * The homotopy table therefore starts at the second alternative.
 */
#include "core/solver/solver_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// Rows stand in the order of the alternatives in PolySystemError's base class, from NotPolynomial
// to Declined. Reordering or inserting an alternative means moving its row as well.
constexpr ErrorRow kPolySystem[] = {
    {"E-SOLVE-001",
     "ensure all equations are polynomial in the declared variables; a transcendental equation is "
     "solved only alone, in one variable, by inverting sin/cos/tan, exp, log or Lambert W"},
    {"E-SOLVE-002",
     "degree > 2 univariate solving is not yet implemented symbolically; retry with numeric=True "
     "or "
     "method=\"homotopy\""},
    {"E-SOLVE-003", "provide one equation per variable for zero-dimensional system solving"},
    {"E-SOLVE-004",
     "this ideal needs a splitting triangular decomposition (Lazard–Kalkbrener on the initials), "
     "which is not implemented; use GroebnerBasis.compute or primary_decomposition instead"},
    {"E-SOLVE-005",
     "the answer was withheld rather than given unchecked; report the equations as a minimal "
     "failing example, or solve over a domain the method covers"},
};

// Three rows for four alternatives: PathBudgetExceeded, SingularJacobian and TrackerFailed. System
// has no row, since it reports the code of the error it wraps.
constexpr ErrorRow kHomotopy[] = {
    {"E-HOMOTOPY-002", "pass a larger max_bezout_paths to solve_numerical"},
    {"E-HOMOTOPY-003", "rescale the equations (or their variables) and solve again"},
    {"E-HOMOTOPY-004",
     "paths often fail near multiple roots: divide out repeated factors (the squarefree part has "
     "the same roots) and solve again"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<PolySystemError>::rows() {
  return table_of<PolySystemError>(kPolySystem);
}

std::span<const ErrorRow> ErrorTraits<HomotopyOpError>::rows() {
  // Naming System here marks the alternative that is left out of the table.
  return table_of<HomotopyOpError, homotopy_op_error::System>(kHomotopy);
}

std::string PolySystemError::message() const {
  using namespace poly_system_error;
  // The overload set has a handler for each alternative and no generic fallback, so a new
  // alternative without its own text fails to compile.
  return std::visit(
      support::Overload{
          [](const NotPolynomial& v) { return fmt::format("not a polynomial: {}", v.text); },
          [](const DegreeUnsupported& v) {
            return fmt::format(
                "back-substitution requires solving a degree-{} univariate polynomial (only degree "
                "≤ 2 is currently supported)",
                v.degree);
          },
          VX_FIXED(
              NotSquareSystem,
              "number of equations must equal number of variables for zero-dimensional solving"),
          [](const TriangularRefusal& v) {
            // The two numbers are the size of the lex basis and of the refused chain, as
            // triangularize stored them.
            return fmt::format(
                "triangularize: the {} lex basis generators do not extract to a triangular set — "
                "the {}-polynomial chain does not generate an ideal containing them, so it cuts "
                "out a larger variety than the input system; refusing rather than returning an "
                "under-determined chain",
                v.generators, v.chain_len);
          },
          [](const Declined& v) { return fmt::format("solve declined: {}", v.reason); },
      },
      variant());
}
VX_TABLE_MEMBERS(PolySystemError)

std::string HomotopyOpError::message() const {
  using namespace homotopy_op_error;
  return std::visit(
      support::Overload{
          [](const System& v) { return v.error.message(); },
          [](const PathBudgetExceeded& v) {
            return fmt::format(
                "Bézout path budget {} exceeds max_bezout_paths — pass a larger "
                "max_bezout_paths to solve_numerical",
                v.paths);
          },
          VX_FIXED(SingularJacobian, "singular Jacobian"),
          [](const TrackerFailed& v) { return fmt::format("path tracker failed: {}", v.text); },
      },
      variant());
}
// Written out by hand because System must be forwarded. The rest are shifted by one:
// PathBudgetExceeded has index 1 and reads row 0, which is E-HOMOTOPY-002.
std::string_view HomotopyOpError::code() const {
  if (auto* s = get_if<homotopy_op_error::System>()) return s->error.code();
  return error_row(kHomotopy, index() - 1).code;
}
std::optional<std::string_view> HomotopyOpError::remediation() const {
  // This test has to come first here too: System sits at index 0, and index() - 1 would not name a
  // row.
  if (auto* s = get_if<homotopy_op_error::System>()) return s->error.remediation();
  return error_row(kHomotopy, index() - 1).remediation_or_none();
}

}  // namespace vortanix
