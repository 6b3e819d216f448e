// Creative telescoping in several bound indices: polynomials and quotients,
// the term parser, the probe accounting, the ansatz solver's normalisation
// and the boundary faces. The certificates themselves are checked against
// SymPy and direct summation from Python.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/eval_at_integer.hpp"
#include "core/holonomic/telescope/md_boundary.hpp"
#include "core/holonomic/telescope/md_search.hpp"
#include "core/holonomic/telescope/md_term.hpp"
#include "core/kernel/display.hpp"

using namespace vortanix;
using namespace vortanix::telescoping2d;

namespace {

// Checks the multi-index telescoping code on small inputs with exactly known answers, from
// polynomial arithmetic up to the full search and the boundary faces. Most expectations are
// written as expressions: a fixture builds them in its own pool, and P reads them into polynomials
// whose variables are numbered n = 0, j = 1, k = 2. Refusals are compared by message text, so
// rewording an error breaks a test here. Step budgets and the cancel flag affect the work done
// while they are in force, which fixes the order of statements in the tests that use them.
BigRat q(long n, long d = 1) { return BigRat{BigInt{n}, BigInt{d}}; }

// The pool must stay the first member: members initialise in declaration order, and the three
// symbols are created from it.
struct Md : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId j = pool.symbol("j", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  // The order here decides which variable number each index gets, so swapping j and k would change
  // every shift, substitution and coefficient vector below.
  std::vector<ExprId> jk{j, k};
  ExprId I(int v) const { return pool.integer(v); }
  ExprId add(std::vector<ExprId> xs) const { return pool.add(std::move(xs)); }
  ExprId mul(std::vector<ExprId> xs) const { return pool.mul(std::move(xs)); }
  ExprId pw(ExprId b, ExprId e) const { return pool.pow(b, e); }
  ExprId f(const char* name, std::vector<ExprId> a) const { return pool.func(name, std::move(a)); }
  std::string shown(ExprId e) const { return ExprDisplay{pool, e}.to_string(); }
  // The polynomial of an expression in (n, j, k).
  MdPoly P(ExprId e) const {
    auto r = expr_to_frac(e, n, jk, pool, 0);
    // Only the numerator is returned, so the denominator has to be exactly 1. A bad expression
    // records a failure and yields the zero polynomial, letting the calling test run on.
    EXPECT_TRUE(r && MdPoly::constant_value(r->den) == q(1));
    return r ? r->num : MdPoly{};
  }
  // Success becomes the word "parsed", so accepted and refused terms can be checked through the
  // same string comparison.
  std::string parse_error(ExprId e, std::span<const ExprId> idx) const {
    auto r = MdHyperTerm::parse(e, n, idx, pool);
    return r ? std::string("parsed") : r.error().message();
  }
};

TEST_F(Md, PolynomialArithmeticKeepsNoZeroCoefficients) {
  // Three terms, 2nj + k - 3, with j in just one of them; the shift and substitution checks below
  // rely on that.
  const MdPoly p = P(add({mul({I(2), n, j}), k, I(-3)}));
  // Looks at the term map itself: a cancelled term has to be erased, not stored with coefficient
  // 0, because equality and the zero test depend on a single representation.
  EXPECT_TRUE(MdPoly::add(p, MdPoly::neg(p)).terms.empty());
  EXPECT_TRUE(MdPoly::mul(p, MdPoly{}).is_zero());
  // For bare polynomials 0^0 gives 0, whereas MdFrac::pow gives 1 for the same case further down.
  EXPECT_TRUE(MdPoly::pow(MdPoly{}, 0).is_zero());
  EXPECT_EQ(MdPoly::pow(p, 0), MdPoly::one(3));
  // (j + 1)(j - 1) - j^2 + 1 cancels completely.
  const MdPoly c = MdPoly::add(MdPoly::mul(P(add({j, I(1)})), P(add({j, I(-1)}))),
                               MdPoly::neg(P(add({pw(j, I(2)), I(-1)}))));
  EXPECT_TRUE(c.terms.empty());
  // Variable 1 is j, so this is (j - 1)^2 = j^2 - 2j + 1.
  EXPECT_EQ(MdPoly::shift(P(pw(j, I(2))), 1, -1), P(add({pw(j, I(2)), mul({I(-2), j}), I(1)})));
  EXPECT_EQ(MdPoly::shift(p, 2, 0), p);
  // Substituting zero keeps exactly the terms free of the variable.
  EXPECT_EQ(MdPoly::substitute(p, 1, MdPoly{}), P(add({k, I(-3)})));
  EXPECT_EQ(MdPoly::pow(P(add({n, k})), 3),
            MdPoly::mul(P(add({n, k})), MdPoly::mul(P(add({n, k})), P(add({n, k})))));
}

// A product polls only the size check (one step, the bound |a|·|b| against
// max_steps); a zero factor returns before it. A shift polls that check once
// per term besides its powers' products.
TEST_F(Md, ProductsAndShiftsPollTheSizeCheck) {
  const MdPoly p = P(add({mul({I(2), n, j}), k, I(-3)}));
  const MdPoly s = P(add({j, I(1)}));
  // The expected product is expanded before any guard exists, so its own multiplications spend
  // nothing from the budgets under test.
  const MdPoly ps = P(mul({add({mul({I(2), n, j}), k, I(-3)}), add({j, I(1)})}));
  {
    // The braces end each guard before the next one starts, so every budget is measured from zero.
    budget::Guard g(Budget{.max_steps = 0});
    EXPECT_TRUE(MdPoly::mul(p, MdPoly{}).is_zero());
    EXPECT_THROW((void)MdPoly::mul(p, s), budget::Stop);
  }
  {
    // The factors have 3 and 2 terms, so the size bound is 6, and a limit equal to the bound is
    // still accepted.
    budget::Guard g(Budget{.max_steps = 6});
    EXPECT_EQ(MdPoly::mul(p, s), ps);
  }
  {
    // One below the bound: 6 > 5 stops the product although it would take a single step.
    budget::Guard g(Budget{.max_steps = 5});
    EXPECT_THROW((void)MdPoly::mul(p, s), budget::Stop);
  }
  // j^2 + j·k at j → j + 1: the powers j + 1 and (j + 1)^2 by squaring are
  // three products, and each of the two terms one size check: five steps.
  const MdPoly t = P(add({pw(j, I(2)), mul({j, k})}));
  const MdPoly shifted = P(add({pw(add({j, I(1)}), I(2)), mul({add({j, I(1)}), k})}));
  {
    budget::Guard g(Budget{.max_steps = 5});
    EXPECT_EQ(MdPoly::shift(t, 1, 1), shifted);
  }
  budget::Guard g(Budget{.max_steps = 4});
  EXPECT_THROW((void)MdPoly::shift(t, 1, 1), budget::Stop);
}

TEST_F(Md, ExpressionsOutAndBack) {
  struct Case {
    MdPoly p;
    std::string text;
  };
  const Case cases[] = {
      {MdPoly{}, "0"},
      {MdPoly::one(3), "1"},
      {MdPoly::var(1, 3), "j"},
      {P(mul({I(-1), n})), shown(mul({I(-1), n}))},
      {P(mul({I(2), n, pw(j, I(3))})), shown(mul({I(2), n, pw(j, I(3))}))},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(MdPoly::to_expr(c.p, pool, n, jk)), c.text);
  // The constant 2 stays in the denominator instead of being folded into a coefficient 1/2, which
  // is why the printed form carries 2^(-1).
  const MdFrac half{MdPoly::var(0, 3), MdPoly::constant(q(2), 3)};
  EXPECT_EQ(MdFrac::to_expr(half, pool, n, jk), mul({n, pw(I(2), I(-1))}));
  // Reading refuses what is not rational in (n, j, k), and keeps quotients unreduced.
  for (ExprId e :
       std::vector<ExprId>{pw(n, I(33)), pw(n, pool.rational(1, 2)), pw(I(0), I(-1)),
                           pool.symbol("a", Domain::Integer), f("sin", {n}), pool.float_(1.5, 53)})
    EXPECT_FALSE(expr_to_frac(e, n, jk, pool, 0)) << shown(e);
  // A reader that cancelled the common factor would return n + 1 over 1, so both parts of the
  // quotient are compared.
  auto r =
      expr_to_frac(mul({add({pw(n, I(2)), I(-1)}), pw(add({n, I(-1)}), I(-1))}), n, jk, pool, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->den, P(add({n, I(-1)})));
  EXPECT_EQ(r->num, P(add({pw(n, I(2)), I(-1)})));
  ExprId deep = n;
  // Each round nests a product inside a sum, giving 66 levels after 33 rounds. The value is still
  // linear in n, so it is the nesting that gets refused and not the degree.
  for (int i = 0; i < 33; ++i) deep = add({mul({deep, I(2)}), I(1)});
  EXPECT_FALSE(expr_to_frac(deep, n, jk, pool, 0));
  // The divisor is 0/1, a valid fraction with value zero; the division must report failure instead
  // of building a zero denominator.
  EXPECT_FALSE(MdFrac::div(MdFrac::one(3), MdFrac{MdPoly{}, MdPoly::one(3)}));
  EXPECT_FALSE(MdFrac::pow(MdFrac{MdPoly{}, P(n)}, -1));
  EXPECT_EQ(MdFrac::pow(MdFrac{MdPoly{}, P(n)}, 0)->num, MdPoly::one(3));
}

TEST_F(Md, ParserReadsTheGammaClass) {
  auto t = MdHyperTerm::parse(f("binomial", {n, k}), n, jk, pool);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->gammas.size(), 3u);
  // binomial(n, k) is read as Γ(n+1) / (Γ(k+1)·Γ(n-k+1)). The vectors list the coefficients of n,
  // j and k in that order, and j keeps its zero entry although it does not occur. The order of the
  // factors is checked too.
  const std::vector<std::int64_t> coeffs[] = {{1, 0, 0}, {0, 0, 1}, {1, 0, -1}};
  const int exps[] = {1, -1, -1};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t->gammas[i].coefficients, coeffs[i]);
    EXPECT_EQ(t->gammas[i].constant, q(1));
    EXPECT_EQ(t->gammas[i].exponent, exps[i]);
  }
  const std::vector<ExprId> only_k{k};
  // 2^(n + 2k + 3) splits into 2^n · 4^k · 8, which is where the expected 2, 4 and 8 come from.
  // The constant part moves into the rational factor and no gamma factor arises.
  auto e = MdHyperTerm::parse(pw(I(2), add({n, mul({I(2), k}), I(3)})), n, only_k, pool);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->w, q(2));
  EXPECT_EQ(e->z, std::vector<BigRat>{q(4)});
  EXPECT_EQ(MdPoly::constant_value(e->rational.num), q(8));
  EXPECT_TRUE(e->gammas.empty());
  // A gamma factor raised to 0 stays in the list with exponent 0, so code walking the factors has
  // to cope with a zero exponent.
  auto g2 = MdHyperTerm::parse(pw(f("gamma", {k}), I(0)), n, jk, pool);
  ASSERT_TRUE(g2);
  ASSERT_EQ(g2->gammas.size(), 1u);
  EXPECT_EQ(g2->gammas[0].exponent, 0);
  auto twice = MdHyperTerm::parse(mul({f("gamma", {k}), f("gamma", {j})}), n, jk, pool);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->gammas.size(), 2u);
}

TEST_F(Md, ParserRefusals) {
  struct Case {
    ExprId term;
    std::string text;
  };
  // The texts are fragments searched for inside the message. The two limits on a constant exponent
  // differ in kind: 33 and 40 break the |e| <= 32 rule, while 2^40 is reported as an exhausted
  // search.
  const Case cases[] = {
      {f("gamma", {j, k}), "function `gamma/2` is not part of the proper hypergeometric class"},
      {f("sin", {k}), "function `sin/1`"},
      {pw(I(0), k), "0 raised to a symbolic power"},
      {pw(pool.symbol("a", Domain::Integer), k), "needs a rational base, got a"},
      {pw(I(2), mul({k, pool.rational(1, 2)})), "is not integer-affine in the bound indices"},
      {pw(I(2), add({k, pool.rational(1, 2)})), "constant part of an exponential exponent"},
      {pw(I(2), I(40)), "exponent 40 is outside the supported range (|e| <= 32)"},
      {pw(I(2), I(33)), "exponent 33 is outside the supported range (|e| <= 32)"},
      {pw(I(2), pool.integer_i64(std::int64_t{1} << 40)),
       "search exhausted: exponential factor exponent exceeds"},
      {pool.symbol("a", Domain::Integer), "unsupported node Symbol { a } in a"},
  };
  for (const Case& c : cases)
    EXPECT_NE(parse_error(c.term, jk).find(c.text), std::string::npos) << parse_error(c.term, jk);
  // The limit is inclusive, so 32 is accepted where 33 above is refused.
  EXPECT_EQ(parse_error(pw(I(2), I(32)), jk), "parsed");
  // With no indices, k would also be an unknown symbol. Getting this message shows that the index
  // list is checked before the term is read.
  EXPECT_EQ(parse_error(k, {}),
            "telescoping2d: invalid input: at least one bound index is required");
}

TEST_F(Md, ShiftRatios) {
  auto t = MdHyperTerm::parse(f("gamma", {add({n, k})}), n, jk, pool);
  ASSERT_TRUE(t);
  // Shifting n by 2 gives Γ(n+k+2)/Γ(n+k) = (n+k)(n+k+1), a product with one factor per unit of
  // shift.
  auto r = MdHyperTerm::shift_ratio(*t, 0, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->num, MdPoly::mul(P(add({n, k})), P(add({n, k, I(1)}))));
  EXPECT_EQ(MdPoly::constant_value(r->den), q(1));
  auto back = MdHyperTerm::parse(f("gamma", {add({n, k})}), n, jk, pool);
  // A negative shift puts the factors below the line: Γ(n+k-1)/Γ(n+k) = 1/(n+k-1).
  auto r2 = MdHyperTerm::shift_ratio(*back, 2, -1);
  ASSERT_TRUE(r2);
  EXPECT_EQ(MdPoly::constant_value(r2->num), q(1));
  EXPECT_EQ(r2->den, P(add({n, k, I(-1)})));
  auto g = MdHyperTerm::parse(f("gamma", {mul({I(2), k})}), n, jk, pool);
  // The limit applies to the movement of the gamma argument, not of the index: in Γ(2k) a step of
  // 300 in k moves the argument by 600.
  auto far = MdHyperTerm::shift_ratio(*g, 2, 300);
  ASSERT_FALSE(far);
  EXPECT_NE(
      far.error().message().find("gamma argument shift 600 exceeds the supported limit of 512"),
      std::string::npos);
  // 2 · 256 = 512 sits exactly on the limit and passes.
  EXPECT_TRUE(MdHyperTerm::shift_ratio(*g, 2, 256));
  // The zero term parses successfully; it is refused only once a ratio is asked for, since that
  // would divide by zero.
  auto zero = MdHyperTerm::parse(I(0), n, jk, pool);
  ASSERT_TRUE(zero);
  EXPECT_EQ(MdHyperTerm::shift_ratio(*zero, 1, 1).error().message(),
            "telescoping2d: not a proper hypergeometric term: term vanishes identically");
  // An overflowing gamma shift is a resource limit, not a wrap-around.
  MdHyperTerm huge = MdHyperTerm::from_gammas(2, {{{std::int64_t{1} << 62, 0, 0}, q(0), 1}});
  // 2^62 · 4 = 2^64 does not fit in 64 bits. Wrapped, it would become a shift of 0 and give the
  // plausible but wrong ratio 1.
  EXPECT_EQ(MdHyperTerm::shift_ratio(huge, 0, 4).error().message(),
            "telescoping2d: search exhausted: gamma shift overflow");
}

TEST(MdProbes, UnknownCountsAndCeilings) {
  // With arguments (m, J, a, d) these counts equal m·(d+1)^(m+1) + (J+1)(a+1). Here that is 2·3^3
  // + 2·1 = 56; two lines down it is 12^2 + 2·3 = 150.
  EXPECT_EQ(probe_unknowns(2, 1, 0, 2), 2 * 27 + 2);
  EXPECT_EQ(probe_unknowns(3, 1, 0, 3), 3 * 256 + 2);
  EXPECT_EQ(probe_unknowns(1, 1, 2, 11), 150u);
  // The first part of the count is about 2^80, which has no 64-bit value, so no number comes back.
  EXPECT_FALSE(probe_unknowns(1, 1, 0, std::uint64_t{1} << 40));
  // Here the exact count would be 2^64 + 1. The result stays at the largest 64-bit value; wrapping
  // round would make a hopeless probe look tiny.
  EXPECT_EQ(probe_unknowns(1, ~std::uint64_t{0}, 0, 0), ~std::uint64_t{0});
  using V = ProbeLedger::Verdict;
  struct Case {
    std::vector<std::optional<std::uint64_t>> probes;
    std::vector<V> verdicts;
  };
  // A probe of 400 passes the single ceiling but fails the cumulative one, 401 fails the single
  // one, and a count that could not be computed is treated as too large. Probes of 149 are not
  // large, so three of them pass although they sum to 447.
  const Case cases[] = {
      // 150 is large: two fit under 300, the third does not.
      {{150, 150, 150}, {V::Attempt, V::Attempt, V::SkipCumulative}},
      {{149, 149, 149}, {V::Attempt, V::Attempt, V::Attempt}},
      {{400, 401, std::nullopt}, {V::SkipCumulative, V::SkipSingle, V::SkipSingle}},
      {{243, 243, 60}, {V::Attempt, V::SkipCumulative, V::Attempt}},
  };
  for (const Case& c : cases) {
    // The running total lives in the ledger, so each row needs a new one.
    ProbeLedger ledger;
    std::vector<V> got;
    for (auto u : c.probes) got.push_back(ledger.admit(u));
    EXPECT_EQ(got, c.verdicts);
    // A skipped probe must not be charged. In the last row 243 is admitted and the second 243 is
    // skipped; charging it would leave a total of 486.
    EXPECT_TRUE(ledger.large_total() <= MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS);
  }
}

TEST_F(Md, AnsatzSolutionIsNormalised) {
  // F = binomial(n, j): the solution comes back as coprime integers with the
  // last nonzero unknown (the highest certificate column) positive.
  auto t = MdHyperTerm::parse(f("binomial", {n, j}), n, std::vector<ExprId>{j}, pool);
  ASSERT_TRUE(t);
  std::vector<MdPoly> N, D, A, B;
  // Collects F(n+i, j)/F(n, j) as numerator and denominator for i = 0 and 1. The ratio for i = 0
  // is 1, but it still needs its entry because the vectors are indexed by i.
  for (int i = 0; i <= 1; ++i) {
    auto r = MdHyperTerm::shift_ratio(*t, 0, i);
    N.push_back(r->num);
    D.push_back(r->den);
  }
  // The step in the summation index: binomial(n, j+1)/binomial(n, j) = (n - j)/(j + 1).
  auto r = MdHyperTerm::shift_ratio(*t, 1, 1);
  A.push_back(r->num);
  B.push_back(r->den);
  // The ratio's denominators scaled by -7/3: the fixed certificate
  // denominator changes, the normalisation does not.
  for (const BigRat& scale : {q(1), q(-7, 3)}) {
    std::vector<MdPoly> Ds;
    for (const MdPoly& x : D) Ds.push_back(MdPoly::scale(x, scale));
    std::vector<MdPoly> Ns;
    for (const MdPoly& x : N) Ns.push_back(MdPoly::scale(x, scale));
    auto c = search_ansatz(1, 1, 0, 2, Ns, Ds, A, B);
    ASSERT_TRUE(c);
    // Starts at zero, the neutral value for gcd, so the first coefficient enters unchanged up to
    // sign.
    BigInt g;
    std::vector<BigRat> all;
    // Recurrence coefficients and certificate numerator are collected together because they share
    // one scaling; a gcd taken over either part alone could exceed 1.
    for (const MdPoly& a : c->coeffs)
      for (const auto& [e, v] : a.terms) all.push_back(v);
    for (const auto& [e, v] : c->certs[0].num.terms) all.push_back(v);
    for (const BigRat& v : all) {
      EXPECT_TRUE(v.is_integer());
      g = BigInt::gcd(g, v.num());
    }
    EXPECT_EQ(g, BigInt{1});
    // The highest certificate column is the last key of the map.
    EXPECT_GT(c->certs[0].num.terms.rbegin()->second.sign(), 0);
    // The row sums 2^n satisfy S(n+1) - 2S(n) = 0, so the two coefficients have opposite signs.
    // Which of them is positive is left open, because the overall sign is settled by the
    // certificate.
    EXPECT_EQ(
        MdPoly::constant_value(c->coeffs[1])->sign() * MdPoly::constant_value(c->coeffs[0])->sign(),
        -1);
  }
  // d = 0 has only the trivial solution here.
  EXPECT_FALSE(search_ansatz(1, 1, 0, 0, N, D, A, B));
}

TEST_F(Md, SearchRefusesAndStops) {
  const ExprId b = f("binomial", {n, j});
  struct Case {
    std::vector<ExprId> idx;
    Telescoping2dOpts opts;
    std::string text;
  };
  // The first row has an invalid order as well, so it also pins that the index list is checked
  // first. The index may neither repeat nor coincide with n.
  const Case cases[] = {
      {{}, {0, 2, 2}, "invalid input: at least one bound index is required"},
      {{j, j}, {2, 2, 2}, "n and every bound index must be pairwise distinct symbols"},
      {{n}, {2, 2, 2}, "n and every bound index must be pairwise distinct symbols"},
      {{j}, {0, 2, 2}, "max_order must be at least 1"},
  };
  for (const Case& c : cases) {
    auto r = telescope_md(b, n, c.idx, pool, c.opts);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
  }
  // The cancel is requested before the search starts, so the search has to notice it at one of its
  // own polls.
  budget::request_cancel();
  auto stopped = budget::catch_stop([&] {
    return telescope_md(pool.func("binomial", {n, j}), n, std::vector<ExprId>{j}, pool);
  });
  // Cleared before the expectation, since a request left standing would stop later tests in the
  // same process.
  budget::clear_cancel();
  EXPECT_FALSE(stopped);
}

struct MdBoundary : Md {
  // The indices are fixed as j and k, so box holds their (lo, hi) pairs in that order, and
  // messages call them x1 and x2. Each index has two faces, at lo and at hi + 1.
  BoundaryStatus check(ExprId F, std::vector<ExprId> certs,
                       std::vector<std::pair<ExprId, ExprId>> box) const {
    return check_boundary(certs, F, n, jk, box, pool);
  }
  // An undecided status gives its explanation and the others give their kind, so one text column
  // covers both outcomes.
  static std::string reason(const BoundaryStatus& s) {
    if (auto* u = std::get_if<BoundaryStatus::Unknown>(&s.value)) return u->reason;
    return std::string(s.kind());
  }
};

TEST_F(MdBoundary, PointwiseCriterion) {
  const ExprId inv_fact_j = pw(f("factorial", {j}), I(-1));
  const ExprId inv_fact_k = pw(f("factorial", {k}), I(-1));
  const ExprId zero = I(0), one = I(1);
  struct Case {
    ExprId F;
    std::vector<ExprId> certs;
    std::vector<std::pair<ExprId, ExprId>> box;
    std::string expect;
  };
  // In the first row hi + 1 = lo = -1, so both faces of an index coincide. Where a face is named,
  // it is the one that fails: in the fourth row j = 0 passes, but at j = 1 the certificate is (n +
  // 1)/2, so hi + 1 is reported.
  const Case cases[] = {
      // 1/j! vanishes at j = -1; the k faces are proved by 1/k! at k = -1 and
      // by the certificate's numerator.
      {mul({inv_fact_j, inv_fact_k}), {one, k}, {{I(-1), I(-2)}, {I(-1), I(-2)}}, "vanishes"},
      // factorial(j) has a pole at j = -1.
      {f("factorial", {j}),
       {zero, zero},
       {{I(-1), I(3)}, {I(0), I(3)}},
       "boundary face at x1 = lo was not provably zero by the"},
      // A certificate denominator j is the zero polynomial on j = 0.
      {inv_fact_j,
       {mul({I(0), pw(j, I(-1))}), zero},
       {{I(0), I(3)}, {I(0), I(3)}},
       "boundary face at x1 = lo was not provably zero by the"},
      // j·(n + 1)/(j + 1) vanishes on j = 0 through its numerator.
      {pw(add({n, j, k, I(1)}), I(-1)),
       {mul({j, add({n, I(1)}), pw(add({j, I(1)}), I(-1))}), zero},
       {{I(0), I(0)}, {I(0), I(0)}},
       "boundary face at x1 = hi + 1"},
      {inv_fact_j,
       {zero, zero},
       {{n, I(3)}, {I(0), I(3)}},
       "limit n depends on n or on a bound index"},
      {inv_fact_j,
       {zero, zero},
       {{pool.rational(1, 2), I(3)}, {I(0), I(3)}},
       "limit 1/2 is not an integer"},
      {inv_fact_j,
       {zero, zero},
       {{f("gamma", {I(3)}), I(3)}, {I(0), I(3)}},
       "is not an integer-affine expression in n and the bound indices"},
      {inv_fact_j, {zero, zero}, {{I(0), I(3)}}, "2 bound indices were supplied but 1 limit pairs"},
      {inv_fact_j,
       {zero},
       {{I(0), I(3)}, {I(0), I(3)}},
       "result carries 1 certificates but 2 bound indices were supplied"},
      {inv_fact_j,
       {f("sin", {j}), zero},
       {{I(0), I(3)}, {I(0), I(3)}},
       "certificate 1 does not parse back into Q(n,x)"},
      {f("sin", {j}),
       {zero, zero},
       {{I(0), I(3)}, {I(0), I(3)}},
       "term does not re-parse as proper hypergeometric: telescoping2d: not a proper"},
  };
  for (const Case& c : cases)
    EXPECT_NE(reason(check(c.F, c.certs, c.box)).find(c.expect), std::string::npos)
        << reason(check(c.F, c.certs, c.box));
  // The box size does not enter: a huge box is decided like a small one.
  const ExprId big = pool.integer_i64(1000000000);
  // Both j faces sit at -1, where 1/j! is zero. At k = 1000000001 neither 1/k! nor the certificate
  // k vanishes, so the upper k face stays open.
  EXPECT_EQ(reason(check(mul({inv_fact_j, inv_fact_k}), {one, k}, {{I(-1), I(-2)}, {I(-1), big}})),
            "boundary face at x2 = hi + 1 was not provably zero by the (deliberately conservative) "
            "pointwise criterion this module implements");
}

TEST_F(MdBoundary, NoFaceIsProvedThroughAPoleOrA0Over0) {
  // Γ(j+k+1)/Γ(j+1): the face j = -1 is zero through 1/Γ(j+1), but Γ(k) has
  // a pole at k = 0, inside the box.
  const ExprId F = mul({f("gamma", {add({j, k, I(1)})}), pw(f("factorial", {j}), I(-1))});
  // On j = -1 the first factor becomes Γ(k), and k runs from 0. A zero multiplied by a pole proves
  // nothing, even with zero certificates.
  const auto s = check(F, {I(0), I(0)}, {{I(-1), I(3)}, {I(0), I(3)}});
  EXPECT_EQ(reason(s),
            "boundary face at x1 = lo was not provably zero: the gamma factor with argument k and "
            "positive exponent has a pole at an integer point of the box on that face");
  // With k kept away from the pole every face of the zero certificates passes.
  EXPECT_EQ(reason(check(F, {I(0), I(0)}, {{I(-1), I(3)}, {I(1), I(3)}})), "vanishes");
  // c_1 = j/(j + k) is 0/0 at (0, 0) on the face j = 0.
  const ExprId inv = mul({pw(f("factorial", {j}), I(-1)), pw(f("factorial", {k}), I(-1))});
  // Substituting j = 0 leaves 0/k, which is why the message names the denominator k and not j + k.
  const ExprId c1 = mul({j, pw(add({j, k}), I(-1))});
  const auto s2 = check(inv, {c1, I(0)}, {{I(0), I(3)}, {I(0), I(3)}});
  EXPECT_EQ(reason(s2),
            "boundary face at x1 = lo was not provably zero: the denominator k of certificate 1 "
            "may vanish at an integer point of the box on that face");
  // k from 1 on: the denominator stays away from zero and the face passes.
  const auto s3 = check(inv, {c1, I(0)}, {{I(0), I(3)}, {I(1), I(3)}});
  // The complaint has moved on from lo to hi + 1. There j = 4, and 4/(4 + k) and 1/4! are both
  // nonzero, so the lower face must have passed.
  EXPECT_NE(reason(s3).find("boundary face at x1 = hi + 1"), std::string::npos);
}

TEST(MdBoundaryText, SideConditions) {
  // The range texts are copied into the message as given, while the 6 faces and the 3-fold sum
  // follow from there being three of them.
  const std::vector<std::string> r{"j = 0..3", "k = 0..4", "l = 1..2"};
  const auto v = BoundaryStatus::describe_md(BoundaryStatus{BoundaryStatus::Vanishes{}}, r);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0],
            "all 6 boundary faces for j = 0..3, k = 0..4, l = 1..2 were proved to vanish "
            "identically (pointwise, which is sufficient but not necessary), so the homogeneous "
            "recurrence sum_i a_i(n)*S(n+i) = 0 holds for the 3-fold sum");
  EXPECT_EQ(BoundaryStatus::describe_md(BoundaryStatus{BoundaryStatus::Nonzero{5}}, r)[0],
            "the boundary does not vanish; b(5) != 0 was checked exactly");
  // An undecided boundary must not be worded as a recurrence for the sum; the text limits the
  // claim to the telescoping identity.
  EXPECT_EQ(
      BoundaryStatus::describe_2d(BoundaryStatus{BoundaryStatus::Unknown{"why"}}, r[0], r[1])[0],
      "the 2-D boundary for j = 0..3, k = 0..4 could not be decided (why); the certificate "
      "proves the telescoping identity in (j,k) and NOTHING follows about sum_j sum_k "
      "F(n,j,k) until this is discharged independently");
}

}  // namespace

namespace {

TEST(EvalAtInteger, ValueFreeOfTheSecondSymbol) {
  ExprPool pool;
  const ExprId u = pool.symbol("u", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId f = pool.add({pool.mul({u, u}), pool.rational(1, 2)});  // u^2 + 1/2
  // u = 3 gives 9 + 1/2 = 19/2, with x absent from the expression.
  EXPECT_EQ(risch::eval_at_integer({u, f, x}, 3, pool), BigRat(BigInt{19}, BigInt{2}));
  // Substituting u = 2 leaves 2x, which still depends on x, so there is no value.
  EXPECT_EQ(risch::eval_at_integer({u, pool.mul({u, x}), x}, 2, pool), std::nullopt);
  // x cancels after substitution and simplification: the value stands.
  EXPECT_EQ(risch::eval_at_integer({u, pool.mul({u, x}), x}, 0, pool), BigRat{});
  // sin(1) contains no symbol any more but does not reduce to a rational number, so it is refused
  // as well.
  EXPECT_EQ(risch::eval_at_integer({u, pool.func("sin", {u}), x}, 1, pool), std::nullopt);
}

}  // namespace
