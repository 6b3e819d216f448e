#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/eval/root_sum.hpp"

namespace vortanix {
namespace {

class RootSum : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I = pool.symbol("I", Domain::Complex);

  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId xp(long k) { return pool.pow(x, n(k)); }
  // c0 + c1 x + ... with integer coefficients.
  ExprId poly(const std::vector<long>& c) {
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < c.size(); ++k)
      if (c[k] != 0)
        terms.push_back(k == 0 ? n(c[0]) : pool.mul({n(c[k]), xp(static_cast<long>(k))}));
    return pool.add(std::move(terms));
  }
  std::optional<double> sum(ExprId p, ExprId body, const ComplexBindings& b = {}) {
    return root_sum::eval_numeric(pool, p, x, body, b);
  }
};

TEST_F(RootSum, AgainstExplicitRoots) {
  const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0), s5 = std::sqrt(5.0);
  struct Case {
    ExprId poly, body;
    double expected;
    double tol;
    const char* what;
  };
  const Case cases[] = {
      {poly({-2, 0, 1}), xp(2), 4.0, 1e-12, "x^2 over x^2-2"},
      {poly({1, 0, 1}), x, 0.0, 1e-12, "x over x^2+1"},
      {poly({0, 0, 0, 1}), pool.add({x, n(1)}), 3.0, 0.0, "x+1 over x^3"},
      {poly({1, 0, 1}), pool.mul({x, I}), 0.0, 1e-12, "x*I over x^2+1"},
      // Roots +-sqrt2 +-sqrt3.
      {poly({1, 0, -10, 0, 1}), pool.func("exp", {x}),
       2 * std::cosh(s2 + s3) + 2 * std::cosh(s3 - s2), 1e-11, "exp over x^4-10x^2+1"},
      // Roots 1 and (-1 +- sqrt5)/2.
      {poly({1, -2, 0, 1}), pool.func("exp", {x}),
       std::exp(1.0) + std::exp((-1 + s5) / 2) + std::exp((-1 - s5) / 2), 1e-12,
       "exp over x^3-2x+1"},
      // Complex roots 1 +- 2i: exp(1)(e^{2i} + e^{-2i}) = 2e cos 2.
      {poly({5, -2, 1}), pool.func("exp", {x}), 2 * std::exp(1.0) * std::cos(2.0), 1e-12,
       "exp over x^2-2x+5"},
      // The 24th roots of unity: r^12 = +-1 cancels, r^24 = 1 each.
      {pool.add({xp(24), n(-1)}), xp(12), 0.0, 1e-9, "x^12 over x^24-1"},
      {pool.add({xp(24), n(-1)}), xp(24), 24.0, 1e-9, "x^24 over x^24-1"},
      // Zero roots next to others: x^2 (x - 3).
      {poly({0, 0, -3, 1}), pool.add({xp(2), n(1)}), 12.0, 1e-12, "x^2+1 over x^3-3x^2"},
      // A double root converges slowly but still passes the checks.
      {pool.mul({pool.pow(pool.add({x, n(-1)}), n(2)), pool.add({x, n(2)})}), xp(3), -6.0, 1e-6,
       "x^3 over (x-1)^2 (x+2)"},
  };
  for (const auto& c : cases) {
    const auto v = sum(c.poly, c.body);
    ASSERT_TRUE(v.has_value()) << c.what;
    EXPECT_NEAR(*v, c.expected, c.tol) << c.what;
  }
}

TEST_F(RootSum, RationalAndNonPrimitiveCoefficients) {
  const ExprId half_x2_minus_1 = pool.add({pool.mul({pool.rational(1, 2), xp(2)}), n(-1)});
  EXPECT_NEAR(*sum(half_x2_minus_1, xp(2)), 4.0, 1e-12);
  EXPECT_NEAR(*sum(poly({-12, 0, 6}), xp(2)), 4.0, 1e-12);
  // x^2/3 - 2/3 clears to x^2 - 2.
  const ExprId thirds = pool.add({pool.mul({pool.rational(1, 3), xp(2)}), pool.rational(-2, 3)});
  EXPECT_NEAR(*sum(thirds, xp(2)), 4.0, 1e-12);
}

TEST_F(RootSum, BindingsOfOtherSymbols) {
  // Sum of (r + y)^2 over x^2 - 3 with y = 2: 6 + 0 + 8.
  const ExprId body = pool.pow(pool.add({x, y}), n(2));
  ComplexBindings b = {{y, {2.0, 0.0}}, {x, {100.0, 0.0}}};
  EXPECT_NEAR(*sum(poly({-3, 0, 1}), body, b), 14.0, 1e-12);
  // The caller's map is left as it was, including its binding of the variable.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b.at(x), Complex(100.0, 0.0));
  EXPECT_FALSE(sum(poly({-3, 0, 1}), body).has_value());  // y unbound
}

TEST_F(RootSum, NoValue) {
  std::vector<long> deg25(26, 0);
  deg25[0] = -1;
  deg25[25] = 1;
  const BigInt huge = BigInt(10).pow(400);
  struct Case {
    ExprId poly, body;
    const char* what;
  };
  const Case cases[] = {
      {poly({-2, 0, 1}), I, "I over x^2-2: the sum is 2i"},
      {poly(deg25), x, "degree 25"},
      {n(5), x, "degree 0"},
      {n(0), x, "zero polynomial"},
      {pool.add({xp(2), pool.mul({n(-1), xp(2)})}), x, "cancels to zero"},
      {pool.add({pool.func("sin", {x}), n(1)}), x, "not polynomial"},
      {pool.add({xp(2), y}), x, "free symbol"},
      {pool.add({xp(2), pool.float_(-2.0, 53)}), x, "float coefficient"},
      {pool.add({pool.pow(x, n(-1)), n(1)}), x, "negative power of the variable"},
      {pool.add({pool.pow(x, pool.rational(1, 2)), n(1)}), x, "fractional power"},
      {pool.add({pool.pow(x, y), n(1)}), x, "symbolic exponent"},
      {pool.add({pool.mul({pool.pow(n(3), n(-1)), xp(2)}), n(-1)}), x,
       "negative exponent on a constant"},
      {pool.add({pool.pow(x, pool.intern(node::Rational{BigRat(BigInt(2))})), n(-2)}), x,
       "Rational exponent"},
      {pool.add({pool.pow(x, pool.integer_big(BigInt(2).pow(32))), n(-2)}), x, "exponent of 2^32"},
      {poly({0, -1, 1}), pool.func("log", {x}), "log at the root 0"},
      {poly({-1, 1}), pool.func("tan", {x}), "unsupported body"},
      {pool.add({xp(2), pool.integer_big(-huge)}), x, "coefficient beyond double range"},
      {pool.pow(pool.add({x, n(1)}), pool.integer_big(BigInt(2).pow(40))), x, "enormous power"},
  };
  for (const auto& c : cases) EXPECT_FALSE(sum(c.poly, c.body).has_value()) << c.what;
}

TEST(RootSumResidual, OverflowVerifiesNothing) {
  // x^2 - 3x + 2 at its roots and off them.
  const double p[] = {2.0, -3.0, 1.0};
  EXPECT_TRUE(root_sum::detail::residual_ok(p, {1.0, 0.0}));
  EXPECT_TRUE(root_sum::detail::residual_ok(p, {2.0 + 1e-12, 0.0}));
  EXPECT_FALSE(root_sum::detail::residual_ok(p, {1.5, 0.0}));
  // 1e300 x^2 + 1e300 at 1e200: residual and bound both overflow, so the
  // comparison of infinities must not let the point through.
  const double huge[] = {1e300, 0.0, 1e300};
  EXPECT_FALSE(root_sum::detail::residual_ok(huge, {1e200, 0.0}));
  EXPECT_FALSE(root_sum::detail::residual_ok(huge, {1e200, 1e200}));  // NaN parts
  // A finite residual under an overflowing bound still passes: x + 1e308 at its root.
  const double far[] = {1e308, 1.0};
  EXPECT_TRUE(root_sum::detail::residual_ok(far, {-1e308, 0.0}));
}

TEST_F(RootSum, PolynomialNestedTooDeepHasNoValue) {
  // x^2 - 2 wrapped in one-operand products and sums, which stay unflattened.
  auto wrapped = [&](int levels) {
    ExprId p = poly({-2, 0, 1});
    for (int i = 0; i < levels; ++i) p = i % 2 == 0 ? pool.mul({p}) : pool.add({p});
    return p;
  };
  EXPECT_FALSE(sum(wrapped(100000), xp(2)).has_value());
  const ExprId shallow = wrapped(2000);
  ASSERT_EQ(pool.depth(shallow), pool.depth(poly({-2, 0, 1})) + 2000);
  EXPECT_NEAR(*sum(shallow, xp(2)), 4.0, 1e-12);
}

TEST_F(RootSum, PowerThatCancelsToLowDegree) {
  // (x+1)^30 - (x+1)^30 + x^2 - 2 is the quadratic x^2 - 2.
  const ExprId p30 = pool.pow(pool.add({x, n(1)}), n(30));
  const ExprId p = pool.add({p30, pool.mul({n(-1), p30}), xp(2), n(-2)});
  EXPECT_NEAR(*sum(p, xp(2)), 4.0, 1e-12);
}

}  // namespace
}  // namespace vortanix
