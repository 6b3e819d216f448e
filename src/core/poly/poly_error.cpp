/*
 * Supplies the texts of the polynomial layer's errors and, for three of the four classes, tables
 * of codes and hints. The rows() functions hand a constant table out through table_of, while
 * message() visits the error's variant with one handler per alternative. Errors nest: a resultant
 * or real-root failure that began as a failed conversion quotes the message of the PolyExprError
 * it holds. Adding an alternative calls for a new handler, since std::visit does not compile
 * without one, and for a new row where the class has a table.
 */
#include "core/poly/poly_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// Rows follow the order of the alternatives in PolyExprError's variant: NegativeExponent is third
// there and E-POLY-003 is third here. Change both lists together.
constexpr ErrorRow kPolyExpr[] = {
    {"E-POLY-001", "pass all free variables in the `vars` argument to poly_normal"},
    {"E-POLY-002", "rational/float coefficients not allowed; multiply through by the denominator"},
    {"E-POLY-003",
     "negative exponent yields a rational function; use RationalFunction.from_symbolic(numer, "
     "denom, vars) instead"},
    {"E-POLY-004", "exponent exceeds 2^32 - 1; consider working with rational functions"},
    {"E-POLY-005", "symbolic exponents are not supported; substitute concrete values first"},
    {"E-POLY-006", "not a polynomial; wrap in the function only after rational reduction"},
    {"E-POLY-007", ""},
};

// Position and code number part ways here: FlintFailed is the second alternative and has the
// second row, but its code ends in 003.
constexpr ErrorRow kResultant[] = {
    {"E-RES-001",
     "ensure both arguments are polynomial expressions with integer coefficients in the given "
     "variable"},
    {"E-RES-003", ""},
};

constexpr ErrorRow kRealRoot[] = {
    {"E-ROOT-001",
     "ensure the input is a polynomial expression with integer coefficients in a single variable"},
    {"E-ROOT-002", "real_roots is only defined for non-zero polynomials"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<PolyExprError>::rows() {
  return table_of<PolyExprError>(kPolyExpr);
}

std::span<const ErrorRow> ErrorTraits<ResultantOpError>::rows() {
  return table_of<ResultantOpError>(kResultant);
}

std::span<const ErrorRow> ErrorTraits<RealRootOpError>::rows() {
  return table_of<RealRootOpError>(kRealRoot);
}

std::string PolyExprError::message() const {
  using namespace poly_expr_error;
  // Only the two lambdas put data from the error into the text; an exponent carried by
  // NegativeExponent or ExponentTooLarge is not shown.
  return std::visit(support::Overload{
                        [](const UnexpectedSymbol& v) {
                          return fmt::format("unexpected free symbol '{}' in polynomial expression",
                                             v.name);
                        },
                        VX_FIXED(NonIntegerCoefficient,
                                 "non-integer coefficient (rational or float) in polynomial"),
                        VX_FIXED(NegativeExponent,
                                 "negative exponent yields a rational function, not a polynomial"),
                        VX_FIXED(ExponentTooLarge, "exponent exceeds 2^32 - 1"),
                        VX_FIXED(NonConstantExponent, "exponent is not a constant integer"),
                        [](const UnsupportedFunction& v) {
                          return fmt::format("function '{}' cannot appear in a polynomial", v.name);
                        },
                        VX_FIXED(ZeroDenominator, "denominator is zero"),
                    },
                    variant());
}
VX_TABLE_MEMBERS(PolyExprError)

std::string ResultantOpError::message() const {
  using namespace resultant_op_error;
  return std::visit(
      support::Overload{[](const NotPolynomial& v) {
                 // The inner message is appended whole, so a held ZeroDenominator reads "not a
                 // polynomial: denominator is zero".
                 return fmt::format("not a polynomial: {}", v.error.message());
               },
               VX_FIXED(FlintFailed, "FLINT resultant computation failed (E-RES-003)")},
      variant());
}
VX_TABLE_MEMBERS(ResultantOpError)

std::string RealRootOpError::message() const {
  using namespace real_root_op_error;
  // The ZeroPolynomial text spells out its code, so renumbering that row in kRealRoot means
  // editing this string too.
  return std::visit(
      support::Overload{[](const NotPolynomial& v) {
                 return fmt::format("not a polynomial: {}", v.error.message());
               },
               VX_FIXED(ZeroPolynomial, "zero polynomial has infinitely many roots (E-ROOT-002)")},
      variant());
}
VX_TABLE_MEMBERS(RealRootOpError)

std::string ApartError::message() const {
  using namespace apart_error;
  // ZeroDenominator is the type from apart_error, brought in by the using directive, and is
  // unrelated to the one in poly_expr_error.
  return std::visit(
      support::Overload{
          VX_FIXED(NotRational, "apart: input is not a rational function of the variable"),
          VX_FIXED(ZeroDenominator, "apart: zero denominator"),
          VX_FIXED(FactorizationFailed, "apart: denominator factorization failed"),
      },
      variant());
}

}  // namespace vortanix
