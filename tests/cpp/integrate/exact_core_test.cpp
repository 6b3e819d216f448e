// The exact arithmetic of the integrators: dense lists over Q, Q(x),
// polynomials over a field, number fields and polynomials over them, and
// the conversions from expressions. Tables of small cases with known
// answers, number-field products against FLINT's arithmetic modulo m, and
// the budget outcomes of the loops whose length the caller controls.
#include <flint/fmpq_poly.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/kpoly.hpp"
#include "core/poly/dense/dense_q.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/exact/ratfn.hpp"

namespace vortanix {
namespace {

// Whole numbers need only one argument. The tables compare printed text, so an expected value has
// to be written with the reduced value in mind.
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
// Coefficients run from the constant term upwards, so {1, 0, 3} is 1 + 3x². Zeros on top stay in
// the list, which lets the cases feed untrimmed input on purpose.
QList L(std::initializer_list<BigRat> c) { return QList(c); }

// The text shows the length as well as the values: "[1, 0]" and "[1]" differ. A result that
// forgets to drop a zero on top therefore fails, even though it is the same polynomial.
std::string show(const QList& p) {
  std::string s = "[";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i ? ", " : "") + p[i].to_string();
  return s + "]";
}
// The macro is variadic because the preprocessor splits a braced list at its commas. __VA_ARGS__
// joins the pieces again before they reach L.
#define EXPECT_LIST(got, ...) EXPECT_EQ(show(got), show(L(__VA_ARGS__)))

// ------------------------------------------------------------ dense lists over Q

TEST(DenseQ, TrimDegreeSumProduct) {
  // Degree −1 marks the zero polynomial, whether it is the empty list or a list of zeros. A
  // nonzero constant has degree 0.
  EXPECT_EQ(poly_rde::degree({}), -1);
  EXPECT_EQ(poly_rde::degree(L({q(0), q(0)})), -1);
  EXPECT_EQ(poly_rde::degree(L({q(1), q(0)})), 0);
  // Only zeros above the highest nonzero entry go. The inner zero is the missing x term of 2 + x²
  // and has to stay.
  EXPECT_LIST(poly_rde::trim(L({q(2), q(0), q(1), q(0)})), {q(2), q(0), q(1)});
  // When every coefficient cancels, the result is the empty list, not a list of zeros.
  EXPECT_LIST(poly_rde::add(L({q(1), q(2)}), L({q(-1), q(-2)})), {});
  EXPECT_LIST(poly_rde::add(L({q(1)}), L({q(0), q(0), q(3)})), {q(1), q(0), q(3)});
  EXPECT_LIST(poly_rde::mul(L({q(0)}), L({q(1), q(1)})), {});
  EXPECT_LIST(poly_rde::mul(L({q(1), q(1)}), L({q(-1), q(1)})), {q(-1), q(0), q(1)});
  EXPECT_LIST(dense::scale(L({q(1), q(2)}), q(1, 2)), {q(1, 2), q(1)});
  EXPECT_LIST(dense::derivative(L({q(1), q(0), q(3)})), {q(0), q(6)});
  // The zero on top would give a derivative entry 2·0 = 0, so the untrimmed answer would be [1,
  // 0]. The expected [1] shows that the result is trimmed.
  EXPECT_LIST(dense::derivative(L({q(1), q(1), q(0)})), {q(1)});
  // The constant of integration is 0, and each entry c at index i moves to i + 1 as c/(i + 1): 3x
  // becomes 3/2·x².
  EXPECT_LIST(dense::antiderivative(L({q(2), q(3)})), {q(0), q(2), q(3, 2)});
  EXPECT_LIST(dense::antiderivative(L({q(0), q(0)})), {});
  // 1 + 2·2 + 3·4 = 17.
  EXPECT_EQ(dense::eval(L({q(1), q(2), q(3)}), q(2)), q(17));
  EXPECT_EQ(dense::eval(L({q(1), q(0), q(0)}), q(1, 2)), q(1));
}

TEST(DenseQ, DivisionGcdPower) {
  // The divisor is x with a zero on top. Its leading coefficient has to be found below that zero,
  // since dividing by the last entry would divide by 0. Then x² + 1 = x·x + 1.
  auto [qq, r] = rational_rde::divrem(L({q(1), q(0), q(1)}), L({q(0), q(1), q(0)}));
  EXPECT_LIST(qq, {q(0), q(1)});
  EXPECT_LIST(r, {q(1)});
  // A dividend of lower degree than the divisor comes back whole as the remainder.
  EXPECT_LIST(rational_rde::divrem(L({q(3)}), L({q(0), q(1)})).second, {q(3)});
  // Each entry is divided by the leading 4, so 2 + 4x becomes 1/2 + x. The zero polynomial on the
  // next line has no leading coefficient and gives the empty list.
  EXPECT_LIST(rational_rde::monic(L({q(2), q(4)})), {q(1, 2), q(1)});
  EXPECT_LIST(rational_rde::monic(L({q(0), q(0)})), {});
  // The gcd of two zeros is zero. With one zero side it is the other side made monic, so 4 + 2x
  // becomes 2 + x.
  EXPECT_LIST(rational_rde::gcd({}, {}), {});
  EXPECT_LIST(rational_rde::gcd({}, L({q(4), q(2)})), {q(2), q(1)});
  EXPECT_LIST(rational_rde::gcd(L({q(-2), q(0), q(2)}), L({q(2), q(2)})), {q(1), q(1)});
  // The linear side has its root at −1/5, where 1/2 − x²/3 is not zero, so the two are coprime and
  // the monic gcd is 1.
  EXPECT_LIST(rational_rde::gcd(L({q(1, 2), q(0), q(-1, 3)}), L({q(1), q(5)})), {q(1)});
  EXPECT_TRUE(rational_rde::equal(L({q(1), q(0)}), L({q(1)})));
  // An index below 0 or past the end reads as zero, so a caller need not check the range first.
  EXPECT_EQ(rational_rde::coeff(L({q(1)}), -1), q(0));
  EXPECT_EQ(rational_rde::coeff(L({q(1)}), 1), q(0));
  // The zero polynomial to the power 0 is 1, the empty product.
  EXPECT_LIST(*rational_rde::pow({}, 0), {q(1)});
  EXPECT_LIST(*rational_rde::pow(L({q(1), q(1)}), 2), {q(1), q(2), q(1)});
  EXPECT_LIST(*rational_rde::pow(L({q(1), q(1)}), 5), {q(1), q(5), q(10), q(10), q(5), q(1)});
  // 4·10⁹ coefficients: refused by size, nothing allocated.
  EXPECT_FALSE(rational_rde::pow(L({q(0), q(1)}), 4294967295u).has_value());
}

// A constant or linear side takes the short road; FLINT's monic gcd over Q
// is the oracle, with both argument orders and an other side past the short
// road's length.
TEST(DenseQ, GcdWithLowDegreeSideAgreesWithFlint) {
  // Coefficients travel as GMP rationals through raw(), so entries of any size reach FLINT and
  // come back unchanged.
  auto flint_gcd = [](const QList& a, const QList& b) {
    auto to_fmpq = [](fmpq_poly_t out, const QList& p) {
      for (std::size_t i = 0; i < p.size(); ++i)
        fmpq_poly_set_coeff_mpq(out, static_cast<slong>(i), p[i].raw());
    };
    fmpq_poly_t fa, fb, g;
    fmpq_poly_init(fa), fmpq_poly_init(fb), fmpq_poly_init(g);
    to_fmpq(fa, a), to_fmpq(fb, b);
    fmpq_poly_gcd(g, fa, fb);
    // The list is sized first because the loop writes straight into each element's storage. A zero
    // gcd has length 0 and gives an empty list.
    QList out(static_cast<std::size_t>(fmpq_poly_length(g)));
    for (std::size_t i = 0; i < out.size(); ++i)
      fmpq_poly_get_coeff_mpq(out[i].raw(), g, static_cast<slong>(i));
    fmpq_poly_clear(fa), fmpq_poly_clear(fb), fmpq_poly_clear(g);
    return out;
  };
  // (x - 3/2)·(x² + 1), with the product written out.
  const QList cubic = L({q(-3, 2), q(1), q(-3, 2), q(1)});
  QList long_multiple = L({q(-3, 2), q(1)});  // (x - 3/2)·x^40: past the short road
  // Forty zeros put in front of the constant term multiply the polynomial by x^40, which leaves 42
  // entries.
  long_multiple.insert(long_multiple.begin(), 40, q(0));
  QList long_other = long_multiple;
  // Raising the constant term from 0 to 1 gives x^40·(x − 3/2) + 1. It takes the value 1 at x =
  // 3/2, so 2x − 3 no longer divides it.
  long_other[0] = q(1);
  const std::vector<std::pair<QList, QList>> cases = {
      {L({q(7, 3)}), cubic},                          // a constant side
      {L({q(-3), q(2)}), cubic},                      // 2x - 3 divides it
      {L({q(3), q(2)}), cubic},                       // 2x + 3 does not
      {L({q(0), q(5)}), L({q(0), q(0), q(1)})},       // 5x and x²: root 0
      {L({q(0), q(5)}), L({q(1), q(0), q(1)})},       // 5x and x² + 1
      {L({q(1, 2), q(-1, 3)}), L({q(-9, 4), q(0), q(1)})},  // x = 3/2 is a root
      {L({q(-3), q(2)}), long_multiple},
      {L({q(-3), q(2)}), long_other},
      {L({q(1), q(1)}), L({q(2), q(2)})},             // two linear sides, equal roots
      {L({q(1), q(1)}), L({q(2), q(1)})},
  };
  for (const auto& [a, b] : cases) {
    // Both argument orders are held to one FLINT answer, so a shortcut that looks at only one side
    // cannot pass by luck of the order.
    EXPECT_EQ(show(rational_rde::gcd(a, b)), show(flint_gcd(a, b))) << show(a) << " " << show(b);
    EXPECT_EQ(show(rational_rde::gcd(b, a)), show(flint_gcd(a, b))) << show(b) << " " << show(a);
  }
}

TEST(DenseQ, GcdCheckedStopsOnceCancelled) {
  // The cancel flag outlives this call, so it must be cleared again below. Otherwise later work
  // that polls the budget would stop as well.
  budget::request_cancel();
  // One side is the constant 1, so the answer is known at once. The call still has to look at the
  // flag before giving it.
  EXPECT_THROW(rational_integrate::gcd_checked(L({q(1), q(1)}), L({q(1)})), budget::Stop);
  budget::clear_cancel();
  EXPECT_EQ(show(rational_integrate::gcd_checked(L({q(1), q(1)}), L({q(1)}))), show(L({q(1)})));
}

// ------------------------------------------------------------ expressions

struct Exprs : ::testing::Test {
  // The pool must stay declared before x and y: members are initialised in declaration order, and
  // both symbols are created in it. GoogleTest builds a new fixture for each test, so no
  // expression carries over between them.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
};

TEST_F(Exprs, PolynomialsFromExpressions) {
  auto from = [&](ExprId e) { return poly_rde::from_expr(e, x, p); };
  // 2x³ + 1/2 has no x or x² term, and the dense list fills those places with zeros.
  EXPECT_LIST(*from(p.add({p.mul({i(2), p.pow(x, i(3))}), p.rational(1, 2)})),
              {q(1, 2), q(0), q(0), q(2)});
  EXPECT_LIST(*from(p.add({x, p.mul({i(-1), x})})), {});
  EXPECT_LIST(*from(p.pow(x, i(2))), {q(0), q(0), q(1)});
  // x·x is refused although x² is read on the line above. The reader goes by the shape of the
  // expression, not by its value.
  EXPECT_FALSE(from(p.mul({x, x})).has_value());
  // A constant factor is spread over a sum, so 3·(x + 1) becomes 3 + 3x. A power of a sum, on the
  // next line, is not expanded.
  EXPECT_LIST(*from(p.mul({i(3), p.add({x, i(1)})})), {q(3), q(3)});
  EXPECT_FALSE(from(p.pow(p.add({x, i(1)}), i(2))).has_value());
  // Another symbol is not a rational coefficient, and neither is the float in the next case, even
  // though 1.5 has an exact rational value.
  EXPECT_FALSE(from(p.mul({y, x})).has_value());
  EXPECT_FALSE(from(p.mul({p.float_(1.5, 53), x})).has_value());
  // Powers of constants are folded to a value before they become coefficients: 2³ gives 8 and 2⁻¹
  // gives 1/2. 0⁻¹ has no value, so the whole conversion is refused.
  EXPECT_LIST(*from(p.mul({p.pow(i(2), i(3)), x})), {q(0), q(8)});
  EXPECT_LIST(*from(p.mul({p.pow(i(2), i(-1)), x})), {q(0), q(1, 2)});
  EXPECT_FALSE(from(p.mul({p.pow(i(0), i(-1)), x})).has_value());
  // The exponent may itself be a constant expression; here 2 + 1 is evaluated to 3.
  EXPECT_LIST(*from(p.pow(x, p.add({i(2), i(1)}))), {q(0), q(0), q(0), q(1)});
  EXPECT_FALSE(from(p.pow(x, i(-1))).has_value());
  // Integers of any size are coefficients (the exponential case meets 20-digit ones).
  EXPECT_LIST(*from(p.mul({p.integer_big(BigInt(2).pow(64)), x})),
              {q(0), BigRat(BigInt(2).pow(64))});
  // x^(2³² − 1) would ask for 4·10⁹ rationals.
  EXPECT_FALSE(from(p.pow(x, p.integer_i64(4294967295ll))).has_value());
}

TEST_F(Exprs, ConstantValuesAndBack) {
  EXPECT_EQ(*poly_rde::const_value(p.pow(p.rational(-2, 3), i(3)), p), q(-8, 27));
  EXPECT_EQ(*poly_rde::const_value(p.pow(i(2), i(-2)), p), q(1, 4));
  // 0⁰ counts as 1, in line with the empty product, while 0⁻³ would divide by zero and has no
  // value.
  EXPECT_EQ(*poly_rde::const_value(p.pow(i(0), i(0)), p), q(1));
  EXPECT_FALSE(poly_rde::const_value(p.pow(i(0), i(-3)), p).has_value());
  // Powers of ±1 and 0 for any 64-bit exponent; a huge power of 2 is refused.
  EXPECT_EQ(*poly_rde::const_value(p.pow(i(-1), p.integer_i64(INT64_MAX)), p), q(-1));
  // INT64_MIN has no positive counterpart in 64 bits, so an exponent like this cannot simply be
  // negated to handle the reciprocal.
  EXPECT_EQ(*poly_rde::const_value(p.pow(i(1), p.integer_i64(INT64_MIN)), p), q(1));
  EXPECT_FALSE(poly_rde::const_value(p.pow(i(2), p.integer_i64(INT64_MAX)), p).has_value());
  // The empty list turns into the integer 0, so zero has an expression too.
  EXPECT_EQ(poly_rde::to_expr({}, x, p), i(0));
  // A coefficient 1 and an exponent 1 leave no trace: the result is the symbol itself, not 1·x¹.
  // The comparison is between ids, so the shape of the expression counts as well as its value.
  EXPECT_EQ(poly_rde::to_expr(L({q(0), q(1)}), x, p), x);
  EXPECT_EQ(poly_rde::to_expr(L({q(0), q(0), q(1, 2)}), x, p),
            p.mul({p.rational(1, 2), p.pow(x, i(2))}));
  EXPECT_EQ(poly_rde::to_expr(L({q(5), q(0), q(0)}), x, p), i(5));
  // 4/2 has to come back as the integer node 2, not as a rational with denominator 1, because ids
  // are compared.
  EXPECT_EQ(poly_rde::rational_to_expr(q(4, 2), p), i(2));
}

TEST_F(Exprs, SmallIntegers) {
  // The last argument limits the nesting depth. The default of 8 is ample for the cases that don't
  // test the limit.
  const auto v = [&](ExprId e, std::uint32_t d = 8) {
    return exp_case::eval_small_integer(e, p, d);
  };
  // A literal uses up one level, so depth 0 refuses even 5 and depth 1 accepts it. A sum needs a
  // further level for its terms, so depth 1 is too little.
  EXPECT_FALSE(v(i(5), 0).has_value());
  EXPECT_EQ(*v(i(5), 1), 5);
  EXPECT_FALSE(v(p.add({i(2), i(3)}), 1).has_value());
  EXPECT_EQ(*v(p.add({i(2), p.mul({i(3), i(4)})})), 14);
  EXPECT_EQ(*v(p.pow(p.add({i(2), i(3)}), i(2))), 25);
  // Exponent 32 is the last one accepted here. 2³³ would still fit in 64 bits, so its refusal
  // comes from the limit on the exponent and not from overflow.
  EXPECT_EQ(*v(p.pow(i(2), i(32))), 4294967296ll);
  EXPECT_FALSE(v(p.pow(i(2), i(33))).has_value());
  EXPECT_EQ(*v(p.pow(i(-2), i(3))), -8);
  EXPECT_EQ(*v(p.pow(i(0), i(0))), 1);
  // 16¹⁶ = 2⁶⁴ has a small enough exponent but overflows the 64-bit result.
  EXPECT_FALSE(v(p.pow(i(16), i(16))).has_value());
  // (−8)²¹ = −2⁶³ is exactly the lowest 64-bit value and must be accepted. The positive 8²¹ = 2⁶³
  // is one past the highest and must not.
  EXPECT_EQ(*v(p.pow(i(-8), i(21))), INT64_MIN);
  EXPECT_FALSE(v(p.pow(i(8), i(21))).has_value());
  EXPECT_FALSE(v(p.pow(i(2), i(-1))).has_value());
  EXPECT_FALSE(v(p.rational(4, 2)).has_value());
  {
    // Sums are stored in id order: 2⁶³ − 1 first, so the partial sum overflows.
    ExprPool fresh;
    // The creation order fixes the ids and so the order of addition. The fixture's pool already
    // holds −1 from a case above; there −1 would be added first and nothing would overflow.
    const ExprId big = fresh.integer_i64(INT64_MAX), one = fresh.integer(1),
                 minus = fresh.integer(-1);
    // The full sum is 2⁶³ − 1, which fits. The refusal shows that each partial sum is checked, not
    // just the total.
    EXPECT_FALSE(exp_case::eval_small_integer(fresh.add({big, one, minus}), fresh, 8).has_value());
  }
  EXPECT_EQ(*v(p.integer_i64(INT64_MIN)), INT64_MIN);
}

TEST_F(Exprs, ConstantFactorSplit) {
  const ExprId s = p.func("sin", {x});
  // "Constant" means free of x, not numeric: y goes with the 3, while x and sin(x) stay together
  // in the second part.
  EXPECT_EQ(exp_case::split_constant_factor(p.mul({i(3), y, x, s}), x, p),
            std::pair(p.mul({i(3), y}), p.mul({x, s})));
  // When one side of the split has no factors it is the integer 1, so the product of the two parts
  // is still the input.
  EXPECT_EQ(exp_case::split_constant_factor(x, x, p), std::pair(i(1), x));
  EXPECT_EQ(exp_case::split_constant_factor(i(5), x, p), std::pair(i(5), i(1)));
  // A factor 1 is dropped instead of wrapped in a product, so the id of s itself comes back.
  EXPECT_EQ(exp_case::mul_unless_one(i(1), s, p), s);
  EXPECT_EQ(exp_case::mul_unless_one(i(2), s, p), p.mul({i(2), s}));
}

TEST_F(Exprs, RationalFunctionsFromExpressions) {
  auto from = [&](ExprId e) { return RatFn::from_expr(e, x, p); };
  // Numerator and denominator are compared as they come out of the conversion. The ASSERT leaves
  // only this lambda, so one failed case does not end the test.
  auto pair_is = [&](ExprId e, const QList& n, const QList& d) {
    auto r = from(e);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(show(r->num), show(n));
    EXPECT_EQ(show(r->den), show(d));
  };
  pair_is(x, L({q(0), q(1)}), L({q(1)}));
  // Zero arrives as [0] over [1], an untrimmed list. The normal form with an empty numerator is
  // the work of RatFn::make.
  pair_is(i(0), L({q(0)}), L({q(1)}));
  // Common factors are not cancelled during conversion: x·x⁻¹ stays x/x.
  pair_is(p.mul({x, p.pow(x, i(-1))}), L({q(0), q(1)}), L({q(0), q(1)}));
  const ExprId inv_x = p.pow(x, i(-1));
  // The factor 1 makes the second term a different expression, so the sum keeps two terms. Cross
  // multiplication gives (x + x)/(x·x) = 2x/x², which again stays unreduced.
  pair_is(p.add({inv_x, p.mul({i(1), inv_x})}), L({q(0), q(2)}), L({q(0), q(0), q(1)}));
  pair_is(p.pow(x, i(-2)), L({q(1)}), L({q(0), q(0), q(1)}));
  pair_is(p.pow(x, i(0)), L({q(1)}), L({q(1)}));
  EXPECT_FALSE(from(p.pow(i(0), i(-1))).has_value());
  EXPECT_FALSE(from(p.pow(x, p.rational(1, 2))).has_value());
  EXPECT_FALSE(from(p.add({x, y})).has_value());
  EXPECT_FALSE(from(p.func("sin", {x})).has_value());
  // The lowest 64-bit integer is accepted as a constant; a conversion that negated it along the
  // way would overflow.
  EXPECT_TRUE(from(p.integer_i64(INT64_MIN)).has_value());
  // A 64-bit exponent is never cut to 32 bits: x^(2³² + 1) is refused, not x.
  EXPECT_FALSE(from(p.pow(x, p.add({p.pow(i(2), i(32)), i(1)}))).has_value());
  // Expanding this power would need 2³¹ + 1 coefficients, so it is refused by size.
  EXPECT_FALSE(from(p.pow(p.add({x, i(1)}), p.pow(i(2), i(31)))).has_value());
}

TEST_F(Exprs, AHugePowerUnderAStepBudgetIsAStop) {
  // Within the size cap but past a frame's step budget: a budget stop, not "no".
  budget::Guard g(Budget{std::nullopt, 50, std::nullopt});
  // Two layers of result: an error in the outer one means the budget stopped the work, while an
  // empty optional inside would mean that the expression is not a rational function.
  auto r = budget::catch_stop([&] {
    return RatFn::from_expr(p.pow(p.add({x, i(1)}), i(200)), x, p);
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

// ------------------------------------------------------------ Q(x)

RatFn R(QList n, QList d) { return RatFn::make(std::move(n), std::move(d)); }

TEST(RationalFunctions, NormalForm) {
  // Zero has a single form, an empty numerator over 1, whatever the denominator was. Equality of
  // two functions can then compare the lists directly.
  const RatFn zero = R(L({q(0), q(0)}), L({q(0), q(2)}));
  EXPECT_TRUE(zero.num.empty());
  EXPECT_LIST(zero.den, {q(1)});
  const RatFn a = R(L({q(-1), q(0), q(1)}), L({q(-1), q(1)}));
  EXPECT_LIST(a.num, {q(1), q(1)});
  EXPECT_LIST(a.den, {q(1)});
  // 2x/(4x²): cancelling x leaves 2/(4x), and the leading 4 moves into the numerator to make the
  // denominator monic, giving (1/2)/x.
  const RatFn b = R(L({q(0), q(2)}), L({q(0), q(0), q(4)}));
  EXPECT_LIST(b.num, {q(1, 2)});
  EXPECT_LIST(b.den, {q(0), q(1)});
  EXPECT_LIST(R(L({q(2), q(2)}), L({q(4)})).num, {q(1, 2), q(1, 2)});
  EXPECT_TRUE(RatFn::from_int(0).is_zero());
  EXPECT_LIST(RatFn::from_int(INT64_MIN).num, {q(INT64_MIN)});
  EXPECT_LIST(RatFn::from_poly(L({q(3), q(0)})).num, {q(3)});
  // A zero denominator throws whether it is written as [0] or as an empty list, and a zero
  // numerator does not excuse it.
  EXPECT_THROW(R({}, L({q(0)})), InternalFault);
  EXPECT_THROW(R(L({q(1)}), {}), InternalFault);
}

TEST(RationalFunctions, Arithmetic) {
  const RatFn inv_x = R(L({q(1)}), L({q(0), q(1)}));
  const RatFn d = RatFn::derivative(inv_x);
  EXPECT_LIST(d.num, {q(-1)});
  EXPECT_LIST(d.den, {q(0), q(0), q(1)});
  // The quotient rule gives (1·(1 + x) − x·1)/(1 + x)² = 1/(1 + 2x + x²).
  const RatFn d2 = RatFn::derivative(R(L({q(0), q(1)}), L({q(1), q(1)})));
  EXPECT_LIST(d2.num, {q(1)});
  EXPECT_LIST(d2.den, {q(1), q(2), q(1)});
  EXPECT_TRUE(RatFn::derivative(RatFn::from_int(7)).is_zero());
  // Zero has no reciprocal, and the caller is told through an empty optional instead of an
  // exception.
  EXPECT_FALSE(RatFn::recip(RatFn::from_int(0)).has_value());
  // Swapping the two sides of 2x/1 gives 1/(2x), whose denominator is not monic. The reciprocal
  // must be normalised again to (1/2)/x.
  const RatFn r = *RatFn::recip(RatFn::from_poly(L({q(0), q(2)})));
  EXPECT_LIST(r.num, {q(1, 2)});
  EXPECT_LIST(r.den, {q(0), q(1)});
  const RatFn a = R(L({q(1), q(3)}), L({q(2), q(0), q(1)}));
  EXPECT_TRUE(RatFn::sub(a, a).is_zero());
  EXPECT_TRUE(RatFn::add(a, RatFn::neg(a)).is_zero());
  EXPECT_TRUE(RatFn::eq(R(L({q(0), q(2)}), L({q(0), q(2)})), RatFn::one()));
  // (a·b)/b = a, and a + 1/a over a common denominator.
  const RatFn b = R(L({q(5), q(0), q(-1)}), L({q(1), q(1)}));
  // The product with b leaves factors that have to cancel completely, since == expects the same
  // normal form as a.
  EXPECT_EQ(RatFn::mul(RatFn::mul(a, b), *RatFn::recip(b)), a);
}

// The shortcuts of the sums and products (a zero side, denominators 1, a
// shared denominator, a constant factor) give the normal form of the plain
// cross products.
TEST(RationalFunctions, SumsAndProductsAreTheNormalFormOfTheCrossProducts) {
  auto R = [](QList n, QList d) { return RatFn::make(std::move(n), std::move(d)); };
  const RatFn zero = RatFn::from_int(0), three = RatFn::from_int(3);
  const RatFn p = RatFn::from_poly(L({q(1), q(1)}));                  // 1 + x
  const RatFn over_x2m1 = R(L({q(1)}), L({q(-1), q(0), q(1)}));       // 1/(x² − 1)
  const RatFn x_over_x2m1 = R(L({q(0), q(1)}), L({q(-1), q(0), q(1)}));  // x/(x² − 1)
  const RatFn a = R(L({q(2), q(-1)}), L({q(3), q(1)}));               // (2 − x)/(3 + x)
  // The negated x/(x² − 1) is there to meet its positive twin: their sum over the shared
  // denominator has to collapse to zero over 1.
  const std::vector<RatFn> cases{zero, three, p, over_x2m1, x_over_x2m1, a,
                                 RatFn::neg(x_over_x2m1)};
  for (const RatFn& u : cases)
    for (const RatFn& v : cases) {
      // The expected value takes the long way for each ordered pair, a value paired with itself
      // included, and leaves the reduction to make. The result may not depend on which shortcut
      // add or mul picked.
      const RatFn sum = R(poly_rde::add(poly_rde::mul(u.num, v.den), poly_rde::mul(v.num, u.den)),
                          poly_rde::mul(u.den, v.den));
      const RatFn prod = R(poly_rde::mul(u.num, v.num), poly_rde::mul(u.den, v.den));
      EXPECT_EQ(RatFn::add(u, v), sum) << show(u.num) << "/" << show(u.den) << " + "
                                       << show(v.num) << "/" << show(v.den);
      EXPECT_EQ(RatFn::mul(u, v), prod) << show(u.num) << "/" << show(u.den) << " * "
                                        << show(v.num) << "/" << show(v.den);
    }
  // A shared denominator whose sum cancels: (x + 1)/(x² − 1) = 1/(x − 1).
  const RatFn s = RatFn::add(x_over_x2m1, over_x2m1);
  EXPECT_LIST(s.num, {q(1)});
  EXPECT_LIST(s.den, {q(-1), q(1)});
}

// ------------------------------------------------------------ polynomials over a field

constexpr number_field::Rationals kQ{};
// The field object is the first argument of the poly_ functions and selects the coefficient
// arithmetic, so the same division and gcd run over Q with kQ and over Q(x) with kQx.
constexpr number_field::RationalFunctions kQx{};

TEST(FieldPolynomials, OverQ) {
  using namespace number_field;
  EXPECT_LIST(poly_sub(kQ, {}, L({q(1), q(2)})), {q(-1), q(-2)});
  EXPECT_LIST(poly_mul(kQ, L({q(1), q(1)}), L({q(0), q(1)})), {q(0), q(1), q(1)});
  EXPECT_LIST(poly_mul(kQ, L({q(1), q(0)}), L({q(2)})), {q(2)});
  auto [q1, r1] = poly_divrem(kQ, L({q(-1), q(0), q(1)}), L({q(-1), q(1)}));
  EXPECT_LIST(q1, {q(1), q(1)});
  EXPECT_LIST(r1, {});
  // Division by a constant is exact: each coefficient is halved and the remainder is zero.
  EXPECT_LIST(poly_divrem(kQ, L({q(1), q(2), q(3)}), L({q(2)})).first, {q(1, 2), q(1), q(3, 2)});
  EXPECT_LIST(poly_divrem(kQ, L({q(1), q(1)}), L({q(0), q(0), q(1)})).second, {q(1), q(1)});
  // Both sides carry zeros on top. Taken at their true degrees, this is 3 divided by x, so the
  // remainder is 3.
  EXPECT_LIST(poly_divrem(kQ, L({q(3), q(0), q(0)}), L({q(0), q(1), q(0)})).second, {q(3)});
  // A divisor made of zeros is the zero polynomial. Here it throws, whereas KPoly::divrem answers
  // the same input with an empty optional.
  EXPECT_THROW(poly_divrem(kQ, L({q(1)}), L({q(0), q(0)})), InternalFault);
  // The triple obeys s·a + t·b = g. Printing all three pins the cofactors as well as the gcd.
  auto xg = [&](const QList& a, const QList& b) {
    auto [g, s, t] = poly_xgcd(kQ, a, b);
    return show(g) + show(s) + show(t);
  };
  // With both inputs zero the gcd is zero, and the cofactors are 1 and 0.
  EXPECT_EQ(xg({}, {}), "[][1][]");
  // Making 2x monic divides by 2, and the cofactor must be divided with it: 1/2·2x = x.
  EXPECT_EQ(xg(L({q(0), q(2)}), {}), "[0, 1][1/2][]");
  EXPECT_EQ(xg({}, L({q(4)})), "[1][][1/4]");
  EXPECT_EQ(xg(L({q(-1), q(0), q(1)}), L({q(-1), q(1)})), "[-1, 1][][1]");
  // Check: (x/2)·x − 1/2·(x² − 2) = 1. The first cofactor is therefore the inverse of x modulo x²
  // − 2, which the next case asks for directly.
  EXPECT_EQ(xg(L({q(0), q(1)}), L({q(-2), q(0), q(1)})), "[1][0, 1/2][-1/2]");
  EXPECT_LIST(*inverse_mod(kQ, L({q(0), q(1)}), L({q(-2), q(0), q(1)})), {q(0), q(1, 2)});
  EXPECT_FALSE(inverse_mod(kQ, L({q(-2), q(0), q(1)}), L({q(-2), q(0), q(1)})).has_value());
  // x shares the factor x with the modulus x², so it has no inverse although it is not zero there.
  EXPECT_FALSE(inverse_mod(kQ, L({q(0), q(1)}), L({q(0), q(0), q(1)})).has_value());
  // Modulo a nonzero constant everything is congruent to 0, so the inverse exists and is the empty
  // list, unlike the refusals above.
  EXPECT_LIST(*inverse_mod(kQ, L({q(5)}), L({q(2)})), {});
  EXPECT_EQ(poly_degree(kQ, L({q(1), q(0)})), 0);
}

TEST(FieldPolynomials, OverRationalFunctions) {
  using namespace number_field;
  // A RatFnPoly lists coefficients of powers of t, lowest first, and each is itself a function of
  // x. {X, zero, one} therefore means t² + x.
  const RatFn X = RatFn::from_poly(L({q(0), q(1)}));
  const RatFn one = RatFn::one(), zero = RatFn::from_int(0);
  // (t² + x) by (t + x): quotient t − x, remainder x² + x.
  auto [qq, r] = poly_divrem(kQx, RatFnPoly{X, zero, one}, RatFnPoly{X, one});
  EXPECT_TRUE(poly_eq(kQx, qq, RatFnPoly{RatFn::neg(X), one}));
  EXPECT_TRUE(poly_eq(kQx, r, RatFnPoly{RatFn::from_poly(L({q(0), q(1), q(1)}))}));
  // (x·t² + 1) by (x·t): quotient t, remainder 1.
  auto [q2, r2] = poly_divrem(kQx, RatFnPoly{one, zero, X}, RatFnPoly{zero, X});
  EXPECT_TRUE(poly_eq(kQx, q2, RatFnPoly{zero, one}));
  EXPECT_TRUE(poly_eq(kQx, r2, RatFnPoly{one}));
  // Zeros on top do not affect equality, and neither does the way a coefficient was written, since
  // 2/2 has already been reduced to 1.
  EXPECT_TRUE(poly_eq(kQx, RatFnPoly{X, zero}, RatFnPoly{X}));
  EXPECT_TRUE(poly_eq(kQx, RatFnPoly{}, RatFnPoly{zero, zero}));
  EXPECT_TRUE(poly_eq(kQx, RatFnPoly{one}, RatFnPoly{R(L({q(2)}), L({q(2)}))}));
  EXPECT_FALSE(poly_eq(kQx, RatFnPoly{one}, RatFnPoly{one, one}));
  auto [g, s, t] = poly_xgcd(kQx, RatFnPoly{RatFn::neg(X), zero, one}, RatFnPoly{zero, one});
  EXPECT_TRUE(poly_eq(kQx, g, RatFnPoly{one}));  // t² − x and t are coprime over Q(x)
}

// ------------------------------------------------------------ number fields

const NumberField kSqrt2(L({q(-2), q(0), q(1)}));

TEST(NumberFields, SquareRootOfTwo) {
  // An element is a polynomial in the root, so [0, 1] is √2. Its square is reduced by x² − 2 to
  // the rational 2.
  EXPECT_LIST(kSqrt2.mul(L({q(0), q(1)}), L({q(0), q(1)})), {q(2)});
  EXPECT_LIST(*kSqrt2.inverse(L({q(0), q(1)})), {q(0), q(1, 2)});
  EXPECT_LIST(kSqrt2.from_int(0), {});
  EXPECT_LIST(kSqrt2.add(L({q(1)}), L({q(-1)})), {});
  EXPECT_LIST(kSqrt2.negate(L({q(1), q(-3)})), {q(-1), q(3)});
  // Column j holds the element times the j-th power of √2: √2·1 gives (0, 1) and √2·√2 gives (2,
  // 0). The trace 0 and the determinant −2 of this matrix are the values expected next.
  const auto m = kSqrt2.multiplication_matrix(L({q(0), q(1)}));
  EXPECT_EQ(show(m[0]) + show(m[1]), "[0, 2][1, 0]");
  EXPECT_EQ(kSqrt2.trace(L({q(0), q(1)})), q(0));
  EXPECT_EQ(kSqrt2.norm(L({q(0), q(1)})), q(-2));
  // A rational number multiplies both basis elements alike, so 3 has trace 3 + 3 = 6 and norm 3·3
  // = 9.
  EXPECT_EQ(kSqrt2.trace(L({q(3)})), q(6));
  EXPECT_EQ(kSqrt2.norm(L({q(3)})), q(9));
  EXPECT_EQ(kSqrt2.norm({}), q(0));
  EXPECT_TRUE(NumberField::is_zero(L({q(0), q(0)})));
  // is_zero is static and knows no modulus. The polynomial x² − 2 itself is not reported as zero
  // until reduce has brought it down to the empty list.
  EXPECT_FALSE(NumberField::is_zero(L({q(-2), q(0), q(1)})));
  EXPECT_LIST(kSqrt2.reduce(L({q(-2), q(0), q(1)})), {});
  EXPECT_FALSE(kSqrt2.inverse({}).has_value());
  // x² − 1 factors, so x + 1 is a zero divisor there and has no inverse. The class accepts such a
  // modulus, which is why inverse returns an optional.
  EXPECT_FALSE(NumberField(L({q(-1), q(0), q(1)})).inverse(L({q(1), q(1)})).has_value());
  EXPECT_EQ(NumberField::element_degree(L({q(1), q(0), q(0)})), 0);
  EXPECT_EQ(NumberField::element_degree(L({q(0), q(0)})), -1);
  // Modulo a constant there are no basis elements, so the trace is an empty sum.
  const NumberField constant(L({q(3)}));
  EXPECT_EQ(constant.trace(L({q(5), q(1)})), q(0));
}

// The same products, sums and inverses computed by FLINT's rational
// polynomials modulo m, for random elements of random cubic and quintic fields.
QList from_fmpq(const fmpq_poly_t p) {
  // Coefficients pass through decimal text, so their size is not limited. FLINT prints an integer
  // without a slash, in which case the denominator is 1.
  QList out;
  const slong n = fmpq_poly_length(p);
  for (slong i = 0; i < n; ++i) {
    fmpq_t c;
    fmpq_init(c);
    fmpq_poly_get_coeff_fmpq(c, p, i);
    char* s = fmpq_get_str(nullptr, 10, c);
    std::string text(s);
    // FLINT allocated the string because it was given a null buffer, so FLINT's own free must
    // release it, after the text has been copied.
    flint_free(s);
    fmpq_clear(c);
    const auto slash = text.find('/');
    const BigInt num = *BigInt::parse(text.substr(0, slash));
    const BigInt den =
        slash == std::string::npos ? BigInt(1) : *BigInt::parse(text.substr(slash + 1));
    out.push_back(BigRat(num, den));
  }
  return out;
}
// Numerators and denominators go through 64-bit integers, so this is meant for the small random
// inputs. Computed results can outgrow it and need the mpq route used further down.
void to_fmpq(fmpq_poly_t out, const QList& p) {
  // Targets are reused from round to round. Without this, high coefficients of an earlier, longer
  // input would remain.
  fmpq_poly_zero(out);
  for (std::size_t i = 0; i < p.size(); ++i) {
    fmpq_t c;
    fmpq_init(c);
    fmpq_set_si(c, p[i].num().to_i64(), static_cast<ulong>(p[i].den().to_i64()));
    fmpq_poly_set_coeff_fmpq(out, static_cast<slong>(i), c);
    fmpq_clear(c);
  }
}

// The dense division, product, scaling, derivative, monic and extended gcd
// (both list forms) against FLINT's rational polynomials, on random inputs
// with zero entries inside and, for the list forms, zeros on top.
TEST(DenseQ, DivisionProductsAndGcdAgreeWithFlint) {
  // The seed is fixed, so repeated runs draw the same cases and a failure can be reproduced.
  std::mt19937_64 rng(20261217);
  std::uniform_int_distribution<long> small(-7, 7), den(1, 4), len(0, 6), coin(0, 3);
  auto random_list = [&](bool zeros_on_top) {
    QList p;
    const long n = len(rng);
    // One entry in four is forced to zero, and small(rng) can also draw zero, so gaps and zeros on
    // top both occur. Length 0 gives the empty list.
    for (long i = 0; i < n; ++i) p.push_back(coin(rng) == 0 ? q(0) : q(small(rng), den(rng)));
    if (zeros_on_top && coin(rng) == 0) p.push_back(q(0));
    return p;
  };
  fmpq_poly_t fa, fb, fq, fr, fg, fs, ft;
  // Each fmpq_poly_t is an array and decays to a pointer in the braced list, so the loop
  // initialises the variables themselves and not copies.
  for (auto* p : {fa, fb, fq, fr, fg, fs, ft}) fmpq_poly_init(p);
  for (int round = 0; round < 400; ++round) {
    const QList a = random_list(true), b = random_list(true);
    to_fmpq(fa, a);
    to_fmpq(fb, b);
    const BigRat c = q(small(rng), den(rng));
    fmpq_poly_scalar_mul_mpq(fr, fa, c.raw());
    EXPECT_EQ(show(dense::scale(a, c)), show(from_fmpq(fr))) << show(a);
    fmpq_poly_derivative(fr, fa);
    EXPECT_EQ(show(dense::derivative(a)), show(from_fmpq(fr))) << show(a);
    fmpq_poly_make_monic(fr, fa);
    EXPECT_EQ(show(rational_rde::monic(a)), show(from_fmpq(fr))) << show(a);
    const RatUniPoly pa = RatUniPoly::trim({a}), pb = RatUniPoly::trim({b});
    fmpq_poly_mul(fr, fa, fb);
    EXPECT_EQ(show(RatUniPoly::mul(pa, pb).coeffs), show(from_fmpq(fr))) << show(a) << show(b);
    // Division by zero has no answer to compare, so the rest of the round is skipped, the gcd part
    // included. A zero dividend still goes through.
    if (fmpq_poly_is_zero(fb)) continue;
    fmpq_poly_divrem(fq, fr, fa, fb);
    const auto [lq, lr] = rational_rde::divrem(a, b);
    EXPECT_EQ(show(lq), show(from_fmpq(fq))) << show(a) << show(b);
    EXPECT_EQ(show(lr), show(from_fmpq(fr))) << show(a) << show(b);
    // The divisor is passed as drawn, without trim, so the division has to cope with zeros on top
    // of it.
    const auto [uq, ur] = RatUniPoly::divrem(pa, RatUniPoly{b});
    EXPECT_EQ(show(uq.coeffs), show(from_fmpq(fq))) << show(a) << show(b);
    EXPECT_EQ(show(ur.coeffs), show(from_fmpq(fr))) << show(a) << show(b);
    // s·a + t·b is the monic gcd.
    const auto [s, t, g] = RatUniPoly::xgcd(pa, pb);
    // RatUniPoly::xgcd hands back the gcd last, while poly_xgcd hands it back first; the bindings
    // must follow that order.
    fmpq_poly_gcd(fg, fa, fb);
    EXPECT_EQ(show(g.coeffs), show(from_fmpq(fg))) << show(a) << show(b);
    auto exact = [](fmpq_poly_t out, const QList& p) {  // entries of any size
      fmpq_poly_zero(out);
      for (std::size_t i = 0; i < p.size(); ++i)
        fmpq_poly_set_coeff_mpq(out, static_cast<slong>(i), p[i].raw());
    };
    exact(fs, s.coeffs);
    exact(ft, t.coeffs);
    // Cofactors are not unique, so they are not compared with FLINT's. The check is that s·a +
    // t·b, computed by FLINT, equals the gcd.
    fmpq_poly_mul(fs, fs, fa);
    fmpq_poly_mul(ft, ft, fb);
    fmpq_poly_add(fs, fs, ft);
    EXPECT_EQ(show(from_fmpq(fs)), show(g.coeffs)) << show(a) << show(b);
  }
  for (auto* p : {fa, fb, fq, fr, fg, fs, ft}) fmpq_poly_clear(p);
}

TEST(NumberFields, ArithmeticAgreesWithFlintModuloTheMinimalPolynomial) {
  std::mt19937_64 rng(20261216);
  std::uniform_int_distribution<long> small(-9, 9), den(1, 5);
  // The last modulus has leading coefficient 1/2, so reduction may not assume a monic modulus.
  const std::vector<QList> minpolys = {L({q(1), q(1), q(0), q(1)}),
                                       L({q(-2), q(0), q(0), q(0), q(0), q(1)}),
                                       L({q(3), q(-1), q(2), q(1, 2)})};
  fmpq_poly_t fa, fb, fm, fr, fg, fs, ft;
  for (auto* p : {fa, fb, fm, fr, fg, fs, ft}) fmpq_poly_init(p);
  for (const QList& m : minpolys) {
    const NumberField k(m);
    to_fmpq(fm, m);
    for (int round = 0; round < 40; ++round) {
      QList a, b;
      // The loop draws m.size() + 1 entries: five for a cubic, so degree up to 4. The operands are
      // thus not reduced, and each operation has to reduce them itself.
      for (std::size_t i = 0; i + 1 < m.size() + 2; ++i) {
        a.push_back(q(small(rng), den(rng)));
        b.push_back(q(small(rng), den(rng)));
      }
      to_fmpq(fa, a);
      to_fmpq(fb, b);
      fmpq_poly_mul(fr, fa, fb);
      fmpq_poly_rem(fr, fr, fm);
      EXPECT_EQ(show(k.mul(a, b)), show(from_fmpq(fr)));
      fmpq_poly_sub(fr, fa, fb);
      fmpq_poly_rem(fr, fr, fm);
      EXPECT_EQ(show(k.sub(a, b)), show(from_fmpq(fr)));
      fmpq_poly_neg(fr, fa);
      fmpq_poly_rem(fr, fr, fm);
      EXPECT_EQ(show(k.negate(a)), show(from_fmpq(fr)));
      // The inverse: s with s·a ≡ 1, from FLINT's extended gcd.
      fmpq_poly_rem(fr, fa, fm);
      fmpq_poly_xgcd(fg, fs, ft, fr, fm);
      auto inv = k.inverse(a);
      // An inverse exists exactly when the gcd with m is a constant. An element that is a multiple
      // of m has the gcd m and must be refused. The ASSERT also protects the dereference below.
      ASSERT_EQ(inv.has_value(), fmpq_poly_degree(fg) == 0);
      if (inv) {
        fmpq_poly_rem(fs, fs, fm);
        EXPECT_EQ(show(*inv), show(from_fmpq(fs)));
      }
    }
  }
  for (auto* p : {fa, fb, fm, fr, fg, fs, ft}) fmpq_poly_clear(p);
}

// ------------------------------------------------------------ polynomials over K

KPoly K(std::vector<QList> c) { return KPoly{std::move(c)}; }
const QList kR2 = L({q(0), q(1)});        // √2
const QList kMinusR2 = L({q(0), q(-1)});  // −√2

TEST(KPolys, Arithmetic) {
  // Zero coefficients leave the top whether written as [0] or as an empty list.
  EXPECT_EQ(KPoly::normalize(K({L({q(1), q(0)}), L({q(0)}), {}})), K({L({q(1), q(0)})}));
  const KPoly plus = K({kR2, L({q(1)})}), minus = K({kMinusR2, L({q(1)})});
  const KPoly x2m2 = KPoly::mul(kSqrt2, plus, minus);
  // The x terms √2 and −√2 cancel, and the hole they leave is an empty list, the zero of K.
  EXPECT_EQ(x2m2, K({L({q(-2)}), {}, L({q(1)})}));
  EXPECT_EQ(*KPoly::pow(kSqrt2, plus, 0), K({L({q(1)})}));
  EXPECT_EQ(*KPoly::pow(kSqrt2, plus, 2), KPoly::mul(kSqrt2, plus, plus));
  // A constant base does not grow in degree, so the size limit does not apply. The exponent is
  // odd, hence −1. The linear base in the next case would need 2³² coefficients and is refused.
  EXPECT_EQ(*KPoly::pow(kSqrt2, K({L({q(-1)})}), 4000000001u), K({L({q(-1)})}));
  EXPECT_FALSE(KPoly::pow(kSqrt2, plus, 4294967295u).has_value());
  EXPECT_TRUE(KPoly::derivative(kSqrt2, K({kR2})).coeffs.empty());
  EXPECT_EQ(KPoly::antiderivative(kSqrt2, K({kR2})), K({{}, kR2}));
  EXPECT_EQ(KPoly::antiderivative(kSqrt2, K({{}, L({q(1)})})), K({{}, {}, L({q(1, 2)})}));
  EXPECT_TRUE(KPoly::coeff(plus, -1).empty());
  EXPECT_TRUE(KPoly::coeff(plus, 2).empty());
  EXPECT_TRUE(KPoly::eq(K({L({q(1)})}), K({L({q(1), q(0)}), {}})));
  // In Q(√2) the list [0, 0, 1] means (√2)² = 2, yet eq says the two differ: it takes no field and
  // does not reduce. Elements should be reduced before they are compared.
  EXPECT_FALSE(KPoly::eq(K({L({q(2)})}), K({L({q(0), q(0), q(1)})})));
  EXPECT_TRUE(KPoly::monic(kSqrt2, KPoly{})->coeffs.empty());
}

TEST(KPolys, DivisionAndGcd) {
  const KPoly plus = K({kR2, L({q(1)})}), minus = K({kMinusR2, L({q(1)})});
  const KPoly x2m2 = K({L({q(-2)}), {}, L({q(1)})});
  auto d = KPoly::divrem(kSqrt2, x2m2, minus);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first, plus);
  EXPECT_TRUE(d->second.coeffs.empty());
  EXPECT_EQ(*KPoly::exquo(kSqrt2, x2m2, minus), plus);
  // x² + 1 has the value 3 at √2, so the division leaves a remainder, and exquo answers only when
  // there is none.
  EXPECT_FALSE(KPoly::exquo(kSqrt2, K({L({q(1)}), {}, L({q(1)})}), minus).has_value());
  EXPECT_FALSE(KPoly::divrem(kSqrt2, x2m2, KPoly{}).has_value());
  EXPECT_FALSE(KPoly::divrem(kSqrt2, x2m2, K({L({q(0)}), {}})).has_value());
  // Two zeros have no gcd here, while xgcd on the same input, a few cases down, answers with gcd 0
  // and cofactors 1 and 0.
  EXPECT_FALSE(KPoly::gcd(kSqrt2, KPoly{}, KPoly{}).has_value());
  EXPECT_EQ(*KPoly::gcd(kSqrt2, KPoly{}, K({L({q(2)}), L({q(4)})})), K({L({q(1, 2)}), L({q(1)})}));
  const KPoly two_minus = K({L({q(0), q(-2)}), L({q(2)})});  // 2x − 2√2
  // The common factor is found as 2x − 2√2 or a multiple of it, and is divided by its leading
  // coefficient to give x − √2.
  EXPECT_EQ(*KPoly::gcd(kSqrt2, x2m2, two_minus), minus);
  auto xg = KPoly::xgcd(kSqrt2, KPoly{}, KPoly{});
  EXPECT_EQ(*xg, (dense::Xgcd<KPoly>{KPoly{}, K({L({q(1)})}), KPoly{}}));
  const KPoly xm1 = K({L({q(-1)}), L({q(1)})}), xp1 = K({L({q(1)}), L({q(1)})});
  EXPECT_FALSE(KPoly::inverse_mod(kSqrt2, xm1, KPoly::mul(kSqrt2, xm1, xp1)).has_value());
  // x·(−x) = −x² is congruent to 1 modulo x² + 1, so the inverse of x is −x.
  EXPECT_EQ(*KPoly::inverse_mod(kSqrt2, K({{}, L({q(1)})}), K({L({q(1)}), {}, L({q(1)})})),
            K({{}, L({q(-1)})}));
}

// (x − √2)³·(x + √2)·(2x + 1) over Q(√2): the repeated part (x − √2)², and
// the squarefree part multiplies back to the input with it.
TEST(KPolys, SquarefreeSplit) {
  const KPoly minus = K({kMinusR2, L({q(1)})}), plus = K({kR2, L({q(1)})});
  const KPoly lin = K({L({q(1)}), L({q(2)})});
  const KPoly m2 = KPoly::mul(kSqrt2, minus, minus);
  const KPoly p = KPoly::mul(kSqrt2, KPoly::mul(kSqrt2, m2, minus), KPoly::mul(kSqrt2, plus, lin));
  auto s = KPoly::squarefree_split(kSqrt2, p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, m2);
  EXPECT_EQ(KPoly::mul(kSqrt2, s->first, s->second), p);
  // Each distinct factor appears once. The leading 2 of 2x + 1 stays here, since the repeated part
  // is monic.
  EXPECT_EQ(s->second, KPoly::mul(kSqrt2, minus, KPoly::mul(kSqrt2, plus, lin)));
  // Squarefree: the gcd is 1 and the part the input.
  auto t = KPoly::squarefree_split(kSqrt2, KPoly::mul(kSqrt2, plus, minus));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first, K({L({q(1)})}));
  EXPECT_FALSE(KPoly::squarefree_split(kSqrt2, KPoly{}).has_value());
}

TEST(KPolys, StopsAreNotAnswers) {
  const KPoly x2m2 = K({L({q(-2)}), {}, L({q(1)})}), minus = K({kMinusR2, L({q(1)})});
  // A zero dividend needs no loop: it answers even while cancelled.
  budget::request_cancel();
  auto zero = budget::catch_stop([&] { return KPoly::divrem(kSqrt2, KPoly{}, minus); });
  auto stopped = budget::catch_stop([&] { return KPoly::divrem(kSqrt2, x2m2, minus); });
  // One side is zero, so the gcd is just the other side made monic, but unlike the zero dividend
  // above it still reports the stop.
  auto gcd = budget::catch_stop([&] { return KPoly::gcd(kSqrt2, KPoly{}, minus); });
  // This comes before the ASSERTs on purpose: a failing ASSERT leaves the test at once and would
  // keep the flag set for the tests that follow.
  budget::clear_cancel();
  // The outer value says that nothing was stopped, the inner one that the division has an answer.
  ASSERT_TRUE(zero && *zero);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  ASSERT_FALSE(gcd.has_value());
  // A budget smaller than the Euclidean steps needed: stopped, while with no
  // budget the same gcd answers.
  KPoly a = x2m2, b = minus;
  // a gains the factors x to x + 5 and b the factors x + 7 to x + 12. None is shared, so x − √2
  // remains the only common factor while the degrees grow to 8 and 7.
  for (int i = 0; i < 6; ++i) {
    a = KPoly::mul(kSqrt2, a, K({L({q(i)}), L({q(1)})}));
    b = KPoly::mul(kSqrt2, b, K({L({q(i + 7)}), L({q(1)})}));
  }
  {
    budget::Guard g(Budget{std::nullopt, 3, std::nullopt});
    auto r = budget::catch_stop([&] { return KPoly::gcd(kSqrt2, a, b); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  }
  // The guard ended with its block, so this call runs without the limit of 3 steps.
  auto r = KPoly::gcd(kSqrt2, a, b);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, minus);
  // A power whose size passes but whose squarings outrun the steps left is
  // a stop from inside the loop, not an answer.
  {
    budget::Guard g(Budget{std::nullopt, 70, std::nullopt});
    // 64 of the 70 steps are spent in advance, which leaves 6 for the power.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(budget::tick().has_value());
    auto p = budget::catch_stop([&] { return KPoly::pow(kSqrt2, minus, 64); });
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().code(), "E-BUDGET-002");
  }
  // A power larger than the frame's size cap is a refusal that leaves the
  // budget to other work: thrown, not "no", and not a spent budget.
  {
    budget::Guard g(Budget{std::nullopt, 10, std::nullopt});
    auto refused = budget::catch_refusal([&] { return KPoly::pow(kSqrt2, minus, 64); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), "E-BUDGET-002");
    // Nothing is marked as spent, so other work under the same guard can go on after the refusal.
    EXPECT_FALSE(budget::spent().has_value());
  }
  // With no guard in force the same power is neither refused nor stopped.
  auto p = KPoly::pow(kSqrt2, minus, 64);
  ASSERT_TRUE(p);
  EXPECT_EQ(KPoly::degree(*p), 64);
  EXPECT_EQ(KPoly::coeff(*p, 0), L({q(4294967296)}));  // (−√2)^64 = 2^32
}

}  // namespace
}  // namespace vortanix
