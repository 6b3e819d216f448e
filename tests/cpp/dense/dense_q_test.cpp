// RatUniPoly's steps of the budget: one per product row and per quotient
// term, one more for a dividend with zeros on top, and faults where they
// have always been. Step counts reach users in budget-stop texts.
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

// The least step budget under which f runs to its end.
std::uint64_t steps_of(const std::function<void()>& f) {
  for (std::uint64_t n = 0;; ++n) {
    const budget::Guard g(Budget{.max_steps = n});
    try {
      f();
      return n;
    } catch (const budget::Stop&) {
    }
  }
}

TEST(RatUniPolySteps, ProductsDivisionsAndGcds) {
  const RatUniPoly cubic = rp({1, 2, 3, 4}), lin = rp({1, 1});
  struct Case {
    const char* what;
    std::function<void()> f;
    std::uint64_t steps;
  };
  const std::vector<Case> cases = {
      {"product rows", [&] { RatUniPoly::mul(rp({1, 0, 2}), lin); }, 2},
      {"quotient terms", [&] { RatUniPoly::divrem(cubic, lin); }, 3},
      {"zeros on top", [&] { RatUniPoly::divrem(rp({1, 2, 3, 4, 0, 0}), lin); }, 4},
      {"short dividend", [&] { RatUniPoly::divrem(rp({1, 0}), cubic); }, 0},
      {"gcd of integers' route", [&] { RatUniPoly::gcd(cubic, lin); }, 0},
      // 1·lin, lin·lin, lin·lin²: rows of the first factors.
      {"power", [&] { RatUniPoly::pow(lin, 3); }, 1 + 2 + 2},
      // One pass: its poll, two quotient terms, the quotient's two rows
      // times the cofactor 1.
      {"xgcd", [&] { RatUniPoly::xgcd(rp({-1, 0, 1}), rp({1, 1})); }, 1 + 2 + 2},
  };
  for (const Case& c : cases) EXPECT_EQ(steps_of(c.f), c.steps) << c.what;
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
