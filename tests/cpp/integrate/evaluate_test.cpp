// The exact, double and interval evaluators and their predicate twins.
#include "core/integrate/evaluate.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>

#include "core/validated/ball.hpp"

namespace vortanix {
namespace {

// The two binding maps give x different values, 3/2 for the exact evaluator and 0.0 for the double
// one, so results of the two kinds are not comparable within a test. y is in neither map, which
// makes it the unbound symbol of the error cases.
struct Eval : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
  eval::ExactBindings qx{{x, BigRat::from_i64_pair(3, 2)}};
  eval::DoubleBindings dx{{x, 0.0}};
};

TEST_F(Eval, Exact) {
  // 2x² − 1/3 at 3/2 is 25/6.
  auto v = eval::exact(p.add({p.mul({i(2), p.pow(x, i(2))}), p.rational(-1, 3)}), p, qx);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, BigRat::from_i64_pair(25, 6));
  EXPECT_TRUE(
      eval::exact(p.pow(x, p.rational(1, 2)), p, qx).error().is<eval_error::NonIntegerExponent>());
  // An exponent given as 4/2 counts as the integer 2, so this yields (3/2)² = 9/4 where the
  // exponent 1/2 above is refused.
  EXPECT_EQ(*eval::exact(p.pow(x, p.rational(4, 2)), p, qx), BigRat::from_i64_pair(9, 4));
  EXPECT_TRUE(eval::exact(p.pow(i(0), i(-1)), p, qx).error().is<eval_error::ZeroToNegativePower>());
  EXPECT_TRUE(
      eval::exact(p.float_(0.5, 53), p, qx).error().is<eval_error::FloatLiteralInExactMode>());
  EXPECT_TRUE(eval::exact(p.func("sin", {x}), p, qx).error().is<eval_error::UnsupportedFunction>());
  EXPECT_EQ(eval::exact(y, p, qx).error(), EvalError(eval_error::UnboundSymbol{y}));
  EXPECT_EQ(eval::exact(p.big_o(x), p, qx).error(),
            EvalError(eval_error::UnsupportedExpression{"BigO"}));
  // A piecewise whose conditions are all false gives its default.
  const ExprId pw = p.piecewise({{p.pred_lt(x, i(0)), i(1)}, {p.pred_gt(x, i(5)), i(2)}}, i(7));
  EXPECT_EQ(*eval::exact(pw, p, qx), BigRat(BigInt(7)));
  // A predicate is accepted here too and its truth comes back as a number: 3/2 ≤ 2 holds, so the
  // result is 1.
  EXPECT_EQ(*eval::exact_entry(p.pred_le(x, i(2)), p, qx), BigRat(BigInt(1)));
}

TEST_F(Eval, Predicates) {
  // The empty conjunction is true and the empty disjunction false, the neutral elements of the two
  // connectives.
  EXPECT_TRUE(*eval::exact_predicate(p.pred_and({}), p, qx));
  EXPECT_FALSE(*eval::exact_predicate(p.pred_or({}), p, qx));
  // The general constructor lets a Not with two operands be built, so the arity is reported at
  // evaluation: 1 expected, 2 found.
  auto bad =
      eval::exact_predicate(p.predicate(PredicateKind::Not, {p.pred_true(), p.pred_true()}), p, qx);
  EXPECT_EQ(bad.error(), EvalError(eval_error::InvalidPredicateArity{PredicateKind::Not, 1, 2}));
  // x has a value, 3/2, but a bare symbol is no predicate, so its truth is indeterminate.
  EXPECT_TRUE(eval::exact_predicate(x, p, qx).error().is<eval_error::IndeterminatePredicate>());
  EXPECT_TRUE(*eval::exact_predicate(p.pred_and({p.pred_gt(x, i(1)), p.pred_ne(x, i(2))}), p, qx));
  EXPECT_TRUE(*eval::f64_predicate(p.pred_not(p.pred_lt(x, i(0))), p, dx));
}

// Runs body on a thread with a 64 KiB stack, far less than one frame per
// level of a 2000-deep nest needs.
template <class F>
void on_small_stack(F body) {
  pthread_attr_t attr;
  // A failed ASSERT returns from this helper only, not from the calling test, so the caller must
  // check for itself that the body ran.
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 65536), 0);
  pthread_t t;
  // A lambda without captures converts to the plain function pointer pthread_create takes; the
  // body travels through the void pointer.
  auto run = [](void* raw) -> void* {
    (*static_cast<F*>(raw))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &body), 0);
  // The thread uses body, which lives in this frame, so the join must come before the return. It
  // also makes the thread's writes visible to the caller.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(Eval, DeepNestsOnASmallStack) {
  // 1/(1 + 1/(1 + ...)) at x = 3/2, 2000 levels: each level maps v to 1/(1+v).
  ExprId e = x;
  BigRat want = BigRat::from_i64_pair(3, 2);
  double want_d = 0.0;
  // Each round adds a sum and a power, so 1000 rounds give the 2000 levels. The expected values
  // follow their own bindings: exact 3/2, 2/5, 5/7 and double 0, 1, 1/2.
  for (int k = 0; k < 1000; ++k) {
    e = p.pow(p.add({i(1), e}), i(-1));
    want = BigRat(BigInt(1)) / (BigRat(BigInt(1)) + want);
    want_d = 1.0 / (1.0 + want_d);
  }
  ASSERT_GT(p.depth(e), 1999u);
  // These stay empty if an evaluator fails or the thread never starts, and the checks after the
  // join catch both.
  std::optional<BigRat> got;
  std::optional<double> got_d;
  std::optional<bool> truth;
  std::optional<std::pair<double, double>> bounds;
  on_small_stack([&] {
    if (auto v = eval::exact(e, p, qx)) got = *v;
    if (auto v = eval::f64(e, p, dx)) got_d = *v;
    if (auto v = eval::f64_predicate(p.pred_lt(e, i(1)), p, dx)) truth = *v;
    if (auto b = eval::interval(e, p, dx)) bounds = std::pair{b->lo_f64(), b->hi_f64()};
  });
  ASSERT_TRUE(got && got_d && truth);
  EXPECT_EQ(*got, want);
  EXPECT_NEAR(*got_d, want_d, 1e-12);
  EXPECT_TRUE(*truth);
  ASSERT_TRUE(bounds);
  // want_d carries rounding of its own, so the enclosure is compared with a slack of 1e-12. The
  // width limit below keeps a uselessly wide interval from passing.
  EXPECT_LE(bounds->first, want_d + 1e-12);
  EXPECT_GE(bounds->second, want_d - 1e-12);
  EXPECT_LT(bounds->second - bounds->first, 1e-6);
}

TEST_F(Eval, Doubles) {
  EXPECT_EQ(*eval::f64(p.func("sin", {x}), p, dx), 0.0);
  // Every primitive has a double kernel; an unknown head has none.
  EXPECT_EQ(*eval::f64(p.func("tan", {x}), p, dx), std::tan(*eval::f64(x, p, dx)));
  EXPECT_EQ(eval::f64(p.func("no_such_function", {x}), p, dx).error(),
            EvalError(eval_error::UnsupportedFunction{"no_such_function"}));
  EXPECT_TRUE(eval::f64(y, p, dx).error().is<eval_error::UnboundSymbol>());
  // x is 0.0 here, so the reciprocal is infinite, which f64_finite turns into an error.
  EXPECT_TRUE(eval::f64_finite(p.pow(x, i(-1)), p, dx).error().is<eval_error::NonFiniteResult>());
  // The logarithm needs a positive x, so this sum uses 0.7 instead of the fixture's 0.0.
  const eval::DoubleBindings at{{x, 0.7}};
  auto v =
      eval::f64(p.add({p.func("exp", {x}), p.pow(x, p.rational(1, 3)), p.func("log", {x})}), p, at);
  EXPECT_NEAR(*v, std::exp(0.7) + std::cbrt(0.7) + std::log(0.7), 1e-15);
}

TEST_F(Eval, Interval) {
  const eval::DoubleBindings at{{x, 0.5}};
  auto b = eval::interval(p.func("sin", {x}), p, at);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->contains_f64(std::sin(0.5)));
  // An unbound symbol surfaces as a general interval failure here, not as the UnboundSymbol of the
  // exact and double evaluators.
  EXPECT_TRUE(eval::interval(y, p, at).error().is<eval_error::IntervalEvaluationFailed>());
}

TEST_F(Eval, InMode) {
  // 1e308 is finite, but its square exceeds the largest double, about 1.8e308, so the product in
  // mode 1 overflows to infinity.
  const eval::DoubleBindings big{{x, 1e308}};
  auto exact = exp_case::evaluate_in_mode(p.pow(x, i(2)), p, 0, qx, dx);
  ASSERT_TRUE(exact);
  EXPECT_EQ(std::get<exp_case::Evaluated::Exact>(exact->value).value, BigRat::from_i64_pair(9, 4));
  auto inf = exp_case::evaluate_in_mode(p.mul({x, x}), p, 1, qx, big);
  ASSERT_FALSE(inf);
  EXPECT_EQ(exp_case::mode_error_kind(inf.error()), 8);
  // The error keeps the offending value, so a caller can still read the infinity.
  EXPECT_TRUE(std::isinf(std::get<exp_case::NonFiniteDouble>(inf.error()).value));
  auto unbound = exp_case::evaluate_in_mode(y, p, 0, qx, dx);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(exp_case::mode_error_kind(unbound.error()), 0);
  // The same unbound y is kind 9 in mode 2 but kind 0 in mode 0. Mode 2 also takes sin, which the
  // exact evaluator refuses.
  EXPECT_EQ(exp_case::mode_error_kind(exp_case::evaluate_in_mode(y, p, 2, qx, dx).error()), 9);
  EXPECT_TRUE(exp_case::evaluate_in_mode(p.func("sin", {x}), p, 2, qx, dx));
}

}  // namespace
}  // namespace vortanix
