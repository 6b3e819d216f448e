// The frames that the module's push_budget leaves on the engine's stack, read
// back through the engine's own checks: what Python cannot observe directly.
#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "core/budget/budget.hpp"
#include "py/call_state.hpp"
#include "py_embed.hpp"

namespace vortanix::py {
namespace {

class PushBudget : public testing::Embedded {
 protected:
  void TearDown() override {
    while (BudgetDepth::get() > 0) run("vortanix.pop_budget()");
    Embedded::TearDown();
  }
  // The wall-clock limit of the top frame, read from the error of a check made
  // once the limit has certainly passed.
  BudgetDuration limit_after(const char* wall_ms) {
    run(("vortanix.push_budget(wall_ms=" + std::string(wall_ms) + ")").c_str());
    // The largest limit in the table is 1.25 ms, and sleep_for waits at least the time asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto r = budget::checkpoint();
    EXPECT_FALSE(r) << wall_ms;
    if (r) return {};
    EXPECT_EQ(r.error().code(), "E-BUDGET-001");
    const auto* w = std::get_if<BudgetError::WallClock>(&r.error().variant());
    EXPECT_NE(w, nullptr);
    return w ? w->limit : BudgetDuration{};
  }
};

TEST_F(PushBudget, WallClockLimitsRoundToTheNearestNanosecond) {
  struct Case {
    const char* wall_ms;
    std::uint64_t secs;
    std::uint32_t nanos;
  };
  // 0.0000016 ms is 1.6 ns and rounds up to 2, while 0.0000004 ms is 0.4 ns and becomes 0, a limit
  // that has passed at once.
  const Case cases[] = {
      {"0", 0, 0},         {"-0.0", 0, 0},      {"0.000001", 0, 1},
      {"0.0000016", 0, 2}, {"0.0000004", 0, 0}, {"0.0015", 0, 1500},
      {"1", 0, 1'000'000}, {"1.25", 0, 1'250'000},
  };
  for (const auto& c : cases) {
    BudgetDuration d = limit_after(c.wall_ms);
    EXPECT_EQ(d.secs, c.secs) << c.wall_ms;
    EXPECT_EQ(d.nanos, c.nanos) << c.wall_ms;
    run("vortanix.pop_budget()");
  }
}

TEST_F(PushBudget, AFrameWithoutLimitsFailsOnlyOnSizeAndCancellation) {
  run("vortanix.push_budget()");
  EXPECT_TRUE(budget::checkpoint());
  // The size bound is inclusive and holds although this frame sets none: the first value passes
  // and one more fails.
  EXPECT_TRUE(budget::check_size(67'108'864));
  EXPECT_FALSE(budget::check_size(67'108'865));
  run("vortanix.request_cancel()");
  auto r = budget::checkpoint();
  // Cleared before the assertion, which could otherwise leave the request standing for later
  // tests.
  run("vortanix.clear_cancel()");
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(r.error().variant()));
  EXPECT_TRUE(budget::checkpoint());
}

TEST_F(PushBudget, StepLimitAndSeedReachTheEngineFrame) {
  // The seed is the largest 64-bit unsigned value, which a signed conversion could not hold. Two
  // steps are allowed, so the third tick is the first to fail.
  run("vortanix.push_budget(max_steps=2, seed=2**64 - 1)");
  EXPECT_EQ(budget::seed(), std::optional<std::uint64_t>(UINT64_MAX));
  EXPECT_TRUE(budget::tick());
  EXPECT_TRUE(budget::tick());
  auto r = budget::tick();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

TEST_F(PushBudget, PopNeverTakesAFrameTheEngineCodePushedItself) {
  // This frame comes from C++, not from push_budget, and carries the seed 99 by which it is
  // recognised afterwards.
  budget::Guard own(Budget{std::nullopt, std::nullopt, 99});
  run("try:\n"
      "    vortanix.pop_budget()\n"
      "    refused = None\n"
      "except RuntimeError as e:\n"
      "    refused = str(e)\n");
  Ref refused = eval("refused");
  EXPECT_EQ(testing::text_of(refused.get()),
            "pop_budget() called with no active budget on this thread");
  // Depth 1 and the old seed show that the refused pop left the frame in place.
  EXPECT_EQ(budget::depth(), 1u);
  EXPECT_EQ(budget::seed(), std::optional<std::uint64_t>(99));
}

}  // namespace
}  // namespace vortanix::py
