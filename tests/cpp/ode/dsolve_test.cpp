// Internals of the symbolic ODE solver that the Python surface cannot reach:
// the exact zero test, doubles back to numbers, the logarithm collection, the
// characteristic roots and the double-precision evaluator.
#include "core/ode/dsolve/dsolve.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/kernel/display.hpp"

namespace vortanix {
namespace {

struct Dsolve : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  std::string text(ExprId e) const { return plain_text(p, e); }
};

TEST_F(Dsolve, ZeroTestIsExact) {
  EXPECT_TRUE(dsolve::is_zero(p.integer(0), p));
  EXPECT_TRUE(dsolve::is_zero(p.add({x, p.mul({p.integer(-1), x})}), p));
  // 10^-400 underflows as a double but is not zero.
  const ExprId tiny = p.pow(p.integer(10), p.integer(-400));
  EXPECT_FALSE(dsolve::is_zero(tiny, p));
  EXPECT_FALSE(dsolve::is_zero(p.float_(1e-300, 53), p));
  EXPECT_FALSE(dsolve::is_zero(x, p));
}

TEST_F(Dsolve, DoublesBecomeCanonicalNumbers) {
  struct Case {
    double v;
    const char* text;
    NodeKind kind;
  };
  const Case cases[] = {
      {3.0, "3", NodeKind::Integer},
      {0.5, "1/2", NodeKind::Rational},
      {0.3333333333, "1/3", NodeKind::Rational},
      // Within 1e-9/2 of an integer without being one: the integer itself.
      {2.0000000000000004, "2", NodeKind::Integer},
      {-4.5, "-9/2", NodeKind::Rational},
      {0.1, "1/10", NodeKind::Rational},
      {0.0123, "", NodeKind::Float},
  };
  for (const Case& c : cases) {
    const ExprId e = constant_coeff::number_from_f64(c.v, p);
    EXPECT_EQ(p.kind(e), c.kind) << c.v;
    if (c.kind != NodeKind::Float) {
      EXPECT_EQ(text(e), c.text) << c.v;
    }
  }
  // Past 64 bits the integer is exact, not saturated.
  const ExprId big = constant_coeff::number_from_f64(std::ldexp(1.0, 70), p);
  ASSERT_EQ(p.kind(big), NodeKind::Integer);
  EXPECT_EQ(text(big), "1180591620717411303424");
  const ExprId neg = constant_coeff::number_from_f64(-std::ldexp(1.0, 64), p);
  EXPECT_EQ(text(neg), "-18446744073709551616");
}

TEST_F(Dsolve, ExpCollectLogs) {
  const ExprId lx = p.func("log", {x});
  const ExprId two_log_plus_x = p.add({p.mul({p.integer(2), lx}), x});
  EXPECT_EQ(dsolve::exp_collect_logs(two_log_plus_x, p),
            dsolve::simplified(p.mul({p.pow(x, p.integer(2)), p.func("exp", {x})}), p));
  EXPECT_EQ(dsolve::exp_collect_logs(lx, p), dsolve::simplified(p.pow(x, p.integer(1)), p));
  EXPECT_EQ(dsolve::exp_collect_logs(x, p), dsolve::simplified(p.func("exp", {x}), p));
  const ExprId half_float = p.mul({p.float_(0.5, 53), lx});
  EXPECT_EQ(dsolve::exp_collect_logs(half_float, p),
            dsolve::simplified(p.func("exp", {half_float}), p));
}

TEST_F(Dsolve, CharacteristicRootsKeepFactorsWithoutALinearTerm) {
  // t³ + t = t·(t² + 1): after the root 0 the quotient t² + 1 has no t term
  // but still has the roots ±i.
  auto r = constant_coeff::characteristic_roots({0.0, 1.0, 0.0, 1.0});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_FALSE((*r)[0].complex);
  EXPECT_EQ((*r)[0].re, 0.0);
  EXPECT_TRUE((*r)[1].complex);
  EXPECT_NEAR((*r)[1].im, 1.0, 1e-12);
  // t⁴ − 1: the real roots −1 and 1, then the pair ±i.
  r = constant_coeff::characteristic_roots({-1.0, 0.0, 0.0, 0.0, 1.0});
  ASSERT_TRUE(r);
  unsigned total = 0;
  for (const auto& c : *r) total += c.multiplicity * (c.complex ? 2 : 1);
  EXPECT_EQ(total, 4u);
  // t³: the root 0 three times.
  r = constant_coeff::characteristic_roots({0.0, 0.0, 0.0, 1.0});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].multiplicity, 3u);
  EXPECT_FALSE(constant_coeff::characteristic_roots({1.0, 0.0, 0.0, 0.0, 1.0}));
}

TEST_F(Dsolve, QuadraticDivisionAndDenseSolve) {
  // (t² + t + 1)(t − 1) = t³ − 1.
  auto [q, rem] = constant_coeff::divide_by_quadratic({-1.0, 0.0, 0.0, 1.0}, 1.0, 1.0);
  EXPECT_EQ(q, (std::vector<double>{-1.0, 1.0}));
  EXPECT_EQ(rem, (std::vector<double>{0.0, 0.0}));
  auto c = constant_coeff::solve_dense({{2, 1}, {1, 3}}, {3, 5});
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[0], 0.8, 1e-15);
  EXPECT_NEAR((*c)[1], 1.4, 1e-15);
  EXPECT_FALSE(constant_coeff::solve_dense({{1, 2}, {2, 4}}, {1, 2}));
}

TEST_F(Dsolve, EvaluatorAndVerification) {
  const verify::Bindings at{{x, 2.0}};
  EXPECT_FALSE(verify::eval_f64(p.func("f", {x}), at, p));
  auto v = verify::eval_f64(p.func("log", {p.integer(-1)}), at, p);
  ASSERT_TRUE(v);
  EXPECT_TRUE(std::isnan(*v));
  const ExprId y = p.symbol("y", Domain::Real), yp = p.symbol("yp", Domain::Real);
  const ExprId k = p.symbol("k", Domain::Real);
  const DsolveInput in{{yp}, x, y, p.add({yp, p.mul({p.integer(-1), y})})};
  EXPECT_TRUE(verify::verify_candidate(in, p.func("exp", {x}), {}, p));
  // A parameter in the residual cannot be sampled.
  auto bad = verify::verify_candidate(in, p.mul({k, x}), {}, p);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find(
                "residual did not reduce to zero (residual contains a construct the sampler "
                "cannot evaluate): "),
            std::string::npos);
  auto wrong = verify::verify_candidate(in, x, {}, p);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("samples: 0 agreeing, 15 disagreeing"), std::string::npos);
}

TEST_F(Dsolve, VariationHelpers) {
  // (2x)³ → 2³·x³, unsimplified; a rational exponent is left alone.
  const ExprId two_x = p.mul({p.integer(2), x});
  EXPECT_EQ(variation::distribute_int_powers(p.pow(two_x, p.integer(3)), p),
            p.mul({p.pow(p.integer(2), p.integer(3)), p.pow(x, p.integer(3))}));
  const ExprId root = p.pow(two_x, p.rational(1, 2));
  EXPECT_EQ(variation::distribute_int_powers(root, p), root);
  auto none = variation::integrate_terms({}, x, p);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "dsolve: unsupported ODE: required integral did not close: no candidate form");
  const ExprId basis[] = {x, p.mul({p.integer(2), x})};
  auto vp = variation::solve(basis, 2, x, x, p);
  ASSERT_TRUE(vp);
  EXPECT_FALSE(*vp);  // the Wronskian vanishes
}

TEST_F(Dsolve, PowersOfYAtTheLimitsOf64Bits) {
  const ExprId y = p.symbol("y", Domain::Real), yp = p.symbol("yp", Domain::Real);
  const ExprId top = p.integer_i64(INT64_MAX), bottom = p.integer_i64(INT64_MIN);
  // y·y^(2^63 − 1) has a power no signed 64-bit count holds: it does not split.
  EXPECT_FALSE(first_order::split_y_power(p.mul({y, p.pow(y, top)}), y, p));
  auto s = first_order::split_y_power(p.pow(y, bottom), y, p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->power, INT64_MIN);
  // y' = y + y^(−2^63): 1 − n does not fit, so no Bernoulli solution.
  const DsolveInput in{
      {yp}, x, y, p.add({yp, p.mul({p.integer(-1), y}), p.mul({p.integer(-1), p.pow(y, bottom)})})};
  auto r = dsolve::dsolve(in, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "dsolve: unsupported ODE: no implemented first-order class matched");
}

}  // namespace
}  // namespace vortanix
