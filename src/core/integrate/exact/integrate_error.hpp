#pragma once
// The error of symbolic integration.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/errors.hpp"

namespace vortanix {

namespace norman {
struct NormanError;
}

namespace integrate_error {
// A text starting with budget::kMarker carries a budget failure.
struct NotImplemented {
  std::string text;
  friend bool operator==(const NotImplemented&, const NotImplemented&) = default;
};
struct DivisionByZero {
  friend bool operator==(const DivisionByZero&, const DivisionByZero&) = default;
};
struct AlgebraicExtension {
  std::uint32_t degree;
  friend bool operator==(const AlgebraicExtension&, const AlgebraicExtension&) = default;
};
struct NonElementary {
  std::string text;
  friend bool operator==(const NonElementary&, const NonElementary&) = default;
};
}  // namespace integrate_error

// Integration ("E-INT-001".."004"; marked budget failures take the budget code).
class IntegrateError
    : public VariantError<integrate_error::NotImplemented, integrate_error::DivisionByZero,
                          integrate_error::AlgebraicExtension, integrate_error::NonElementary> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
  // The not-implemented variant whose text starts with the budget marker.
  bool is_budget() const;
  // The text a not-implemented or non-elementary failure carries (empty for
  // the others): the reason of a solver's decline, for a caller's message.
  std::string_view text() const;
  // "risch-norman: {}" as not implemented, so the driver goes on (defined
  // with the Risch–Norman integrator, which throws its budget stops).
  static IntegrateError from_norman(norman::NormanError failure);
};

namespace integrate_error {
// The error reporting a budget stop at an entry of integration (inside it a
// stop goes on as budget::Stop): the stop's text behind the budget marker,
// so it keeps the budget's code and exception.
IntegrateError budget_stop(const BudgetError& e);

// Runs `f`, which returns std::expected<T, IntegrateError>, and reports a
// budget::Stop thrown below it as budget_stop(e).
template <class F>
auto catching_stop(F&& f) -> std::invoke_result_t<F> {
  auto r = budget::catch_stop(std::forward<F>(f));
  if (!r) return std::unexpected(budget_stop(r.error()));
  return std::move(*r);
}
}  // namespace integrate_error

// A failure carrying the budget marker raises as a budget failure.
VX_ERROR_TRAITS(IntegrateError, "integration", IntegrationError,
                static ExceptionKind exception_for(const IntegrateError& e) {
                  return e.is_budget() ? ExceptionKind::BudgetExceededError : exception;
                });

}  // namespace vortanix
