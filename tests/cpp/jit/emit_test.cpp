// The number spelling shared by the C and StableHLO texts, and the name check
// of the emitters' callers.
#include "core/jit/emit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace vortanix::jit {
namespace {

// Pins the exact text c_number gives for chosen doubles, checks through strtod that random ones
// survive the round trip, and checks which strings is_c_identifier accepts.
TEST(EmitNumber, ShortestRoundTripSpelling) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {0.5, "0.5"},
      {-0.001, "-0.001"},
      {1e-4, "0.0001"},
      {9.99e-5, "9.99e-5"},
      {123.5, "123.5"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e-7, "1.5e-7"},
      {-2.5e20, "-2.5e20"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {INFINITY, "INFINITY"},
      {-INFINITY, "-INFINITY"},
  };
  // Comparing text, not doubles, lets the table hold NaN and tell -0.0 from 0.0.
  for (const auto& c : cases) EXPECT_EQ(c_number(c.x), c.text) << c.x;
  // Every finite spelling reads back to the same double.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    double x;
    // Raw bits reach subnormals and extreme exponents that a uniform range would hardly ever hit.
    const std::uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    // About 1 pattern in 2048 is an infinity or NaN; a NaN would fail the equality below even
    // against itself.
    if (!std::isfinite(x)) continue;
    const std::string t = c_number(x);
    EXPECT_EQ(std::strtod(t.c_str(), nullptr), x) << t;
  }
}

TEST(EmitNames, CIdentifiersThatAreNoKeyword) {
  // "intx" merely starts with a keyword, so only whole words may be refused.
  for (const char* ok : {"x", "_t", "eval_poly", "A9", "vortanix_fn", "intx"})
    EXPECT_TRUE(is_c_identifier(ok)) << ok;
  // The last entry is a UTF-8 letter outside ASCII.
  for (const char* bad :
       {"", "9a", "a b", "a-b", "int", "return", "_Bool", "f()", "x;y", "\xc3\xa9"})
    EXPECT_FALSE(is_c_identifier(bad)) << bad;
}

}  // namespace
}  // namespace vortanix::jit
