// The double sampler's memo and three-valued logic, and the exponential-
// integral and Fresnel ball kernels at the edges Python does not reach cheaply.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/jit/sampler.hpp"
#include "core/primitive/registry.hpp"
#include "core/validated/ball.hpp"

namespace vortanix {
namespace {

namespace sm = jit::sampler;

// Checks the double sampler's memo, truth values and errors, then ball kernels at zero, near
// singularities and at large arguments, and last the registry's lookup by name. Sampler tests bind
// symbols to doubles and either pass a Memo or use eval_at and eval_checked, which take none. A
// Memo is reused only under the same bindings, since its stored values depend on them. The ball
// tests pass points or midpoint-radius balls straight to the kernels, which return an empty result
// when they decline.
TEST(Sampler, SharedSubexpressionIsEvaluatedOnce) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId shared = pool.func("sin", {pool.add({x, pool.integer(1)})});
  std::vector<ExprId> terms;
  for (int i = 0; i < 1000; ++i) terms.push_back(pool.mul({pool.integer(i), shared}));
  const ExprId sum = pool.add(terms);
  sm::Memo memo;
  const auto v = sm::eval(sum, {{x, 0.5}}, pool, memo);
  ASSERT_TRUE(v);
  // x + 1 is 1.5, and the factors 0 + 1 + ... + 999 add up to 999·1000/2 = 499500.
  EXPECT_NEAR(*v, 499500 * std::sin(1.5), 1e-6);
  // One entry per distinct node: x, x + 1, sin(x + 1), the integers 0..999
  // (1 among them), the 1000 products and the sum.
  EXPECT_EQ(memo.size(), 2004u);
}

TEST(Sampler, ConnectivesDecideInArgumentOrder) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId u = pool.symbol("u", Domain::Real);  // never bound: unknown
  const ExprId f = pool.pred_false();
  const ExprId t = pool.pred_true();
  const ExprId unknown = pool.predicate(PredicateKind::Lt, {u, x});
  const sm::Bindings b{{x, 1.0}};
  auto truth = [&](ExprId e) {
    // A fresh memo for each query keeps an earlier predicate's results from deciding a later one.
    sm::Memo memo;
    return sm::eval_predicate(e, b, pool, memo);
  };
  EXPECT_EQ(truth(pool.predicate(PredicateKind::And, {f, unknown})), sm::Truth3::False);
  // Arguments are scanned from the left and the scan stops at the first unknown, so the later
  // false is not used. Full three-valued logic would answer False here, and True for the matching
  // Or below.
  EXPECT_EQ(truth(pool.predicate(PredicateKind::And, {unknown, f})), sm::Truth3::Unknown);
  EXPECT_EQ(truth(pool.predicate(PredicateKind::Or, {t, unknown})), sm::Truth3::True);
  EXPECT_EQ(truth(pool.predicate(PredicateKind::Or, {unknown, t})), sm::Truth3::Unknown);
  EXPECT_EQ(truth(pool.predicate(PredicateKind::Not, {unknown})), sm::Truth3::Unknown);
  // A NaN compares false except under Ne.
  const sm::Bindings nan{{x, std::numeric_limits<double>::quiet_NaN()}};
  sm::Memo memo;
  // Both sides are the same node, so this also shows that equality is decided on the values and
  // not by node identity.
  EXPECT_EQ(sm::eval_predicate(pool.predicate(PredicateKind::Eq, {x, x}), nan, pool, memo),
            sm::Truth3::False);
  EXPECT_EQ(sm::eval_predicate(pool.predicate(PredicateKind::Ne, {x, x}), nan, pool, memo),
            sm::Truth3::True);
}

TEST(Sampler, PiecewiseStopsAtAnUnknownCondition) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId u = pool.symbol("u", Domain::Real);
  const ExprId first = pool.predicate(PredicateKind::Lt, {u, x});
  const ExprId second = pool.predicate(PredicateKind::Lt, {x, pool.integer(5)});
  const ExprId pw =
      pool.piecewise({{first, pool.integer(1)}, {second, pool.integer(2)}}, pool.integer(3));
  // With x = 1 the second condition holds and would give 2, but the undecided first branch might
  // be the one that applies, so there is no value.
  EXPECT_FALSE(sm::eval_at(pw, {{x, 1.0}}, pool));
  const ExprId all_false = pool.piecewise({{second, pool.integer(2)}}, pool.integer(3));
  EXPECT_EQ(sm::eval_at(all_false, {{x, 9.0}}, pool), 3.0);
}

TEST(Sampler, NumbersAndCheckedResults) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // 0^-1 is infinite in doubles, and eval_checked turns that into an error. The unbound symbol
  // below gets a different error.
  EXPECT_EQ(sm::eval_checked(pool.pow(x, pool.integer(-1)), {{x, 0.0}}, pool).error(),
            sm::SampleError::NonFinite);
  EXPECT_EQ(sm::eval_checked(x, {}, pool).error(), sm::SampleError::Unsupported);
  const BigInt huge = BigInt(10).pow(400);
  // 10^400 is beyond the largest double, about 1.8·10^308. Unlike eval_checked, eval_at passes the
  // infinity on.
  EXPECT_EQ(sm::eval_at(pool.integer_big(huge), {}, pool), std::numeric_limits<double>::infinity());
  EXPECT_FALSE(sm::eval_at(pool.func("diracdelta", {x}), {{x, 1.0}}, pool));
}

ArbBall exact(double v, std::uint32_t prec) { return ArbBall::from_f64(v, prec); }

TEST(ExpIntBalls, SeriesEdges) {
  // Si and Shi of 0 are exactly 0; Ei, Ci and Chi are singular there.
  EXPECT_TRUE(ball::si(exact(0.0, 128))->is_exact());
  EXPECT_TRUE(ball::shi(exact(0.0, 128))->is_exact());
  EXPECT_FALSE(ball::ei(exact(0.0, 128)));
  // Ci is complex for negative real arguments, so a real ball cannot hold it.
  EXPECT_FALSE(ball::ci(exact(-1.0, 128)));
  // Ei of −1000 would need 2886 guard bits: declined rather than guessed.
  EXPECT_FALSE(ball::ei(exact(-1000.0, 128)));
  EXPECT_TRUE(ball::ei(exact(-700.0, 64)));
  // li(0) = 0 closes the decreasing branch.
  const auto li = ball::li(ArbBall::make(0.25, 0.25, 128));
  // The ball is [0, 0.5], where li falls from 0, so its upper end is li(0) = 0 apart from
  // rounding. The ball [0.5, 1.5] further down contains the singularity at 1 and is declined.
  ASSERT_TRUE(li);
  EXPECT_LE(li->hi_f64(), 1e-30);
  EXPECT_FALSE(ball::li(ArbBall::make(1.0, 0.5, 128)));
}

TEST(FresnelBalls, OddAndTightPastSix) {
  const auto s = ball::fresnel_s(exact(7.0, 200));
  const auto m = ball::fresnel_s(exact(-7.0, 200));
  ASSERT_TRUE(s && m);
  // The midpoints must match exactly, not just within their radii, so negating the argument may
  // change nothing but the sign.
  EXPECT_EQ(s->mid_f64(), -m->mid_f64());
  // The asymptotic sums alone would stop near 2^-110 at 7; the series reaches 2^-190.
  EXPECT_LT(s->rad_f64(), std::ldexp(1.0, -185));
}

TEST(Registry, BallEvaluationByName) {
  const PrimitiveRegistry& r = plain_default_registry();
  const std::vector<ArbBall> one{exact(0.5, 128)};
  const std::vector<ArbBall> two{exact(0.5, 128), exact(1.0, 128)};
  EXPECT_TRUE(r.eval_ball("Chi", one));
  // A wrong argument count, a function without a ball kernel and an unknown name all give an empty
  // result, so callers cannot tell them apart from this call.
  EXPECT_FALSE(r.eval_ball("Chi", two));
  EXPECT_FALSE(r.eval_ball("EllipticK", one));
  EXPECT_FALSE(r.eval_ball("no_such_function", one));
  EXPECT_TRUE(r.capabilities("dilog").contains(Capabilities::NUMERIC_BALL));
  EXPECT_FALSE(r.capabilities("round").contains(Capabilities::NUMERIC_BALL));
}

}  // namespace
}  // namespace vortanix
