/*
 * Turns the errors of series expansion and of limits into codes, remedies, message texts,
 * exception kinds and reports. Each error is a variant whose index picks its table row, so the
 * tables and the variant lists have to keep the same order. Messages come from the payload, and an
 * error that wraps another passes on the inner text. A budget stop is looked for first where a
 * report is made, and the budget's own report then replaces that of the series or limit.
 */
#include "core/calculus/calculus_error.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "support/overload.hpp"

namespace vortanix {
namespace {

// Indexed by variant; the stop's row serves the ceiling, a budget stop takes
// the budget's own row.
constexpr ErrorRow kSeries[] = {
    {"E-SERIES-001",
     "write the expression in functions that have a derivative rule (an unknown function has "
     "none); substitute a known expression for it first"},
    {"E-SERIES-002",
     "pass order >= 1 (exclusive truncation degree in x); if the order was already positive the "
     "expansion exceeded the work ceiling \u2014 ask for a lower order, or simplify the "
     "expression so its derivatives close"},
    {"E-SERIES-003",
     "ask for a lower order, raise the budget, or rewrite the expression so its repeated "
     "derivatives close (nested radicals grow by a constant factor per coefficient)"},
    {"E-SERIES-002",
     "expand about another point, or rewrite the expression; an expansion in fractional powers "
     "(sqrt(x) at 0) is not one that series gives"},
};

// Rows follow the alternatives of LimitError from Series to NotComputable. Budget is the sixth and
// last alternative and has no row, so index 5 must not be looked up here; a new alternative placed
// before it needs a row at the same position.
constexpr ErrorRow kLimit[] = {
    {"E-LIMIT-001",
     "increase truncation order indirectly by simplifying the expression, or rewrite using "
     "standard limits"},
    {"E-LIMIT-002",
     "ensure primitives have differentiation rules, or simplify before taking the limit"},
    {"E-LIMIT-003", "pass dir='+' or dir='-' for the one-sided approach you want"},
    {"E-LIMIT-004",
     "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions"},
    {"E-LIMIT-005",
     "limit could not be computed \u2014 try manual algebra, or the expression may involve "
     "oscillation or non-comparable growth not yet handled"},
};

constexpr std::string_view kOrderText =
    "series order must be >= 1 and reachable: the expansion is not available at the order "
    "requested";

// With 3 of 8 coefficients reached and no budget error, the text starts "series expansion stopped
// after 3 of 8 Taylor coefficients (internal work ceiling)". An absent budget is what marks the
// ceiling as the cause.
std::string stop_text(const SeriesStop& s) {
  std::string reason =
      s.budget ? "budget: " + budget::error_message(*s.budget) : "internal work ceiling";
  return fmt::format(
      "series expansion stopped after {} of {} Taylor coefficients ({}); refusing to return a "
      "shorter series labelled with the requested order, which would understate the O(.) "
      "remainder",
      s.reached, s.requested, reason);
}

}  // namespace

std::span<const ErrorRow> ErrorTraits<SeriesError>::rows() {
  return table_of<SeriesError>(kSeries);
}

// A budget stop can sit in a stopped expansion or inside a derivative's error, and both are
// searched. The pointer refers into this error, so it must not outlive it. A stop at the work
// ceiling matches neither test and gives null.
const BudgetError* SeriesError::budget() const {
  if (const auto* s = get_if<series_error::Stopped>(); s != nullptr && s->stop.budget)
    return &*s->stop.budget;
  if (const auto* d = get_if<series_error::Diff>())
    if (const auto* b = d->error.get_if<diff_op_error::Budget>()) return &b->error;
  return nullptr;
}

std::string SeriesError::message() const {
  using namespace series_error;
  return std::visit(support::Overload{
                        [](const Diff& v) { return v.error.message(); },
                        [](const OrderUnreachable&) { return std::string(kOrderText); },
                        [](const Stopped& v) { return stop_text(v.stop); },
                        [](const NoExpansion& v) {
                          // The detail is joined on with no separator, so a non-empty one has to
                          // bring its own leading space or punctuation.
                          return "no Taylor or Laurent expansion in integer powers exists or was "
                                 "found at this point" +
                                 v.detail + "; the order asked for is not the cause";
                        },
                    },
                    variant());
}
VX_TABLE_MEMBERS(SeriesError)

ExceptionKind ErrorTraits<SeriesError>::exception_for(const SeriesError& e) {
  // Asks the same question as report, so the exception raised and the report made agree on what
  // counts as a budget stop.
  return e.budget() != nullptr ? ExceptionKind::BudgetExceededError : exception;
}

ErrorReport ErrorTraits<SeriesError>::report(const SeriesError& e) {
  if (const BudgetError* b = e.budget()) return make_report(*b);
  return make_report(e);
}

std::span<const ErrorRow> ErrorTraits<LimitError>::rows() {
  return table_of<LimitError, limit_error::Budget>(kLimit);
}

std::string LimitError::message() const {
  using namespace limit_error;
  return std::visit(
      support::Overload{
          [](const Series& v) { return v.error.message(); },
          [](const Diff& v) { return v.error.message(); },
          [](const TwoSidedPole& v) -> std::string {
            // Here a detail replaces the whole general text, while for NotComputable it is
            // appended after a colon.
            return v.detail.empty()
                       ? "two-sided limit undefined at this pole; pass dir='+' or dir='-'"
                       : v.detail;
          },
          VX_FIXED(DepthExceeded, "limit refinement depth exceeded"),
          [](const NotComputable& v) -> std::string {
            return v.detail.empty() ? "limit could not be computed with current rules"
                                    : "limit could not be computed: " + v.detail;
          },
          [](const limit_error::Budget& v) { return budget::error_message(v.error); },
      },
      variant());
}
std::string_view LimitError::code() const {
  // Has to come before the table lookup, because the index of Budget lies past the last row.
  if (const auto* b = get_if<limit_error::Budget>()) return b->error.code();
  return error_row(ErrorTraits<LimitError>::rows(), index()).code;
}
std::optional<std::string_view> LimitError::remediation() const {
  if (is<limit_error::Budget>()) return std::nullopt;
  // The view points into this error's own hint and lives no longer than it, unlike the table's
  // literals. An empty hint falls back to the row's general advice.
  if (const auto* p = get_if<limit_error::TwoSidedPole>(); p != nullptr && !p->hint.empty())
    return std::string_view(p->hint);
  return error_row(ErrorTraits<LimitError>::rows(), index()).remediation_or_none();
}

ErrorReport ErrorTraits<LimitError>::report(const LimitError& e) {
  // Only the Budget alternative is tested; errors nested in Series or Diff are not searched.
  if (const auto* b = e.get_if<limit_error::Budget>()) return make_report(b->error);
  return make_report(e);
}

}  // namespace vortanix
