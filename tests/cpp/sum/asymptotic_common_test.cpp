// The numeric o()-gate, the residual table, the root finder and the reading
// of rational functions that the asymptotic engines share.
#include "core/calculus/asymptotic_common.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/poly/dense/qlist.hpp"

using namespace vortanix;
namespace ac = vortanix::asymptotic_common;

namespace {

TEST(OGate, AcceptsOnlyCorroboratedTerms) {
  // f(x) = 1/x + 1/x^2 + 3/x^3 at growing x.
  std::vector<double> xs{10, 20, 40, 80};
  std::vector<double> f, t0, t1, t2, wrong;
  for (double x : xs) {
    f.push_back(1 / x + 1 / (x * x) + 3 / (x * x * x));
    t0.push_back(1 / x);
    t1.push_back(1 / (x * x));
    t2.push_back(3 / (x * x * x));
    wrong.push_back(50 / (x * x));  // larger than the term before it
  }
  EXPECT_EQ(ac::numeric_o_gate(f, {t0, t1, t2}, 4.0), 3u);
  EXPECT_EQ(ac::numeric_o_gate(f, {t0, wrong}, 4.0), 1u);
  EXPECT_EQ(ac::numeric_o_gate(f, {t2, t0}, 4.0), 0u);  // the error bound fails at once
  EXPECT_EQ(ac::numeric_o_gate({}, {t0}, 4.0), 0u);
  EXPECT_EQ(ac::numeric_o_gate(f, {{1, 2}}, 4.0), 0u);
  // A zero term makes the ratio test of the next one fail.
  EXPECT_EQ(ac::numeric_o_gate({1, 1}, {{1, 1}, {0, 0}, {0, 0}}, 4.0), 2u);
  const auto res = ac::residuals(xs, f, {t0}, 0);
  for (const auto& v : res) EXPECT_DOUBLE_EQ(v.relative_error, 1.0);
}

TEST(ComplexRoots, FindsConjugatesAndHandlesDegenerateInput) {
  auto r = ac::complex_roots({1, 0, 1});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  for (const auto& [re, im] : *r) {
    EXPECT_NEAR(re, 0, 1e-12);
    EXPECT_NEAR(std::fabs(im), 1, 1e-12);
  }
  EXPECT_FALSE(ac::complex_roots({}));
  EXPECT_TRUE(ac::complex_roots({5})->empty());
  EXPECT_TRUE(ac::complex_roots({3, 0})->empty());
  // (x − 1)(x − 2)(x + 3), checked by multiplying back.
  auto c = ac::complex_roots({6, -7, 0, 1});
  ASSERT_TRUE(c);
  for (const auto& [re, im] : *c) EXPECT_NEAR(std::fabs((re - 1) * (re - 2) * (re + 3)), 0, 1e-9);
}

TEST(RationalFunction, ReadsQuotientsAndRefusesTheRest) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto i = [&](std::int64_t v) { return pool.integer_i64(v); };
  auto q = ac::to_rational_function(
      pool,
      pool.pow(pool.add({i(1), pool.mul({i(-1), x}), pool.mul({i(-1), pool.pow(x, i(2))})}), i(-1)),
      x);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->num.coeffs, (QList{BigRat{BigInt{1}}}));
  EXPECT_EQ(q->den.coeffs, (QList{BigRat{BigInt{1}}, BigRat{BigInt{-1}}, BigRat{BigInt{-1}}}));
  EXPECT_FALSE(ac::to_rational_function(pool, pool.pow(x, i(65)), x));
  EXPECT_FALSE(ac::to_rational_function(pool, pool.func("sin", {x}), x));
  EXPECT_FALSE(ac::to_rational_function(pool, pool.symbol("y", Domain::Real), x));
  EXPECT_EQ(pool.kind(ac::rounded_rational_expr(pool, 0.5)), NodeKind::Rational);
  EXPECT_EQ(ac::rounded_rational_expr(pool, 2.0), i(2));
}

}  // namespace
