/*
 * Supplies the codes, remediation hints and message texts for the product, sum and recurrence
 * errors declared in sum_error.hpp. Each error type has one constexpr table, which its rows()
 * passes to the shared table helper, and one message() that visits the variant and formats
 * whatever payload the held alternative carries. Within a table the rows differ only in their
 * code, so the detail of a particular failure reaches the user through message() alone.
 */
#include "core/sum/sum_error.hpp"
#include "support/overload.hpp"

#include <fmt/format.h>

namespace vortanix {
namespace {

// A macro lets the rows share one literal; it is undefined straight after the table so the name
// cannot leak into the rest of the file.
#define VX_PRODUCT_REMEDIATION \
  "supported: ∏ q(k) for q ∈ ℚ(k) factoring into ℤ-linear terms; no irreducible quadratics in k"
// Four rows for the four alternatives of ProductOpError; keep the two counts equal when adding a
// failure.
constexpr ErrorRow kProduct[] = {
    {"E-PROD-001", VX_PRODUCT_REMEDIATION},
    {"E-PROD-002", VX_PRODUCT_REMEDIATION},
    {"E-PROD-003", VX_PRODUCT_REMEDIATION},
    {"E-PROD-004", VX_PRODUCT_REMEDIATION},
};
#undef VX_PRODUCT_REMEDIATION

// The compiler joins these pieces into one string, so the space ending a piece is what separates
// the words across a break.
#define VX_SUM_REMEDIATION                                                                         \
  "supported indefinite sums are hypergeometric terms built from polynomials in k, products, and " \
  "gamma(linear(k)); Zeilberger automation is partial — use verify_wz_pair for certificates. For " \
  "sums to infinity, Basel-family even p-series (e.g. sum_definite(1/k**2, k, 1, "                 \
  "pool.pos_infinity())) resolve to a closed form (pi^2/6, pi^4/90, ...) and a Gosper-summable "    \
  "term from an integer lower bound to the limit of its antidifference; other improper sums are "  \
  "refused rather than guessed"
constexpr ErrorRow kSum[] = {
    {"E-SUM-001", VX_SUM_REMEDIATION},
    {"E-SUM-002", VX_SUM_REMEDIATION},
    {"E-SUM-003", VX_SUM_REMEDIATION},
};
#undef VX_SUM_REMEDIATION

#define VX_REC_REMEDIATION "use order 1 or 2 with rational coefficients; initials must match order"
// Two rows, matching the order failure and the initial-value count failure.
constexpr ErrorRow kRecurrence[] = {
    {"E-REC-001", VX_REC_REMEDIATION},
    {"E-REC-002", VX_REC_REMEDIATION},
};
#undef VX_REC_REMEDIATION

#define VX_RSOLVE_REMEDIATION                                                                     \
  "use pool.func(name, [n + integer]) for shifts; keep coefficients rational numbers (constant " \
  "in n) and rhs polynomial in n"
// Five rows, one for each alternative of RsolveOpError.
constexpr ErrorRow kRsolve[] = {
    {"E-RSOLVE-001", VX_RSOLVE_REMEDIATION}, {"E-RSOLVE-002", VX_RSOLVE_REMEDIATION},
    {"E-RSOLVE-003", VX_RSOLVE_REMEDIATION}, {"E-RSOLVE-004", VX_RSOLVE_REMEDIATION},
    {"E-RSOLVE-005", VX_RSOLVE_REMEDIATION},
};
#undef VX_RSOLVE_REMEDIATION

}  // namespace

// The table has static storage duration, so a span over it stays valid for the whole run.
std::span<const ErrorRow> ErrorTraits<RecurrenceSolveError>::rows() {
  return table_of<RecurrenceSolveError>(kRecurrence);
}

std::span<const ErrorRow> ErrorTraits<RsolveOpError>::rows() {
  return table_of<RsolveOpError>(kRsolve);
}

std::span<const ErrorRow> ErrorTraits<ProductOpError>::rows() {
  return table_of<ProductOpError>(kProduct);
}

std::span<const ErrorRow> ErrorTraits<SumOpError>::rows() { return table_of<SumOpError>(kSum); }

std::string ProductOpError::message() const {
  using namespace product_op_error;
  // std::visit needs a handler for each alternative, so a new alternative without one here stops
  // the build.
  return std::visit(
      support::Overload{
          [](const UnsupportedShape& v) {
            return fmt::format("product: unsupported term shape: {}", v.text);
          },
          VX_FIXED(FactorisationFailed, "product: polynomial factorisation failed"),
          VX_FIXED(NonLinearFactor, "product: term has a non-linear irreducible factor over ℤ"),
          [](const BoundSubstitution& v) {
            return fmt::format("product: bound substitution: {}", v.text);
          },
      },
      variant());
}
VX_TABLE_MEMBERS(ProductOpError)

std::string SumOpError::message() const {
  using namespace sum_op_error;
  // The using-directive stays inside the function because BoundSubstitution also exists in
  // product_op_error; at namespace scope the name would be ambiguous.
  return std::visit(support::Overload{
                        [](const NotHypergeometric& v) {
                          return fmt::format("sum: not hypergeometric: {}", v.text);
                        },
                        VX_FIXED(NotGosperSummable, "sum: term is not Gosper-summable"),
                        [](const BoundSubstitution& v) {
                          return fmt::format("sum: bound substitution: {}", v.text);
                        },
                    },
                    variant());
}
VX_TABLE_MEMBERS(SumOpError)

std::string RecurrenceSolveError::message() const {
  using namespace recurrence_solve_error;
  return std::visit(
      support::Overload{
          [](const OrderUnsupported& v) {
            // A non-empty reason means the order itself is accepted: order 2 with reason "r" reads
            // "recurrence of order 2: r".
            if (!v.reason.empty())
              return fmt::format("recurrence of order {}: {}", v.order, v.reason);
            // Reached only with an empty reason, so order 3 reads "recurrence order 3 is not
            // supported (max 2)".
            return fmt::format("recurrence order {} is not supported (max 2)", v.order);
          },
          [](const InitialCount& v) {
            return fmt::format("expected {} initial value(s), got {}", v.expected, v.got);
          },
      },
      variant());
}
VX_TABLE_MEMBERS(RecurrenceSolveError)

std::string RsolveOpError::message() const {
  using namespace rsolve_error;
  // Apart from the fixed Nonlinear text, each handler appends its payload unchanged, so the
  // payload should read well after the prefix.
  return std::visit(
      support::Overload{
          [](const Malformed& v) { return fmt::format("rsolve: {}", v.text); },
          VX_FIXED(Nonlinear, "rsolve: a sequence term is multiplied by a non-constant factor"),
          [](const NonPolynomialRhs& v) {
            return fmt::format("rsolve: non-polynomial rhs: {}", v.text);
          },
          [](const Unsupported& v) { return fmt::format("rsolve: unsupported: {}", v.text); },
          [](const InitialValues& v) { return fmt::format("rsolve: initial values: {}", v.text); },
      },
      variant());
}
VX_TABLE_MEMBERS(RsolveOpError)

}  // namespace vortanix
