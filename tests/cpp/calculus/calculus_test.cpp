#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/budget/budget.hpp"
#include "core/calculus/gruntz.hpp"
#include "core/calculus/series.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {
namespace {

TEST(SeriesCells, NestedCeilingsRestoreWhenUnwinding) {
  ASSERT_FALSE(series::work_ceiling());
  try {
    series::CeilingScope outer(100);
    try {
      series::CeilingScope inner(7);
      EXPECT_EQ(series::work_ceiling(), 7u);
      throw std::runtime_error("unwind");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(series::work_ceiling(), 100u);
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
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

}  // namespace
}  // namespace vortanix
