// The outcome of a method of integration, and the budget-marked failure an
// entry of integration reports a thrown budget stop as: it must carry the
// very stop that was thrown, its text, code and exception kind.
#include "core/integrate/exact/outcome.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix {
namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;

TEST(MarkedStop, EntryReportsTheThrownStop) {
  using W = BudgetError::WallClock;
  using S = BudgetError::StepLimit;
  const std::vector<BudgetError> stops = {
      BudgetError(BudgetError::Cancelled{}),
      BudgetError(S{3000, 3001}),
      BudgetError(S{0, 1}),
      BudgetError(S{UINT64_MAX, UINT64_MAX}),
      // each form of format_duration: s with and without a fraction, ms, µs, ns
      BudgetError(W{{3, 0}, {3, 7'388'030}}),
      BudgetError(W{{0, 250'000'000}, {0, 250'000'001}}),
      BudgetError(W{{0, 12'004}, {0, 999}}),
      BudgetError(W{{0, 0}, {0, 7}}),
      BudgetError(W{{UINT64_MAX, 999'999'999}, {1, 1}}),
  };
  using R = std::expected<Derivation, IntegrateError>;
  for (const BudgetError& b : stops) {
    SCOPED_TRACE(budget::error_message(b));
    const R r = integrate_error::catching_stop([&]() -> R { budget::stop(b); });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is_budget());
    EXPECT_EQ(r.error(), IntegrateError(NotImplemented{budget::error_message(b)}));
    EXPECT_EQ(r.error().code(), b.code());
    EXPECT_EQ(exception_kind(r.error()), ExceptionKind::BudgetExceededError);
  }
}

TEST(MarkedStop, OtherFailuresPassTheEntryUnchanged) {
  using R = std::expected<Derivation, IntegrateError>;
  for (const IntegrateError& e :
       {IntegrateError(NotImplemented{"no rule"}), IntegrateError(NonElementary{"li"}),
        IntegrateError(integrate_error::DivisionByZero{}),
        IntegrateError(NotImplemented{"a text that mentions [[budget]] later"})}) {
    const R r = integrate_error::catching_stop([&]() -> R { return std::unexpected(e); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), e);
    EXPECT_FALSE(r.error().is_budget()) << e.message();
    EXPECT_EQ(exception_kind(r.error()), ExceptionKind::IntegrationError);
  }
}

TEST(Outcome, FailedSortsAFailure) {
  using O = integrate::Outcome<Derivation>;
  const O declined = integrate::failed<Derivation>(NotImplemented{"no rule"});
  ASSERT_TRUE(declined.declined());
  ASSERT_NE(declined.reason(), nullptr);
  EXPECT_EQ(*declined.reason(), IntegrateError(NotImplemented{"no rule"}));
  const O verdict = integrate::failed<Derivation>(NonElementary{"li"});
  ASSERT_TRUE(verdict.decided());
  EXPECT_TRUE(verdict.proof().is<NonElementary>());
  // A stop never comes as a failure (it goes on as budget::Stop), so a
  // failure with the budget's marker is sorted as any not-implemented one.
  const IntegrateError marked = integrate_error::budget_stop(BudgetError(BudgetError::Cancelled{}));
  auto kept =
      budget::catch_stop([&] { return integrate::failed<Derivation>(IntegrateError(marked)); });
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(kept->declined() && kept->reason() != nullptr);
  EXPECT_EQ(*kept->reason(), marked);
  const O answer = O::answer(Derivation{ExprId{7}, {}});
  EXPECT_TRUE(answer.answered() && !answer.declined() && !answer.decided());
  EXPECT_EQ(answer.value().value, ExprId{7});
  EXPECT_EQ(O::decline().reason(), nullptr);
  EXPECT_EQ(answer.reason(), nullptr);
}

}  // namespace
}  // namespace vortanix
