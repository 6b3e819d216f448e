// Taylor models: soundness at sampled points of the box, the rules' refusals
// and the request checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/validated/interval_eval.hpp"
#include "core/validated/taylor_context.hpp"

namespace vortanix {
namespace {

// Builds Taylor models of expressions and checks them against ball evaluation at the same points,
// then pins the exact wording of refusals. A model is a polynomial plus a remainder in normalised
// variables t in [-1, 1], with x = mid + rad·t, so value_at takes t rather than x. The fixture's
// pool holds the expressions and its model helper makes a fresh context for each call.
// TaylorContext::create rejects malformed requests, while model_of reports what goes wrong with
// one expression. One test builds TaylorModel values by hand to check their arithmetic without a
// context.
constexpr std::uint32_t kPrec = 128;

// 53 bits hold a double exactly, so the endpoints reach the context unrounded.
BoxEntry entry(ExprId s, double lo, double hi) { return {s, BigFloat(lo, 53), BigFloat(hi, 53)}; }

// The model's value at t (one variable) in ball arithmetic, plus remainder.
ArbBall value_at(const TaylorModel& m, const ArbBall& t) {
  // Starting from the remainder matters: the polynomial alone need not contain the function's
  // value.
  ArbBall sum = m.remainder;
  // Only e[0] is read, so this works for one-variable models alone. The exponents are degrees, so
  // no negative power of a ball around zero arises.
  for (const auto& [e, c] : m.terms) sum = ArbBall::add(sum, ArbBall::mul(c, *ball::powi(t, e[0])));
  return sum;
}

// std::get throws when the failure holds another alternative, such as DepthLimit, so use this only
// where an EnclosureError is expected.
const EnclosureError& enclosure_error(const TaylorFailure& f) {
  return std::get<EnclosureError>(f);
}

struct Fixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  std::expected<TaylorModel, TaylorFailure> model(ExprId e, double lo, double hi,
                                                  std::uint64_t order = 6) {
    const BoxEntry box[] = {entry(x, lo, hi)};
    auto ctx = TaylorContext::create(pool, box, order, kPrec);
    EXPECT_TRUE(ctx);
    return ctx->model_of(e);
  }
  std::string error_text(ExprId e, double lo, double hi) {
    auto m = model(e, lo, hi);
    // The marker makes an unexpected success show up as a plain string mismatch in the callers'
    // comparisons.
    if (m) return "<model>";
    return enclosure_error(m.error()).message();
  }
};

TEST_F(Fixture, ModelsEncloseTheFunctionAtSampledPoints) {
  const ExprId one = pool.integer(1);
  struct Case {
    const char* what;
    ExprId e;
    double lo, hi;
  };
  // The boxes respect the rules' limits: arguments of log stay positive, x^-3 sits on a wholly
  // negative box away from zero, and x - 3 runs over [-3, -1], so abs sees one sign.
  const Case cases[] = {
      {"exp(x)", pool.func("exp", {x}), -1, 1},
      {"log(x)", pool.func("log", {x}), 1, 3},
      {"x^(1/2)", pool.pow(x, pool.rational(1, 2)), 1, 4},
      {"x^3 - 2x", pool.add({pool.pow(x, pool.integer(3)), pool.mul({pool.integer(-2), x})}), -1,
       2},
      {"1/x", pool.pow(x, pool.integer(-1)), 1, 3},
      {"x^-3", pool.pow(x, pool.integer(-3)), -2.5, -1.5},
      {"exp(x)*log(x+1)", pool.mul({pool.func("exp", {x}), pool.func("log", {pool.add({x, one})})}),
       0.5, 2},
      {"x^x", pool.pow(x, x), 0.5, 1.5},
      {"abs(x-3)", pool.func("abs", {pool.add({x, pool.integer(-3)})}), 0, 2},
      {"exp(exp(x))", pool.func("exp", {pool.func("exp", {x})}), 0, 1},
  };
  for (const Case& c : cases) {
    const BoxEntry box[] = {entry(x, c.lo, c.hi)};
    // The context is built here and not through the helper because its mid and rad are needed
    // below to map t back to x.
    auto ctx = TaylorContext::create(pool, box, 8, kPrec);
    ASSERT_TRUE(ctx);
    const auto m = ctx->model_of(c.e);
    ASSERT_TRUE(m) << c.what << ": " << enclosure_error(m.error()).message();
    for (int k = 0; k <= 8; ++k) {
      // k = 0, 1, ..., 8 gives t = -1, -0.75, ..., 1, which covers both ends and the centre. These
      // values are exact in binary, so the sample points carry no rounding.
      const double t = -1.0 + k / 4.0;
      // x = mid + rad·t, and the oracle: the ball kernels at that exact point.
      ArbBall xt = ArbBall::add(
          ArbBall::from_float(ctx->mid(0), 300),
          ArbBall::mul(ArbBall::from_float(ctx->rad(0), 300), ArbBall::from_f64(t, 300)));
      // 300 bits against the model's 128 keep the oracle's own radius far below the model's, so
      // containment is a fair demand.
      interval_eval::Context ic(300);
      ic.bind(x, xt);
      const auto truth = interval_eval::eval(ic, c.e, pool);
      ASSERT_TRUE(truth) << c.what;
      const ArbBall v = value_at(*m, ArbBall::from_f64(t, kPrec));
      const BigFloat lo = v.lo(), hi = v.hi(), tl = truth->lo(), th = truth->hi();
      // The whole oracle ball must lie inside the model's ball. Mere overlap would not show that
      // the true value is enclosed.
      EXPECT_TRUE(mpfr_lessequal_p(lo.inner(), tl.inner()) &&
                  mpfr_lessequal_p(th.inner(), hi.inner()))
          << c.what << " at t = " << t;
    }
    // An infinite remainder would pass every containment check above, so finiteness is checked as
    // well.
    EXPECT_TRUE(m->enclosure().is_finite()) << c.what;
  }
}

TEST_F(Fixture, ExpOfTheUnitVariableHasTheTaylorCoefficients) {
  // On [-1, 1] mid is 0 and rad is 1, so t equals x and the coefficients are exp's own 1/k!.
  const auto m = model(pool.func("exp", {x}), -1, 1, 3);
  ASSERT_TRUE(m);
  const double expected[] = {1.0, 1.0, 0.5, 1.0 / 6.0};
  for (std::uint32_t k = 0; k <= 3; ++k) {
    const auto it = m->terms.find(Exponents{k});
    ASSERT_NE(it, m->terms.end());
    EXPECT_NEAR(it->second.mid_f64(), expected[k], 1e-15) << k;
  }
  // Lagrange bound about e/24.
  EXPECT_GT(m->remainder.rad_f64(), 2.718281828 / 24);
  // The order 3 remainder is at most e·|t|^4/4!, about 0.11326. The limit here is about 0.11447,
  // which leaves roughly one percent for rounding.
  EXPECT_LT(m->remainder.rad_f64(), 2.72 / 24 * 1.01);
}

TEST_F(Fixture, RulesRefuseArgumentsOutsideTheirDomain) {
  EXPECT_EQ(error_text(pool.func("log", {x}), 0, 2),
            "domain violation on the box: log of an argument whose enclosure reaches 0 or below");
  // The square root is finite at 0 but is refused with log's message: a rational power goes
  // through log, so its base must be strictly positive.
  EXPECT_EQ(error_text(pool.pow(x, pool.rational(1, 2)), 0, 1),
            "domain violation on the box: log of an argument whose enclosure reaches 0 or below");
  EXPECT_EQ(error_text(pool.pow(x, pool.integer(-2)), -1, 1),
            "domain violation on the box: reciprocal of an enclosure containing zero");
  EXPECT_EQ(error_text(pool.func("abs", {x}), -1, 1),
            "domain violation on the box: abs over a box whose enclosure straddles zero is not "
            "smooth");
  // At x = 10 the inner two exponentials already give e^22026, about 10^9566, and the outer one
  // exceeds the largest MPFR number.
  EXPECT_EQ(error_text(pool.func("exp", {pool.func("exp", {pool.func("exp", {x})})}), 10, 11),
            "enclosure is not finite: exp result");
  EXPECT_EQ(error_text(y, 0, 1), "symbol `y` has no interval in the box");
  EXPECT_EQ(error_text(pool.func("atan2", {x, x}), 0, 1),
            "no rigorous Taylor model rule for function `atan2` with 2 arguments");
  EXPECT_EQ(error_text(pool.func("sign", {x}), 0, 1),
            "no rigorous Taylor model rule for function `sign`");
  // 2^70 does not fit in a signed 64-bit integer, whereas 2^32 below does and so meets the
  // separate limit on exponent size.
  BigInt huge(1);
  for (int i = 0; i < 70; ++i) huge *= BigInt(2);
  EXPECT_EQ(error_text(pool.pow(x, pool.integer_big(huge)), 0, 1),
            "no rigorous Taylor model rule for integer exponent does not fit in i64");
  EXPECT_EQ(error_text(pool.pow(x, pool.integer_i64(std::int64_t{1} << 32)), 0, 1),
            "no rigorous Taylor model rule for integer exponent 4294967296 is too large for a "
            "Taylor model");
  // Only the start of the message is compared, since the rest describes the particular node.
  const std::string piece = error_text(pool.piecewise({{pool.pred_true(), x}}, x), 0, 1);
  EXPECT_EQ(piece.rfind("no rigorous Taylor model rule for expression node ", 0), 0u) << piece;
}

TEST_F(Fixture, RequestsAreCheckedBeforeAnyModel) {
  auto text = [&](std::vector<BoxEntry> box, std::uint64_t order, std::uint32_t prec) {
    auto ctx = TaylorContext::create(pool, box, order, prec);
    return ctx ? std::string("<context>") : ctx.error().message();
  };
  // Both the box and the order are bad here, which fixes that the empty box is reported first.
  EXPECT_EQ(text({}, 0, kPrec), "invalid request: the box must constrain at least one variable");
  EXPECT_EQ(text({entry(x, 0, 1)}, 0, kPrec),
            "invalid request: Taylor order must be between 1 and 24");
  EXPECT_EQ(text({entry(x, 0, 1)}, 25, kPrec),
            "invalid request: Taylor order must be between 1 and 24");
  EXPECT_EQ(text({entry(x, 2, 1)}, 6, kPrec), "invalid request: box interval has lo > hi");
  EXPECT_EQ(text({entry(x, 0, INFINITY)}, 6, kPrec),
            "invalid request: box endpoints must be finite (improper domains are not supported)");
  EXPECT_EQ(text({entry(x, 0, 1)}, 6, 0),
            "invalid request: working precision must be between 1 and 16777216 bits");
  EXPECT_EQ(text({entry(x, 0, 1)}, 6, kMaxBallPrec + 1),
            "invalid request: working precision must be between 1 and 16777216 bits");
  // Order 24 is allowed by itself, but in 20 variables it means C(44, 20), about 1.8·10^12,
  // possible monomials, so the combination is refused.
  std::vector<BoxEntry> many;
  for (int i = 0; i < 20; ++i)
    many.push_back(entry(pool.symbol("v" + std::to_string(i), Domain::Real), 0, 1));
  EXPECT_EQ(text(many, 24, kPrec).rfind("invalid request: a Taylor model of order 24 in 20", 0),
            0u);
  // A zero-width interval is valid: only lo > hi is rejected.
  EXPECT_EQ(text({entry(x, 1, 1)}, 6, kPrec), "<context>");
}

TEST_F(Fixture, DeepExpressionsStopAtTheDepthLimit) {
  ExprId e = x;
  // Nested exponentials on [0, 1] would overflow after a few levels. Getting DepthLimit instead
  // shows that the descent hits its limit before the inner values are computed.
  for (int i = 0; i < 2100; ++i) e = pool.func("exp", {e});
  const auto m = model(e, 0, 1);
  ASSERT_FALSE(m);
  ASSERT_TRUE(std::holds_alternative<DepthLimit>(m.error()));
  EXPECT_EQ(std::get<DepthLimit>(m.error()).code(), "E-DEPTH-001");
}

TEST(TaylorModel, ArithmeticOnHandBuiltModels) {
  TaylorModel m(1, 6, kPrec);
  m.insert_term({0}, ArbBall::from_f64(1.0, kPrec));
  m.insert_term({1}, ArbBall::from_f64(2.0, kPrec));
  m.insert_term({2}, ArbBall::from_f64(3.0, kPrec));
  m.insert_term({2}, ArbBall::from_f64(0.0, kPrec));  // accumulates
  EXPECT_EQ(m.terms.size(), 3u);
  const ArbBall r = m.range_bound();  // 1 + [-2, 2] + [0, 3]
  // The terms are bounded separately: 1 - 2 + 0 = -1 below and 1 + 2 + 3 = 6 above. Treating t^2
  // as [-1, 1] would give -4 below, and replacing the coefficient 3 by the later 0 would give only
  // 3 above.
  EXPECT_LE(r.lo_f64(), -1.0);
  EXPECT_GE(r.hi_f64(), 6.0);
  EXPECT_GT(r.lo_f64(), -1.0 - 1e-12);
  EXPECT_LT(r.hi_f64(), 6.0 + 1e-12);

  // In two variables t1^2 is [0, 1] in a range bound.
  TaylorModel two(2, 6, kPrec);
  two.insert_term({2, 0}, ArbBall::from_f64(1.0, kPrec));
  EXPECT_EQ(two.range_bound().lo_f64(), 0.0);

  // Order-6 products keep degrees up to 6 and push the rest to the remainder.
  TaylorModel t(1, 6, kPrec);
  t.insert_term({1}, ArbBall::from_f64(1.0, kPrec));
  const TaylorModel t12 = t.powi(12);
  EXPECT_TRUE(t12.terms.empty());
  // At t = 1 the dropped t^12 equals 1, so the remainder must reach at least that far.
  EXPECT_GE(t12.remainder.hi_f64(), 1.0);
  TaylorModel short_order(1, 3, kPrec);
  // A product of models of order 3 and 6 takes the lower order.
  EXPECT_EQ(TaylorModel::mul(short_order, t).order, 3u);
  TaylorModel wide = t;
  wide.remainder = ArbBall::make(0.0, 100.0, kPrec);
  // Power 0 is 1 whatever the base, so the radius of 100 must not carry over into the result.
  const TaylorModel p0 = wide.powi(0);
  EXPECT_TRUE(p0.remainder.is_exact());

  TaylorModel q(1, 6, kPrec);
  q.insert_term({2}, ArbBall::from_f64(3.0, kPrec));
  // The integral runs over t from -1 to 1 with no factor rad: 3t^2 gives 2, and the odd term t
  // gives 0.
  EXPECT_TRUE(q.integrate_normalized_1d()->contains_f64(2.0));
  EXPECT_TRUE(t.integrate_normalized_1d()->contains_f64(0.0));
  EXPECT_EQ(two.integrate_normalized_1d().error().kind, EnclosureKind::InvalidRequest);
}

TEST_F(Fixture, TheMemoReturnsTheSameModel) {
  const BoxEntry box[] = {entry(x, 1, 2)};
  auto ctx = TaylorContext::create(pool, box, 5, kPrec);
  const ExprId e = pool.func("log", {pool.add({x, x})});
  // Both calls go to one context, because the memo would not outlive the fresh contexts the helper
  // makes.
  const auto a = ctx->model_of(e), b = ctx->model_of(e);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->terms.size(), b->terms.size());
  // The size check above lets one end test serve both iterators.
  for (auto ia = a->terms.begin(), ib = b->terms.begin(); ia != a->terms.end(); ++ia, ++ib)
    EXPECT_TRUE(mpfr_equal_p(ia->second.mid().inner(), ib->second.mid().inner()));
}

}  // namespace
}  // namespace vortanix
