// Boundary verdicts of Zeilberger certificates, checked against the sums
// themselves computed by direct exact summation.
#include "core/holonomic/telescope/boundary.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"

using namespace vortanix;
using namespace vortanix::boundary;

namespace {

// Tests the step that carries a telescoping certificate over to a sum with given limits, mostly by
// recomputing the sum in exact rationals. A typical test builds a summand in the fixture's pool,
// obtains a certificate, asks evaluate_boundary for a verdict on a range, and then has
// recurrence_at apply the certificate's coefficients to directly computed sums. The summand is
// given twice, as an expression and as a C++ function F, and the two must describe the same
// values. Later tests call the endpoint, decision and root helpers directly with small hand-made
// inputs.
BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }

// Zero outside 0 ≤ k ≤ n, so sums may run past the support. After step i the product is C(n − k +
// i, i): for C(5, 2) it goes 4/1 = 4, then 4·5/2 = 10.
BigRat binom(long n, long k) {
  if (k < 0 || n < 0 || k > n) return q(0);
  BigRat r = q(1);
  for (long i = 1; i <= k; ++i) r = r * q(n - k + i) / q(i);
  return r;
}

// Falls back to the verdict's kind when it is not Unknown, so a string comparison against an
// expected reason fails with a readable text.
std::string reason(const BoundaryVerdict& v) {
  if (auto* u = std::get_if<BoundaryVerdict::Unknown>(&v.value)) return u->reason;
  return std::string(v.kind());
}

// The pool is declared before n and k because their initialisers use it. Expressions in a test
// must come from this same pool.
struct Boundary : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId I(int v) const { return pool.integer(v); }
  ExprId binomial(ExprId a, ExprId b) const { return pool.func("binomial", {a, b}); }

  // Both results are dereferenced unchecked: e must parse as a coefficient in n, and n0 must not
  // be a pole of it.
  BigRat coeff_at(ExprId e, long n0) const {
    return *QFrac::eval(*parse_coefficient(e, n, k, pool), q(n0));
  }
  std::string shown(ExprId e) const { return ExprDisplay{pool, e}.to_string(); }
  // Σ_i a_i(n)·S(n+i) for S(n) = Σ_{k=0}^{slope·n} F(n, k).
  BigRat recurrence_at(const ZeilbergerCertificate& c, const std::function<BigRat(long, long)>& F,
                       long n0, long slope = 1) const {
    BigRat acc;
    for (std::size_t i = 0; i < c.coeffs.size(); ++i) {
      const long m = n0 + static_cast<long>(i);
      BigRat S;
      // The limit follows the shifted argument m, not n0. With order 1, n0 = 2 and slope 1 the
      // result is a_0(2)·S(2) + a_1(2)·S(3), where S(3) runs to k = 3. Stopping at slope·n0 would
      // lose the terms that the moving limit adds.
      for (long j = 0; j <= slope * m; ++j) S += F(m, j);
      acc += coeff_at(c.coeffs[i], n0) * S;
    }
    return acc;
  }
};

TEST_F(Boundary, VanishingVerdictsHoldForTheSums) {
  // Nothing ties term to F, so a new case must keep both in step.
  struct Case {
    ExprId term;
    std::function<BigRat(long, long)> F;
  };
  const ExprId b = binomial(n, k);
  const std::vector<Case> cases = {
      {b, binom},
      {pool.pow(b, I(2)), [](long a, long j) { return binom(a, j) * binom(a, j); }},
      {pool.pow(b, I(3)), [](long a, long j) { return binom(a, j) * binom(a, j) * binom(a, j); }},
      {pool.mul({b, binomial(pool.add({n, k}), k)}),
       [](long a, long j) { return binom(a, j) * binom(a + j, j); }},
  };
  for (const Case& t : cases) {
    auto c = zeilberger::search(t.term, n, k, pool, {4, 6}, true);
    ASSERT_TRUE(c);
    const BoundaryVerdict v = evaluate_boundary(*c, t.term, n, k, std::pair{I(0), n}, pool);
    ASSERT_TRUE(v.vanishes()) << reason(v);
    // The default slope 1 in recurrence_at matches the range 0..n given to evaluate_boundary.
    for (long n0 = 0; n0 <= 25; ++n0) EXPECT_EQ(recurrence_at(*c, t.F, n0), q(0)) << n0;
  }
}

TEST_F(Boundary, NonzeroBoundaryGivesTheInhomogeneousRecurrence) {
  // Σ_{k=0}^{n} C(n,k)/(k+1): the certificate is valid, the homogeneous
  // recurrence is not.
  const ExprId t = pool.mul({binomial(n, k), pool.pow(pool.add({k, I(1)}), I(-1))});
  auto c = zeilberger::zeilberger(t, n, k, pool, {});
  ASSERT_TRUE(c);
  const BoundaryVerdict v = evaluate_boundary(*c, t, n, k, std::pair{I(0), n}, pool);
  const auto* nz = std::get_if<BoundaryVerdict::Nonzero>(&v.value);
  ASSERT_TRUE(nz) << reason(v);
  // The verdict still yields a recurrence for the sum, but one with a right-hand side.
  EXPECT_TRUE(v.implies_sum_recurrence());
  // j starts at 0, so the divisor j + 1 is at least 1.
  auto F = [](long a, long j) { return binom(a, j) / q(j + 1); };
  const auto rhs = qfield::expr_to_frac2(nz->rhs, n, k, pool);
  ASSERT_TRUE(rhs) << ExprDisplay{pool, nz->rhs}.to_string();
  for (long n0 = 0; n0 <= 25; ++n0) {
    auto b = QFrac::eval(*parse_coefficient(nz->rhs, n, k, pool), q(n0));
    ASSERT_TRUE(b);
    EXPECT_EQ(recurrence_at(*c, F, n0), *b) << n0;
  }
  // The witness is a value of n where the right-hand side is nonzero, so the directly computed
  // left side must be nonzero there too.
  EXPECT_NE(recurrence_at(*c, F, nz->witness), q(0));
  const auto text = BoundaryVerdict::describe(v, "k = 0..n");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find("the HOMOGENEOUS recurrence is FALSE"), std::string::npos);
}

TEST_F(Boundary, UndecidedRangesSayWhy) {
  auto c = zeilberger::zeilberger(binomial(n, k), n, k, pool, {});
  ASSERT_TRUE(c);
  const ExprId t = binomial(n, k);
  // Only the limits vary between the calls; certificate and summand stay fixed.
  auto at = [&](ExprId lo, ExprId hi) {
    return reason(evaluate_boundary(*c, t, n, k, std::pair{lo, hi}, pool));
  };
  EXPECT_EQ(reason(evaluate_boundary(*c, t, n, k, std::nullopt, pool)).substr(0, 39),
            "the summation limits were not supplied,");
  const ExprId half = pool.mul({pool.rational(1, 2), n}), nk = pool.add({n, k});
  EXPECT_EQ(at(I(0), half),
            "upper limit k_hi: `" + shown(half) + "` is not an integer-affine function of n");
  EXPECT_EQ(at(I(0), nk), "upper limit k_hi: `" + shown(nk) + "` depends on the summation index k");
  EXPECT_EQ(at(pool.rational(1, 2), n), "lower limit k_lo: `1/2` has a non-integer constant part");
  // Offsets at the edge of the machine word are refused, not wrapped.
  EXPECT_EQ(at(I(0), pool.integer_i64(INT64_MAX)),
            "G(n, k_hi+1) could not be evaluated: an endpoint offset leaves the signed 64-bit "
            "range");
  // The offset 5001 fits a 64-bit integer, but the exponential factor evaluated there has a
  // tighter limit of its own.
  EXPECT_EQ(at(I(0), pool.add({n, I(5000)})),
            "G(n, k_hi+1) could not be evaluated: an exponential factor has an unmanageable "
            "exponent");
  // Constant limits: b(n) = G(n, 3) − G(n, 0), with no corrections.
  EXPECT_TRUE(evaluate_boundary(*c, t, n, k, std::pair{I(0), I(2)}, pool).implies_sum_recurrence());

  // The number of range-shift corrections: 4·(1 + 64) is past 256, 4·64 is not.
  ZeilbergerCertificate four;
  // A hand-made certificate of order 4 needs five coefficients. They and the certificate are zero,
  // so there is no boundary value to find and the limit on corrections alone decides between the
  // two ranges below.
  four.order = 4;
  four.coeffs.assign(5, I(0));
  four.certificate = I(0);
  EXPECT_EQ(reason(evaluate_boundary(four, t, n, k,
                                     std::pair{pool.mul({I(-1), n}), pool.mul({I(64), n})}, pool)),
            "the summation limits move with n fast enough to need 260 correction terms, past the "
            "supported limit of 256");
  EXPECT_TRUE(
      evaluate_boundary(four, t, n, k, std::pair{I(0), pool.mul({I(64), n})}, pool).vanishes());
}

TEST_F(Boundary, FastMovingLimitsSumTheirCorrections) {
  // Σ_{k=0}^{V·n} C(n+k, k)/2^k, order 1: V upper corrections F(n+1, V·n + j),
  // all of one gamma signature, whose coefficients (rational functions of
  // degree about 2V in n) are summed into one. V = 256 is the limit.
  const ExprId t = pool.mul({binomial(pool.add({n, k}), k), pool.pow(I(2), pool.mul({I(-1), k}))});
  // Must equal the summand C(n + k, k)·2^(−k); the power is divided out one factor at a time.
  auto F = [](long a, long j) {
    BigRat p = binom(a + j, j);
    for (long i = 0; i < j; ++i) p = p / q(2);
    return p;
  };
  auto c = zeilberger::zeilberger(t, n, k, pool, {});
  ASSERT_TRUE(c);
  ASSERT_EQ(c->order, 1u);
  auto range = [&](long V) { return std::pair{I(0), pool.mul({I(static_cast<int>(V)), n})}; };
  // V = 1: the classical identity, S(n) = 2^n.
  ASSERT_TRUE(evaluate_boundary(*c, t, n, k, range(1), pool).vanishes());
  for (long n0 = 0; n0 <= 12; ++n0) EXPECT_EQ(recurrence_at(*c, F, n0), q(0)) << n0;
  // V = 2 is a small case with a moving limit, and 256 sits exactly on the accepted maximum.
  for (long V : {2, 256}) {
    SCOPED_TRACE(V);
    // The same V is passed on to recurrence_at as the slope; otherwise the witness would be tested
    // on a different sum.
    const BoundaryVerdict v = evaluate_boundary(*c, t, n, k, range(V), pool);
    const auto* nz = std::get_if<BoundaryVerdict::Nonzero>(&v.value);
    ASSERT_TRUE(nz) << reason(v);
    // The witness is one of the sum itself.
    EXPECT_NE(recurrence_at(*c, F, static_cast<long>(nz->witness), V), q(0));
  }
  // Every correction and the summing of their coefficients poll the budget.
  budget::Guard guard(Budget{.max_steps = 40});
  // The certificate was found before the guard was set, so the 40 steps are spent on the boundary
  // stage alone. The same call with V = 256 ran to the end above without a guard.
  auto stopped =
      budget::catch_stop([&] { return evaluate_boundary(*c, t, n, k, range(256), pool); });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(std::holds_alternative<BudgetError::StepLimit>(stopped.error().variant()));
}

TEST_F(Boundary, EndpointValuesAndCanonicalForms) {
  auto term = [&](ExprId e) { return *hyperterm::parse_term(e, n, k, pool); };
  // n − k + 1 is 0 at the endpoint k = n + 1. There 1/Γ of it is zero, while Γ itself has a simple
  // pole and no finite value.
  const ExprId nk1 = pool.add({n, pool.mul({I(-1), k}), I(1)});
  const ExprId g = pool.func("gamma", {nk1});
  EXPECT_TRUE(std::holds_alternative<Zero>(
      term_at_endpoint(QFrac2::one(), term(pool.pow(g, I(-1))), 0, 1, 1)));
  auto pole = term_at_endpoint(QFrac2::one(), term(g), 0, 1, 1);
  ASSERT_TRUE(std::holds_alternative<Failed>(pole));
  EXPECT_EQ(std::get<Failed>(pole).reason,
            "the value is unbounded there (pole of order 1), so the telescoped sum has no finite "
            "boundary value");
  // At k = 0 the factor Γ(n + 1) is finite, so the failure comes from Γ(−3), which is a pole
  // whatever k is.
  auto fixed =
      term_at_endpoint(QFrac2::one(), term(pool.mul({g, pool.func("gamma", {I(-3)})})), 0, 0, 0);
  EXPECT_EQ(std::get<Failed>(fixed).reason,
            "the summand has a gamma factor at a pole independent of k");

  // 0^0 counts as 1, while 0^(−1) has no value. The exponent limit ignores the base: even 1^4097
  // is refused. A negative exponent inverts and keeps the sign, so (−2/3)^(−3) = −27/8.
  EXPECT_EQ(rat_pow(q(0), 0), q(1));
  EXPECT_FALSE(rat_pow(q(0), -1));
  EXPECT_FALSE(rat_pow(q(1), 4097));
  EXPECT_EQ(rat_pow(q(-2, 3), -3), q(-27, 8));

  // Γ(n + 5/2) − Γ(n + 1/2)·(n + 1/2)(n + 3/2) cancels structurally.
  const QFrac x = QFrac::x();
  const QFrac p = QFrac::mul(QFrac::add(x, QFrac::from_rational(q(1, 2))),
                             QFrac::add(x, QFrac::from_rational(q(3, 2))));
  // Applying Γ(z + 1) = z·Γ(z) twice gives Γ(n + 5/2) = (n + 3/2)(n + 1/2)·Γ(n + 1/2), so the two
  // terms cancel only once their gamma factors are brought to a common offset.
  const std::vector<BoundaryTerm> pair = {{QFrac::one(), {{1, q(5, 2), 1}}, q(1)},
                                          {QFrac::neg(p), {{1, q(1, 2), 1}}, q(1)}};
  EXPECT_TRUE(decide(pair, n, pool).vanishes());
  EXPECT_EQ(reason(decide({{QFrac::one(), {{1, q(600), 1}}, q(1)}}, n, pool)),
            "a boundary term could not be put in canonical hypergeometric form");
  // A coefficient with a pole at n = 1: the first witness is 2.
  const QFrac c1 = *QFrac::inv(QFrac::add(x, QFrac::from_i64(-1)));
  // 1/(n − 1) is −1 at n = 0, undefined at 1 and 1 at 2, so the expected witness also shows that n
  // = 0 is not reported.
  const BoundaryVerdict w = decide({{c1, {}, q(1)}}, n, pool);
  ASSERT_TRUE(std::holds_alternative<BoundaryVerdict::Nonzero>(w.value));
  EXPECT_EQ(std::get<BoundaryVerdict::Nonzero>(w.value).witness, 2u);
  // Non-integer gamma constants are never sampled: not proved either way.
  EXPECT_EQ(reason(decide({{QFrac::one(), {{1, q(1, 3), 1}}, q(1)}}, n, pool)).substr(0, 40),
            "the boundary difference is an explicit c");
}

TEST_F(Boundary, SearchFormsAgreeWithTheParsedCertificate) {
  // The search hands its own Q(n)(k) forms to the boundary decision; they
  // must be the certificate's expressions exactly, and the verdict on every
  // range the same as from a certificate that has to be parsed.
  const ExprId b = binomial(n, k);
  const std::vector<ExprId> terms = {
      b,
      pool.pow(b, I(3)),
      pool.mul({b, binomial(pool.add({n, k}), k)}),
      pool.mul({b, pool.pow(pool.add({k, I(1)}), I(-1))}),
      pool.mul({b, pool.pow(I(2), k)}),
      pool.mul({pool.pow(I(-1), k), b, binomial(pool.mul({I(2), k}), k)}),
  };
  // These drop the end terms, overshoot the support, move faster than n or stay fixed. The range
  // from −1 meets the pole of 1/(k + 1); whatever the outcome there, both certificates must give
  // the same one.
  const std::vector<std::pair<ExprId, ExprId>> ranges = {
      {I(0), n},
      {I(1), pool.add({n, I(-1)})},
      {I(0), pool.mul({I(2), n})},
      {I(-1), pool.add({n, I(1)})},
      {I(0), I(3)},
  };
  // reason alone would reduce a Nonzero verdict to its kind and hide a difference in the witness
  // or the right-hand side.
  auto text = [&](const BoundaryVerdict& v) {
    if (auto* z = std::get_if<BoundaryVerdict::Nonzero>(&v.value))
      return fmt::format("nonzero {} {}", z->witness, shown(z->rhs));
    return reason(v);
  };
  for (ExprId t : terms) {
    SCOPED_TRACE(shown(t));
    auto c = zeilberger::zeilberger(t, n, k, pool, {});
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->forms);
    EXPECT_EQ(c->forms->summand, *hyperterm::parse_term(t, n, k, pool));
    EXPECT_EQ(c->forms->certificate, *qfield::expr_to_frac2(c->certificate, n, k, pool));
    ASSERT_EQ(c->forms->coeffs.size(), c->coeffs.size());
    for (std::size_t i = 0; i < c->coeffs.size(); ++i)
      EXPECT_EQ(c->forms->coeffs[i], *parse_coefficient(c->coeffs[i], n, k, pool));
    // Works on a copy so that c keeps its forms; with them reset, the boundary decision has to
    // read the certificate's expressions.
    ZeilbergerCertificate parsed = *c;
    parsed.forms.reset();
    for (const auto& r : ranges)
      EXPECT_EQ(text(evaluate_boundary(*c, t, n, k, r, pool)),
                text(evaluate_boundary(parsed, t, n, k, r, pool)));
  }
}

TEST_F(Boundary, RootOrderAndValueAgreeWithSplitAndEvaluate) {
  // Polynomials in k over Q(n) with roots at k = point of known order, read
  // from expressions; the one-pass result against split_root and eval_at.
  auto poly = [&](ExprId e) { return qfield::expr_to_frac2(e, n, k, pool)->num; };
  auto P = [&](std::vector<ExprId> f) { return poly(pool.mul(std::move(f))); };
  const ExprId r = pool.add({k, pool.mul({I(-2), n}), I(-1)});  // k − (2n + 1)
  const ExprId other = pool.add({k, n, pool.rational(1, 3)});
  const QFrac point = QFrac::add(QFrac::mul(QFrac::from_i64(2), QFrac::x()), QFrac::one());
  // At the point 2n + 1 the root orders are 1, 3, 1, 0, 0 and 2. The empty entry is the zero
  // polynomial, which has no finite order, so the two routes must agree on how they report it.
  const std::vector<QFracPoly> polys = {
      P({r}),
      P({pool.pow(r, I(3)), other}),
      P({r, pool.pow(pool.add({n, I(1)}), I(-1)), other, pool.add({pool.mul({n, k}), I(7)})}),
      P({other, pool.pow(pool.add({n, I(2)}), I(-2)), pool.add({k, pool.pow(n, I(2))})}),
      P({I(5), pool.pow(pool.add({n, I(3)}), I(-1))}),
      P({pool.pow(r, I(2)), pool.pow(pool.add({n, I(4)}), I(-1)),
         pool.add({pool.mul({pool.pow(pool.add({n, I(1)}), I(-1)), k}), I(1)})}),
      QFracPoly{},
  };
  for (std::size_t i = 0; i < polys.size(); ++i) {
    SCOPED_TRACE(i);
    // Besides 2n + 1, the points −3, n/2 and 1/(n + 1) are roots of none of the nonzero
    // polynomials, so they cover order 0, with constant, polynomial and fractional points.
    for (const QFrac& at :
         {point, QFrac::from_i64(-3), QFrac::make(RatUniPoly::x(), RatUniPoly::constant(q(2))),
          QFrac::make(RatUniPoly::one(), RatUniPoly::add(RatUniPoly::x(), RatUniPoly::one()))}) {
      // split_root takes the root out and leaves the cofactor, whose value at the point is the
      // expected one. For r³·(k + n + 1/3) at k = 2n + 1 that is order 3 and value 3n + 4/3.
      auto [m, rest] = split_root(polys[i], at);
      auto [m2, v] = root_order_and_value(polys[i], at);
      EXPECT_EQ(m2, m);
      EXPECT_EQ(v, eval_at(rest, at));
    }
  }
  // The loop only shows that the two routes agree; this pins the order itself.
  EXPECT_EQ(root_order_and_value(polys[1], point).first, 3u);
}

// The bounds are inclusive, and a reversed range follows the rule that a sum from lo to hi is
// minus the sum from hi + 1 to lo − 1. So (1, −2) gives −1 and 0 with sign −1, while (0, −1) is
// the empty range between the two cases.
TEST(ShiftOffsets, Ranges) {
  using V = std::vector<std::pair<std::int64_t, int>>;
  EXPECT_EQ(shift_offsets(1, 2), (V{{1, 1}, {2, 1}}));
  EXPECT_EQ(shift_offsets(1, -2), (V{{-1, -1}, {0, -1}}));
  EXPECT_EQ(shift_offsets(0, -1), V{});
  EXPECT_EQ(shift_offsets(-2, -1), (V{{-2, 1}, {-1, 1}}));
}

}  // namespace
