/*
 * Checks when an interval with optional rational ends holds no number. A table covers missing,
 * open, closed, crossed and misplaced bounds through both the static and the member form of the
 * test. A second test uses ends that doubles can't tell apart, so only exact rational comparison
 * passes.
 */
#include "core/kernel/interval.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vortanix {
namespace {

BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }
IntervalBound lo(BigRat v, bool open) { return {BoundSide::Lower, open, std::move(v)}; }
IntervalBound hi(BigRat v, bool open) { return {BoundSide::Upper, open, std::move(v)}; }

TEST(RationalInterval, Emptiness) {
  struct Case {
    std::optional<IntervalBound> lower, upper;
    bool empty;
    const char* what;
  };
  // Equal ends leave a point only if both are closed: [2, 2] holds 2, while one open side already
  // empties it.
  const Case cases[] = {
      {std::nullopt, hi(q(-5), true), false, "no lower bound"},
      {lo(q(5), true), std::nullopt, false, "no upper bound"},
      {std::nullopt, std::nullopt, false, "unbounded"},
      {lo(q(2), false), hi(q(2), false), false, "[2, 2]"},
      {lo(q(2), true), hi(q(2), false), true, "(2, 2]"},
      {lo(q(2), false), hi(q(2), true), true, "[2, 2)"},
      {lo(q(2), true), hi(q(2), true), true, "(2, 2)"},
      {lo(q(3), false), hi(q(2), false), true, "[3, 2]"},
      {lo(q(2), true), hi(q(3), true), false, "(2, 3)"},
      {lo(q(-1, 2), false), hi(q(-1, 2), true), true, "[-1/2, -1/2)"},
      {lo(q(1, 3), false), hi(q(1, 2), false), false, "[1/3, 1/2]"},
      {lo(q(1, 2), false), hi(q(1, 3), false), true, "[1/2, 1/3]"},
      // Misplaced sides are not judged.
      {hi(q(3), false), hi(q(2), false), false, "upper bound in lower"},
      {lo(q(3), false), lo(q(2), false), false, "lower bound in upper"},
  };
  for (const auto& c : cases) {
    const RationalInterval iv{c.lower, c.upper};
    EXPECT_EQ(RationalInterval::is_empty(iv), c.empty) << c.what;
    EXPECT_EQ(iv.is_empty(), c.empty) << c.what;
  }
}

TEST(RationalInterval, ExactBeyondDoublePrecision) {
  // 1/3 and 6004799503160661/18014398509481984 are the same double.
  const BigRat third = q(1, 3);
  const BigRat near = BigRat(BigInt(6004799503160661L), BigInt(18014398509481984L));
  // Without this tie in double the next two checks would prove nothing about exactness.
  ASSERT_EQ(third.to_double(), near.to_double());
  // Three times the near numerator is 18014398509481983, one short of its denominator, so near
  // lies just below 1/3 and these bounds cross.
  EXPECT_TRUE(RationalInterval::is_empty({lo(third, false), hi(near, false)}));
  EXPECT_FALSE(RationalInterval::is_empty({lo(near, false), hi(third, false)}));
  // 10^400 is beyond the range of double, yet a difference of 1 must still decide the order.
  const BigRat big = BigRat(BigInt(10).pow(400));
  EXPECT_TRUE(RationalInterval::is_empty({lo(big + q(1), false), hi(big, false)}));
  EXPECT_FALSE(RationalInterval::is_empty({lo(big, false), hi(big + q(1), true)}));
}

}  // namespace
}  // namespace vortanix
