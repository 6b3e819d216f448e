// The outcome of a method of integration, and the budget stop that a
// budget-marked failure carries: it must come back as the very stop that
// made it, so that throwing it on changes no text the caller sees.
#include "core/integrate/exact/outcome.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

using integrate_error::NonElementary;
using integrate_error::NotImplemented;

TEST(MarkedStop, ReadsBackExactly) {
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
  for (const BudgetError& b : stops) {
    const IntegrateError marked = integrate_error::budget_stop(b);
    SCOPED_TRACE(marked.message());
    ASSERT_TRUE(integrate_error::stop_of(marked).has_value());
    EXPECT_EQ(*integrate_error::stop_of(marked), b);
    try {
      integrate_error::rethrow_stop(marked);
      ADD_FAILURE() << "not thrown";
    } catch (const budget::Stop& s) {
      EXPECT_EQ(s.error(), b);
      EXPECT_EQ(integrate_error::budget_stop(s.error()).message(), marked.message());
    }
  }
}

TEST(MarkedStop, OtherFailuresAreNoStop) {
  for (const IntegrateError& e :
       {IntegrateError(NotImplemented{"no rule"}), IntegrateError(NonElementary{"li"}),
        IntegrateError(integrate_error::DivisionByZero{}),
        IntegrateError(NotImplemented{"a text that mentions [[budget]] later"})}) {
    EXPECT_FALSE(integrate_error::stop_of(e).has_value()) << e.message();
    EXPECT_NO_THROW(integrate_error::rethrow_stop(e));
  }
  // A marked text that budget_stop cannot have made is a broken invariant.
  EXPECT_THROW((void)integrate_error::stop_of(NotImplemented{"[[budget]][E-BUDGET-002] steps"}),
               InternalFault);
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
  const IntegrateError stop = integrate_error::budget_stop(BudgetError(BudgetError::Cancelled{}));
  auto thrown = budget::catch_stop(
      [&] { return integrate::failed<Derivation>(IntegrateError(stop)).answered(); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error(), BudgetError(BudgetError::Cancelled{}));
  const O answer = O::answer(Derivation{ExprId{7}, {}});
  EXPECT_TRUE(answer.answered() && !answer.declined() && !answer.decided());
  EXPECT_EQ(answer.value().value, ExprId{7});
  EXPECT_EQ(O::decline().reason(), nullptr);
  EXPECT_EQ(answer.reason(), nullptr);
}

}  // namespace
}  // namespace vortanix
