/*
 * Turns an integration failure into its message, code and remediation. The variant's index picks a
 * row of a fixed table, except that a not-implemented text starting with the budget marker stands
 * for a budget stop. budget_stop writes that text, and message, is_budget and the row lookup read
 * the stop back from it.
 */
#include "core/integrate/exact/integrate_error.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "support/overload.hpp"

namespace vortanix {
namespace {

// Rows follow the order of the variant's alternatives, since integrate_row picks them by index:
// AlgebraicExtension has index 2 and so takes E-INT-003.
constexpr ErrorRow kIntegration[] = {
    {"E-INT-001",
     "no method of integrate handles this integrand; rewrite it (expand, substitute), or bound a "
     "definite integral numerically with verified_integral"},
    {"E-INT-002", ""},
    {"E-INT-003",
     "v1.1 supports sqrt(P(x)) only; higher-degree radicals (cbrt, nth-root) are planned for v2.0"},
    {"E-INT-004",
     "this integrand has no closed-form antiderivative in terms of elementary functions; use a "
     "numeric integrator or elliptic-integral library"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<IntegrateError>::rows() {
  return table_of<IntegrateError>(kIntegration);
}

std::string IntegrateError::message() const {
  using namespace integrate_error;
  return std::visit(
      support::Overload{
          [](const NotImplemented& v) {
            std::string_view t = v.text;
            // The marker is cut off and the "not implemented" wording left out, so a budget stop
            // reads as its own text.
            if (budget::has_marker(t))
              return fmt::format("integrate: {}", t.substr(budget::kMarker.size()));
            return fmt::format("integrate: not implemented: {}", t);
          },
          VX_FIXED(DivisionByZero, "integrate: division by zero"),
          [](const AlgebraicExtension& v) {
            return fmt::format(
                "integrate: algebraic extension of degree {} is not supported (v1.1 supports only "
                "degree-2 / sqrt extensions)",
                v.degree);
          },
          [](const NonElementary& v) {
            return fmt::format("integrate: no elementary antiderivative exists: {}", v.text);
          },
      },
      variant());
}
bool IntegrateError::is_budget() const {
  auto* n = get_if<integrate_error::NotImplemented>();
  return n != nullptr && budget::has_marker(n->text);
}
std::string_view IntegrateError::text() const {
  // The view points into this error's own string, marker included, and holds only while the error
  // lives unchanged.
  if (auto* n = get_if<integrate_error::NotImplemented>()) return n->text;
  if (auto* n = get_if<integrate_error::NonElementary>()) return n->text;
  return {};
}
namespace {
ErrorRow integrate_row(const IntegrateError& e) {
  if (auto* n = e.get_if<integrate_error::NotImplemented>()) {
    // A marked text takes its row from the budget table; when no code is found or no row matches
    // it, the index lookup below gives E-INT-001.
    if (auto code = budget::marker_code(n->text)) {
      for (const ErrorRow& r : ErrorTraits<BudgetError>::rows())
        if (r.code == *code) return r;
    }
  }
  return error_row(kIntegration, e.index());
}
}  // namespace
IntegrateError integrate_error::budget_stop(const BudgetError& e) {
  return NotImplemented{budget::error_message(e)};
}
std::string_view IntegrateError::code() const { return integrate_row(*this).code; }
std::optional<std::string_view> IntegrateError::remediation() const {
  return integrate_row(*this).remediation_or_none();
}

}  // namespace vortanix
