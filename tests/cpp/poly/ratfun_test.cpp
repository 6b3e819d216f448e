// Rational functions, cancellation, resultants, Gaussian rationals and the
// genus-one point map.
#include "core/poly/ratfun.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/poly/cancel.hpp"
#include "core/poly/gaussian.hpp"
#include "core/poly/genus_one_map.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant.hpp"
#include "fault_text.hpp"

using namespace vortanix;

namespace {

// Checks exact algebra by comparing results with hand-worked values or with a second route to the
// same answer. The fixture owns a fresh expression pool for each test and offers short builders,
// whose expressions are turned into MultiPolys or normalised fractions. From there the tests cover
// fraction arithmetic, cancellation on plain expressions, then resultants and subresultant
// sequences. The Gaussian-rational and genus-one tests stand apart from the fixture and use plain
// numbers. Members are initialised in declaration order, so the pool must stay ahead of the
// symbols, and the symbols ahead of the variable lists built from them.
struct RatFun : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  std::vector<ExprId> vx{x};
  std::vector<ExprId> xy{x, y};

  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  ExprId add(std::vector<ExprId> t) { return pool.add(std::move(t)); }
  ExprId mul(std::vector<ExprId> f) { return pool.mul(std::move(f)); }
  // Takes integer exponents; a fractional power such as x^(1/2) has to be built through pool.pow
  // directly.
  ExprId pow(ExprId b, std::int64_t e) { return pool.pow(b, i(e)); }
  ExprId neg(ExprId e) { return mul({i(-1), e}); }
  ExprId inv(ExprId e) { return pow(e, -1); }

  // The conversion result is dereferenced without a check, so e must convert to a polynomial over
  // vars.
  MultiPoly poly(ExprId e, const std::vector<ExprId>& vars) {
    return *MultiPoly::from_symbolic(e, vars, pool);
  }
  // gtest's ASSERT macros need a function returning void, so a failure is recorded with EXPECT and
  // a default fraction is returned, which lets the calling test run on.
  RationalFunction rf(ExprId n, ExprId d, const std::vector<ExprId>& vars) {
    auto r = RationalFunction::from_expr(n, d, vars, pool);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : RationalFunction{};
  }
};

TEST_F(RatFun, NormalFormCases) {
  struct Case {
    ExprId num, den;
    std::vector<ExprId> vars;
    ExprId want_num, want_den;
  };
  // The rows pin the normal form: common factors and integer content go, and the sign sits in the
  // numerator. So 6/4 becomes 3/2 and x/(1-y) becomes -x/(y-1). A zero numerator drops the
  // denominator 2x+2 when x is the one variable, but keeps xy+1 over x and y.
  const std::vector<Case> cases = {
      {add({pow(x, 2), i(-1)}), add({x, i(-1)}), vx, add({x, i(1)}), i(1)},
      {mul({i(4), x}), i(2), vx, mul({i(2), x}), i(1)},
      {x, i(-2), vx, neg(x), i(2)},
      {i(1), neg(x), vx, i(-1), x},
      {i(6), i(4), vx, i(3), i(2)},
      {i(0), add({mul({i(2), x}), i(2)}), vx, i(0), i(1)},
      {i(0), add({mul({x, y}), i(1)}), xy, i(0), add({mul({x, y}), i(1)})},
      {x, add({i(1), neg(y)}), xy, neg(x), add({y, i(-1)})},
  };
  for (const Case& c : cases) {
    RationalFunction r = rf(c.num, c.den, c.vars);
    EXPECT_EQ(r.numerator, poly(c.want_num, c.vars)) << r.fmt();
    EXPECT_EQ(r.denominator, poly(c.want_den, c.vars)) << r.fmt();
  }
  // fmt() names variables by their slot in the list, x0 then x1, puts the constant term first and
  // omits a denominator of 1; fmt_with_names() takes the symbol names from the pool.
  EXPECT_EQ(rf(add({pow(x, 2), i(-1)}), add({x, i(-1)}), vx).fmt(), "1 + x0");
  EXPECT_EQ(rf(i(1), neg(x), vx).fmt(), "(-1) / (x0)");
  EXPECT_EQ(rf(i(0), add({mul({x, y}), i(1)}), xy).fmt(), "(0) / (1 + x0x1)");
  EXPECT_EQ(rf(x, add({y, i(2)}), xy).fmt_with_names(pool), "(x) / (2 + y)");
  auto zero = RationalFunction::from_expr(i(1), i(0), vx, pool);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "denominator is zero");
  EXPECT_EQ(zero.error().code(), "E-POLY-007");
}

TEST_F(RatFun, ArithmeticStaysNormalAndMultipliesBack) {
  RationalFunction a = rf(x, y, xy);
  RationalFunction b = rf(y, x, xy);
  auto one = RationalFunction::mul(a, b);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, RationalFunction::constant_i64(xy, 1));
  EXPECT_EQ(RationalFunction::neg(RationalFunction::neg(a)), a);
  // 0/y² stays: the gcd is refused for a zero operand and y is not variable 0.
  auto zero = RationalFunction::sub(a, a);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->numerator.is_zero());
  EXPECT_EQ(zero->denominator, poly(pow(y, 2), xy));
  // Dividing by a zero fraction would put its zero numerator in the denominator, so it reports the
  // same code as an explicit zero denominator.
  EXPECT_EQ(RationalFunction::div(a, *zero).error().code(), "E-POLY-007");
  // With x as the sole variable the zero difference does collapse to 0/1, unlike the two-variable
  // case above.
  const RationalFunction u = rf(i(1), x, vx);
  auto uzero = RationalFunction::sub(u, u);
  ASSERT_TRUE(uzero);
  EXPECT_EQ(*uzero, RationalFunction::constant_i64(vx, 0));
  // (1/(x-1) + 1/(x+1)) · (x²-1) = 2x, checked by cross multiplication.
  auto s = RationalFunction::add(rf(i(1), add({x, i(-1)}), vx), rf(i(1), add({x, i(1)}), vx));
  ASSERT_TRUE(s);
  // Cross multiplying keeps the check valid for whichever common factor the sum has or has not
  // shed: the sum is 2x/(x²-1), so numerator·(x²-1) must equal 2x·denominator.
  auto back = MultiPoly::mul(s->numerator, poly(add({pow(x, 2), i(-1)}), vx));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *MultiPoly::mul(poly(mul({i(2), x}), vx), s->denominator));
  // (x²-y²) divided by (x+y)/3 is 3(x²-y²)/(x+y), which must reduce to 3x-3y over 1.
  auto q = RationalFunction::div(rf(add({pow(x, 2), neg(pow(y, 2))}), i(1), xy),
                                 rf(add({x, y}), i(3), xy));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->numerator, poly(add({mul({i(3), x}), mul({i(-3), y})}), xy));
  EXPECT_EQ(q->denominator, poly(i(1), xy));
}

// A constant side, and polynomials added or multiplied over the denominator
// 1, are normalised without a polynomial gcd; the same fraction with a
// common factor q on both sides goes through the gcd and must agree.
TEST_F(RatFun, ConstantSidesAgreeWithTheGcdRoute) {
  // 1 + 2x + ... + 40x^39 in x and y: past the size where products use FLINT.
  std::vector<ExprId> terms;
  // The power of x differs in each term, so no two terms merge and all 40 survive.
  for (std::int64_t k = 0; k < 40; ++k) terms.push_back(mul({i(k + 1), pow(x, k), pow(y, k % 3)}));
  const ExprId big = add(terms);
  // q is not constant, so multiplying both sides by it leaves no constant side for the shortcut to
  // use.
  const ExprId q = add({mul({x, y}), i(3)});
  struct Case {
    ExprId num, den;
  };
  // Signs and contents vary on purpose-built pairs: -6(x+y)/-4 reduces to 3(x+y)/2, -12/(8x+4) to
  // -3/(2x+1), and 3/-9 to -1/3.
  const std::vector<Case> cases = {
      {mul({i(-6), add({x, y})}), i(-4)}, {i(-12), add({mul({i(8), x}), i(4)})},
      {big, i(-2)},                       {i(10), mul({i(-5), big})},
      {add({pow(x, 3), neg(y)}), i(7)},   {i(3), i(-9)},
  };
  for (const Case& c : cases) {
    const RationalFunction direct = rf(c.num, c.den, xy);
    const RationalFunction through = rf(mul({c.num, q}), mul({c.den, q}), xy);
    EXPECT_EQ(direct, through) << direct.fmt() << " vs " << through.fmt();
  }
  const std::vector<ExprId> polys = {big, add({x, i(-1)}), mul({i(-2), y}), i(5)};
  for (ExprId a : polys) {
    for (ExprId b : polys) {
      auto sum = RationalFunction::add(rf(a, i(1), xy), rf(b, i(1), xy));
      auto prod = RationalFunction::mul(rf(a, i(1), xy), rf(b, i(1), xy));
      ASSERT_TRUE(sum && prod);
      // The reference value is (a+b)·q over q, so the factor q has to be found and divided out
      // before the two sides can be equal.
      EXPECT_EQ(*sum, rf(mul({add({a, b}), q}), q, xy));
      EXPECT_EQ(*prod, rf(mul({a, b, q}), q, xy));
    }
  }
}

TEST_F(RatFun, CancelCases) {
  const ExprId sx = pool.func("sin", {x});
  const ExprId root = pool.pow(x, pool.rational(1, 2));
  struct Case {
    ExprId in;
    ExprId out;
  };
  // Results are compared as ExprIds, so the shape matters as well as the value: 1/x + 1/(x+1) must
  // come out over the expanded x²+x. Subexpressions such as sin(x) cancel like variables, and y
  // cancels although the list passed in holds just x.
  const std::vector<Case> cases = {
      {mul({add({pow(x, 2), i(-1)}), inv(add({x, i(-1)}))}), add({x, i(1)})},
      {add({inv(x), inv(add({x, i(1)}))}),
       mul({add({mul({i(2), x}), i(1)}), inv(add({pow(x, 2), x}))})},
      {mul({x, inv(x)}), i(1)},
      {add({x, neg(x)}), i(0)},
      {mul({sx, inv(pow(sx, 2))}), mul({i(1), inv(sx)})},
      {mul({x, y, inv(y)}), x},
      {mul({root, root}), pow(root, 2)},
      {pool.pow(add({x, neg(x)}), i(0)), i(1)},
  };
  for (const Case& c : cases) {
    auto r = cancel::cancel(c.in, vx, pool);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.out);
    // Compares the whole result, so together() must succeed and yield the same expression as
    // cancel().
    EXPECT_EQ(cancel::together(c.in, vx, pool), r);
  }
  struct Bad {
    ExprId in;
    const char* code;
  };
  // Floats are refused even under exponent 0, so 0.5^0 is an error while (x-x)^0 above is 1. Both
  // 1/(x-x) and 0^-2 count as zero denominators. The last exponent is 2^63, one more than a signed
  // 64-bit integer can hold.
  for (const Bad& b :
       {Bad{mul({pool.float_(2.5, 53), x}), "E-POLY-002"}, Bad{inv(add({x, neg(x)})), "E-POLY-007"},
        Bad{pool.pow(i(0), i(-2)), "E-POLY-007"},
        Bad{pool.pow(pool.float_(0.5, 53), i(0)), "E-POLY-002"},
        Bad{pool.pow(x, pool.integer_big(*BigInt::parse("9223372036854775808"))), "E-POLY-005"}}) {
    auto r = cancel::cancel(b.in, vx, pool);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), b.code);
  }
}

TEST_F(RatFun, CancelledFractionsMultiplyBack) {
  // P/Q with known P and Q: the reduced n/d satisfies n·Q = P·d.
  const ExprId p = mul({pow(add({x, y}), 3), add({x, i(-2)}), i(6)});
  const ExprId q = mul({pow(add({x, y}), 2), add({mul({i(4), y}), i(1)}), i(-4)});
  auto f = cancel::to_fraction(mul({p, inv(q)}), xy, pool);
  ASSERT_TRUE(f);
  const MultiPoly n = poly(f->first, xy);
  const MultiPoly d = poly(f->second, xy);
  EXPECT_EQ(*MultiPoly::mul(n, poly(q, xy)), *MultiPoly::mul(poly(p, xy), d));
  EXPECT_LE(d.total_degree(), 1u);  // (x+y)^2 and the content 2 are gone
  // The last term in map order carries the denominator's sign; Q starts with -4, so the minus must
  // have moved to the numerator.
  EXPECT_GT(d.terms().rbegin()->second.sign(), 0);
  // A large negative power goes by squaring, normalised at each step.
  auto big = cancel::cancel(mul({pow(add({x, i(1)}), 300), pow(add({x, i(1)}), -299)}), vx, pool);
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, add({x, i(1)}));
}

// Determinant of the Sylvester matrix by rational elimination: an oracle
// independent of both resultant routines.
BigInt sylvester_det(const std::vector<long>& p, const std::vector<long>& q) {
  // Coefficients run from the leading one down and neither list may be empty, since the degree is
  // size minus one in unsigned arithmetic.
  const std::size_t m = p.size() - 1;
  const std::size_t n = q.size() - 1;
  const std::size_t s = m + n;
  std::vector<std::vector<BigRat>> a(s, std::vector<BigRat>(s));
  // Fills n shifted copies of p, then m shifted copies of q. For x²-2 and x-1 the rows are
  // (1,0,-2), (1,-1,0), (0,1,-1), and the determinant is -1.
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t j = 0; j <= m; ++j) a[r][r + j] = BigRat(BigInt(p[j]));
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t j = 0; j <= n; ++j) a[n + r][r + j] = BigRat(BigInt(q[j]));
  BigRat det(BigInt(1));
  for (std::size_t c = 0; c < s; ++c) {
    // Arithmetic is exact, so the first non-zero entry is good enough as a pivot. A column with
    // none makes the determinant zero, and each row swap flips its sign.
    std::size_t piv = c;
    while (piv < s && a[piv][c].is_zero()) ++piv;
    if (piv == s) return BigInt(0);
    if (piv != c) {
      std::swap(a[piv], a[c]);
      det = -det;
    }
    det *= a[c][c];
    for (std::size_t r = c + 1; r < s; ++r) {
      // f is a copy taken before the row changes; the first pass of the inner loop clears a[r][c],
      // from which it was computed.
      const BigRat f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < s; ++k) a[r][k] -= f * a[c][k];
    }
  }
  // The matrix holds integers, so its determinant is an integer and the numerator is the full
  // value.
  return det.num();
}

TEST_F(RatFun, ResultantAgainstSylvesterDeterminants) {
  // (x+1)⁴ against (x+1)² shares a root and must give 0. The linear and quintic pair has an odd
  // product of degrees, so swapping the arguments would flip the sign; that row fixes the argument
  // order.
  const std::vector<std::pair<std::vector<long>, std::vector<long>>> cases = {
      {{1, 0, -2}, {1, -1}},        {{3, 0, 1, -7}, {2, 5, 0}},
      {{1, 4, 6, 4, 1}, {1, 2, 1}}, {{-2, 0, 0, 5, 1}, {7, -3, 1, 11}},
      {{5, 1}, {3, 0, 0, 0, 9, 2}},
  };
  const auto expr = [&](const std::vector<long>& c) {  // coefficients, leading first
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < c.size(); ++k)
      terms.push_back(mul({i(c[k]), pow(x, static_cast<std::int64_t>(c.size() - 1 - k))}));
    return add(terms);
  };
  for (const auto& [p, q] : cases) {
    auto r = resultant::resultant(expr(p), expr(q), x, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, pool.integer_big(sylvester_det(p, q)));
    // The second half of the result is a log of derivation steps: one entry, whose before field
    // holds the first operand.
    ASSERT_EQ(r->second.size(), 1u);
    EXPECT_EQ(r->second[0].rule, "Resultant");
    EXPECT_EQ(r->second[0].before, expr(p));
  }
  // Bivariate: eliminating y from x² + y² - 1 and y - x leaves 2x² - 1.
  auto circle = resultant::resultant(add({pow(x, 2), pow(y, 2), i(-1)}), add({y, neg(x)}), y, pool);
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->first, add({mul({i(2), pow(x, 2)}), i(-1)}));
  // Both polynomials vanish at x = 1, so the resultant is 0, reported as a normal result and not
  // as an error.
  auto common = resultant::resultant(add({x, i(-1)}), add({pow(x, 2), i(-1)}), x, pool);
  EXPECT_EQ(common->first, i(0));
  auto bad = resultant::resultant(mul({pool.rational(1, 2), x}), x, x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "not a polynomial: non-integer coefficient (rational or float) in polynomial");
  EXPECT_EQ(bad.error().code(), "E-RES-001");
  EXPECT_EQ(ResultantOpError(resultant_op_error::FlintFailed{}).message(),
            "FLINT resultant computation failed (E-RES-003)");
}

// On MultiPolys: the eliminated slot may come first, and a variable that
// does not occur stays in the result's list.
TEST_F(RatFun, ResultantOfMultiPolys) {
  const ExprId z = pool.symbol("z", Domain::Real);
  const std::vector<ExprId> yxz{y, x, z};
  // x² + y² - 1 and y - x over (y, x, z): exponent vectors (y, x, z).
  const MultiPoly circle(yxz, TermMap{{{2}, BigInt(1)}, {{0, 2}, BigInt(1)}, {{}, BigInt(-1)}});
  const MultiPoly line(yxz, TermMap{{{1}, BigInt(1)}, {{0, 1}, BigInt(-1)}});
  auto r = resultant::resultant(circle, line, 0);
  ASSERT_TRUE(r);
  // Removing y shifts the remaining slots down, so the key {2} in the result now means x².
  EXPECT_EQ(r->vars, (std::vector<ExprId>{x, z}));
  EXPECT_EQ(r->terms(), (TermMap{{{2}, BigInt(2)}, {{}, BigInt(-1)}}));
  // Eliminating x (slot 1) instead: 2y² - 1 over (y, z).
  auto s = resultant::resultant(circle, line, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->vars, (std::vector<ExprId>{y, z}));
  EXPECT_EQ(s->terms(), (TermMap{{{2}, BigInt(2)}, {{}, BigInt(-1)}}));
}

TEST_F(RatFun, SubresultantSequences) {
  struct Case {
    ExprId p, q;
    std::vector<ExprId> want;
  };
  const ExprId x2m1 = add({pow(x, 2), i(-1)});
  const ExprId x4p1 = add({pow(x, 4), i(1)});
  const ExprId x2p1 = add({pow(x, 2), i(1)});
  // The operand of higher degree comes first whatever the argument order, and a zero operand stays
  // as the last element. For x⁴+1 and x²+1 the plain remainder is 2, but the degree falls by two,
  // from 2 to 0, and the subresultant is 2² = 4.
  const std::vector<Case> cases = {
      {x2m1, add({x, i(-1)}), {x2m1, add({x, i(-1)})}},
      {x2p1, x, {x2p1, x, i(1)}},
      {add({x, i(-1)}), x2m1, {x2m1, add({x, i(-1)})}},
      {x2p1, i(3), {x2p1, i(3)}},
      {i(0), x2p1, {x2p1, i(0)}},
      {x4p1, x2p1, {x4p1, x2p1, i(4)}},
      {add({pow(x, 2), i(-2)}), add({x, i(-1)}), {add({pow(x, 2), i(-2)}), add({x, i(-1)}), i(-1)}},
  };
  for (const Case& c : cases) {
    auto r = resultant::subresultant_prs(c.p, c.q, x, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, c.want);
    EXPECT_EQ(r->second[0].rule, "SubresultantPRS");
    EXPECT_EQ(r->second[0].after, c.want.back());
  }
  // The last element of a sequence ending in a constant is the resultant here.
  EXPECT_EQ(resultant::resultant(x4p1, x2p1, x, pool)->first, i(4));
  // The sequence works in one variable, so a second symbol is refused, whereas resultant()
  // accepted y beside x above.
  auto bad = resultant::subresultant_prs(add({x, y}), x, x, pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "not a polynomial: unexpected free symbol 'y' in polynomial expression");
  const resultant::CoeffList a{BigInt(1), BigInt(0), BigInt(1)};
  // An empty list stands for the zero divisor. The last check fails because the coefficient 1 is
  // not a multiple of 2, and exact division does not round.
  EXPECT_FALSE(resultant::pseudo_remainder(a, {}));
  EXPECT_FALSE(resultant::exact_div_scalar(a, BigInt(0)));
  EXPECT_FALSE(resultant::exact_div_scalar(a, BigInt(2)));
}

// Both parts share the denominator: g(0, -1, 2) is -i/2.
GaussRational g(long re, long im, long den = 1) {
  return {BigRat(BigInt(re), BigInt(den)), BigRat(BigInt(im), BigInt(den))};
}
// Gives a braced list a type and wraps it in parentheses, so its commas do not split the arguments
// of EXPECT_EQ. Coefficients run from the constant term up.
GaussPoly gp(std::vector<GaussRational> c) { return c; }

TEST(Gauss, NumbersPolynomialsAndSeries) {
  EXPECT_EQ(gauss::div(g(1, 0), g(0, 1)), g(0, -1));
  EXPECT_FALSE(gauss::div(g(3, 4), gauss::zero()));
  // The zero polynomial is normalised to a single zero coefficient, not to an empty list, and its
  // degree counts as 0.
  EXPECT_EQ(gauss::normalize({}), gp({gauss::zero()}));
  EXPECT_EQ(gauss::normalize({gauss::zero(), gauss::zero()}), gp({gauss::zero()}));
  EXPECT_EQ(gauss::degree({gauss::zero()}), 0u);
  // x² + 1 = (x - i)(x + i).
  auto [q, r] = gauss::poly_divrem({g(1, 0), g(0, 0), g(1, 0)}, gauss::linear_factor(g(0, 1)));
  EXPECT_EQ(q, gp({g(0, 1), g(1, 0)}));
  EXPECT_EQ(r, gp({gauss::zero()}));
  // When the dividend has the lower degree, the quotient is an empty list, not the single zero
  // that normalize() gives, and the dividend is returned as the remainder.
  auto [q1, r1] = gauss::poly_divrem({g(1, 0)}, gauss::linear_factor(g(0, 1)));
  EXPECT_TRUE(q1.empty());
  EXPECT_EQ(r1, gp({g(1, 0)}));
  EXPECT_EQ(gauss::poly_pow(gauss::linear_factor(g(2, 3)), 0), gp({gauss::one()}));
  // (x - (1+i))^3 evaluated at 1+i is 0 and at 0 is -(1+i)^3 = 2 - 2i.
  const GaussPoly cube = gauss::poly_pow(gauss::linear_factor(g(1, 1)), 3);
  EXPECT_TRUE(gauss::is_zero(gauss::poly_eval(cube, g(1, 1))));
  EXPECT_EQ(gauss::poly_eval(cube, gauss::zero()), g(2, -2));
  // The input length sets the precision: 1/(1+x) to two terms is 1 - x. A series with constant
  // term 0 has no inverse.
  EXPECT_EQ(gauss::series_inverse({g(1, 0), g(1, 0)}), gp({g(1, 0), g(-1, 0)}));
  EXPECT_FALSE(gauss::series_inverse({g(0, 0), g(1, 0)}));
  const GaussPoly a{g(2, 1), g(0, 3), g(-1, 1)};
  EXPECT_EQ(gauss::series_mul(a, *gauss::series_inverse(a)), gp({g(1, 0), g(0, 0), g(0, 0)}));
  // Taylor coefficients of x³ at 2: 8, 12, 6, 1.
  EXPECT_EQ(gauss::taylor_coefficients({g(0, 0), g(0, 0), g(0, 0), g(1, 0)}, g(2, 0), 3),
            (std::vector<GaussRational>{g(8, 0), g(12, 0), g(6, 0), g(1, 0)}));
}

TEST(Gauss, RootMultiplicityAndResidues) {
  const std::vector<BigRat> x2p1{BigRat(BigInt(1)), BigRat(), BigRat(BigInt(1))};
  // These are the coefficients of (x²+1)², so i is a double root here and a simple one of x2p1.
  const std::vector<BigRat> sq{BigRat(BigInt(1)), BigRat(), BigRat(BigInt(2)), BigRat(),
                               BigRat(BigInt(1))};
  EXPECT_EQ(gauss::root_multiplicity(x2p1, g(0, 1)), 1u);
  EXPECT_EQ(gauss::root_multiplicity(sq, g(0, 1)), 2u);
  EXPECT_EQ(gauss::root_multiplicity(x2p1, g(1, 0)), 0u);
  // The zero polynomial vanishes everywhere and has no finite multiplicity; the expected answer is
  // 1.
  EXPECT_EQ(gauss::root_multiplicity({BigRat()}, g(1, 0)), 1u);
  const GaussPoly one{gauss::one()};
  // At i, 1/(x²+1) has residue 1/(2i) = -i/2. For the squared denominator the residue is the
  // derivative of (x+i)^-2 at i, which is -2/(2i)³ = -i/4.
  EXPECT_EQ(gauss::residue_at_pole(one, {g(1, 0), g(0, 0), g(1, 0)}, g(0, 1), 1), g(0, -1, 2));
  EXPECT_EQ(gauss::residue_at_pole(one, {g(1, 0), g(0, 0), g(2, 0), g(0, 0), g(1, 0)}, g(0, 1), 2),
            g(0, -1, 4));
  // A double pole can have residue zero: 1/x² has no 1/x term.
  EXPECT_EQ(gauss::residue_at_pole(one, {g(0, 0), g(0, 0), g(1, 0)}, g(0, 0), 2), gauss::zero());
  // A simple pole: the residue is N(z0)/D'(z0), computed independently.
  const GaussPoly n{g(3, 1), g(0, 2)};
  // The cofactor is 12-4i at 1-2i, not zero, so the pole is simple and the division below has a
  // value: (7+3i)/(12-4i) = (9+8i)/20.
  const GaussPoly d = gauss::poly_mul(gauss::linear_factor(g(1, -2)), {g(5, 0), g(1, 1), g(0, 1)});
  const auto want = gauss::div(gauss::poly_eval(n, g(1, -2)),
                               gauss::poly_eval(gauss::poly_derivative(d), g(1, -2)));
  EXPECT_EQ(gauss::residue_at_pole(n, d, g(1, -2), 1), want);
  // x²+1 is 2 at x = 1, so there is no pole of the claimed order and no residue is returned.
  EXPECT_FALSE(gauss::residue_at_pole(one, {g(1, 0), g(0, 0), g(1, 0)}, g(1, 0), 1));
}

TEST(GenusOne, PointMap) {
  const auto q = [](long v) { return BigRat(BigInt(v)); };
  GenusOneModel m{q(0), q(1), q(0), q(0), q(1)};
  // A point with the base point's x-coordinate, 0, gets no image, whatever its y.
  EXPECT_FALSE(elliptic::map_point(m, q(0), q(5)));
  EXPECT_EQ(elliptic::map_point(m, q(1), q(1)), (std::pair{q(0), q(-2)}));
  // Q(x) = 1 + 2x + x² + 3x³ + x⁴ at the base point (0, 1): a1..a4 = 2, 1, 3, 1,
  // s = a1/(2·y0) = 1. The curve points (2, ±7) (Q(2) = 49) must land on the cubic.
  GenusOneModel e{q(0), q(1), q(1), q(3), q(1)};
  // These must agree with Q and with the values in e; a1 is absent because it enters through s.
  const BigRat a2 = q(1), a3 = q(3), a4 = q(1), s = q(1), y0 = q(1);
  for (const BigRat& y : {q(7), q(-7)}) {
    auto img = elliptic::map_point(e, q(2), y);
    ASSERT_TRUE(img);
    const BigRat& lam = img->first;
    const BigRat& big_y = img->second;
    const BigRat two(BigInt(2)), four(BigInt(4));
    const BigRat lhs = big_y * big_y;
    const BigRat t = two * s * lam - a3;
    // Putting y = y0 + s·x + lam·x² into y² = Q(x) and dividing by x² leaves a quadratic in x, and
    // this is its discriminant. With the numbers here it is (2·lam-3)² - 8·lam·(lam²-1). Squaring
    // big_y hides its sign, which the fixed pair (0, -2) above does check.
    const BigRat rhs = t * t - four * (lam * lam - a4) * (s * s + two * y0 * lam - a2);
    EXPECT_EQ(lhs, rhs);
  }
}

}  // namespace
