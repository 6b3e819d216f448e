#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/calculus/fps.hpp"
#include "core/calculus/gruntz.hpp"
#include "core/calculus/series.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "support/fault.hpp"

namespace vortanix {
namespace {

TEST(SeriesCells, NestedCeilingsRestoreWhenAFaultUnwinds) {
  ASSERT_FALSE(series::work_ceiling());
  try {
    series::CeilingScope outer(100);
    try {
      series::CeilingScope inner(7);
      EXPECT_EQ(series::work_ceiling(), 7u);
      internal_fault("unwind through the inner scope");
    } catch (const support::Fault&) {
    }
    EXPECT_EQ(series::work_ceiling(), 100u);
    internal_fault("unwind through the outer scope");
  } catch (const support::Fault&) {
  }
  EXPECT_FALSE(series::work_ceiling());
}

TEST(SeriesCells, EachThreadHasItsOwnCeiling) {
  series::CeilingScope mine(5);
  std::optional<std::uint64_t> seen = 1;
  std::thread([&] { seen = series::work_ceiling(); }).join();
  EXPECT_FALSE(seen);
  EXPECT_EQ(series::work_ceiling(), 5u);
}

TEST(SeriesCells, ExpansionPastTheCeilingIsAStopNotAShorterSeries) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.func("exp", {pool.func("sin", {x})});
  series::CeilingScope tight(pool.len());
  auto r = series::expand(pool, e, x, pool.integer(0), 12);
  ASSERT_FALSE(r);
  const auto* stopped = r.error().get_if<series_error::Stopped>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_FALSE(stopped->stop.budget);
  EXPECT_EQ(r.error().code(), "E-SERIES-003");
}

TEST(LimitCells, ScopeIsClearedAfterABudgetStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId ex = pool.func("exp", {x});
  const ExprId e =
      pool.mul({pool.func("exp", {ex}),
                pool.pow(pool.func("exp", {pool.add({ex, pool.mul({pool.integer(-1), x})})}),
                         pool.integer(-1))});
  Budget b;
  b.max_steps = 5;
  {
    budget::Guard guard(b);
    auto r = gruntz::limit(pool, e, x, pool.pos_infinity(), LimitDirection::TwoSided);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<limit_error::Budget>());
  }
  const auto scope = gruntz::read_scope();
  EXPECT_FALSE(scope.active);
  EXPECT_EQ(scope.nesting, 0u);
  EXPECT_FALSE(series::work_ceiling());
  // Without the budget the same limit is found: e^x.
  auto r = gruntz::limit(pool, e, x, pool.pos_infinity(), LimitDirection::TwoSided);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, pool.pos_infinity());
}

TEST(FpsMemo, LaterRequestsReuseEarlierOnesAndFailuresStick) {
  // 1/(1 - x - x²) reads its own earlier coefficients while making the next.
  auto fib = Fps::from_rational({BigRat(BigInt(1))},
                                {BigRat(BigInt(1)), BigRat(BigInt(-1)), BigRat(BigInt(-1))});
  ASSERT_TRUE(fib);
  EXPECT_EQ(*fib->coeff(60), BigRat(BigInt(2504730781961LL)));
  EXPECT_EQ(*fib->coeff(10), BigRat(BigInt(89)));
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto snap = Fps::from_expr(pool, pool.func("exp", {x}), x, 8);
  ASSERT_TRUE(snap);
  const Fps prod = snap->mul(*fib);
  EXPECT_TRUE(prod.coeff(7));
  EXPECT_FALSE(prod.coeff(8));
  EXPECT_FALSE(prod.coeff(9));  // sticky, never a false zero
  EXPECT_TRUE(prod.coeff(3));   // made before the failure
}

TEST(FpsMemo, UseFromAnotherThreadIsAFault) {
  const Fps e = Fps::exp();
  bool faulted = false;
  std::thread([&] {
    try {
      (void)e.coeff(2);
    } catch (const support::Fault&) {
      faulted = true;
    }
  }).join();
  EXPECT_TRUE(faulted);
  EXPECT_EQ(*e.coeff(2), BigRat(BigInt(1), BigInt(2)));
}

}  // namespace
}  // namespace vortanix
