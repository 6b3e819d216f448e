// The shift quotient of terms and Gosper's certificate, each certificate
// checked by its defining identity R(k+1)·r(k) − R(k) = 1.
#include "core/sum/gosper.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/budget/budget.hpp"

using namespace vortanix;

namespace {

// Gives the exact rational n/d; with the default denominator, q(3) is the integer 3.
BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }
// Coefficients run from the constant term upward, so {6, 2} is 2k + 6 and {0, 0, 1} is k^2.
RatUniPoly P(std::vector<BigRat> c) { return RatUniPoly{std::move(c)}; }
QFrac F(std::vector<BigRat> n, std::vector<BigRat> d) {
  return QFrac::make(P(std::move(n)), P(std::move(d)));
}

// `k` is the summation variable and `n` a symbol independent of it. Both come from `pool`, which
// must stay declared before them because their initializers use it.
struct Gosper : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId mul(std::vector<ExprId> f) { return pool.mul(std::move(f)); }
  ExprId add(std::vector<ExprId> t) { return pool.add(std::move(t)); }
  ExprId gamma(ExprId a) { return pool.func("gamma", {a}); }

  // Shift quotient t(k+1)/t(k). A refusal is recorded with its message as a non-fatal failure and
  // zero is returned, so the remaining expectations still run.
  QFrac ratio(ExprId t) {
    auto r = sum::term_ratio(pool, t, k);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : QFrac::zero();
  }
  // An accepted term yields a marker text that contains none of the expected messages, so the
  // search for one fails and shows why.
  std::string refusal(ExprId t) {
    auto r = sum::term_ratio(pool, t, k);
    return r ? "<accepted>" : r.error().message();
  }
};

TEST_F(Gosper, TermRatioOfEachFactorKind) {
  EXPECT_EQ(ratio(k), F({q(1), q(1)}, {q(0), q(1)}));
  EXPECT_EQ(ratio(pw(k, i(2))), F({q(1), q(2), q(1)}, {q(0), q(0), q(1)}));
  EXPECT_EQ(ratio(pw(k, i(-1))), F({q(0), q(1)}, {q(1), q(1)}));
  EXPECT_EQ(ratio(n), QFrac::one());
  EXPECT_EQ(ratio(pw(n, i(2))), QFrac::one());
  // (k+1)^2 + 1 = k^2 + 2k + 2 over k^2 + 1.
  EXPECT_EQ(ratio(add({pw(k, i(2)), i(1)})), F({q(2), q(2), q(1)}, {q(1), q(0), q(1)}));
  EXPECT_EQ(ratio(pw(i(2), k)), QFrac::from_rational(q(2)));
  // Only the slope of the exponent counts: the constant 5 cancels in the quotient, leaving (2/3)^2
  // = 4/9.
  EXPECT_EQ(ratio(pw(pool.rational(2, 3), add({mul({i(2), k}), i(5)}))),
            QFrac::from_rational(q(4, 9)));
  EXPECT_EQ(ratio(pw(i(2), mul({i(-1), k}))), QFrac::from_rational(q(1, 2)));
  EXPECT_EQ(ratio(pw(i(2), add({k, n}))), QFrac::from_rational(q(2)));
  EXPECT_EQ(ratio(gamma(k)), F({q(0), q(1)}, {q(1)}));
  // Slope 2 advances the argument by two, so the quotient has two factors: (2k + 1)(2k + 2) = 4k^2
  // + 6k + 2.
  EXPECT_EQ(ratio(gamma(add({mul({i(2), k}), i(1)}))), F({q(2), q(6), q(4)}, {q(1)}));
  EXPECT_EQ(ratio(gamma(i(3))), QFrac::one());
  // The quotients multiply to (k+1)/k · 2 · k, and k cancels to leave 2k + 2.
  EXPECT_EQ(ratio(mul({k, pw(i(2), k), gamma(k)})), F({q(2), q(2)}, {q(1)}));
  EXPECT_EQ(ratio(pw(pool.func("sin", {k}), i(0))), QFrac::one());
  // The sum cancels to zero. The quotient must be zero exactly when the pool keeps it as an Add
  // node, so the check follows whichever form the pool builds.
  EXPECT_EQ(ratio(add({k, i(1), mul({i(-1), k}), i(-1)})).is_zero(),
            pool.kind(add({k, i(1), mul({i(-1), k}), i(-1)})) == NodeKind::Add);
}

TEST_F(Gosper, TermRatioRefusals) {
  const ExprId m = pool.symbol("m", Domain::Real);
  const std::vector<std::pair<ExprId, std::string>> cases{
      {pw(i(2), n), "non-integer exponent"},
      {pw(k, pool.rational(1, 2)), "non-integer exponent"},
      {pw(k, k), "non-integer exponent"},
      {pw(i(2), mul({pool.rational(1, 2), k})), "geometric exponent slope must be an integer"},
      {pw(i(2), pw(k, i(2))), "geometric exponent must be affine in k"},
      {pw(i(0), k), "geometric term with zero base"},
      {pw(pool.symbol("x", Domain::Real), k), "geometric base must be a rational constant"},
      {pw(i(2), mul({n, k})), "geometric base must be a rational constant"},
      {pw(i(2), add({k, mul({n, m})})), "geometric base must be a rational constant"},
      {gamma(add({mul({i(-1), k}), i(1)})),
       "gamma linear argument with negative slope not supported"},
      {gamma(pw(k, i(2))), "gamma argument must be linear in k"},
      {pool.func("factorial", {k}), "unsupported hypergeometric factor `factorial`"},
      {add({k, n}), "expected polynomial in k: "},
      {add({k, pool.rational(1, 2)}), "expected polynomial in k: "},
      {pw(k, pool.integer_i64(std::int64_t{1} << 40)), "exponent too large"},
  };
  // The table holds fragments, not whole messages, hence a search; the printed index identifies
  // the failing row.
  for (std::size_t c = 0; c < cases.size(); ++c)
    EXPECT_NE(refusal(cases[c].first).find(cases[c].second), std::string::npos)
        << c << ": " << refusal(cases[c].first);
  EXPECT_NE(refusal(add({k, n})).find("n"), std::string::npos);
  // The condition and both values are free of k, yet a piecewise term is still refused.
  const ExprId branch = pool.piecewise({{pool.pred_lt(n, i(0)), i(1)}}, i(2));
  EXPECT_NE(refusal(branch).find("unsupported expression shape"), std::string::npos);
}

TEST_F(Gosper, HugeValuesAreRefusedByTheSizeLimitBeforeWork) {
  const ExprId big = pool.integer_i64(std::int64_t{1} << 40);
  const std::vector<ExprId> cases{
      pw(add({k, i(1)}), i(2000000000)),
      pw(i(3), mul({big, k})),
      gamma(mul({big, k})),
      pw(pw(i(3), i(2000000000)), k),
  };
  for (ExprId t : cases) EXPECT_NE(refusal(t).find("size limit"), std::string::npos) << refusal(t);
  // Slopes that overflow 64 bits when added.
  const ExprId half = pool.integer_i64(INT64_MAX / 2 + 1);
  // `half` is 2^62, so two such slopes add up to 2^63, one past INT64_MAX. The fragment matches
  // both the integer-slope and the rational-base message.
  EXPECT_NE(refusal(pw(i(2), add({mul({half, k}), mul({half, k, n})}))).find("must be"),
            std::string::npos);
}

// R(k+1)·r(k) − R(k) = 1 is T(k+1) − T(k) = t(k) divided by t(k).
void expect_certificate(const QFrac& r, const QFrac& cert) {
  // For t = k, r = (k+1)/k and R = (k-1)/2: R(k+1)·r = (k+1)/2, and subtracting (k-1)/2 leaves 1.
  const QFrac lhs = QFrac::sub(QFrac::mul(QFrac::shift(cert, 1), r), cert);
  EXPECT_EQ(lhs, QFrac::one());
}

TEST_F(Gosper, CertificatesSatisfyTheirIdentity) {
  const std::vector<ExprId> terms{
      k,
      pw(k, i(3)),
      pw(i(2), k),
      mul({k, pw(i(2), k)}),
      pw(mul({k, add({k, i(1)})}), i(-1)),
      mul({k, gamma(add({k, i(1)}))}),
      mul({add({mul({i(4), k}), i(1)}), gamma(add({k, i(1)})),
           pw(gamma(add({mul({i(2), k}), i(2)})), i(-1))}),
      mul({pw(i(3), k), add({pw(k, i(2)), i(1)})}),
  };
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const QFrac r = ratio(terms[j]);
    // The result has two layers: the outer one reports whether the computation finished, the inner
    // one whether a certificate exists.
    auto c = gosper::certificate(r);
    ASSERT_TRUE(c);
    ASSERT_TRUE(*c) << "no certificate for term " << j;
    expect_certificate(r, **c);
  }
  // With R = -(k+1), T = R·t = -1/k, and T(k+1) - T(k) = 1/k - 1/(k+1) = 1/(k(k+1)).
  EXPECT_EQ(**gosper::certificate(ratio(pw(mul({k, add({k, i(1)})}), i(-1)))),
            F({q(-1), q(-1)}, {q(1)}));
  EXPECT_EQ(**gosper::certificate(ratio(k)), F({q(-1, 2), q(1, 2)}, {q(1)}));
  EXPECT_EQ(**gosper::certificate(QFrac::zero()), QFrac::zero());
}

TEST_F(Gosper, NotSummable) {
  for (ExprId t : {pw(k, i(-1)), gamma(k), pw(k, i(-2)), pw(gamma(add({k, i(1)})), i(-1))}) {
    // Not being summable is a definite answer: the call succeeds and the inner optional is empty.
    auto c = gosper::certificate(ratio(t));
    ASSERT_TRUE(c);
    EXPECT_FALSE(*c);
  }
}

TEST_F(Gosper, NormalFormRemovesShifts) {
  // r = (k+3)/k: the shift 3 goes into c = k(k+1)(k+2).
  auto [a, b, c] = gosper::normal_form(P({q(6), q(2)}), P({q(0), q(1)}));
  // The constant factor 2 stays in a. The parts recombine as a/b · c(k+1)/c(k) = 2(k+3)/k.
  EXPECT_EQ(a, P({q(2)}));
  EXPECT_EQ(b, P({q(1)}));
  EXPECT_EQ(c, P({q(0), q(2), q(3), q(1)}));
  // r = k/(k+2) has nothing to remove; a shift beyond max(1, deg f + deg g)
  // + 32 stays too.
  auto [a1, b1, c1] = gosper::normal_form(P({q(0), q(1)}), P({q(2), q(1)}));
  // The denominator's root lies at -2, below the numerator's root 0, so the shift is negative and
  // c stays 1.
  EXPECT_EQ(c1, P({q(1)}));
  // The limit here is max(1, 1 + 1) + 32 = 34, so a shift of 40 is left in a.
  auto [a2, b2, c2] = gosper::normal_form(P({q(40), q(1)}), P({q(0), q(1)}));
  EXPECT_EQ(c2, P({q(1)}));
  EXPECT_EQ(a2, P({q(40), q(1)}));
}

TEST_F(Gosper, HugeDegreeBoundIsRefusedNamingTheLimit) {
  // r = (k+1)/(k+10001): the special degree candidate is 9999.
  const QFrac r = F({q(1), q(1)}, {q(10001), q(1)});
  // In (k+1)x(k+1) - (k+10000)x(k) the leading terms cancel, and for degree d the next coefficient
  // is d + 1 - 10000, which vanishes at d = 9999.
  auto c = gosper::certificate(r);
  // Exceeding the degree limit must surface as an error, since an empty optional would claim that
  // the term is not summable.
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().message().find("4096"), std::string::npos);
}

}  // namespace
