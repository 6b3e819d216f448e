// RatUniPoly: its loops poll the budget, lists with zeros on top keep their
// form, and zero divisors are faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_q.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

RatUniPoly rp(std::vector<std::int64_t> c) {
  RatUniPoly p;
  for (auto v : c) p.coeffs.push_back(BigRat::from_i64_pair(v, 1));
  return p;
}

// RatUniPoly's loops poll: a spent budget stops a product, a division and an
// extended gcd of nonconstant polynomials, and the same calls finish with
// steps to spare.
TEST(RatUniPolySteps, ProductsDivisionsAndXgcdPoll) {
  const RatUniPoly cubic = rp({1, 2, 3, 4}), lin = rp({1, 1});
  const std::vector<std::function<void()>> calls = {
      [&] { RatUniPoly::mul(cubic, lin); },
      [&] { RatUniPoly::divrem(cubic, lin); },
      [&] { RatUniPoly::xgcd(rp({-1, 0, 1}), rp({1, 1})); },
  };
  for (const auto& f : calls) {
    {
      const budget::Guard none(Budget{.max_steps = 0});
      EXPECT_THROW(f(), budget::Stop);
    }
    const budget::Guard plenty(Budget{.max_steps = 1000});
    EXPECT_NO_THROW(f());
  }
}

TEST(RatUniPolySteps, UntrimmedListsKeepTheirForm) {
  // A dividend shorter than the divisor is its own remainder, zeros and all.
  const auto [q, r] = RatUniPoly::divrem(rp({1, 0}), rp({1, 1, 1}));
  EXPECT_TRUE(q.is_zero());
  EXPECT_EQ(r.coeffs.size(), 2u);
  // Scaling by one hands the list back as it is.
  EXPECT_EQ(RatUniPoly::scale(rp({1, 0}), BigRat::from_i64_pair(1, 1)).coeffs.size(), 2u);
  EXPECT_EQ(RatUniPoly::scale(rp({1, 0}), BigRat::from_i64_pair(2, 1)).coeffs.size(), 1u);
  // Zero written as zeros: gcd(0, 0) = 0 and xgcd(0, 0) = (0, 1, 0).
  EXPECT_TRUE(RatUniPoly::gcd(rp({0, 0}), rp({0, 0, 0})).is_zero());
  const auto [s, t, g] = RatUniPoly::xgcd(rp({0, 0}), RatUniPoly{});
  EXPECT_TRUE(s.is_zero() && g.is_zero());
  EXPECT_EQ(t, RatUniPoly::one());
  // A divisor with zeros on top that divides the other: the answer of the
  // trimmed list.
  const auto [s1, t1, g1] = RatUniPoly::xgcd(rp({-1, 0, 1}), rp({1, 1, 0}));
  EXPECT_EQ(g1, rp({1, 1}));
  EXPECT_EQ(RatUniPoly::add(RatUniPoly::mul(s1, rp({-1, 0, 1})), RatUniPoly::mul(t1, rp({1, 1}))),
            g1);
  // Divisors that are zero, however written, are internal faults.
  EXPECT_EQ(fault_text([] { RatUniPoly::divrem(rp({1}), rp({0, 0})); }),
            "assertion failed: !b.is_zero()");
  EXPECT_EQ(fault_text([] { RatUniPoly::xgcd(rp({1, 1}), rp({0})); }),
            "assertion failed: !b.is_zero()");
  EXPECT_EQ(fault_text([] { RatUniPoly::exquo(rp({1, 1}), rp({2, 1})); }),
            "RatUniPoly::exquo: not divisible");
}

}  // namespace
}  // namespace vortanix
