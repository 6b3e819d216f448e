// Hypergeometric terms and Zeilberger's search. Every certificate is checked
// against the summand evaluated directly (exact binomials and factorials),
// not through the engine's own shift quotients.
#include "core/holonomic/telescope/zeilberger.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"

using namespace vortanix;

namespace {

BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }

// Builds the product one factor at a time, so after step i the value is C(n-k+i, i): C(4, 2) goes
// 1, 3, 6. Out-of-range arguments give zero instead of running the loop.
BigRat binom(long n, long k) {
  if (k < 0 || n < 0 || k > n) return q(0);
  BigRat r = q(1);
  for (long i = 1; i <= k; ++i) r = r * q(n - k + i) / q(i);
  return r;
}

// Puts x into the coefficients first and y into the resulting polynomials, so x stands for n and y
// for k in the callers. Nothing comes back when a coefficient has a pole at x or the denominator
// vanishes at y; expect_certificate relies on that to skip points.
std::optional<BigRat> eval_at(const QFrac2& f, const BigRat& x, const BigRat& y) {
  auto ev = [&](const QFracPoly& p) -> std::optional<BigRat> {
    BigRat acc;
    // Horner from the highest power down; i stays one above the index so that the unsigned counter
    // can stop at 0. For coefficients [-(x+1), 1] at x = 3, y = 2 acc becomes 1, then 1·2 - 4 =
    // -2.
    for (std::size_t i = p.coeffs.size(); i > 0; --i) {
      auto v = QFrac::eval(p.coeffs[i - 1], x);
      if (!v) return std::nullopt;
      acc = acc * y + *v;
    }
    return acc;
  };
  auto a = ev(f.num), b = ev(f.den);
  if (!a || !b || b->is_zero()) return std::nullopt;
  return *a / *b;
}

// The pool is declared before n and k because their initialisers call it, and members are
// initialised in declaration order. Expressions belong to this pool, and gtest builds a new
// fixture for each test.
struct Zeil : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId I(int v) const { return pool.integer(v); }
  ExprId binomial(ExprId a, ExprId b) const { return pool.func("binomial", {a, b}); }
  ExprId pw(ExprId b, int e) const { return pool.pow(b, I(e)); }

  // Σ_i a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k) with G = R·F, at the
  // points 0 <= k < n where every value of F involved is nonzero (at a zero
  // of F a pole of R may leave G finite and nonzero) and R is defined.
  void expect_certificate(const ZeilbergerCertificate& c,
                          const std::function<BigRat(long, long)>& F) {
    std::vector<QFrac2> a;
    for (ExprId e : c.coeffs) a.push_back(*qfield::expr_to_frac2(e, n, k, pool));
    const QFrac2 R = *qfield::expr_to_frac2(c.certificate, n, k, pool);
    int checked = 0;
    for (long n0 = 1; n0 <= 9; ++n0)
      for (long k0 = 0; k0 < n0; ++k0) {
        // G is needed at k0 and at k0 + 1, so R must be defined at both points; a pole at either
        // one drops the point.
        auto r0 = eval_at(R, q(n0), q(k0));
        auto r1 = eval_at(R, q(n0), q(k0 + 1));
        if (!r0 || !r1) continue;
        BigRat lhs;
        // The a_i depend on n alone, so 0 serves as the k value when they are evaluated.
        for (std::size_t i = 0; i < a.size(); ++i)
          lhs += *eval_at(a[i], q(n0), q(0)) * F(n0 + static_cast<long>(i), k0);
        // With C(n, k), a = (-2, 1) and R = k/(k - n - 1), the point n = 2, k = 1 gives -2·2 + 3 =
        // -1 on the left and -2·1 - (-1/2)·2 = -1 on the right.
        EXPECT_EQ(lhs, *r1 * F(n0, k0 + 1) - *r0 * F(n0, k0)) << "n=" << n0 << " k=" << k0;
        ++checked;
      }
    // The loops visit 1 + 2 + ... + 9 = 45 points. Without this bound a certificate undefined at
    // all of them would pass with nothing compared.
    EXPECT_GT(checked, 30);
  }
};

TEST_F(Zeil, BinomialFirstCandidate) {
  auto c = zeilberger::zeilberger(binomial(n, k), n, k, pool, {});
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->order, 1u);
  // One probe means the search succeeded on its first candidate, which CandidatePlanOrder below
  // pins as the pair (1, 0).
  EXPECT_EQ(c->probes, 1u);
  EXPECT_TRUE(c->order_is_minimal);
  // The sum over k is 2^n, and -2·2^n + 1·2^(n+1) = 0, hence the coefficients -2 and 1, lowest
  // shift first.
  EXPECT_EQ(*qfield::expr_to_frac2(c->coeffs[0], n, k, pool),
            QFrac2::from_qfrac(QFrac::from_i64(-2)));
  EXPECT_EQ(*qfield::expr_to_frac2(c->coeffs[1], n, k, pool), QFrac2::one());
  // k/(k − n − 1)
  const QFrac2 want =
      QFrac2::normalize(QFracPoly{{QFrac::zero(), QFrac::one()}},
                        QFracPoly{{QFrac::sub(QFrac::from_i64(-1), QFrac::x()), QFrac::one()}});
  EXPECT_EQ(*qfield::expr_to_frac2(c->certificate, n, k, pool), want);
  ASSERT_EQ(c->steps.size(), 1u);
  EXPECT_EQ(c->steps[0].rule, "zeilberger_certificate");
  EXPECT_EQ(c->steps[0].after, c->certificate);
  expect_certificate(*c, binom);
}

TEST_F(Zeil, ClassicalSumsGetVerifiedCertificatesOfTheKnownOrder) {
  const ExprId b = binomial(n, k);
  const ExprId fact_k = pool.func("factorial", {k});
  struct Case {
    ExprId term;
    std::uint64_t order;
    std::function<BigRat(long, long)> F;
  };
  const std::vector<Case> cases = {
      {pw(b, 2), 1, [](long a, long j) { return binom(a, j) * binom(a, j); }},
      {pw(b, 3), 2, [](long a, long j) { return binom(a, j) * binom(a, j) * binom(a, j); }},
      {pool.mul({b, pool.pow(I(2), k)}), 1, [](long a, long j) {
         // The test for negative j has to come before the cast, which would turn j into a huge
         // unsigned exponent.
         return j < 0 ? q(0) : binom(a, j) * BigRat{BigInt{2}.pow(static_cast<unsigned>(j))};
       }},
      {pool.mul({b, binomial(pool.add({n, k}), k)}), 2,
       [](long a, long j) { return binom(a, j) * binom(a + j, j); }},
      {pool.mul({b, pool.pow(pool.add({k, I(1)}), I(-1))}), 1,
       [](long a, long j) { return j < 0 ? q(0) : binom(a, j) / q(j + 1); }},
      {pool.mul({pw(fact_k, -1), pw(pool.func("factorial", {pool.add({n, pool.mul({I(-1), k})})}), -1)}), 1,
       [](long a, long j) {
         if (j < 0 || j > a) return q(0);
         // f becomes 1/a!, and C(a, j)/a! equals 1/(j!·(a-j)!), the term built above from two
         // inverse factorials. For a = 3, j = 1 both are 3/6 = 1/2.
         BigRat f = q(1);
         for (long i = 1; i <= a; ++i) f /= q(i);
         return binom(a, j) * f;
       }},
  };
  for (const Case& t : cases) {
    // All terms share one loop, so the trace names the term in a failure message, including
    // failures raised inside expect_certificate.
    SCOPED_TRACE((ExprDisplay{pool, t.term}.to_string()));
    // The limits, order 4 and degree 6, lie above the expected orders 1 and 2, so the bound itself
    // does not force the order found.
    auto c = zeilberger::search(t.term, n, k, pool, {4, 6}, true);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->order, t.order);
    EXPECT_TRUE(c->order_is_minimal);
    expect_certificate(*c, t.F);
  }
}

TEST_F(Zeil, CandidatePlanOrder) {
  // With the last argument false the plan mixes orders: (2, 0) comes before (1, 4). The ten pairs
  // are two orders times degrees 0 to 4, both ends included.
  zeilberger::CandidatePlan plan(2, 4, false);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  std::uint64_t J = 0, d = 0;
  while (plan.next(J, d)) got.emplace_back(J, d);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {
      {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}};
  EXPECT_EQ(got, want);
  // With the flag set, all degrees of order 1 come before order 2, so a hit at order 2 means that
  // order 1 has already failed up to the degree limit.
  zeilberger::CandidatePlan minimal(2, 1, true);
  got.clear();
  while (minimal.next(J, d)) got.emplace_back(J, d);
  EXPECT_EQ(got,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
  // Unbounded limits are cheap until visited, and the plan never repeats.
  zeilberger::CandidatePlan huge(UINT64_MAX, UINT64_MAX, false);
  got.clear();
  for (int i = 0; i < 6 && huge.next(J, d); ++i) got.emplace_back(J, d);
  // These are the first six pairs of the plan limited to (2, 4), so raising the limits leaves this
  // start of the sequence unchanged.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                     {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {1, 4}}));
}

TEST_F(Zeil, Refusals) {
  // Returns "ok" on success so that an unexpected certificate shows up as a string mismatch. kk is
  // a parameter because the first case passes n as the summation index too.
  auto msg = [&](ExprId term, ExprId kk, ZeilbergerOpts o) {
    auto c = zeilberger::zeilberger(term, n, kk, pool, o);
    return c ? std::string("ok") : std::string(c.error().code()) + " " + c.error().message();
  };
  // max_order is 0 here as well, so this also pins that the check for distinct symbols is reported
  // before the check of the limits.
  EXPECT_EQ(msg(binomial(n, k), n, {0, 4}),
            "E-HOLO-004 holonomic: invalid input: the outer index n and the summation index k "
            "must be distinct symbols");
  EXPECT_EQ(
      msg(binomial(n, k), k, {4, 0}),
      "E-HOLO-004 holonomic: invalid input: max_order and max_degree must both be at least 1");
  EXPECT_EQ(
      msg(pool.func("sin", {k}), k, {}),
      "E-HOLO-001 holonomic: not a proper hypergeometric term: function `sin/1` is not part "
      "of the proper hypergeometric class (supported: gamma, factorial, binomial, pochhammer)");
  EXPECT_EQ(msg(I(0), k, {}),
            "E-HOLO-001 holonomic: not a proper hypergeometric term: term vanishes identically");
  EXPECT_EQ(msg(pool.pow(I(2), I(2000)), k, {}),
            "E-HOLO-001 holonomic: not a proper hypergeometric term: exponent 2000 is outside the "
            "supported range (|e| ≤ 32)");
  // Here the exponent is symbolic and its constant part 2000 is too large. That is reported as an
  // exhausted search, E-HOLO-002, while the plain power 2^2000 above is refused as a term,
  // E-HOLO-001.
  EXPECT_EQ(msg(pool.pow(I(2), pool.add({k, I(2000)})), k, {}),
            "E-HOLO-002 holonomic: search exhausted: exponential factor exponent exceeds the "
            "supported limit");
  EXPECT_EQ(msg(pool.pow(n, k), k, {}),
            "E-HOLO-001 holonomic: not a proper hypergeometric term: power with symbolic exponent "
            "needs a rational base, got n");
  EXPECT_EQ(msg(pool.pow(I(0), k), k, {}),
            "E-HOLO-001 holonomic: not a proper hypergeometric term: 0 raised to a symbolic power");
  // Order 2 needs the shift 2·257 = 514 of Γ(257n): the search ends at the
  // first order-2 candidate, (2, 0), after (1, 0) and (1, 1) failed.
  const ExprId g = pool.func("gamma", {pool.mul({I(257), n})});
  EXPECT_EQ(msg(pool.mul({g, pool.pow(binomial(n, k), I(3))}), k, {2, 1}),
            "E-HOLO-002 holonomic: search exhausted: gamma argument shift 514 exceeds the "
            "supported limit of 512");
  // C(n, k)^3 needs order 2, so a limit of order 1 cannot succeed. The comparison covers the first
  // 64 characters, which is the length of the expected prefix.
  EXPECT_EQ(msg(pool.pow(binomial(n, k), I(3)), k, {1, 1}).substr(0, 64),
            "E-HOLO-002 holonomic: search exhausted: no verified P-recursive ");
}

TEST_F(Zeil, ShiftQuotientsAgreeWithDirectRatios) {
  const ExprId t = pool.mul({binomial(n, k), binomial(pool.add({n, k}), k)});
  auto F = hyperterm::parse_term(t, n, k, pool);
  ASSERT_TRUE(F);
  // A binomial gives three gamma factors, one above and two below. Γ(n+1) occurs once in the
  // numerator and once in the denominator here, and the count of six shows that the pair is kept,
  // not cancelled.
  EXPECT_EQ(F->gammas.size(), 6u);
  auto rk = hyperterm::shift_quotient(*F);
  auto rn = hyperterm::n_shift_quotient(*F, 2);
  ASSERT_TRUE(rk && rn);
  auto f = [](long a, long j) { return binom(a, j) * binom(a + j, j); };
  // Staying at j < a keeps f(a, j) nonzero, since it is divided by. At a = 2, j = 1 the k quotient
  // is 6/6 = 1 and the quotient for the shift n + 2 is 20/6 = 10/3.
  for (long a = 2; a <= 6; ++a)
    for (long j = 0; j < a; ++j) {
      EXPECT_EQ(*eval_at(*rk, q(a), q(j)), f(a, j + 1) / f(a, j));
      EXPECT_EQ(*eval_at(*rn, q(a), q(j)), f(a + 2, j) / f(a, j));
    }
  EXPECT_EQ(*hyperterm::n_shift_quotient(*F, 0), QFrac2::one());
}

TEST_F(Zeil, SearchStopsWhenCancelled) {
  budget::request_cancel();
  EXPECT_THROW((void)zeilberger::zeilberger(binomial(n, k), n, k, pool, {}), budget::Stop);
  // The request outlives the call that it stopped, so it must be cleared or later searches could
  // stop too. EXPECT_THROW does not leave the test on failure, so this line is still reached.
  budget::clear_cancel();
}

}  // namespace

namespace {

// Coefficients run from the constant term upwards: {0, 1} is x and {3, 3} is 3x + 3.
RatUniPoly rp(std::vector<BigRat> c) { return RatUniPoly::trim(RatUniPoly{std::move(c)}); }

TEST(NormalizeCoefficients, CommonDenominatorCoprimeIntegersSign) {
  // [x/2, -1/(3(x+1))] times x + 1 and then 6: 3x(x+1) and -2, then negated
  // because the last one leads with a negative coefficient.
  const QFrac a = QFrac::make(rp({q(0), q(1)}), rp({q(2)}));
  const QFrac b = QFrac::make(rp({q(-1)}), rp({q(3), q(3)}));
  const auto out = zeilberger::normalize_coefficients({a, b});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], rp({q(0), q(-3), q(-3)}));
  EXPECT_EQ(out[1], rp({q(2)}));
  // Each entry is the input times one common factor.
  const QFrac ratio = *QFrac::div(QFrac::from_poly(out[0]), a);
  // The common factor is -6(x+1): x/2 becomes -3x² - 3x and -1/(3(x+1)) becomes 2. A factor that
  // differed between entries would change the recurrence.
  EXPECT_TRUE(QFrac::equals(QFrac::mul(ratio, b), QFrac::from_poly(out[1])));
  // Zeros stay zero, and an all-zero list comes back as zeros.
  const auto zeros = zeilberger::normalize_coefficients({QFrac::zero(), QFrac::zero()});
  EXPECT_TRUE(zeros[0].is_zero() && zeros[1].is_zero());
  // The sign is taken from the last entry, so an empty list, which has none, needs its own check.
  EXPECT_TRUE(zeilberger::normalize_coefficients({}).empty());
}

}  // namespace
