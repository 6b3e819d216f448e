// A FLINT call run on a helper (a std::thread) while the caller polls: the
// result and an error come back; a stop leaves at once, and the abandoned
// work ends on its own, freeing its data on the helper.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_factor.hpp"
#include "core/flint/thread.hpp"

namespace vortanix {
namespace {

struct Stop {};

TEST(FlintHelperThread, ReturnsTheResultAndRethrowsAnError) {
  auto out = std::make_shared<FlintInteger>();
  int polls = 0;
  flint::run_abandonable(
      [out] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        *out = FlintInteger::from_i64(2).pow(200);
      },
      [&] { ++polls; });
  EXPECT_EQ(*out, FlintInteger::from_i64(2).pow(200));
  EXPECT_GT(polls, 0);  // the caller polled while it waited
  EXPECT_THROW(flint::run_abandonable([] { throw std::runtime_error("work failed"); }, [] {}),
               std::runtime_error);
}

struct Flag {
  std::shared_ptr<std::atomic<bool>> set;
  explicit Flag(std::shared_ptr<std::atomic<bool>> s) : set(std::move(s)) {}
  Flag(const Flag&) = default;
  ~Flag() { set->store(true); }
};

TEST(FlintHelperThread, AStopLeavesAtOnceAndTheHelperDropsItsWork) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto freed = std::make_shared<std::atomic<bool>>(false);
  auto data = std::make_shared<Flag>(freed);
  const auto start = std::chrono::steady_clock::now();
  int polls = 0;
  EXPECT_THROW(flint::run_abandonable(
                   [release, data] {
                     FlintInteger big = FlintInteger::from_i64(3).pow(5000);
                     while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     big = big * big;
                   },
                   [&] {
                     if (++polls == 3) throw Stop{};
                   }),
               Stop);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  data.reset();
  EXPECT_EQ(flint::abandoned_helpers(), 1);
  EXPECT_FALSE(freed->load());  // the helper still holds its work
  release->store(true);
  for (int i = 0; i < 2000 && (!freed->load() || flint::abandoned_helpers() != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(freed->load());
  EXPECT_EQ(flint::abandoned_helpers(), 0);
}

// Eight callers stopped at once: no more than kMaxAbandonedHelpers calls are
// left running on their own. The others stay until their work ends (those
// that started after every place was taken ran it themselves).
TEST(FlintHelperThread, NoMoreCallsAreAbandonedThanTheBound) {
  constexpr int kCallers = 8;
  static_assert(kCallers > flint::kMaxAbandonedHelpers);
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> ready{0}, left_early{0}, most_abandoned{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kCallers) std::this_thread::yield();
      try {
        flint::run_abandonable(
            [release] {
              while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [] { throw Stop{}; });
      } catch (const Stop&) {
      }
      if (!release->load()) left_early.fetch_add(1);
      int seen = flint::abandoned_helpers();
      for (int m = most_abandoned.load(); seen > m && !most_abandoned.compare_exchange_weak(m, seen);) {
      }
    });
  }
  for (int i = 0; i < 5000 && left_early.load() < flint::kMaxAbandonedHelpers; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(flint::abandoned_helpers(), flint::kMaxAbandonedHelpers);
  release->store(true);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(left_early.load(), flint::kMaxAbandonedHelpers);
  EXPECT_LE(most_abandoned.load(), flint::kMaxAbandonedHelpers);
  for (int i = 0; i < 5000 && flint::abandoned_helpers() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(flint::abandoned_helpers(), 0);
}

// Stops at the first poll after an LLL call predicted past 20 ms has begun:
// on the helper's first wait, while that call runs.
bool g_armed = false;
void poll_into_a_long_lll(std::uint64_t need_ns) {
  if (g_armed) throw Stop{};
  g_armed = need_ns > 20'000'000;
}

// From 40 local factors each knapsack LLL call of factor_z's recombination
// runs on a helper, on a copy of the lattice: the factors and their order stay
// FLINT's, and a stop during a call leaves the helper to finish on its copy
// alone, touching nothing the caller freed.
TEST(FlintHelperThread, FactorLatticeAgreesWithFlintAndCanBeAbandoned) {
  const FlintPoly p = FlintPoly::swinnerton_dyer(7) * FlintPoly::swinnerton_dyer(6);
  const auto mine = factor_stepwise(p, nullptr);
  const auto want = p.factor();
  ASSERT_TRUE(mine.has_value() && want.has_value());
  EXPECT_EQ(mine->content, want->content);
  ASSERT_EQ(mine->factors.size(), want->factors.size());
  for (std::size_t i = 0; i < mine->factors.size(); ++i) {
    EXPECT_EQ(mine->factors[i].first, want->factors[i].first) << i;
    EXPECT_EQ(mine->factors[i].second, want->factors[i].second) << i;
  }
  EXPECT_THROW(factor_stepwise(p, &poll_into_a_long_lll), Stop);
  EXPECT_EQ(flint::abandoned_helpers(), 1);
  for (int i = 0; i < 6000 && flint::abandoned_helpers() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(flint::abandoned_helpers(), 0);
}

}  // namespace
}  // namespace vortanix
