// The relative tolerance shared by the numeric comparisons of evaluated values.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "core/eval/tolerance.hpp"

#include "fault_text.hpp"

using namespace vortanix;

TEST(Closeness, Counters) {
  EXPECT_TRUE(eval::is_close_relative(0.5, 0.5000004));
  EXPECT_FALSE(eval::is_close_relative(0.5, 0.500002));
  // The allowed gap grows with the values: near 1e6 a difference of 0.9 passes and 1.1 fails,
  // about one part in a million.
  EXPECT_TRUE(eval::is_close_relative(1e6, 1e6 + 0.9));
  EXPECT_FALSE(eval::is_close_relative(1e6, 1e6 + 1.1));
  const std::array<double, 4> recs[] = {
      {0, 0, 0.0, 0}, {0, 0, 1e-9, 0}, {0, 0, 2.0, 0}, {0, 0, 2.0000019, 0}};
  // No absolute slack at zero: 1e-9 is not counted, only the exact 0.0.
  EXPECT_EQ(eval::count_close_moduli(recs, 0.0), 1u);
  EXPECT_EQ(eval::count_close_moduli(recs, 2.0), 2u);
  EXPECT_EQ(eval::count_close_moduli(recs, -2.0), 0u);
  const std::pair<double, double> pts[] = {{1.0, 0.0}, {1.0000005, -0.0000005}, {1.0, 0.1}};
  const std::size_t idx[] = {0, 1, 2};
  // The second point counts although its -0.0000005 faces a target of 0.0; the third misses by
  // 0.1.
  EXPECT_EQ(eval::count_close_points(idx, pts, 1.0, 0.0, 0.5), 2u);
  // Index 3 is one past the last point.
  const std::size_t bad[] = {0, 3};
  EXPECT_NE(fault_text([&] {
              eval::count_close_points(bad, pts, 1.0, 0.0, 0.5);
            }).find("index out of bounds"),
            std::string::npos);
}
