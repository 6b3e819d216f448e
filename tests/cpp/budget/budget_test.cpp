/*
 * Exercises the budget layer: a per-thread stack of frames holding step, wall-clock and seed
 * settings, plus a cancel flag that the whole process shares. Checks look at the top frame and
 * report a stop as an error value, while the poll functions throw it and the catch functions turn
 * it back into a value. The tests pin down the order in which stops win: cancellation first, then
 * the clock, then steps, then size. They also fix which checks charge a step, since many expected
 * counts depend on it. Later parts cover lending frames to another thread, refusing work by
 * predicted time, and the exact text of durations, messages and markers.
 */
#include "core/budget/budget.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vortanix {
namespace {

using namespace std::chrono_literals;

// Every test leaves the thread's stack empty and the flag clear.
class BudgetTest : public ::testing::Test {
 protected:
  // The flag outlives a frame and is seen by every thread, so a leftover cancel would fail the
  // next test's checkpoints even with an empty stack. Both kinds of state are therefore reset.
  void SetUp() override {
    while (budget::is_active()) budget::pop();
    budget::clear_cancel();
  }
  // Runs the same cleanup after the test, so a body that returns early from a failed ASSERT leaves
  // no frame or cancel behind.
  void TearDown() override { SetUp(); }
};

// Unpacks the step-limit payload of a failed check. An error of another kind is recorded as a test
// failure and answered with a default StepLimit, so the caller's own comparisons still run.
BudgetError::StepLimit step_limit(const std::expected<void, BudgetError>& r) {
  EXPECT_FALSE(r.has_value());
  auto* s = std::get_if<BudgetError::StepLimit>(&r.error().variant());
  EXPECT_NE(s, nullptr);
  return s ? *s : BudgetError::StepLimit{};
}

TEST_F(BudgetTest, NoFrameChecksSucceedAndSizeIsCappedAt2Pow26) {
  EXPECT_FALSE(budget::is_active());
  EXPECT_EQ(budget::seed(), std::nullopt);
  EXPECT_TRUE(budget::tick());
  EXPECT_TRUE(budget::checkpoint());
  // The default cap is inclusive: 2^26 = 67108864 passes and one more is refused. In a size
  // refusal, taken carries the requested size, not a number of steps.
  EXPECT_TRUE(budget::check_size(67'108'864));
  auto s = step_limit(budget::check_size(67'108'865));
  EXPECT_EQ(s.max_steps, 67'108'864u);
  EXPECT_EQ(s.taken, 67'108'865u);
}

TEST_F(BudgetTest, StepCapAllowsExactlyNTicks) {
  budget::push({.max_steps = 3});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget::tick()) << i;
  // The counter advances before it is compared with the cap, so the refused fourth tick reports 4
  // against a cap of 3.
  auto s = step_limit(budget::tick());
  EXPECT_EQ(s.max_steps, 3u);
  EXPECT_EQ(s.taken, 4u);
  // The counter keeps the advanced value after a failure.
  EXPECT_EQ(step_limit(budget::checkpoint()).taken, 5u);
}

TEST_F(BudgetTest, ZeroStepCapFailsFirstTick) {
  budget::push({.max_steps = 0});
  EXPECT_EQ(step_limit(budget::tick()).taken, 1u);
}

TEST_F(BudgetTest, SizeCapIsTheStepCapAndCheckSizeTicks) {
  budget::push({.max_steps = 10});
  EXPECT_TRUE(budget::check_size(10));          // tick 1
  auto s = step_limit(budget::check_size(11));  // tick 2, then size
  EXPECT_EQ(s.max_steps, 10u);
  // This 11 is the refused size; only two steps have been charged so far. The 11 at the end of the
  // test is a step count, reached after eight more ticks and one more check.
  EXPECT_EQ(s.taken, 11u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(budget::tick());  // ticks 3..10
  // The step check comes before the size check.
  EXPECT_EQ(step_limit(budget::check_size(0)).taken, 11u);
}

TEST_F(BudgetTest, WallClockOnlyFrameNeverCountsAndKeepsDefaultSizeCap) {
  // Without max_steps the frame has no step cap to lend to sizes, so the 2^26 default applies. The
  // hour-long clock is there only to be far from expiring.
  budget::push({.wall_clock = BudgetDuration{3600, 0}});
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(budget::tick());
  EXPECT_TRUE(budget::check_size(67'108'864));
  EXPECT_EQ(step_limit(budget::check_size(67'108'865)).max_steps, 67'108'864u);
}

TEST_F(BudgetTest, ZeroWallClockFailsAtOnceAndWinsOverExhaustedSteps) {
  // Both limits are spent from the start, so the kind of error returned shows which one is tested
  // first.
  budget::push({.wall_clock = BudgetDuration{}, .max_steps = 0});
  auto r = budget::tick();
  ASSERT_FALSE(r);
  auto* w = std::get_if<BudgetError::WallClock>(&r.error().variant());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->limit, BudgetDuration{});
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

TEST_F(BudgetTest, WallClockExpiresAfterTheLimit) {
  // Generous margins: the machine may be busy between push and first tick.
  budget::push({.wall_clock = BudgetDuration::from_nanos(200'000'000)});
  EXPECT_TRUE(budget::tick());
  std::this_thread::sleep_for(250ms);
  auto r = budget::checkpoint();
  ASSERT_FALSE(r);
  auto& w = std::get<BudgetError::WallClock>(r.error().variant());
  EXPECT_EQ(w.limit, BudgetDuration::from_nanos(200'000'000));
  EXPECT_GE(w.elapsed, w.limit);
}

TEST_F(BudgetTest, CancellationWinsEverywhereAndCountsNoStep) {
  budget::request_cancel();
  EXPECT_TRUE(budget::is_cancelled());
  EXPECT_TRUE(budget::tick());  // tick ignores the flag
  // No frame is pushed yet: the flag alone is enough to fail both checks.
  for (auto r : {budget::checkpoint(), budget::check_size(1)}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(r.error().variant()));
  }
  budget::push({.max_steps = 1});
  EXPECT_TRUE(
      std::holds_alternative<BudgetError::Cancelled>(budget::checkpoint().error().variant()));
  EXPECT_TRUE(
      std::holds_alternative<BudgetError::Cancelled>(budget::check_size(5).error().variant()));
  budget::clear_cancel();
  EXPECT_FALSE(budget::is_cancelled());
  EXPECT_TRUE(budget::checkpoint());  // the step cancelled checks did not count
  // With a cap of 1, the checkpoint above took the only step and this one is the second. Had the
  // two cancelled checks counted, that first checkpoint would already have failed.
  EXPECT_EQ(step_limit(budget::checkpoint()).taken, 2u);
}

TEST_F(BudgetTest, CancellationWinsOverAnExhaustedFrame) {
  budget::push({.max_steps = 1});
  EXPECT_TRUE(budget::tick());
  EXPECT_EQ(step_limit(budget::tick()).taken, 2u);
  budget::request_cancel();
  // The sizes 0 and 2^30 lie on either side of the size cap, yet both give Cancelled, so the flag
  // is read before steps and size alike.
  for (auto r : {budget::checkpoint(), budget::check_size(0), budget::check_size(1u << 30)}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(r.error().variant()));
  }
  budget::clear_cancel();
  // The three cancelled checks left the counter where the step failure put it.
  EXPECT_EQ(step_limit(budget::checkpoint()).taken, 3u);
}

TEST_F(BudgetTest, CancelFlagIsProcessWide) {
  budget::request_cancel();
  bool seen = false;
  // The new thread has no frames of its own, so only the shared flag can fail its checkpoint. The
  // join comes before seen is read, which keeps the access free of a race.
  std::thread([&] { seen = !budget::checkpoint().has_value(); }).join();
  EXPECT_TRUE(seen);
}

TEST_F(BudgetTest, NestedFramesOnlyTopIsCheckedAndOuterResumes) {
  budget::push({.max_steps = 2, .seed = 7});
  EXPECT_TRUE(budget::tick());  // outer: 1
  budget::push({.max_steps = 100});
  EXPECT_EQ(budget::seed(), std::nullopt);  // lower frames are not searched
  EXPECT_EQ(budget::depth(), 2u);
  // Fifty ticks would far exceed the outer cap of 2. They are charged to the inner frame alone, so
  // the outer count resumes at 1 after the pop.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(budget::tick());
  budget::pop();
  EXPECT_EQ(budget::seed(), 7u);
  EXPECT_TRUE(budget::tick());  // outer: 2
  EXPECT_EQ(step_limit(budget::tick()).taken, 3u);
}

TEST_F(BudgetTest, OuterElapsedIncludesInnerFrameTime) {
  budget::push({.wall_clock = BudgetDuration::from_nanos(3'000'000)});
  // An inner frame with no limits hides the outer 3 ms clock, so the tick after the 6 ms sleep
  // still passes. The outer clock keeps running from its own push and fails once it is on top
  // again.
  budget::push({});
  std::this_thread::sleep_for(6ms);
  EXPECT_TRUE(budget::tick());
  budget::pop();
  EXPECT_FALSE(budget::tick());
}

TEST_F(BudgetTest, PopOnEmptyStackDoesNothingAndGuardPairs) {
  budget::pop();
  EXPECT_FALSE(budget::is_active());
  {
    budget::Guard g({.seed = 9});
    EXPECT_EQ(budget::seed(), 9u);
  }
  EXPECT_FALSE(budget::is_active());
}

TEST_F(BudgetTest, PollThrowsTheStopAndCatchStopTurnsItIntoTheValue) {
  budget::Guard g(Budget{.max_steps = 2});
  int polls = 0;
  // The loop can end only by the exception from poll. The increment follows the poll, so with a
  // cap of 2 the third poll throws and polls stays at 2.
  auto r = budget::catch_stop([&] {
    for (;;) {
      budget::poll();
      ++polls;
    }
    return 0;
  });
  EXPECT_EQ(polls, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");

  budget::clear_cancel();
  EXPECT_EQ(budget::catch_stop([] { return 7; }).value(), 7);
  // The guard's frame is still past its step cap here, so the cancel code also shows that
  // cancellation outranks spent steps when polling.
  budget::request_cancel();
  auto c = budget::catch_stop([] { budget::poll_size(1); });
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().code(), "E-BUDGET-003");
}

// A size refusal leaves steps, so catch_refusal turns it into the value; a
// stop with the step cap, the clock or cancellation spent goes on, as the
// stop of the spent budget when the caught one is of another kind.
TEST_F(BudgetTest, CatchRefusalKeepsOnlyARefusalWithTheBudgetLeft) {
  EXPECT_FALSE(budget::spent());
  budget::push({.max_steps = 3});
  // The refused size 9 costs one step of three. Steps remain, so the refusal comes back as a value
  // and spent() stays empty.
  auto size = budget::catch_refusal([] { budget::poll_size(9); });
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(size.error(), BudgetError(BudgetError::StepLimit{3, 9}));
  EXPECT_FALSE(budget::spent());
  EXPECT_EQ(budget::catch_refusal([] { return 5; }).value(), 5);
  try {
    (void)budget::catch_refusal([] {
      // One step is already gone: two polls pass as steps 2 and 3, and the next throws with taken
      // at 4.
      for (;;) budget::poll();
    });
    ADD_FAILURE() << "a spent step cap was kept";
  } catch (const budget::Stop& s) {
    EXPECT_EQ(s.error(), BudgetError(BudgetError::StepLimit{3, 4}));
  }
  EXPECT_EQ(budget::spent(), BudgetError(BudgetError::StepLimit{3, 4}));  // takes no step
  budget::pop();

  budget::push({.wall_clock = BudgetDuration{}});
  // The thrown stop names a step limit, but this frame's zero clock is what is spent, so the stop
  // that escapes carries the wall-clock code.
  try {
    (void)budget::catch_refusal([] { budget::stop(BudgetError(BudgetError::StepLimit{1, 2})); });
    ADD_FAILURE() << "a spent clock was kept";
  } catch (const budget::Stop& s) {
    EXPECT_EQ(s.error().code(), "E-BUDGET-001");
  }
  budget::pop();

  budget::request_cancel();
  EXPECT_THROW((void)budget::catch_refusal([] { budget::poll(); }), budget::Stop);
  EXPECT_EQ(budget::spent(), BudgetError(BudgetError::Cancelled{}));
}

TEST_F(BudgetTest, StacksArePerThread) {
  // A cap of 0 would fail any tick, so the other thread's successful tick proves it did not
  // inherit this frame. Its own push likewise leaves the seed and depth here unchanged.
  budget::push({.max_steps = 0, .seed = 1});
  bool other_active = true;
  bool other_ok = false;
  std::thread([&] {
    other_active = budget::is_active();
    other_ok = budget::tick().has_value();
    budget::push({.seed = 2});  // dies with the thread
  }).join();
  EXPECT_FALSE(other_active);
  EXPECT_TRUE(other_ok);
  EXPECT_EQ(budget::seed(), 1u);
  EXPECT_EQ(budget::depth(), 1u);
}

TEST_F(BudgetTest, AHandoffLendsTheWaitingThreadsFramesUntilItsEnterEnds) {
  budget::push({.max_steps = 2});
  // Captures this thread's frames for another thread to enter. The caller waits in join()
  // meanwhile, so the two threads do not charge the frame at the same time.
  const budget::Handoff caller;
  bool first = false, second = true, after = false, active_after = true;
  std::thread([&] {
    {
      const budget::Handoff::Enter enter(caller);
      first = budget::tick().has_value();
      // A handoff taken while lent lends the same frames on.
      const budget::Handoff nested;
      const budget::Handoff::Enter again(nested);
      // With a cap of 2, the tick before took step 1, the first tick here takes step 2 and the
      // second fails as step 3. Leaving the scope gives the thread back its own empty stack, where
      // ticks pass again.
      second = budget::tick().has_value() && budget::tick().has_value();
    }
    active_after = budget::is_active();
    after = budget::tick().has_value();
  }).join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);  // the third tick of the caller's frame
  EXPECT_FALSE(active_after);
  EXPECT_TRUE(after);
  EXPECT_EQ(step_limit(budget::tick()).taken, 4u);  // the steps were the caller's
}

TEST_F(BudgetTest, CheckTimeRefusesWorkPredictedToOutlastTheWallClock) {
  const auto ms = [](std::uint64_t n) { return BudgetDuration::from_nanos(n * 1'000'000); };
  EXPECT_TRUE(budget::check_time(ms(1'000'000)).has_value());  // no frame
  budget::push({.max_steps = 10});
  EXPECT_TRUE(budget::check_time(ms(1'000'000)).has_value());  // no wall clock
  budget::push({.wall_clock = ms(60'000)});
  EXPECT_TRUE(budget::check_time(ms(1'000)).has_value());
  // The refusal comes before any time is spent: 120 s cannot fit in a 60 s limit. The reported
  // elapsed is the predicted end, time already used plus the estimate, hence at least 120 s.
  const auto refused = budget::check_time(ms(120'000));
  ASSERT_FALSE(refused.has_value());
  const auto* w = std::get_if<BudgetError::WallClock>(&refused.error().variant());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->limit, ms(60'000));
  EXPECT_GE(w->elapsed, ms(120'000));  // the predicted end
  EXPECT_THROW(budget::poll_time(ms(120'000)), budget::Stop);
  budget::request_cancel();
  // A zero estimate would fit the clock, so this failure comes from the cancel flag alone.
  EXPECT_FALSE(budget::check_time(ms(0)).has_value());
}

// Each duration is {seconds, nanoseconds}, printed in the largest unit that has a nonzero whole
// part, with trailing zeros dropped: 1234500 ns gives 1.2345ms, and 999 ns stays in ns. Zero
// prints as 0ns.
TEST(BudgetDisplay, DurationCompactForm) {
  struct Case {
    BudgetDuration d;
    const char* text;
  } cases[] = {
      {{1, 500'000'000}, "1.5s"},
      {{0, 250'000'000}, "250ms"},
      {{0, 12'004}, "12.004\u00b5s"},
      {{0, 7}, "7ns"},
      {{0, 0}, "0ns"},
      {{2, 0}, "2s"},
      {{3, 1}, "3.000000001s"},
      {{0, 1'000'000}, "1ms"},
      {{0, 1'234'500}, "1.2345ms"},
      {{0, 999}, "999ns"},
      {{0, 1'000}, "1\u00b5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.d), c.text);
}

TEST(BudgetDisplay, MessagesAndMarker) {
  BudgetError wall(BudgetError::WallClock{{1, 500'000'000}, {0, 7}});
  BudgetError steps(BudgetError::StepLimit{10, 11});
  BudgetError cancel(BudgetError::Cancelled{});
  EXPECT_EQ(wall.message(), "budget exceeded: wall-clock limit 1.5s elapsed (7ns elapsed)");
  EXPECT_EQ(steps.message(), "budget exceeded: step limit 10 reached (11 steps taken)");
  EXPECT_EQ(cancel.message(), "budget: operation was cancelled");
  EXPECT_EQ(steps.code(), "E-BUDGET-002");
  std::string m = budget::error_message(cancel);
  EXPECT_EQ(m, "[[budget]][E-BUDGET-003] budget: operation was cancelled");
  // 10 characters of marker, 14 of bracketed code, one space and 31 of message make 56.
  EXPECT_EQ(m.size(), 56u);
  EXPECT_EQ(budget::marker_code(m), "E-BUDGET-003");
  EXPECT_EQ(budget::marker_code(budget::error_message(wall)), "E-BUDGET-001");
}

// The marker counts only at the very start of the text. A code is returned only when it follows
// the marker directly, is closed by its bracket and is a known one: 004 is marked but yields no
// code, as do a cut-off code and one after a space.
TEST(BudgetDisplay, MarkerRecognition) {
  struct Case {
    const char* msg;
    bool marked;
    std::optional<std::string_view> code;
  } cases[] = {
      {"[[budget]][E-BUDGET-002]", true, "E-BUDGET-002"},
      {"[[budget]][E-BUDGET-004] x", true, std::nullopt},
      {"[[budget]][E-BUDGET-00", true, std::nullopt},
      {"[[budget]]", true, std::nullopt},
      {"[[budget]] [E-BUDGET-001]", true, std::nullopt},
      {"[[budget][E-BUDGET-001]", false, std::nullopt},
      {"x[[budget]][E-BUDGET-001]", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(budget::has_marker(c.msg), c.marked) << c.msg;
    EXPECT_EQ(budget::marker_code(c.msg), c.code) << c.msg;
  }
}

}  // namespace
}  // namespace vortanix
