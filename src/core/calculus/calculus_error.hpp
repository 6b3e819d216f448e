#pragma once
// The errors of series expansion ("E-SERIES-001".."003"; a missing expansion
// shares "E-SERIES-002" with an order that is not >= 1) and of limits
// ("E-LIMIT-001".."005"). A budget stop in either is reported as the budget's
// own error.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/budget/budget_error.hpp"
#include "core/kernel/errors.hpp"
#include "core/primitive/primitive_error.hpp"

namespace vortanix {

// Why a bounded expansion ended before it had every coefficient asked for.
struct SeriesStop {
  std::optional<BudgetError> budget;  // absent: the node ceiling
  std::uint32_t requested = 0;
  std::uint32_t reached = 0;
  friend bool operator==(const SeriesStop&, const SeriesStop&) = default;
};

namespace series_error {
struct Diff {
  DiffOpError error;
  friend bool operator==(const Diff&, const Diff&) = default;
};
struct OrderUnreachable {
  friend bool operator==(const OrderUnreachable&, const OrderUnreachable&) = default;
};
struct Stopped {
  SeriesStop stop;
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
// No expansion in integer powers at the point (a fractional power at its
// zero, an essential singularity, a branch point, a node the expander does
// not read): the order asked for is not the cause. `detail`, when set, names
// the cause found.
struct NoExpansion {
  std::string detail;
  friend bool operator==(const NoExpansion&, const NoExpansion&) = default;
};
}  // namespace series_error

class SeriesError : public VariantError<series_error::Diff, series_error::OrderUnreachable,
                                        series_error::Stopped, series_error::NoExpansion> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
  const BudgetError* budget() const;
};

// A budget stop, in a stopped expansion or in a derivative, raises and
// reports as the budget's own error.
VX_ERROR_TRAITS(SeriesError, "series", SeriesError,
                static ExceptionKind exception_for(const SeriesError& e);
                static ErrorReport report(const SeriesError& e););

enum class LimitDirection : std::uint8_t { TwoSided = 0, Plus = 1, Minus = 2 };

namespace limit_error {
struct Series {
  SeriesError error;
  friend bool operator==(const Series&, const Series&) = default;
};
struct Diff {
  DiffOpError error;
  friend bool operator==(const Diff&, const Diff&) = default;
};
// `detail` and `hint`, when set, say what was wrong with the call in place
// of the general text (a one-sided limit that is not real, sides that differ).
struct TwoSidedPole {
  std::string detail;
  std::string hint;
  friend bool operator==(const TwoSidedPole&, const TwoSidedPole&) = default;
};
struct DepthExceeded {
  friend bool operator==(const DepthExceeded&, const DepthExceeded&) = default;
};
// `detail`, when set, names what could not be decided.
struct NotComputable {
  std::string detail;
  friend bool operator==(const NotComputable&, const NotComputable&) = default;
};
// A budget or cancellation stop; raised as the budget's error.
struct Budget {
  BudgetError error;
  friend bool operator==(const Budget&, const Budget&) = default;
};
}  // namespace limit_error

class LimitError : public VariantError<limit_error::Series, limit_error::Diff,
                                       limit_error::TwoSidedPole, limit_error::DepthExceeded,
                                       limit_error::NotComputable, limit_error::Budget> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// The budget variant raises and reports as the budget's own error.
VX_ERROR_TRAITS(LimitError, "limit", LimitError,
                VX_STOP_RAISES_AS_BUDGET(LimitError, limit_error::Budget);
                static ErrorReport report(const LimitError& e););

}  // namespace vortanix
