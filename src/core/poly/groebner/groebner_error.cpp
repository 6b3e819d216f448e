/*
 * Gives each alternative of ParamGbError its text: a constant table pairs a code with advice, and
 * message() visits the variant to describe the failure with the counts stored in it.
 */
#include "core/poly/groebner/groebner_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// Rows stand in the order of the alternatives in ParamGbError's base list, Degenerate last; keep
// the two in step.
constexpr ErrorRow kParamGb[] = {
    {"E-PARAMGB-001", "pass at least one polynomial"},
    {"E-PARAMGB-002", "build every generator against the same variable and parameter lists"},
    {"E-PARAMGB-003", "supply exactly one value per parameter, in the parameter list's order"},
    {"E-PARAMGB-004",
     "compute the basis directly over ℚ at that parameter point, or move the vanishing factors "
     "into "
     "the generators and recompute"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<ParamGbError>::rows() {
  return table_of<ParamGbError>(kParamGb);
}

std::string ParamGbError::message() const {
  using namespace param_gb_error;
  // There is no catch-all handler, so an alternative added to the variant needs its own here.
  return std::visit(
      support::Overload{
          VX_FIXED(NoGenerators, "a parametric Gröbner basis needs at least one generator"),
          [](const ShapeMismatch& v) {
            // All four counts are printed even if only one pair differs, as in 3 and 1 expected, 2
            // and 1 got.
            return fmt::format(
                "generator shape mismatch: expected {} variables and {} parameters, got {} and {}",
                v.expected_vars, v.expected_params, v.got_vars, v.got_params);
          },
          [](const ValueCount& v) {
            return fmt::format("specialisation needs one value per parameter: expected {}, got {}",
                               v.expected, v.got);
          },
          [](const Degenerate& v) {
            // A pole takes precedence and `vanishing` is then not reported. The explicit
            // std::string matches fmt::format's result, since both returns of the lambda must
            // deduce one type.
            if (v.pole)
              return std::string(
                  "parameter point is on the degeneracy locus: it is a pole of a coefficient of "
                  "this polynomial, so the polynomial has no value there");
            return fmt::format(
                "parameter point is on the degeneracy locus: {} of the basis's conditions vanish "
                "there, so this basis does not describe that point",
                v.vanishing);
          },
      },
      variant());
}
VX_TABLE_MEMBERS(ParamGbError)

}  // namespace vortanix
