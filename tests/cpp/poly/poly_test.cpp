/*
 * Checks integer and rational univariate polynomials, real-root isolation and partial fractions
 * against answers obtained another way. Expressions are built in a pool owned by the fixture,
 * converted to polynomials, and the results are compared with coefficient lists, exact big-integer
 * evaluation, or FLINT's own power and factor routines. Factorisations are multiplied back, gcds
 * are tested through the Bezout identity, and root intervals through exact signs at their ends.
 * Budget cancellation is state outside the fixture, so the tests that request it clear it again
 * before they assert anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/dense/dense_q.hpp"
#include "core/poly/dense/partial_fractions.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/uni_poly.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

using namespace poly_expr_error;

// The pool has to be declared before x and y, because members are initialised in declaration order
// and both symbols are created in it. GoogleTest builds a new fixture for each test, so expression
// ids must not be carried from one test to another.
struct PolyFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(std::int64_t v) const { return pool.integer_i64(v); }
  ExprId q(std::int32_t n, std::int32_t d) const { return pool.rational(n, d); }
  ExprId add(std::vector<ExprId> t) const { return pool.add(std::move(t)); }
  ExprId mul(std::vector<ExprId> f) const { return pool.mul(std::move(f)); }
  ExprId pow(ExprId b, ExprId e) const { return pool.pow(b, e); }
  // Coefficients run from the constant term upwards, so up({-1, 0, 1}) is x^2 - 1. The variable is
  // fixed to x; a polynomial in y has to be built by hand, as the variable-mismatch test does.
  UniPoly up(std::vector<std::int64_t> c) const {
    return UniPoly(FlintPoly::from_coefficients(c), x);
  }
  std::vector<BigInt> ints(std::vector<long> v) const { return {v.begin(), v.end()}; }
};

using UniPolyTest = PolyFixture;

TEST_F(UniPolyTest, ConversionAndBack) {
  // x^2 + 2x + 1
  const ExprId e = add({pow(x, i(2)), mul({i(2), x}), i(1)});
  auto p = UniPoly::from_symbolic(e, x, pool);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->coefficients(), ints({1, 2, 1}));
  EXPECT_EQ(p->degree(), 2);
  EXPECT_EQ(p->leading_coeff(), BigInt(1));
  // Expression ids are compared, so converting back must yield the very node that was built, not
  // merely an equivalent formula.
  EXPECT_EQ(p->to_expr(pool), e);

  auto zero = UniPoly::from_symbolic(i(0), x, pool);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->is_zero());
  // Zero is represented by an empty coefficient list with degree -1. Code that uses the degree as
  // an index has to handle this case first, and leading_coeff answers 0 instead of reading a last
  // element.
  EXPECT_EQ(zero->degree(), -1);
  EXPECT_EQ(zero->leading_coeff(), BigInt(0));
  EXPECT_TRUE(zero->coefficients().empty());
  EXPECT_EQ(zero->to_expr(pool), i(0));
  EXPECT_EQ(zero->to_string(), "0");

  EXPECT_TRUE(UniPoly::from_symbolic(pow(add({x, i(1)}), i(0)), x, pool)->poly == up({1}).poly);
  // Cancelled terms must leave the true zero polynomial; a leftover zero coefficient would give x
  // - x a degree of 0 or 1 and break the checks above.
  EXPECT_TRUE(UniPoly::from_symbolic(add({x, mul({i(-1), x})}), x, pool)->is_zero());
  // A polynomial in t prints in x.
  const ExprId t = pool.symbol("t", Domain::Real);
  EXPECT_EQ(UniPoly::from_symbolic(add({pow(t, i(2)), i(1)}), t, pool)->to_string(), "x^2+1");
  // Coefficients past 64 bits survive the round trip.
  const ExprId big =
      pool.integer_big(BigInt(1).pow(1) * *BigInt::parse("123456789012345678901234567890"));
  auto b = UniPoly::from_symbolic(mul({big, x}), x, pool);
  ASSERT_TRUE(b.has_value());
  // A coefficient outside 64 bits makes the whole narrow read absent, so a caller gets no
  // truncated number. The exact value stays available through to_expr.
  EXPECT_FALSE(b->checked_coefficients_i64().has_value());
  EXPECT_EQ(b->to_expr(pool), mul({big, x}));
  EXPECT_EQ(*up({-3, 0, 5}).checked_coefficients_i64(), (std::vector<std::int64_t>{-3, 0, 5}));
}

// Symbols are matched by node and not by name, so an x from another domain is refused although the
// message shows the same name. The expected errors carry their payload, such as the symbol or
// function name, and that is compared too.
TEST_F(UniPolyTest, ConversionErrorsInWalkOrder) {
  const ExprId other_x = pool.symbol("x", Domain::Positive);  // same name, another node
  const ExprId sym_y_inv = pow(y, i(-1));
  const ExprId two_inv = pow(i(2), i(-1));
  // The large exponents probe different limits. 4294967296 is 2^32 and does not fit 32 bits;
  // 4000000000 does, but two of them add up to 8000000000, which would wrap to 3705032704 if the
  // degrees were summed in 32 bits. 2^27 is a small number yet still too large for a dense result.
  const struct {
    ExprId e;
    PolyExprError want;
  } cases[] = {
      {mul({x, y}), UnexpectedSymbol{"y"}},
      {other_x, UnexpectedSymbol{"x"}},
      {sym_y_inv, NegativeExponent{}},
      {pow(x, y), NonConstantExponent{}},
      {pow(x, q(1, 2)), NonConstantExponent{}},
      {pow(x, pool.integer_big(*BigInt::parse("4294967296"))), ExponentTooLarge{}},
      {pool.func("sin", {x}), UnsupportedFunction{"sin"}},
      {pool.forall(x, pool.pred_gt(x, i(0))), UnsupportedFunction{"quantifier"}},
      {mul({pool.float_(1.5, 53), x}), NonIntegerCoefficient{}},
      {mul({q(1, 2), x}), NonIntegerCoefficient{}},
      {mul({x, two_inv}), NegativeExponent{}},
      // The product's degree would wrap past 32 bits.
      {mul({pow(x, i(4000000000)), pow(x, i(4000000000))}), ExponentTooLarge{}},
      // Within 32 bits but beyond the size cap of a dense polynomial.
      {pow(x, i(4000000000)), ExponentTooLarge{}},
      {pow(add({x, i(1)}), i(std::int64_t{1} << 27)), ExponentTooLarge{}},
  };
  for (const auto& c : cases) {
    auto got = UniPoly::from_symbolic(c.e, x, pool);
    // The assertion comes before error() is read, since a successful conversion has no error to
    // compare.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.want) << got.error().message();
  }
  // The rational walk refuses the same way, except for rational coefficients.
  EXPECT_EQ(UniPoly::from_symbolic_rational(mul({x, two_inv}), x, pool).error(),
            PolyExprError(NegativeExponent{}));
  EXPECT_EQ(UniPoly::from_symbolic_rational(mul({pool.float_(1.5, 53), x}), x, pool).error(),
            PolyExprError(NonIntegerCoefficient{}));
  EXPECT_EQ(UniPoly::from_symbolic(pow(x, i(4000000000)), x, pool).error().code(), "E-POLY-004");
}

// The rational conversion multiplies by a common denominator and keeps just the integer
// polynomial. x/2 + 1/3 times 6 is 3x + 2, hence {2, 3}. Roots are unchanged by this, values are
// not.
TEST_F(UniPolyTest, RationalCoefficientsScaleToIntegers) {
  EXPECT_EQ(UniPoly::from_symbolic_rational(mul({q(1, 2), x}), x, pool)->coefficients(),
            ints({0, 1}));
  EXPECT_EQ(
      UniPoly::from_symbolic_rational(add({mul({q(1, 2), x}), q(1, 3)}), x, pool)->coefficients(),
      ints({2, 3}));
  // No content comes out: 2x + 4 stays.
  EXPECT_EQ(UniPoly::from_symbolic_rational(add({mul({i(2), x}), i(4)}), x, pool)->coefficients(),
            ints({4, 2}));
  // (x/2 + 1)^3 = (x^3 + 6x^2 + 12x + 8)/8
  EXPECT_EQ(UniPoly::from_symbolic_rational(pow(add({mul({q(1, 2), x}), i(1)}), i(3)), x, pool)
                ->coefficients(),
            ints({8, 12, 6, 1}));
}

TEST_F(UniPolyTest, LargePowersMatchFlint) {
  // The dense path through FLINT and repeated squaring agree with FLINT's pow.
  auto p = UniPoly::from_symbolic(pow(add({mul({i(3), x}), i(-2)}), i(200)), x, pool);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->poly == up({-2, 3}).poly.pow(200));
  // At x = 1 the base is 3 - 2 = 1, so the power is 1 whatever the exponent. The huge alternating
  // coefficients have to cancel exactly for this to hold.
  EXPECT_EQ(p->eval_rational(BigRat(BigInt(1))), BigRat(BigInt(1)));
}

// Exact value of the polynomial at t, by Horner.
BigInt eval_at(const UniPoly& p, const BigInt& t) {
  // The list starts at the constant term, so Horner walks it backwards. For {1, 2, 1} at t = 2 the
  // value goes 1, 1·2 + 2 = 4, 4·2 + 1 = 9. An empty list leaves v at zero, which is the right
  // value for the zero polynomial.
  const std::vector<BigInt> c = p.coefficients();
  BigInt v;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * t + *it;
  return v;
}

TEST_F(UniPolyTest, PowersAgreeWithExactEvaluation) {
  // Oracle: p(t) == value(t) in exact integers, the powers taken on numbers.
  const BigInt two70 = BigInt(2).pow(70);
  const BigInt two3000 = BigInt(2).pow(3000);
  // Pairs an expression with the same formula computed on plain integers. Some of the functions
  // capture two70, two3000 and long_value by reference, so those locals must outlive the case
  // table.
  struct Case {
    ExprId expr;
    std::function<BigInt(const BigInt&)> value;
  };
  const auto xp = [&](std::int64_t k) { return pow(x, i(k)); };
  // 2^500·x^40 + sum of (k - 20)·x^k for k < 40.
  std::vector<ExprId> terms{mul({pool.integer_big(BigInt(2).pow(500)), xp(40)})};
  // The coefficients run from -20 to 19, and the one at k = 20 is zero, so the long base also has
  // a gap in the middle.
  for (std::int64_t k = 0; k < 40; ++k) terms.push_back(mul({i(k - 20), xp(k)}));
  const ExprId long_base = add(terms);
  // Must stay in step with the terms built above. At t = 0 the result is -20, which needs t.pow(0)
  // to be 1 even for a zero base.
  const auto long_value = [](const BigInt& t) {
    BigInt v = BigInt(2).pow(500) * t.pow(40);
    for (long k = 0; k < 40; ++k) v = v + BigInt(k - 20) * t.pow(static_cast<std::uint32_t>(k));
    return v;
  };
  const std::vector<Case> cases = {
      {pow(add({x, i(1)}), i(20000)), [](const BigInt& t) { return (t + BigInt(1)).pow(20000); }},
      {pow(add({mul({i(3), xp(3)}), mul({i(-2), x}), i(5)}), i(57)),
       [](const BigInt& t) { return (BigInt(3) * t.pow(3) - BigInt(2) * t + BigInt(5)).pow(57); }},
      // A product with a power, and a sparse term added to a dense power.
      {mul({pow(add({xp(2), mul({i(2), x}), i(1)}), i(300)), add({xp(2), i(1)})}),
       [](const BigInt& t) {
         return (t * t + BigInt(2) * t + BigInt(1)).pow(300) * (t * t + BigInt(1));
       }},
      {add({mul({xp(5), pow(add({x, i(-1)}), i(1000))}), mul({i(7), xp(4000)})}),
       [](const BigInt& t) {
         return t.pow(5) * (t - BigInt(1)).pow(1000) + BigInt(7) * t.pow(4000);
       }},
      {pow(add({mul({pool.integer_big(two70), x}), i(-1)}), i(40)),
       [&](const BigInt& t) { return (two70 * t - BigInt(1)).pow(40); }},
      {pow(add({mul({pool.integer_big(two3000), xp(2)}), x, i(-5)}), i(101)),
       [&](const BigInt& t) { return (two3000 * t * t + t - BigInt(5)).pow(101); }},
      // A long base past one FLINT call: the last steps are squarings and
      // products by the base.
      {pow(long_base, i(61)), [&](const BigInt& t) { return long_value(t).pow(61); }},
      {pow(add({xp(3), x, i(1)}), i(5001)),
       [](const BigInt& t) { return (t.pow(3) + t + BigInt(1)).pow(5001); }},
      // A power of a power of a monomial stays sparse.
      {pow(mul({i(-3), pow(xp(100), i(100))}), i(3)),
       [](const BigInt& t) { return (BigInt(-3) * t.pow(10000)).pow(3); }},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto p = UniPoly::from_symbolic(cases[k].expr, x, pool);
    ASSERT_TRUE(p.has_value()) << "case " << k << ": " << p.error().message();
    // Zero isolates the constant term, 1 gives the sum of the coefficients and -1 their
    // alternating sum; 2 and -3 weight each degree differently, so a misplaced coefficient shows
    // up.
    for (long t : {2L, -3L, 1L, -1L, 0L})
      EXPECT_EQ(eval_at(*p, BigInt(t)), cases[k].value(BigInt(t))) << "case " << k << " at " << t;
  }
}

TEST_F(UniPolyTest, RationalPowersAreScaledIntegerPowers) {
  // (x/3 - 2/5)^40 is (5x - 6)^40 / 15^40: the scaled result is proportional to
  // the integer power at every point.
  auto p = UniPoly::from_symbolic_rational(pow(add({mul({q(1, 3), x}), q(-2, 5)}), i(40)), x, pool);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->degree(), 40);
  // 5x - 6 has content 1, and by Gauss's lemma so does its 40th power. The scaling must therefore
  // clear the denominators without leaving a surplus common factor.
  EXPECT_EQ(p->content(), BigInt(1));
  const auto value = [](long t) { return (BigInt(5) * BigInt(t) - BigInt(6)).pow(40); };
  // The scale factor is not known here, so proportionality is tested by cross multiplication with
  // the point 2. That point works because value(2) is 4^40 and not zero; a reference point with
  // value zero would make the comparison meaningless.
  for (long t : {-3L, 0L, 1L, 7L})
    EXPECT_EQ(eval_at(*p, BigInt(t)) * value(2), eval_at(*p, BigInt(2)) * value(t)) << t;
  // A sum of rational powers, and one past the size cap refused at once.
  auto s = UniPoly::from_symbolic_rational(
      add({pow(add({mul({q(1, 2), x}), i(1)}), i(3)), pow(add({x, q(1, 2)}), i(2))}), x, pool);
  ASSERT_TRUE(s.has_value());
  // Over the common denominator 8, (x/2 + 1)^3 is x^3 + 6x^2 + 12x + 8 and (x + 1/2)^2 is 8x^2 +
  // 8x + 2. Their sum gives 10, 20, 14, 1 from the constant term up.
  EXPECT_EQ(s->coefficients(), ints({10, 20, 14, 1}));  // (x^3 + 14x^2 + 20x + 10)/8
  auto big = UniPoly::from_symbolic_rational(
      mul({pow(add({mul({q(1, 2), x}), i(1)}), i(1234567)), x}), x, pool);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code(), "E-POLY-004");
}

TEST_F(UniPolyTest, OversizedPowersAreRefusedBeforeAllocating) {
  // Degrees within the dense cap, coefficients far past it: refused at once,
  // as a conversion error, never an allocation of gigabytes.
  const ExprId square = add({pow(x, i(2)), mul({i(2), x}), i(1)});
  const ExprId two1000 = pool.integer_big(BigInt(2).pow(1000));
  // For scale, (x^2 + 2x + 1)^1234567 equals (x + 1)^2469134: about 2.5 million coefficients, the
  // middle ones about 2.5 million bits long. A limit on degree alone would let that through, so
  // coefficient size has to enter the estimate as well.
  for (ExprId e : {mul({pow(square, i(1234567)), add({pow(x, i(2)), i(1)})}),
                   pow(add({mul({pool.integer_big(BigInt(2).pow(40)), x}), i(1)}), i(1 << 21)),
                   pow(mul({i(3), x}), i(50000000)),
                   // Each factor fits; their product does not.
                   mul({pow(add({x, i(1)}), i(30000)), pow(add({x, i(-1)}), i(30000))}),
                   mul({pow(mul({two1000, x}), i(40000)), pow(mul({two1000, x}), i(30000))})}) {
    auto p = UniPoly::from_symbolic(e, x, pool);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().code(), "E-POLY-004");
  }
  // A cancellation stops the conversion as a budget stop, not as a size.
  budget::request_cancel();
  // Two layers of result are involved: catch_stop reports the budget stop in the outer one, while
  // a conversion error would sit inside a successful outer value. Testing the outer layer tells
  // the two apart.
  auto stopped =
      budget::catch_stop([&] { return UniPoly::from_symbolic(pow(square, i(50)), x, pool); });
  // Cleared before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the cancellation pending for the tests that run after it in the same process.
  budget::clear_cancel();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

TEST_F(UniPolyTest, ArithmeticAndVariableCheck) {
  const UniPoly a = up({-1, 0, 1}), b = up({1, 1});
  EXPECT_TRUE(UniPoly::add(a, b).poly == up({0, 1, 1}).poly);
  EXPECT_TRUE(UniPoly::sub(a, b).poly == up({-2, -1, 1}).poly);
  EXPECT_TRUE(UniPoly::mul(a, b).poly == up({-1, -1, 1, 1}).poly);
  // The clones are temporaries. The product has to be the same whether the operands are named
  // objects that must survive the call or temporaries that may be used up.
  EXPECT_TRUE(UniPoly::mul(a.clone(), b.clone()).poly == up({-1, -1, 1, 1}).poly);
  const UniPoly in_y(FlintPoly::from_coefficients(std::vector<std::int64_t>{1, 1}), y);
  // Operations with an optional kind of result answer a variable mismatch with an absent value.
  // add and lcm return a bare polynomial and raise a fault instead, so callers of those must make
  // sure the variables agree first.
  EXPECT_FALSE(UniPoly::gcd(a, in_y).has_value());
  EXPECT_FALSE(UniPoly::pseudo_divrem(a, in_y).has_value());
  // Looking for the text with rfind at position 0 is a prefix test. The rest of the message is
  // checked separately for the variable's numeric id.
  const std::string fault = fault_text([&] { (void)UniPoly::add(a, in_y); });
  EXPECT_EQ(fault.rfind("UniPoly arithmetic requires both operands to share the same variable", 0),
            0u);
  EXPECT_NE(fault.find(std::to_string(x)), std::string::npos);
  EXPECT_NE(fault_text([&] { (void)UniPoly::add(UniPoly(a.clone()), in_y.clone()); }),
            "<no fault>");
  EXPECT_NE(fault_text([&] { (void)UniPoly::lcm(a, in_y); }), "<no fault>");

  EXPECT_TRUE(UniPoly::gcd(a, up({2, 2}))->poly == up({1, 1}).poly);
  EXPECT_TRUE(UniPoly::gcd(UniPoly::zero(x), UniPoly::zero(x))->is_zero());
  // The sign follows the product of the operands: x · (-x) / x is -x. This lcm is not normalised
  // to a positive leading coefficient, unlike what one may expect from a gcd.
  EXPECT_TRUE(UniPoly::lcm(up({0, 1}), up({0, -1})).poly == up({0, -1}).poly);
  EXPECT_TRUE(UniPoly::lcm(a, b).poly == a.poly);
  // 3 · 1/4 - 1 = -1/4, computed as an exact fraction.
  EXPECT_EQ(up({-1, 0, 3}).eval_rational(BigRat(BigInt(1), BigInt(2))),
            BigRat(BigInt(-1), BigInt(4)));
  EXPECT_TRUE(UniPoly::zero(x).eval_rational(BigRat(BigInt(7))).is_zero());
  EXPECT_TRUE(UniPoly::constant(x, 0).is_zero());
  // The zero polynomial to the power 0 is defined as 1, matching the rule used when an expression
  // with exponent 0 is converted.
  EXPECT_TRUE(UniPoly::zero(x).pow(0)->poly == up({1}).poly);
}

TEST_F(UniPolyTest, ZeroDivisorsAnswerAbsentNeverAbort) {
  const UniPoly a = up({1, 2, 3}), zero = UniPoly::zero(x);
  EXPECT_FALSE(UniPoly::pseudo_divrem(a, zero).has_value());
  EXPECT_FALSE(UniPoly::floor_div(a, zero).has_value());
  EXPECT_FALSE(UniPoly::rem(a, zero).has_value());
  EXPECT_FALSE(UniPoly::exact_div(a, zero).has_value());
  EXPECT_FALSE(a.div_content(BigInt(0)).has_value());
  EXPECT_TRUE(UniPoly::lcm(zero, zero).is_zero());
  EXPECT_TRUE(UniPoly::lcm(a, zero).is_zero());
  // And the ordinary cases.
  EXPECT_FALSE(UniPoly::exact_div(a, up({1, 1})).has_value());
  EXPECT_TRUE(UniPoly::exact_div(up({-1, 0, 1}), up({1, 1}))->poly == up({-1, 1}).poly);
  EXPECT_TRUE(up({4, 6}).div_content(BigInt(2))->poly == up({2, 3}).poly);
  // Dividing the content must be exact for each coefficient: 4 divides 4 but not 6, so the result
  // is absent and nothing is rounded. Dividing by 2 above works for both.
  EXPECT_FALSE(up({4, 6}).div_content(BigInt(4)).has_value());
  EXPECT_EQ(up({-4, 6}).content(), BigInt(2));
  EXPECT_TRUE(UniPoly::floor_div(up({-1, 0, 1}), up({-1, 1}))->poly == up({1, 1}).poly);
  // By the remainder theorem the remainder of x^2 + 1 on division by x + 1 is its value at -1,
  // which is 2.
  EXPECT_TRUE(UniPoly::rem(up({1, 0, 1}), up({1, 1}))->poly == up({2}).poly);
  // The divisor 2x + 1 leads with 2, which does not divide 5, so ordinary integer division would
  // get stuck; pseudo-division scales the dividend first. The scale is left out of the test, which
  // just requires the remainder to have a lower degree than the divisor.
  const auto qr = UniPoly::pseudo_divrem(up({1, 0, 3, 5}), up({1, 2}));
  ASSERT_TRUE(qr.has_value());
  EXPECT_LT(qr->second.degree(), 1);
}

TEST_F(UniPolyTest, PowerSizeIsCheckedFirst) {
  // The direct power reports a budget code, while the same kind of excess during symbolic
  // conversion reports E-POLY-004. Callers that distinguish size errors need both.
  const auto too_big = up({1, 1}).pow(std::uint32_t{1} << 30);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().code(), "E-BUDGET-002");
  // A degree of 0 does not make a power cheap: 3^(2^30) has about 1.7 billion bits. The constant
  // -1 does stay small, so with an even exponent it must still be computed, giving 1.
  EXPECT_FALSE(up({3}).pow(std::uint32_t{1} << 30).has_value());
  EXPECT_TRUE(up({-1}).pow(std::uint32_t{1} << 30)->poly == up({1}).poly);
  {
    // The guard lives inside its own braces so that its tighter budget ends before the last power
    // is taken.
    budget::Guard g(Budget{std::nullopt, 1000, std::nullopt});
    EXPECT_FALSE(up({1, 1}).pow(2000).has_value());
  }
  EXPECT_TRUE(up({1, 1}).pow(3)->poly == up({1, 3, 3, 1}).poly);
}

TEST_F(UniPolyTest, SquarefreePart) {
  EXPECT_TRUE(up({-1, 3, -3, 1}).squarefree_part().poly == up({-1, 1}).poly);  // (x-1)^3
  EXPECT_TRUE(up({7}).squarefree_part().poly == up({7}).poly);
  // 2x^2 + 4x + 2 is 2(x + 1)^2; removing the repeated factor also drops the 2.
  EXPECT_TRUE(up({2, 4, 2}).squarefree_part().poly == up({1, 1}).poly);
  // Input that is already square-free keeps its content: 2x + 2 comes back whole. Code that needs
  // a primitive result cannot count on this call to make it so.
  EXPECT_TRUE(up({2, 2}).squarefree_part().poly == up({2, 2}).poly);
}

TEST_F(UniPolyTest, FactorMultipliesBack) {
  const auto f = up({2, 0, -2}).factor_z();
  ASSERT_TRUE(f.has_value());
  // -2x^2 + 2 is -2(x - 1)(x + 1). The unit holds the sign together with the integer content, so
  // the listed factors have neither. A constant such as 5 is therefore a unit with an empty factor
  // list.
  EXPECT_EQ(f->unit, BigInt(-2));
  ASSERT_EQ(f->factors.size(), 2u);
  for (const auto& [g, m] : f->factors) {
    EXPECT_EQ(g.degree(), 1);
    EXPECT_EQ(m, 1u);
    EXPECT_EQ(g.var, x);
  }
  EXPECT_TRUE(f->verification(up({2, 0, -2})));
  const auto five = up({5}).factor_z();
  EXPECT_EQ(five->unit, BigInt(5));
  EXPECT_TRUE(five->factors.empty());
  // Zero has no factorisation, so it is an error and not an empty list, which would be confused
  // with a constant.
  EXPECT_EQ(UniPoly::zero(x).factor_z().error(),
            FlintFactorError(FlintFactorError::Tag::ZeroPolynomial));
  // A factor whose coefficients leave 64 bits is read exactly.
  const BigInt big = *BigInt::parse("98765432109876543210987");
  const UniPoly wide(FlintPoly::from_integers(std::vector<BigInt>{big, BigInt(1)}), x);
  const UniPoly wp = UniPoly::mul(wide, up({1, 0, 1}));
  const auto wf = wp.factor_z();
  ASSERT_TRUE(wf.has_value());
  EXPECT_TRUE(wf->verification(wp));
}

// Binomials factor through cyclotomic polynomials; each case multiplies back
// and is compared with FLINT's own factor count.
TEST_F(UniPolyTest, BinomialsSplitIntoCyclotomics) {
  // A row stands for lead · x^shift · (x^n ± 1). With n = 30, shift = 2, lead = -3 and a minus
  // sign it is -3x^32 + 3x^2, so the factoriser must also split off the power of x and the
  // constant.
  const struct {
    std::uint32_t n, shift;
    std::int64_t lead;
    bool plus;
  } cases[] = {{12, 0, 1, false}, {12, 0, 1, true}, {30, 2, -3, false}, {16, 0, 5, true},
               {9, 1, -1, true},  {2, 0, 1, false}, {360, 0, 1, false}};
  for (const auto& c : cases) {
    std::vector<std::int64_t> coeffs(c.n + c.shift + 1, 0);
    coeffs[c.shift] = c.plus ? c.lead : -c.lead;
    coeffs[c.n + c.shift] = c.lead;
    const UniPoly p = up(coeffs);
    const auto f = p.factor_z();
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->verification(p)) << c.n;
    EXPECT_EQ(f->unit, BigInt(c.lead));
    // FLINT's count is compared up to n = 30; the degree 360 case relies on multiplying back. As
    // an example, x^12 - 1 has six factors, one for each divisor of 12, and x^12 + 1 has two, of
    // degrees 4 and 8.
    if (c.n <= 30) {
      const auto flint = p.poly.factor();
      EXPECT_EQ(f->factors.size(), flint->factors.size()) << c.n;
    }
    // Since the unit carries the sign, a factor with a negative leading coefficient would put the
    // same sign in two places.
    for (const auto& [g, m] : f->factors) EXPECT_GT(g.leading_coeff().sign(), 0);
  }
}

// Every x^n - 1 and x^n + 1 of small degree, where the cyclotomic factors are
// built without FLINT's constructor: the product gives the binomial back and
// the factors are FLINT's own irreducible factors.
TEST_F(UniPolyTest, SmallBinomialsMatchFlintFactors) {
  for (std::size_t n = 1; n <= 70; ++n)
    for (const std::int64_t c : {-1, 1}) {
      std::vector<std::int64_t> coeffs(n + 1, 0);
      coeffs[0] = c;
      coeffs[n] = 1;
      const UniPoly p = up(coeffs);
      const auto f = p.factor_z();
      ASSERT_TRUE(f.has_value()) << n;
      EXPECT_TRUE(f->verification(p)) << n << " " << c;
      const auto flint = p.poly.factor();
      ASSERT_TRUE(flint.has_value());
      // Factors are rendered as text with their multiplicity and sorted, so a different order does
      // not count as a difference, while a different sign, coefficient or multiplicity does.
      std::vector<std::string> ours, theirs;
      for (const auto& [g, m] : f->factors)
        ours.push_back(g.poly.to_string() + "^" + std::to_string(m));
      for (const auto& [g, m] : flint->factors)
        theirs.push_back(g.to_string() + "^" + std::to_string(m));
      std::ranges::sort(ours);
      std::ranges::sort(theirs);
      EXPECT_EQ(ours, theirs) << n << " " << c;
    }
}

// Even polynomials and shifts of them take the one-prime irreducibility proof
// when their deflation is irreducible; every case must agree with FLINT's own
// factorisation, which knows nothing of that route.
TEST_F(UniPolyTest, EvenPolynomialsAgreeWithFlint) {
  // The Swinnerton-Dyer polynomial S_n has degree 2^n and is irreducible over the rationals, yet
  // modulo any prime it splits into factors of degree at most 2. Factoring modulo primes thus
  // gives little help in proving it irreducible, which makes it a hard input here.
  const auto sd = [&](std::uint64_t n) { return UniPoly(FlintPoly::swinnerton_dyer(n), x); };
  const auto compose = [&](const UniPoly& p, const UniPoly& q) {  // p(q(x)) by Horner's rule
    UniPoly acc = UniPoly::zero(x);
    const std::vector<BigInt> cs = p.poly.coefficients();
    for (auto it = cs.rbegin(); it != cs.rend(); ++it)
      acc = UniPoly::add(UniPoly::mul(acc, q),
                         UniPoly(FlintPoly::from_integers(std::vector<BigInt>{*it}), x));
    return acc;
  };
  // Passing x + c as the inner polynomial gives p(x + c), so a positive c moves the roots to the
  // left.
  const auto shifted = [&](const UniPoly& p, std::int64_t c) { return compose(p, up({c, 1})); };
  const auto mirror = [&](const UniPoly& p) {  // p(-x)
    std::vector<BigInt> cs = p.poly.coefficients();
    // Replacing x by -x flips the odd powers and leaves the even ones: x^20 + x + 1 becomes x^20 -
    // x + 1.
    for (std::size_t i = 1; i < cs.size(); i += 2) cs[i] = -cs[i];
    return UniPoly(FlintPoly::from_integers(cs), x);
  };
  // h(x)·h(-x) multiplies out to x^40 + 2x^20 - x^2 + 1. That is even although neither factor is,
  // so a polynomial in x^2 can split into factors that are not polynomials in x^2.
  std::vector<std::int64_t> h(21, 0);  // x^20 + x + 1
  h[0] = h[1] = h[20] = 1;
  std::vector<std::int64_t> sq(33, 0);  // x^32 + x^2 + 3: g(0)·lc(g) is no square
  sq[0] = 3, sq[2] = 1, sq[32] = 1;
  // Some products become even only after a shift. S_5(x + 4)·S_5(x + 2) turns into S_5(x +
  // 1)·S_5(x - 1) when x is replaced by x - 3, and S_5(2x + 2)·S_5(2x) needs a shift by one half.
  // The other rows add content, a square, an extra factor, or a power of x.
  const struct {
    const char* name;
    UniPoly p;
  } cases[] = {
      {"S_5", sd(5)},
      {"S_6", sd(6)},
      {"S_7", sd(7)},
      {"-3·S_6", UniPoly::mul(up({-3}), sd(6))},
      {"S_6(x - 2)", shifted(sd(6), -2)},
      {"S_5(2x + 1)", compose(sd(5), up({1, 2}))},
      {"-6·S_5(3x - 2)", UniPoly::mul(up({-6}), compose(sd(5), up({-2, 3})))},
      {"S_5(x + 4)·S_5(x + 2)", UniPoly::mul(shifted(sd(5), 4), shifted(sd(5), 2))},
      {"S_5(2x + 2)·S_5(2x)", UniPoly::mul(compose(sd(5), up({2, 2})), compose(sd(5), up({0, 2})))},
      {"S_5(x + 1)·S_5(x - 1)", UniPoly::mul(shifted(sd(5), 1), shifted(sd(5), -1))},
      {"S_5·S_4·(x^2 - 7)", UniPoly::mul(UniPoly::mul(sd(5), sd(4)), up({-7, 0, 1}))},
      {"S_5^2", UniPoly::mul(sd(5), sd(5))},
      {"h(x)·h(-x)", UniPoly::mul(up(h), mirror(up(h)))},
      {"x^32 + x^2 + 3", up(sq)},
      {"x^2·S_5", UniPoly::mul(up({0, 0, 1}), sd(5))},
  };
  const auto key = [](const FlintPoly& g, std::uint32_t m) {
    return g.to_string() + "^" + std::to_string(m);
  };
  for (const auto& c : cases) {
    const auto f = c.p.factor_z();
    ASSERT_TRUE(f.has_value()) << c.name;
    EXPECT_TRUE(f->verification(c.p)) << c.name;
    const auto flint = c.p.poly.factor();
    ASSERT_TRUE(flint.has_value()) << c.name;
    std::vector<std::string> ours, theirs;
    for (const auto& [g, m] : f->factors) ours.push_back(key(g.poly, m));
    for (const auto& [g, m] : flint->factors) theirs.push_back(key(g, m));
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs) << c.name;
    // The unit must equal FLINT's content including its sign. The local variable flint does not
    // hide the namespace here, because name lookup before :: ignores variables.
    EXPECT_EQ(f->unit, flint::integer_to_big_int(flint->content)) << c.name;
  }
}

RatUniPoly rq(std::vector<std::pair<long, long>> c) {
  RatUniPoly p;
  // A pair is numerator and denominator, listed from the constant term up: {{1, 2}, {1, 1}} is x +
  // 1/2.
  for (auto [n, d] : c) p.coeffs.emplace_back(BigInt(n), BigInt(d));
  return RatUniPoly::trim(std::move(p));
}
RatUniPoly rz(std::vector<long> c) {
  std::vector<std::pair<long, long>> v;
  for (long n : c) v.emplace_back(n, 1);
  return rq(v);
}

TEST(RatUniPoly, DivisionAndGcd) {
  // x^2 + 1 = (x + 1)(x - 1) + 2.
  auto [qt, r] = RatUniPoly::divrem(rz({1, 0, 1}), rz({1, 1}));
  EXPECT_EQ(qt, rz({-1, 1}));
  EXPECT_EQ(r, rz({2}));
  // A dividend of lower degree than the divisor gives quotient zero and comes back unchanged as
  // the remainder.
  auto [q2, r2] = RatUniPoly::divrem(rz({1, 1}), rz({1, 0, 1}));
  EXPECT_TRUE(q2.is_zero());
  EXPECT_EQ(r2, rz({1, 1}));
  EXPECT_EQ(RatUniPoly::gcd(rz({-1, 0, 1}), rz({-2, 2})), rz({-1, 1}));
  // Over the rationals the gcd is made monic, also when one side is zero: 4x + 2 against zero
  // gives x + 1/2. Nonzero constants divide everything, so they give 1.
  EXPECT_EQ(RatUniPoly::gcd(rz({2, 4}), {}), rq({{1, 2}, {1, 1}}));
  EXPECT_TRUE(RatUniPoly::gcd({}, {}).is_zero());
  EXPECT_EQ(RatUniPoly::gcd(rz({3}), rz({5})), RatUniPoly::one());
  // A nonzero constant on either side, against a polynomial or zero.
  EXPECT_EQ(RatUniPoly::gcd(rq({{3, 2}}), rz({1, 0, 1})), RatUniPoly::one());
  EXPECT_EQ(RatUniPoly::gcd(rz({1, 0, 1}), rz({-7})), RatUniPoly::one());
  EXPECT_EQ(RatUniPoly::gcd(rz({-5}), {}), RatUniPoly::one());
  EXPECT_EQ(RatUniPoly::gcd({}, rz({4})), RatUniPoly::one());
  EXPECT_EQ(RatUniPoly::exquo(rz({-1, 0, 1}), rz({1, 1})), rz({-1, 1}));
  // Dividing x^2 + 1 by x + 1 leaves 2, and exquo faults instead of dropping it. Callers have to
  // know that the division is exact.
  EXPECT_EQ(fault_text([] {
              (void)RatUniPoly::exquo(rz({1, 0, 1}), rz({1, 1}));
            }),
            "RatUniPoly::exquo: not divisible");
  // A zero divisor is a broken precondition in the rational type and trips an assertion, whereas
  // the integer type answers with an absent value.
  EXPECT_EQ(fault_text([] { (void)RatUniPoly::divrem(rz({1}), {}); }),
            "assertion failed: !b.is_zero()");
}

TEST(RatUniPoly, GcdOfRationalMultiplesAgreesWithEuclid) {
  // gcd(a·g, b·g) for coprime a, b is monic g, whatever the denominators;
  // checked against the Bezout identity of the Euclidean xgcd.
  const RatUniPoly g = rq({{3, 7}, {-1, 2}, {0, 1}, {5, 3}});
  const std::vector<std::pair<RatUniPoly, RatUniPoly>> cases = {
      {rq({{1, 2}, {0, 1}, {1, 1}}), rq({{-2, 9}, {1, 1}})},
      {rz({1, 1, 1, 1, 1, 1, 1}), rq({{7, 11}, {0, 1}, {0, 1}, {-13, 5}})},
      {rz({1}), rq({{1, 3}, {1, 5}})},
  };
  for (const auto& [a, b] : cases) {
    const RatUniPoly ag = RatUniPoly::mul(a, g), bg = RatUniPoly::mul(b, g);
    const RatUniPoly got = RatUniPoly::gcd(ag, bg);
    // g leads with 5/3, so the expected gcd is g times 3/5, that is x^3 - 3x/10 + 9/35. The result
    // is monic whatever scale the inputs carried.
    EXPECT_EQ(got, RatUniPoly::scale(g, BigRat(BigInt(1)) / g.lc()));
    auto [s, t, want] = RatUniPoly::xgcd(ag, bg);
    EXPECT_EQ(RatUniPoly::add(RatUniPoly::mul(s, ag), RatUniPoly::mul(t, bg)), want);
    EXPECT_EQ(got, want);
  }
}

TEST(RatUniPoly, ExtendedGcdBezout) {
  {
    auto [s, t, g] = RatUniPoly::xgcd(rz({2}), {});
    EXPECT_EQ(s, rq({{1, 2}}));
    EXPECT_TRUE(t.is_zero());
    EXPECT_EQ(g, RatUniPoly::one());
  }
  {
    // With both inputs zero, any cofactors would satisfy the identity, so the chosen pair, 0 and
    // 1, is pinned here.
    auto [s, t, g] = RatUniPoly::xgcd({}, {});
    EXPECT_TRUE(s.is_zero());
    EXPECT_EQ(t, RatUniPoly::one());
    EXPECT_TRUE(g.is_zero());
  }
  // The pairs include a first operand of lower degree than the second and a zero first operand, so
  // the cofactors must stay matched to their own inputs. For zero and 4x + 2 the gcd is x + 1/2,
  // which takes a factor of 1/4 on the second.
  const std::pair<RatUniPoly, RatUniPoly> pairs[] = {
      {rz({-1, 0, 1}), rz({1, 1})},
      {rz({3, 1, 4, 1, 5}), rq({{9, 2}, {-2, 3}, {6, 1}})},
      {rz({1, 1}), rz({-1, 0, 1})},
      {{}, rz({2, 4})},
  };
  for (const auto& [a, b] : pairs) {
    auto [s, t, g] = RatUniPoly::xgcd(a, b);
    EXPECT_EQ(RatUniPoly::add(RatUniPoly::mul(s, a), RatUniPoly::mul(t, b)), g);
    EXPECT_EQ(g, RatUniPoly::gcd(a, b));
    EXPECT_EQ(g.lc(), BigRat(BigInt(1)));
  }
}

TEST(RatUniPoly, ScaleAndArithmetic) {
  const RatUniPoly p = rq({{1, 2}, {-3, 4}, {5, 1}});
  EXPECT_TRUE(RatUniPoly::scale(p, BigRat()).is_zero());
  EXPECT_EQ(RatUniPoly::scale(p, BigRat(BigInt(1))), p);
  EXPECT_TRUE(RatUniPoly::add(p, RatUniPoly::scale(p, BigRat(BigInt(-1)))).is_zero());
  EXPECT_TRUE(RatUniPoly::mul({}, p).is_zero());
  EXPECT_TRUE(RatUniPoly::mul(p, {}).is_zero());
  EXPECT_EQ(RatUniPoly::mul_owned(RatUniPoly::x(), RatUniPoly::x()), rz({0, 0, 1}));
  // The leading terms cancel, so the result has to shrink to degree 1. A zero left at the top
  // would make it unequal to 2x + 1 and give it a false leading coefficient.
  EXPECT_EQ(RatUniPoly::sub(rz({1, 2, 3}), rz({0, 0, 3})), rz({1, 2}));
  EXPECT_TRUE(RatUniPoly::constant(BigRat()).is_zero());
}

// --- real roots --------------------------------------------------------------

// Exact sign of p at r, straight from the coefficients.
int sign_at(const std::vector<BigInt>& c, const BigRat& r) {
  BigRat acc;
  // The index is unsigned, so it is tested and then decremented; this visits index 0 and handles
  // an empty list without wrapping. Rational arithmetic keeps the sign exact near a root, where
  // floating point could get it wrong.
  for (std::size_t k = c.size(); k-- > 0;) acc = acc * r + BigRat(c[k]);
  return acc.sign();
}

// Every interval holds exactly one root: exact points are roots, open
// intervals show a sign change of the square-free part at their ends (an end
// may only be a root that is reported as an exact point of its own), no two
// open intervals overlap and no exact point lies inside an open interval.
void check_isolation(const UniPoly& p, const RealRoots& roots) {
  // Signs are taken on the square-free part because a root of even multiplicity, such as 1 in (x -
  // 1)^2, does not change the sign of the original polynomial.
  const std::vector<BigInt> sq = p.squarefree_part().coefficients();
  EXPECT_TRUE(roots.complete);
  auto is_exact_root = [&](const BigRat& r) {
    for (const auto& iv : roots.intervals)
      if (iv.lo == iv.hi && iv.lo == r) return true;
    return false;
  };
  for (std::size_t k = 0; k < roots.intervals.size(); ++k) {
    const RootInterval& iv = roots.intervals[k];
    // An ASSERT in a helper returns from the helper alone, so the calling test carries on after a
    // failure here.
    ASSERT_LE(iv.lo, iv.hi);
    if (k > 0) {
      // Equal lower ends are allowed: an exact root may also be the excluded lower end of the open
      // interval that follows it.
      EXPECT_LE(roots.intervals[k - 1].lo, iv.lo);
    }
    if (iv.lo == iv.hi) {
      EXPECT_EQ(sign_at(sq, iv.lo), 0) << iv.lo.to_string();
      continue;
    }
    // If neither end is a root, opposite signs prove an odd number of roots between them. For x^2
    // - 2 on (1, 2) the values are -1 and 2. The product test relies on sign_at giving -1, 0 or 1.
    const int slo = sign_at(sq, iv.lo), shi = sign_at(sq, iv.hi);
    EXPECT_TRUE(slo != 0 || is_exact_root(iv.lo));
    EXPECT_TRUE(shi != 0 || is_exact_root(iv.hi));
    EXPECT_TRUE(slo == 0 || shi == 0 || slo * shi == -1)
        << iv.lo.to_string() << " " << iv.hi.to_string();
    for (std::size_t j = 0; j < roots.intervals.size(); ++j) {
      const RootInterval& o = roots.intervals[j];
      // Open intervals may touch: for (1, 2) and (2, 3) the larger lower end equals the smaller
      // upper end, which is no overlap. The j != k test is needed just for open intervals, since
      // an exact point cannot be the open interval under examination.
      const bool inside = o.lo == o.hi ? (iv.lo < o.lo && o.lo < iv.hi)
                                       : (j != k && std::max(iv.lo, o.lo) < std::min(iv.hi, o.hi));
      EXPECT_FALSE(inside) << o.lo.to_string();
    }
  }
}

using RealRootTest = PolyFixture;

TEST_F(RealRootTest, AcceptanceCases) {
  auto r = [](long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); };
  // The wanted intervals are compared bound for bound, so they fix the isolator's choice of ends
  // as well as the roots. A refinement that gives narrower but correct intervals would need new
  // values here.
  const struct {
    std::vector<std::int64_t> coeffs;
    std::vector<RootInterval> want;
  } cases[] = {
      {{-4, 0, 1}, {{r(-2), r(-2)}, {r(2), r(2)}}},
      {{-2, 0, 1}, {{r(-2), r(-1)}, {r(1), r(2)}}},
      {{0, -1, 0, 1}, {{r(-1), r(-1)}, {r(0), r(0)}, {r(1), r(1)}}},
      {{-3, 7, -5, 1}, {{r(1), r(1)}, {r(3), r(3)}}},  // (x-1)^2 (x-3)
      {{4, 0, -1}, {{r(-2), r(-2)}, {r(2), r(2)}}},    // negative leading coefficient
      {{5}, {}},
  };
  for (const auto& c : cases) {
    const UniPoly p = up(c.coeffs);
    auto got = real_roots::isolate(p.poly);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->intervals, c.want);
    check_isolation(p, *got);
  }
  auto zero = real_roots::isolate(FlintPoly());
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "zero polynomial has infinitely many roots (E-ROOT-002)");
  EXPECT_EQ(zero.error().code(), "E-ROOT-002");

  // x/2 - 1 is scaled to x - 2 before isolation. Multiplying by a nonzero constant does not move
  // the root, so it is still exactly 2.
  auto through = real_roots::isolate_expr(add({mul({q(1, 2), x}), i(-1)}), x, pool);
  ASSERT_TRUE(through.has_value());
  EXPECT_EQ(through->intervals, (std::vector<RootInterval>{{r(2), r(2)}}));
  auto refused = real_roots::isolate_expr(mul({x, y}), x, pool);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "E-ROOT-001");
  EXPECT_EQ(refused.error().message(),
            "not a polynomial: unexpected free symbol 'y' in polynomial expression");
}

TEST_F(RealRootTest, ExactEndsAndDoubles) {
  // The ends are deliberately unrelated, with lo above hi; this test covers the conversions and
  // not the ordering of an interval.
  const RootInterval iv{BigRat(BigInt(1), BigInt(10)), BigRat(BigInt(-1), BigInt(3))};
  // The double nearest to 1/10 lies slightly above it. The lower end is therefore given as the
  // next double below, so that the floating-point bound does not pass the exact one.
  EXPECT_EQ(iv.lo_f64(), 0.09999999999999999);
  EXPECT_EQ(iv.hi_exact(), (std::pair<std::string, std::string>{"-1", "3"}));
  EXPECT_EQ(iv.lo_exact(), (std::pair<std::string, std::string>{"1", "10"}));
}

TEST_F(RealRootTest, ClusteredAndRationalRoots) {
  // Roots 1/3, 1/2 (exact), 1000 and 1001 (exact), √2 and -√2, and a
  // cluster 10^6 ± tiny: the shifts must not skip a pair of close roots.
  std::vector<UniPoly> factors;
  for (auto c :
       std::vector<std::vector<std::int64_t>>{{-1, 3}, {-1, 2}, {-1000, 1}, {-1001, 1}, {-2, 0, 1}})
    factors.push_back(up(c));
  // x^2 - 2000000x + (10^12 - 1): roots 10^6 ± 1.
  factors.push_back(UniPoly(FlintPoly::from_integers(std::vector<BigInt>{
                                *BigInt::parse("999999999999"), BigInt(-2000000), BigInt(1)}),
                            x));
  // 1000000x^2 - 2000001x + 1000000 has two roots within 10^-3 of 1.
  factors.push_back(up({1000000, -2000001, 1000000}));
  UniPoly p = up({1});
  for (const UniPoly& f : factors) p = UniPoly::mul(p, f);
  auto got = real_roots::isolate(p.poly);
  ASSERT_TRUE(got.has_value());
  // Four linear factors and three quadratics with two real roots each make 4 + 3 · 2 = 10. The
  // close pair lies near 0.999 and 1.001 and is irrational, since its discriminant 4000001 is not
  // a square.
  EXPECT_EQ(got->intervals.size(), 10u);
  check_isolation(p, *got);
  std::size_t exact = 0;
  for (const auto& iv : got->intervals) exact += iv.lo == iv.hi;
  EXPECT_EQ(exact, 6u);  // 1/3, 1/2, 1000, 1001, 999999, 1000001
  // Repeated factors change nothing.
  const UniPoly squared = UniPoly::mul(p, p);
  // Squaring doubles the multiplicities but keeps the set of roots, so even the interval ends have
  // to match.
  EXPECT_EQ(real_roots::isolate(squared.poly)->intervals, got->intervals);
}

TEST_F(RealRootTest, RandomPolynomialsAgainstExactSigns) {
  // A fixed seed gives the same polynomials on each run with a given standard library, so a
  // failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> coef(-1000, 1000);
  for (int trial = 0; trial < 8; ++trial) {
    // The first trial has degree 100; the others grow from 17 coefficients to 47 in steps of 5,
    // which alternates odd and even degrees.
    std::vector<std::int64_t> c(trial == 0 ? 101 : 12 + trial * 5);
    for (auto& v : c) v = coef(rng);
    // A zero leading coefficient would lower the degree, and the parity check below would then
    // draw the wrong conclusion from the list's size. Odd degree is what guarantees a real root.
    if (c.back() == 0) c.back() = 1;
    const UniPoly p = up(c);
    auto got = real_roots::isolate(p.poly);
    ASSERT_TRUE(got.has_value());
    check_isolation(p, *got);
    if (c.size() % 2 == 0) {
      EXPECT_GE(got->intervals.size(), 1u);  // odd degree
    }
  }
}

TEST_F(RealRootTest, BoxLimitIsReportedNotSilent) {
  // Many roots: a tiny box limit cannot find them all and says so.
  UniPoly p = up({1});
  // The factor 2x - k has the root k/2, so the twelve roots run from 1/2 to 6 and are all
  // positive, as isolate_positive needs to find them.
  for (int k = 1; k <= 12; ++k) p = UniPoly::mul(p, up({-k, 2}));
  bool complete = true;
  const auto partial = real_roots::isolate_positive(p.poly, complete, 3);
  EXPECT_FALSE(complete);
  EXPECT_LT(partial.size(), 12u);
  // Reset because the limited call left the flag false; the second call is to be judged on its
  // own.
  complete = true;
  EXPECT_EQ(real_roots::isolate_positive(p.poly, complete).size(), 12u);
  EXPECT_TRUE(complete);
  // A cancelled run stops early and reports the list incomplete.
  budget::request_cancel();
  // Unlike the symbolic conversion, a cancelled isolation still returns a value. Callers must look
  // at complete before treating the list as the full set of roots.
  const auto cancelled = real_roots::isolate(p.poly);
  budget::clear_cancel();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->complete);
}

using ApartTest = PolyFixture;

TEST_F(ApartTest, AcceptanceCases) {
  const ExprId xm1 = add({i(-1), x}), xp1 = add({i(1), x});
  // Builds b^(-j), the form in which the expected fractions write their denominators.
  auto inv = [&](ExprId b, std::int64_t j) { return pow(b, i(-j)); };
  const ExprId x2m1 = add({pow(x, i(2)), i(-1)});
  const ExprId x2p1 = add({pow(x, i(2)), i(1)});
  // Results are compared as expression ids, so the wanted side uses the same form as the output,
  // with monic denominators: 1/(2x + 1) is written as 1/2 times (x + 1/2)^-1. Where the
  // numerator's degree reaches the denominator's, a polynomial part splits off first, as in x/(x +
  // 1) = 1 - 1/(x + 1).
  const struct {
    ExprId in, want;
  } cases[] = {
      {inv(x2m1, 1), add({mul({q(1, 2), inv(xm1, 1)}), mul({q(-1, 2), inv(xp1, 1)})})},
      {mul({x, inv(xp1, 1)}), add({i(1), mul({i(-1), inv(xp1, 1)})})},
      {inv(pow(xm1, i(2)), 1), mul({i(1), inv(xm1, 2)})},
      {inv(x2p1, 1), mul({i(1), inv(x2p1, 1)})},
      {inv(add({mul({i(2), x}), i(1)}), 1), mul({q(1, 2), inv(add({x, q(1, 2)}), 1)})},
      {mul({add({pow(x, i(2)), i(2)}), q(1, 4)}), add({mul({q(1, 4), pow(x, i(2))}), q(1, 2)})},
      {mul({x2m1, inv(xm1, 1)}), xp1},
      {mul({i(0), inv(xp1, 1)}), i(0)},
      // Repeated and distinct factors together: 1/(x^2 (x+1)).
      {inv(mul({pow(x, i(2)), xp1}), 1),
       add({mul({i(-1), inv(x, 1)}), mul({i(1), inv(x, 2)}), mul({i(1), inv(xp1, 1)})})},
  };
  for (const auto& c : cases) {
    auto got = partial_fractions::apart(c.in, x, pool);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(ApartTest, Refusals) {
  const ExprId a = pool.symbol("a", Domain::Real);
  // Quite different obstacles share one error kind: a second symbol, a function call, a fractional
  // exponent, a floating-point coefficient and the exponent 2^40.
  const ExprId not_rational[] = {
      pow(add({x, a}), i(-1)), mul({pool.func("sin", {x}), pow(x, i(-1))}), pow(x, q(1, 2)),
      mul({pool.float_(0.5, 53), x}), pow(add({x, i(1)}), i(std::int64_t{1} << 40))};
  for (ExprId e : not_rational)
    EXPECT_TRUE(partial_fractions::apart(e, x, pool).error().is<apart_error::NotRational>());
  // Zero to the power -1 has its own error, so a division by zero can be told apart from an
  // expression that is not a rational function.
  const auto zero = partial_fractions::apart(mul({x, pow(i(0), i(-1))}), x, pool);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "apart: zero denominator");
}

TEST(RatUniPoly, NegationAndLeadingCoefficient) {
  // The coefficient list is set directly, with a zero in the middle that has to survive negation.
  // The last entry is nonzero, so the list needs no trimming.
  const RatUniPoly p{{BigRat(BigInt(1)), BigRat(), BigRat::from_i64_pair(-3, 4)}};
  EXPECT_EQ(RatUniPoly::leading_coefficient(p), BigRat::from_i64_pair(-3, 4));
  // The zero polynomial has no last coefficient to read, so the answer is 0.
  EXPECT_EQ(RatUniPoly::leading_coefficient(RatUniPoly{}), BigRat());
  EXPECT_TRUE(RatUniPoly::neg(RatUniPoly{}).is_zero());
  const RatUniPoly n = RatUniPoly::neg(p);
  EXPECT_EQ(n.coeffs.size(), p.coeffs.size());
  EXPECT_TRUE(RatUniPoly::add(n, p).is_zero());
}

}  // namespace
}  // namespace vortanix
