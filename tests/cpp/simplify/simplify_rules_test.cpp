// The built-in rules one by one, the fixed lists, and the default simplifier
// end to end (with a numeric check of soundness on random expressions).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/primitive/builtin_simplify.hpp"
#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/rule_util.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"
#include "core/simplify/sum_simplified.hpp"

namespace vortanix {
namespace {

struct Rules : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId w = pool.symbol("w", Domain::Real);
  ExprId I = pool.imaginary_unit();
  ExprId n(long v) const { return pool.integer_i64(v); }
  ExprId q(long a, long b) const { return pool.rational_i64(a, b); }
  // Goes through the pool's own builder, which puts operands in its order and splices nested sums.
  // Tests that need a shape this would tidy away, such as {z, x} or a sum inside a sum, call
  // pool.intern with a raw node instead.
  ExprId add(std::vector<ExprId> v) const { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) const { return pool.mul(std::move(v)); }
  ExprId pw(ExprId b, ExprId e) const { return pool.pow(b, e); }
  ExprId f(const char* name, std::vector<ExprId> args) const {
    return pool.func(name, std::move(args));
  }
  // The rule's replacement, or the node itself when it declines; checks the
  // one step the firing must carry.
  ExprId run(const SimplifyRule& r, ExprId id) {
    const auto out = r.apply(id, pool);
    // A declined rule gives back the input id, so comparing run(rule, e) with e is how the tests
    // assert that a rule does not fire.
    if (!out) return id;
    // Without this check, a rule that fired and returned its own input would look the same as one
    // that declined.
    EXPECT_NE(out->value, id) << r.name();
    EXPECT_EQ(out->steps.size(), 1u);
    // The size check above does not stop the test, so an empty step list has to be kept away from
    // the indexing below.
    if (!out->steps.empty()) {
      EXPECT_EQ(out->steps[0].rule, r.name());
      EXPECT_EQ(out->steps[0].before, id);
      EXPECT_EQ(out->steps[0].after, out->value);
    }
    return out->value;
  }
  std::string show(ExprId id) const { return plain_text(pool, id); }
};

TEST_F(Rules, IdentityAndAbsorbing) {
  const rules::AddZero add_zero;
  const rules::MulOne mul_one;
  const rules::MulZero mul_zero;
  const rules::PowOne pow_one;
  const rules::PowZero pow_zero;
  EXPECT_EQ(run(add_zero, add({n(0), n(0), x})), x);
  EXPECT_EQ(run(add_zero, pool.intern(node::Add{{n(0), n(0)}})), n(0));
  // Only an exact zero is dropped; a floating 0.0 stays in the sum.
  const ExprId float_sum = add({pool.float_(0.0, 53), x});
  EXPECT_EQ(run(add_zero, float_sum), float_sum);
  EXPECT_EQ(run(mul_one, pool.intern(node::Mul{{n(1), n(1), x}})), x);
  EXPECT_EQ(run(mul_one, mul({n(1), y, x})), mul({x, y}));
  EXPECT_EQ(run(mul_zero, mul({n(0), x})), n(0));
  // 0^-1 and 0^(-1/2) have no value, so a product holding one must not collapse to 0. With a
  // symbolic exponent, as in 0^x below, the zero still absorbs the product.
  for (ExprId blocked : {mul({n(0), pw(n(0), n(-1))}), mul({n(0), pw(n(0), q(-1, 2))})})
    EXPECT_EQ(run(mul_zero, blocked), blocked);
  EXPECT_EQ(run(mul_zero, mul({n(0), pw(n(0), x)})), n(0));
  EXPECT_EQ(run(pow_one, pw(x, n(1))), x);
  // PowZero leaves 0^0 alone because its result is tied to a non-zero base. ConstFold does turn
  // the integer case 0^0 into 1, so the two rules differ here.
  EXPECT_EQ(run(pow_zero, pw(n(0), n(0))), pw(n(0), n(0)));
  // Applied directly rather than through run, which returns only the value: the side condition has
  // to be read too. It is recorded even for the literal base 2, which is plainly non-zero.
  const auto fired = pow_zero.apply(pw(n(2), n(0)), pool);
  ASSERT_TRUE(fired);
  EXPECT_EQ(fired->value, n(1));
  EXPECT_EQ(fired->steps[0].side_conditions, std::vector{SideCondition::non_zero(n(2))});
}

TEST_F(Rules, FlattenOrderAndNegation) {
  const rules::FlattenAdd flatten_add;
  const rules::FlattenMul flatten_mul;
  const rules::CanonicalOrder order;
  const rules::DistributeNegOverAdd neg;
  // Interned raw so that the sum really nests inside another one; the pool's builder would splice
  // it and leave nothing to flatten.
  const ExprId inner = pool.intern(node::Add{{x, y}});
  EXPECT_EQ(run(flatten_add, pool.intern(node::Add{{inner, z}})), add({x, y, z}));
  const ExprId unsorted = pool.intern(node::Add{{z, x}});
  // Flattening and ordering are separate jobs: a flat sum in the wrong order is declined by
  // FlattenAdd and put right by CanonicalOrder.
  EXPECT_EQ(run(flatten_add, unsorted), unsorted);
  EXPECT_EQ(run(order, unsorted), add({x, z}));
  EXPECT_EQ(run(order, add({x, z})), add({x, z}));
  // The false flag makes P a symbol that does not commute with others of its kind. CanonicalOrder
  // declines the product {P, x}, while FlattenMul may still splice it because splicing keeps the
  // factors in sequence.
  const ExprId P = pool.symbol("P", Domain::Real, false);
  const ExprId nc = pool.intern(node::Mul{{P, x}});
  EXPECT_EQ(run(order, nc), nc);
  EXPECT_EQ(run(flatten_mul, pool.intern(node::Mul{{pool.intern(node::Mul{{x, P}}), y}})),
            pool.mul({x, P, y}));
  // The -1 is merged into the number of each term instead of being wrapped around it: x, 2y and 3
  // become -1·x, -2·y and -3.
  EXPECT_EQ(run(neg, mul({n(-1), add({x, mul({n(2), y}), n(3)})})),
            add({mul({n(-1), x}), mul({n(-2), y}), n(-3)}));
  // Three refusals: no sum to distribute over, a sum of a single term, and a factor other than -1.
  for (ExprId no : {mul({n(-1), x}), mul({n(-1), pool.intern(node::Add{{x}})}),
                    mul({n(2), add({x, y})})})
    EXPECT_EQ(run(neg, no), no);
}

TEST_F(Rules, TermCoefficients) {
  // The numbers are gathered from anywhere in the product: 2 · 1/3 gives 2/3, and the remaining
  // factors form x·y.
  const auto s = rules::split_coefficient(mul({n(2), x, q(1, 3), y}), pool, true);
  ASSERT_TRUE(s.coefficient);
  EXPECT_EQ(*s.coefficient, BigRat(BigInt(2), BigInt(3)));
  EXPECT_EQ(s.rest, mul({x, y}));
  // A Float is not treated as an exact coefficient. Like a bare symbol, it comes back whole as the
  // rest, with no coefficient set, so collecting cannot mix rounded and exact numbers.
  const ExprId fl = pool.float_(0.5, 53);
  for (ExprId plain : {x, fl}) {
    const auto t = rules::split_coefficient(plain, pool, true);
    EXPECT_FALSE(t.coefficient);
    EXPECT_EQ(t.rest, plain);
  }
  // Rebuilding avoids needless nodes: coefficient 1 returns the rest itself, rest 1 returns the
  // number itself, and 4/1 becomes the Integer 4 rather than a Rational.
  EXPECT_EQ(rules::build_term(BigRat(BigInt(1)), x, pool), x);
  EXPECT_EQ(rules::build_term(BigRat(BigInt(3), BigInt(4)), n(1), pool), q(3, 4));
  EXPECT_EQ(rules::build_term(BigRat(BigInt(4), BigInt(1)), n(1), pool), n(4));
}

TEST_F(Rules, ConstantFolding) {
  const rules::ConstFold fold;
  const ExprId minus_i = mul({n(-1), I});
  struct Case {
    ExprId in, out;
  };
  const std::vector<Case> cases = {
      {add({n(2), n(3), x}), add({n(5), x})},
      {add({q(1, 2), q(1, 2), x}), add({n(1), x})},
      {add({q(1, 2), q(-1, 2), x}), x},
      {add({n(2), x}), add({n(2), x})},
      {add({pool.float_(0.5, 53), pool.float_(0.25, 53)}),
       add({pool.float_(0.5, 53), pool.float_(0.25, 53)})},
      {mul({n(2), n(3), x}), mul({n(6), x})},
      {mul({n(2), q(1, 2), x}), x},
      {mul({I, I}), n(-1)},
      {pool.intern(node::Mul{{I, I, I, x}}), mul({n(-1), x, I})},
      {mul({n(2), I}), mul({n(2), I})},
      {mul({n(0), n(2), pw(n(0), n(-1))}), mul({n(0), n(2), pw(n(0), n(-1))})},
      {mul({n(0), n(2), x}), n(0)},
      {pw(I, n(2)), n(-1)},
      {pw(I, n(-1)), minus_i},
      {pw(I, n(4)), n(1)},
      {pw(n(1), q(1, 2)), n(1)},
      {pw(n(1), x), pw(n(1), x)},
      {pw(mul({n(-1), x}), n(2)), pw(x, n(2))},
      {pw(mul({n(-1), x, y}), n(4)), pw(mul({x, y}), n(4))},
      {pw(mul({n(-1), x}), n(3)), pw(mul({n(-1), x}), n(3))},
      {pw(pw(x, n(2)), n(3)), pw(x, n(6))},
      {pw(pw(x, q(1, 2)), n(2)), pw(pw(x, q(1, 2)), n(2))},
      {pw(pw(x, n(2)), q(1, 2)), pw(pw(x, n(2)), q(1, 2))},
      {pw(mul({n(6), x}), n(2)), mul({pw(n(6), n(2)), pw(x, n(2))})},
      {pw(n(2), n(10)), n(1024)},
      {pw(n(-2), n(3)), n(-8)},
      {pw(n(2), n(-3)), q(1, 8)},
      {pw(n(-2), n(-3)), q(-1, 8)},
      {pw(n(0), n(0)), n(1)},
      {pw(n(0), n(-2)), pw(n(0), n(-2))},
      {pw(n(2), pool.integer_big(BigInt(1) * BigInt(4294967296L))),
       pw(n(2), pool.integer_big(BigInt(4294967296L)))},
      {pw(q(1, 2), n(2)), pw(q(1, 2), n(2))},
      {pw(n(-1), pool.integer_big(*BigInt::parse("1000000000000000000000000000000"))), n(1)},
      {f("exp", {n(0)}), n(1)},
      {f("log", {n(1)}), n(0)},
      {f("sin", {n(0)}), n(0)},
      {f("cos", {n(1)}), f("cos", {n(1)})},
      {f("arg", {I}), mul({q(1, 2), pool.symbol("pi", Domain::Positive)})},
      {f("arg", {minus_i}), mul({n(-1), q(1, 2), pool.symbol("pi", Domain::Positive)})},
      {f("arg", {n(3)}), n(0)},
      {f("conjugate", {f("conjugate", {x})}), x},
      {f("conjugate", {I}), minus_i},
      {f("re", {q(2, 3)}), q(2, 3)},
      {f("im", {n(5)}), n(0)},
      {f("re", {x}), f("re", {x})},
      {pool.intern(node::Rational{BigRat(BigInt(4))}), n(4)},
  };
  // The comparison is on printed text, so a failure reads as mathematics; it does not prove that
  // both sides are the same node.
  for (const Case& c : cases) EXPECT_EQ(show(run(fold, c.in)), show(c.out)) << show(c.in);
}

// The numbers of a product multiply on machine words while they fit and as
// BigRats past that: either way the coefficient is their exact product.
TEST_F(Rules, ConstantFoldingOfProductsAroundOneMachineWord) {
  const rules::ConstFold fold;
  auto big = [&](const char* digits) { return pool.integer_big(*BigInt::parse(digits)); };
  const ExprId two62 = pool.integer_big(BigInt(1L << 62));
  // The rows sit at the edges of 64-bit arithmetic. INT64_MIN · -1 is 2^63, one more than the
  // largest word. 3037000499 squared still fits, but multiplying by 3 does not. In the last row an
  // operand already lies outside the word range, and 2 · -(2^63+1) · -1/2 must come out as 2^63+1.
  const std::vector<std::vector<ExprId>> cases = {
      {n(3), n(-1), q(1, 3)},
      {q(2, 3), q(9, 4), n(-5)},
      {q(-7, 12), q(12, 7)},
      {n(0), q(5, 7), n(3)},
      {q(5, 7), n(0)},
      {n(INT64_MAX), n(2)},
      {n(INT64_MIN), n(-1)},
      {n(INT64_MIN), q(1, 2)},
      {two62, n(1), n(1)},
      {pool.integer_big(BigInt((1L << 62) - 1)), n(2)},
      {n(3037000499L), n(3037000499L), n(3)},
      {q(1, 3037000499L), q(1, 3037000499L), n(7)},
      {big("123456789012345678901234567890"), q(1, 10)},
      {pool.rational_big(BigInt(1), *BigInt::parse("98765432109876543210")), n(2), n(5)},
      {n(2), big("-9223372036854775809"), q(-1, 2)},
  };
  for (const auto& numbers : cases) {
    // The expected coefficient is computed independently, in BigRat throughout, so it cannot share
    // a mistake made on the machine-word path.
    BigRat want(BigInt(1));
    for (ExprId c : numbers) want *= *rules::numeric_value(c, pool);
    const ExprId coefficient = rules::number_node(want, pool);
    std::vector<ExprId> factors = numbers;
    factors.push_back(x);
    // A raw node keeps the numbers in the listed order, so the running product passes through the
    // intended intermediate values.
    const ExprId in = pool.intern(node::Mul{factors});
    // The folded product has three possible shapes: 0 alone, x alone when the coefficient is 1,
    // and otherwise coefficient times x.
    const ExprId expected = want.is_zero()                ? n(0)
                            : want == BigRat(BigInt(1)) ? x
                                                          : mul({coefficient, x});
    EXPECT_EQ(show(run(fold, in)), show(expected)) << show(in);
    // With the numbers alone the product is the number.
    EXPECT_EQ(run(fold, pool.intern(node::Mul{numbers})), coefficient) << show(in);
  }
}

// Integer powers on machine words while they stay within ±2^62, through
// BigInts past that: the same value either way.
TEST_F(Rules, ConstantFoldingOfIntegerPowersAroundOneMachineWord) {
  const rules::ConstFold fold;
  struct Case {
    std::int64_t base, exponent;
  };
  // The pairs straddle the bound: 3^39 is about 4.05e18 and lies below 2^62 (about 4.61e18), while
  // 3^40 is about 1.2e19 and lies above it. Bases such as 2^62+1 and INT64_MIN with exponent 1 are
  // out of bounds before anything is multiplied. A zero base must not be given a negative exponent
  // here, because the expected value below would then divide by zero.
  const Case cases[] = {{2, 61},  {2, 62},   {2, 63},  {-2, 62}, {-2, 63}, {-3, 39}, {-3, 40},
                        {3, -39}, {-3, -40}, {2, -62}, {2, -63}, {7, 0},   {0, 5},   {(1L << 62) + 1, 1},
                        {(1L << 62) + 1, -1}, {-(1L << 62), -1}, {INT64_MIN, 1}};
  for (const Case& c : cases) {
    // The reference value uses BigInt for the magnitude of the exponent and takes the reciprocal
    // afterwards when the exponent is negative, so 2^-63 is checked as 1 over 2^63.
    const BigInt power = BigInt(c.base).pow(static_cast<std::uint32_t>(std::abs(c.exponent)));
    const ExprId want = c.exponent >= 0 ? pool.integer_big(power)
                                        : rules::number_node(BigRat(BigInt(1), power), pool);
    EXPECT_EQ(show(run(fold, pw(n(c.base), n(c.exponent)))), show(want))
        << c.base << "^" << c.exponent;
  }
}

TEST_F(Rules, ConstantFoldingDeclinesHugePowers) {
  const rules::ConstFold fold;
  // 3^(2^31) has about 3.4e9 bits: far past the cap, and no GMP abort.
  const ExprId huge = pw(n(3), pool.integer_i64(std::int64_t{1} << 31));
  EXPECT_EQ(run(fold, huge), huge);
  const ExprId huge_inverse = pw(n(3), pool.integer_i64(-(std::int64_t{1} << 31)));
  EXPECT_EQ(run(fold, huge_inverse), huge_inverse);
  // Just below the cap still folds.
  const ExprId big = pw(n(2), pool.integer_i64(1 << 20));
  // 2^(2^20) is a one followed by 2^20 zero bits, hence the extra bit in the expected length.
  EXPECT_EQ(pool.integer_view(run(fold, big))->bit_length(), (1u << 20) + 1);
  // Through the whole simplifier as well.
  EXPECT_EQ(simplify::simplify(add({huge, x}), pool).value, add({huge, x}));
}

TEST_F(Rules, CollectingTermsAndFactors) {
  const rules::CollectAddTerms terms;
  const rules::CollectMulFactors factors;
  // 0^-1 has no value. Cancelling it against its negative, or raising it to a power, would hide
  // that, so sums and products holding it are expected back unchanged.
  const ExprId zinv = pw(n(0), n(-1));
  struct Case {
    // Held by reference, so both rule objects must outlive the table; they are locals declared
    // before it.
    const SimplifyRule& rule;
    ExprId in, out;
  };
  const ExprId A = pool.symbol("A", Domain::Real, false);
  const ExprId B = pool.symbol("B", Domain::Real, false);
  // The factor rows show where collecting stops. x^(1/2)·x^(1/2) becomes (x^(1/2))^2 rather than
  // x, and 2·2 becomes 2^2, leaving evaluation to other rules. A·A·B gives A^2·B because the equal
  // factors are adjacent, but A·B·A stays since A may not move across B.
  const std::vector<Case> cases = {
      {terms, add({mul({n(2), x}), mul({n(3), x})}), mul({n(5), x})},
      {terms, pool.intern(node::Add{{x, x}}), mul({n(2), x})},
      {terms, add({x, mul({n(-1), x})}), n(0)},
      {terms, add({n(2), n(3), x}), add({n(5), x})},
      {terms, add({x, y}), add({x, y})},
      {terms, add({mul({n(3), x, y}), mul({y, x, n(2)})}), mul({n(5), x, y})},
      {terms, pool.intern(node::Add{{mul({q(1, 2), x}), mul({q(1, 2), x})}}), x},
      {terms, add({zinv, mul({n(-1), zinv})}), add({zinv, mul({n(-1), zinv})})},
      {terms, add({mul({x, zinv}), mul({n(-1), x, zinv})}),
       add({mul({x, zinv}), mul({n(-1), x, zinv})})},
      {factors, mul({pw(x, n(2)), pw(x, n(3))}), pw(x, n(5))},
      {factors, pool.intern(node::Mul{{x, x}}), pw(x, n(2))},
      {factors, mul({pw(x, n(2)), pw(x, n(-2))}), n(1)},
      {factors, pool.intern(node::Mul{{pw(x, q(1, 2)), pw(x, q(1, 2))}}),
       pw(pw(x, q(1, 2)), n(2))},
      {factors, pool.intern(node::Mul{{n(2), n(2)}}), pw(n(2), n(2))},
      {factors, pool.mul({A, A, B}), pool.mul({pw(A, n(2)), B})},
      {factors, pool.mul({A, B, A}), pool.mul({A, B, A})},
      {factors, pool.intern(node::Mul{{zinv, zinv}}), pool.intern(node::Mul{{zinv, zinv}})},
      {factors, mul({pw(x, n(0)), y}), y},
  };
  for (const Case& c : cases) EXPECT_EQ(show(run(c.rule, c.in)), show(c.out)) << show(c.in);
}

TEST_F(Rules, CollectingManyTermsKeepsFirstAppearanceOrder) {
  const rules::CollectAddTerms terms;
  // Enough distinct rests to take the hashed path; each appears three times
  // with coefficients 1, 2 and 3.
  std::vector<ExprId> syms, list;
  for (int i = 0; i < 200; ++i) syms.push_back(pool.symbol("s" + std::to_string(i), Domain::Real));
  for (int k = 1; k <= 3; ++k)
    for (ExprId s : syms) list.push_back(mul({n(k), s}));
  // The sum has 600 terms over 200 symbols, and each symbol collects 1+2+3 = 6. The ids are
  // compared, so the operand order of the result is checked along with the coefficients.
  const ExprId out = run(terms, add(list));
  std::vector<ExprId> want;
  for (ExprId s : syms) want.push_back(mul({n(6), s}));
  EXPECT_EQ(out, add(want));
}

TEST_F(Rules, CollectingAWideSumStopsOnCancellation) {
  // Far more terms than one poll interval: a cancelled collect leaves the
  // sum as it stands, and collects it once the flag is clear.
  const rules::CollectAddTerms terms;
  std::vector<ExprId> list;
  // The exponents run from 2 to 51, which gives 50 distinct powers with 400 terms each. The
  // coefficients run from 2 to 8, so nothing cancels and exactly 50 terms must remain.
  for (int i = 0; i < 20000; ++i) list.push_back(mul({n(i % 7 + 2), pool.pow(x, n(i % 50 + 2))}));
  const ExprId sum = add(list);
  budget::request_cancel();
  const auto cancelled = terms.apply(sum, pool);
  // The cancel flag belongs to neither the pool nor the rule, so it is cleared right after the
  // call and before any check; left set, it would also stop the second apply and whatever runs
  // later.
  budget::clear_cancel();
  EXPECT_FALSE(cancelled.has_value());
  const auto done = terms.apply(sum, pool);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(pool.as_add(done->value)->size(), 50u);
}

TEST_F(Rules, CollectingCoefficientsPastOneMachineWord) {
  const rules::CollectAddTerms terms;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  // 2^62 fits a signed word, but three of them do not.
  const BigInt big = BigInt(1L << 62);
  const ExprId c = pool.integer_big(big);
  const ExprId lowest = pool.integer_big(BigInt(INT64_MIN));
  // Sums and products that leave 64 bits, and numbers after the rest.
  struct Case {
    std::vector<ExprId> in;
    ExprId want;
  };
  // The third row has the factor 2^62 twice in one raw product, so the coefficient already reaches
  // 2^124 while a single term is being split, before any addition. In the fourth row two large
  // coefficients cancel exactly and the term disappears, leaving y alone.
  const Case cases[] = {
      {{mul({c, x}), mul({c, x}), mul({c, x})}, mul({pool.integer_big(big * BigInt(3)), x})},
      {{mul({lowest, x}), mul({n(-1), x}), y},
       add({mul({pool.integer_big(BigInt(INT64_MIN) - BigInt(1)), x}), y})},
      {{pool.intern(node::Mul{{x, y, c, c}}), mul({n(-1), x, y})},
       mul({pool.integer_big(big * big - BigInt(1)), pool.mul({x, y})})},
      {{mul({c, x}), mul({n(-1), c, x}), y}, y},
      // Around the ends of one machine word: 2^63 leaves it, -2^63 does not.
      {{mul({n(INT64_MAX), x}), x}, mul({pool.integer_big(BigInt(INT64_MAX) + BigInt(1)), x})},
      {{mul({n(-INT64_MAX), x}), mul({n(-1), x}), y}, add({mul({lowest, x}), y})},
  };
  for (const Case& k : cases) EXPECT_EQ(run(terms, add(k.in)), k.want);
}

// Rational coefficients add on machine words while they fit and as BigRats
// past that: either way the collected coefficient is the exact sum.
TEST_F(Rules, CollectingRationalCoefficientsAroundOneMachineWord) {
  const rules::CollectAddTerms terms;
  // Since p is prime and p-2 and p-4 are odd numbers two apart, the three denominators share no
  // factor. The common denominator p·(p-2) just fits below 2^63, and bringing in p-4 pushes it far
  // beyond, so neighbouring rows fall on either side of the limit.
  const std::int64_t p = 3037000493L;  // a prime near 2^31.5
  const std::vector<std::vector<ExprId>> cases = {
      {q(1, 6), q(1, 3)},
      {q(1, 2), q(-1, 2), n(3)},
      {q(2, 3), n(1), q(-5, 4)},
      {q(1, p), q(1, p - 2)},
      {q(1, p), q(1, p - 2), q(1, p - 4)},
      {q((std::int64_t{1} << 62) - 1, 3), q((std::int64_t{1} << 62) - 1, 3)},
      {n(INT64_MAX), q(1, 2)},
      {n(INT64_MIN), q(1, 2), q(1, 2)},
      {pool.rational_big(BigInt(1), BigInt(1L << 62)), q(1, 2)},
  };
  for (const auto& coefficients : cases) {
    // A default BigRat is zero, the starting point for the exact sum that the rule's answer is
    // measured against.
    BigRat want;
    std::vector<ExprId> in;
    for (ExprId c : coefficients) {
      want += *rules::numeric_value(c, pool);
      // Interned raw so that the coefficient stands first and a coefficient of 1 remains an
      // explicit factor, a shape the rule must also read correctly.
      in.push_back(pool.intern(node::Mul{{c, x}}));
    }
    // The extra term y carries no x, so it must pass through untouched whatever the coefficients
    // add up to.
    in.push_back(y);
    const ExprId sum = want.is_zero()                ? y
                       : want == BigRat(BigInt(1)) ? add({x, y})
                                                     : add({mul({rules::number_node(want, pool), x}), y});
    EXPECT_EQ(show(run(terms, pool.intern(node::Add{in}))), show(sum));
  }
}

TEST_F(Rules, ACollectedSumOfferedAgainDeclinesAndAddsNoNode) {
  const rules::CollectAddTerms terms;
  // The numbers are newer than the symbols, so they stand after the rest
  // in every product, and the split interns the rest.
  const ExprId x2 = pw(x, n(2));
  // The x·y terms add to 5 and the y·z term keeps its 7. The two x²·z terms cancel, as do 6 and
  // -6, while x²·y·w and w have no partner and pass through.
  const ExprId in =
      add({mul({n(2), x, y}), mul({n(3), x, y}), mul({n(5), x2, z}), mul({n(-5), x2, z}),
           mul({n(7), y, z}), mul({n(4), x2, y, w}), w, n(6), n(-6)});
  const ExprId out = run(terms, in);
  EXPECT_EQ(out, add({mul({n(5), x, y}), mul({n(7), y, z}), mul({n(4), x2, y, w}), w}));
  // The pool's length is taken before the second attempt. Splitting a term can intern its rest, so
  // an unchanged length shows that declining a collected sum leaves no stray nodes behind.
  const std::uint64_t len = pool.len();
  EXPECT_EQ(run(terms, out), out);
  EXPECT_EQ(pool.len(), len);
  // A wider sum holding the same terms is collected as any other.
  const ExprId more = add({out, mul({n(-4), x2, y, w}), mul({n(2), y, z})});
  EXPECT_EQ(run(terms, more), add({mul({n(5), x, y}), mul({n(9), y, z}), w}));
}

TEST_F(Rules, SquareRoots) {
  const rules::SqrtInteger sqrt_int;
  const rules::SqrtOfEvenPower even;
  EXPECT_EQ(run(sqrt_int, f("sqrt", {n(16)})), n(4));
  EXPECT_EQ(run(sqrt_int, f("sqrt", {n(1)})), n(1));
  // 4294967295 squared is the largest perfect square below 2^64, so it exceeds a signed word and
  // still has to be recognised.
  const ExprId big_square = pool.integer_big(BigInt(4294967295ul) * BigInt(4294967295ul));
  EXPECT_EQ(run(sqrt_int, f("sqrt", {big_square})), pool.integer_i64(4294967295L));
  // 0 and -4 are declined, 8 is not a square, and 2^70 is a square but too large for this rule.
  // 16^(1/2) is declined because the rule matches the sqrt function and not the power spelling.
  for (ExprId no : {f("sqrt", {n(0)}), f("sqrt", {n(-4)}), f("sqrt", {n(8)}),
                    f("sqrt", {pool.integer_big(BigInt(2).pow(70))}), pw(n(16), q(1, 2))})
    EXPECT_EQ(run(sqrt_int, no), no);

  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId nn = pool.symbol("m", Domain::NonNegative);
  const ExprId c = pool.symbol("c", Domain::Complex);
  const ExprId nz = pool.symbol("k", Domain::NonZero);
  // The lambda requires exactly one side condition. Its ASSERT leaves only the lambda, so the
  // calls after a failing one still run.
  auto fires = [&](ExprId in, ExprId out, SideCondition cond) {
    const auto r = even.apply(in, pool);
    ASSERT_TRUE(r) << show(in);
    EXPECT_EQ(r->value, out) << show(in);
    EXPECT_EQ(r->steps[0].side_conditions, std::vector{cond});
  };
  // The condition depends on the halved exponent. When it is odd, as in p^2 to p or p^6 to p^3,
  // the base must be non-negative; when it is even, as in x^4 to x^2, a real base is enough
  // because the result cannot be negative.
  fires(f("sqrt", {pw(p, n(2))}), p, SideCondition::in_domain(p, Domain::NonNegative));
  fires(f("sqrt", {pw(nn, n(2))}), nn, SideCondition::in_domain(nn, Domain::NonNegative));
  fires(f("sqrt", {pw(x, n(4))}), pw(x, n(2)), SideCondition::in_domain(x, Domain::Real));
  fires(pw(pw(x, n(4)), q(1, 2)), pw(x, n(2)), SideCondition::in_domain(x, Domain::Real));
  fires(f("sqrt", {pw(p, n(6))}), pw(p, n(3)), SideCondition::in_domain(p, Domain::NonNegative));
  // A compound base is accepted when it can be seen to be real: y^2+1 qualifies here, while the
  // more deeply nested sum below is declined although its symbols are real too.
  const ExprId y2p1 = add({pw(y, n(2)), n(1)});
  fires(f("sqrt", {pw(y2p1, n(4))}), pw(y2p1, n(2)), SideCondition::in_domain(y2p1, Domain::Real));
  const ExprId deep = add({mul({add({pw(x, n(2)), n(1)}), z}), w});
  // For real x, sqrt(x^2) is |x|, so halving to x would be wrong for negative values, and x^6 has
  // the same problem. For a complex base even the fourth power fails: with c = i, sqrt(c^4) is 1
  // but c^2 is -1. A NonZero symbol is not known to be real, so it is refused as well.
  for (ExprId no : {f("sqrt", {pw(x, n(2))}), f("sqrt", {pw(x, n(6))}), f("sqrt", {pw(x, n(-2))}),
                    f("sqrt", {pw(x, n(3))}), f("sqrt", {pw(x, q(1, 2))}),
                    f("sqrt", {pw(c, n(4))}), f("sqrt", {pw(nz, n(4))}),
                    f("sqrt", {pw(deep, n(4))})})
    EXPECT_EQ(run(even, no), no) << show(no);

  // Integer powers of the square root of a number, in both spellings of the
  // root; negative radicands too (√-3·√-3 = -3 on the principal branch).
  struct Case {
    ExprId in, out;
  };
  const ExprId r5 = f("sqrt", {n(5)}), rm3 = f("sqrt", {n(-3)}), h = pw(q(2, 3), q(1, 2));
  // Even exponents halve into a power of the radicand: (2/3)^(1/2) to the -6 is (2/3)^-3 = 27/8.
  // Odd exponents leave one root over: √5 to the -3 is 5^-2·√5, that is 1/25·√5.
  const Case powers[] = {
      {pw(r5, n(2)), n(5)},
      {pw(r5, n(-2)), q(1, 5)},
      {pw(r5, n(4)), n(25)},
      {pw(r5, n(-4)), q(1, 25)},
      {pw(r5, n(3)), mul({n(5), r5})},
      {pw(r5, n(-3)), mul({q(1, 25), r5})},
      {pw(rm3, n(2)), n(-3)},
      {pw(rm3, n(-2)), q(-1, 3)},
      {pw(rm3, n(3)), mul({n(-3), rm3})},
      {pw(h, n(2)), q(2, 3)},
      {pw(h, n(-6)), q(27, 8)},
      {pw(f("sqrt", {n(0)}), n(2)), n(0)},
  };
  for (const Case& c : powers) EXPECT_EQ(show(run(even, c.in)), show(c.out)) << show(c.in);
  // Exponents 1 and -1 are left as they are, which keeps the leftover root of an odd power from
  // being rewritten again. The other rows cover a symbolic radicand, a division by zero, a
  // fractional exponent, a cube root and an exponent that is too large.
  for (ExprId no : {pw(r5, n(1)), pw(r5, n(-1)), pw(f("sqrt", {x}), n(2)),
                    pw(f("sqrt", {n(0)}), n(-2)), pw(r5, q(1, 2)), pw(pw(n(5), q(1, 3)), n(3)),
                    pw(f("sqrt", {n(2)}), pool.integer_big(BigInt(2).pow(40)))})
    EXPECT_EQ(run(even, no), no) << show(no);
}

TEST_F(Rules, Expansion) {
  const rules::ExpandPow ep;
  const rules::ExpandMul em;
  // The record of declined expansions lives outside the rule objects, so leftovers from earlier
  // work must be dropped before the exact list is compared below.
  rules::reset_expand_limit_hits();
  const ExprId xy = add({x, y});
  // Expansion only multiplies out: x·y appears twice, and merging the two is left to the
  // collecting rules.
  EXPECT_EQ(run(ep, pw(xy, n(2))),
            pool.add({mul({x, x}), mul({x, y}), mul({x, y}), mul({y, y})}));
  // The number of products is the term count raised to the exponent, and 4096 is the largest
  // accepted here: 2^12 and 4^6 reach it exactly, while 2^13 = 8192 and 5^6 = 15625 are refused.
  EXPECT_EQ(pool.as_add(run(ep, pw(xy, n(12))))->size(), 4096u);
  const ExprId p13 = pw(xy, n(13));
  EXPECT_EQ(run(ep, p13), p13);
  const ExprId abcd = add({x, y, z, w});
  EXPECT_EQ(pool.as_add(run(ep, pw(abcd, n(6))))->size(), 4096u);
  const ExprId five = add({x, y, z, w, pool.symbol("v", Domain::Real)});
  const ExprId p6 = pw(five, n(6));
  EXPECT_EQ(run(ep, p6), p6);
  // These are declined for their shape, not their size, so they must not show up among the
  // recorded hits.
  for (ExprId no : {pw(xy, n(-2)), pw(xy, q(1, 2)), pw(xy, n(1)), pw(x, n(5))})
    EXPECT_EQ(run(ep, no), no);
  // A base too large for even a small exponent is declined and recorded.
  std::vector<ExprId> many;
  for (int i = 0; i < 600; ++i) many.push_back(pool.symbol("t" + std::to_string(i), Domain::Real));
  const ExprId big = pw(add(many), n(2));
  EXPECT_EQ(run(ep, big), big);
  const auto hits = rules::take_expand_limit_hits();
  // Each hit holds the power, its exponent and the number of terms in its base, in the order the
  // powers were declined.
  const std::vector<rules::ExpandLimitHit> want{{p13, 13, 2}, {p6, 6, 5}, {big, 2, 600}};
  EXPECT_EQ(hits, want);

  const ExprId zw = add({z, w});
  // One firing distributes over a single sum: x+y is opened while z+w stays whole as a factor in
  // both new terms, to be opened by a later firing.
  EXPECT_EQ(run(em, mul({n(2), xy, zw})), add({mul({x, n(2), zw}), mul({y, n(2), zw})}));
  const ExprId A = pool.symbol("A", Domain::Real, false);
  EXPECT_EQ(run(em, pool.mul({A, xy})), add({pool.mul({x, A}), pool.mul({y, A})}));
}

TEST_F(Rules, ExponentialsAndPrimitives) {
  const rules::ExpPow ep;
  const rules::CollectExp ce;
  const rules::PrimitiveSimplify ps;
  auto e = [&](ExprId u) { return f("exp", {u}); };
  EXPECT_EQ(run(ep, pw(e(x), n(3))), e(mul({n(3), x})));
  EXPECT_EQ(run(ep, pw(e(x), n(-1))), e(mul({n(-1), x})));
  // The exponent is multiplied in even when it is 1, leaving 1·x for other rules to tidy.
  EXPECT_EQ(run(ep, pw(e(x), n(1))), e(mul({n(1), x})));
  // A fractional exponent is refused because (e^u)^(1/2) equals e^(u/2) only on part of the
  // complex plane. An exp with two arguments is not the known function and is left alone.
  for (ExprId no : {pw(e(x), q(1, 2)), pw(f("exp", {x, y}), n(2))}) EXPECT_EQ(run(ep, no), no);
  EXPECT_EQ(run(ce, mul({e(x), e(y)})), e(add({x, y})));
  EXPECT_EQ(run(ce, mul({n(2), e(x), y, e(z)})), mul({n(2), y, e(add({x, z}))}));
  EXPECT_EQ(run(ce, mul({e(x), y})), mul({e(x), y}));
  EXPECT_EQ(run(ps, f("gamma", {n(5)})), n(24));
  // gamma(21) is 20!, the largest factorial that fits a signed 64-bit integer, so gamma(22) is
  // declined just below.
  EXPECT_EQ(run(ps, f("gamma", {n(21)})), pool.integer_i64(2432902008176640000L));
  // An unknown name and a call with no arguments must be declined quietly, so the rule has to
  // check both before reading an argument.
  for (ExprId no : {f("gamma", {n(22)}), f("gamma", {x}), f("sin", {x}), f("nosuch", {n(1)}),
                    f("gamma", {})})
    EXPECT_EQ(run(ps, no), no);
  EXPECT_EQ(run(ps, f("lambert_w", {n(0)})), n(0));
  EXPECT_EQ(run(ps, f("lambert_w", {pool.float_(-std::exp(-1.0), 53)})), n(-1));
  EXPECT_EQ(run(ps, f("dilog", {n(0)})), n(0));
  // The exact part and the floating constant stay separate terms, even when the exact part is 0.
  // For digamma(4) it is 1 + 1/2 + 1/3 = 11/6.
  EXPECT_EQ(run(ps, f("digamma", {n(1)})), add({n(0), pool.float_(-0.5772156649015329, 53)}));
  EXPECT_EQ(run(ps, f("digamma", {n(4)})),
            add({q(11, 6), pool.float_(-0.5772156649015329, 53)}));
}

TEST(RuleLists, OrderAndMasks) {
  struct Row {
    const char* name;
    std::uint16_t kinds;
  };
  // The second column is a bit mask of the node kinds a rule is offered: 1 for sums, 2 for
  // products, 4 for powers and 8 for functions. canonical_order has 3 because it sorts both sums
  // and products, and sqrt_of_even_power has 12 because a root may be written as a function or as
  // a power. The order is checked too, so adding or moving a rule means updating this table.
  const std::vector<Row> defaults = {
      {"flatten_mul", 2},         {"flatten_add", 1},         {"mul_zero", 2},
      {"add_zero", 1},            {"mul_one", 2},             {"pow_zero", 4},
      {"pow_one", 4},             {"const_fold", 47},         {"primitive_simplify", 8},
      {"sqrt_integer", 8},        {"collect_add_terms", 1},   {"collect_mul_factors", 2},
      {"canonical_order", 3},     {"distribute_neg_over_add", 2}, {"sqrt_of_even_power", 12}};
  auto check = [](const RuleList& list, std::vector<Row> want) {
    // A length mismatch leaves the lambda here, which keeps the loop from indexing past the end of
    // a shorter list.
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(list[i]->name(), want[i].name) << i;
      EXPECT_EQ(list[i]->kinds(), want[i].kinds) << want[i].name;
    }
  };
  check(rulesets::default_rules(SimplifyConfig{}), defaults);
  check(rulesets::default_rule_list(), defaults);
  SimplifyConfig expanding;
  // Optional rules are appended after the defaults, so switching expansion on does not disturb the
  // order of the rest.
  expanding.expand = true;
  auto with_expand = defaults;
  with_expand.push_back({"expand_pow", 4});
  with_expand.push_back({"expand_mul", 2});
  check(rulesets::default_rules(expanding), with_expand);
  auto limit = defaults;
  limit.push_back({"exp_pow", 4});
  limit.push_back({"collect_exp", 2});
  check(rulesets::limit_rules(), limit);
}

// --- the default simplifier end to end -----------------------------------------

TEST_F(Rules, DefaultSimplification) {
  struct Case {
    ExprId in, out;
  };
  // The last row needs several rules in turn: (√5)^-2 becomes 1/5, the product 2·1/5·5 folds to 2,
  // and -1+2 gives 1.
  const std::vector<Case> cases = {
      {add({mul({n(2), x}), mul({n(3), x}), n(0)}), mul({n(5), x})},
      {mul({pw(x, n(2)), x, n(1)}), pw(x, n(3))},
      {add({x, mul({n(-1), x})}), n(0)},
      {mul({n(-1), add({x, y})}), add({mul({n(-1), x}), mul({n(-1), y})})},
      {pw(pw(x, n(2)), n(3)), pw(x, n(6))},
      {f("sqrt", {n(49)}), n(7)},
      {add({f("gamma", {n(4)}), n(-6)}), n(0)},
      {mul({f("sqrt", {n(5)}), f("sqrt", {n(5)})}), n(5)},
      {add({n(-1), mul({n(2), pw(f("sqrt", {n(5)}), n(-2)), n(5)})}), n(1)},
  };
  for (const Case& c : cases) {
    const Derivation d = simplify::simplify(c.in, pool);
    EXPECT_EQ(show(d.value), show(c.out)) << show(c.in);
    // Each of these inputs changes, so its derivation must explain the change with at least one
    // step.
    EXPECT_FALSE(d.steps.empty());
  }
  // A sum or product of one operand is the operand, also when nothing
  // below it changes.
  for (ExprId leaf : {x, n(3), f("sqrt", {n(2)})}) {
    EXPECT_EQ(simplify::simplify(add({leaf}), pool).value, leaf) << show(leaf);
    EXPECT_EQ(simplify::simplify(mul({leaf}), pool).value, leaf) << show(leaf);
    EXPECT_EQ(simplify::simplify(add({mul({add({leaf})})}), pool).value, leaf) << show(leaf);
  }
  // x·x^-1 cancels inside the product, which leaves 2 as the single operand of the outer sum, and
  // that wrapper has to go as well.
  EXPECT_EQ(simplify::simplify(add({mul({n(2), x, pw(x, n(-1))})}), pool).value, n(2));
  // Expansion multiplies out and collects.
  const ExprId sq = simplify::simplify_expanded(pw(add({x, y}), n(2)), pool).value;
  EXPECT_EQ(sq, add({pw(x, n(2)), mul({n(2), x, y}), pw(y, n(2))}));
  const ExprId cube = simplify::simplify_expanded(pw(add({x, n(1)}), n(3)), pool).value;
  EXPECT_EQ(cube, add({pw(x, n(3)), mul({n(3), pw(x, n(2))}), mul({n(3), x}), n(1)}));
}

TEST_F(Rules, ExpandedRunReportsDeclinedPowers) {
  const ExprId p13 = pw(add({x, y}), n(13));
  const Derivation d = simplify::simplify_expanded(p13, pool);
  EXPECT_EQ(d.value, p13);
  ASSERT_EQ(d.steps.size(), 1u);
  // The note about a refused power has the same node before and after and no side conditions. Code
  // that reads derivations must therefore not assume that every step changes the expression.
  EXPECT_EQ(d.steps[0], (RewriteStep{{}, "expand_pow_limit_reached", p13, p13}));
}


TEST_F(Rules, DeepExpressionsSimplifyWithTheDefaultRules) {
  // x^1^1^...: pow_one at every level, all in one pass.
  ExprId e = x;
  // At this depth a walk that recursed once per level could exhaust the stack, so the test also
  // guards the way the engine traverses expressions.
  for (int i = 0; i < 100000; ++i) e = pw(e, n(1));
  const Derivation d = simplify::simplify(e, pool);
  EXPECT_EQ(d.value, x);
  EXPECT_EQ(d.steps.size(), 100000u);
  // A deep chain of sums that collect at every level, with a Positive symbol
  // so that the fact walk runs over the whole depth too.
  const ExprId p = pool.symbol("p", Domain::Positive);
  ExprId s = p;
  // Both operands are the same node, so the pool grows by a few nodes per level while the
  // written-out tree doubles each time. The test can finish only if shared nodes are handled once
  // rather than once per path. The function g keeps the factors 2 of different levels from
  // merging.
  for (int i = 0; i < 50000; ++i) s = f("g", {add({s, s})});
  ExprId want = p;
  for (int i = 0; i < 50000; ++i) want = f("g", {mul({n(2), want})});
  EXPECT_EQ(simplify::simplify(s, pool).value, want);
}

TEST_F(Rules, SumSimplified) {
  // An empty list sums to 0 and a single term comes back as itself; for the list below, 2x + (x+1)
  // - 1 collects to 3x.
  EXPECT_EQ(expr::sum_simplified({}, pool), n(0));
  EXPECT_EQ(expr::sum_simplified(std::vector<ExprId>{x}, pool), x);
  const std::vector<ExprId> terms{mul({n(2), x}), add({x, n(1)}), n(-1)};
  EXPECT_EQ(expr::sum_simplified(terms, pool), mul({n(3), x}));
}

// --- soundness by value -----------------------------------------------------------

// A small evaluator in double: enough for + * ^ and the functions below.
double eval(const ExprPool& pool, ExprId id, const std::vector<std::pair<ExprId, double>>& at) {
  if (const auto v = rules::numeric_value(id, pool)) return v->nearest_double();
  if (const BigFloat* fl = pool.float_view(id)) return fl->to_double();
  if (pool.kind(id) == NodeKind::Symbol) {
    for (auto [s, v] : at)
      if (s == id) return v;
    // A symbol without a value yields NaN, which close reads as no verdict instead of a mismatch.
    return std::nan("");
  }
  if (const auto t = pool.as_add(id)) {
    double r = 0;
    for (ExprId o : *t) r += eval(pool, o, at);
    return r;
  }
  if (const auto t = pool.as_mul(id)) {
    double r = 1;
    for (ExprId o : *t) r *= eval(pool, o, at);
    return r;
  }
  // std::pow returns NaN for a negative finite base with a fractional exponent, so points where
  // the real value does not exist drop out of the comparison.
  if (const auto p = pool.as_pow(id)) return std::pow(eval(pool, p->first, at), eval(pool, p->second, at));
  // Whatever gets this far is taken to be a function with at least one argument, and the view is
  // dereferenced unchecked. A generator that produced another node kind would need its own branch
  // above.
  const auto f = *pool.func_view(id);
  const double a = eval(pool, f.args[0], at);
  const std::string_view name = f.head.name();
  if (name == "sin") return std::sin(a);
  if (name == "cos") return std::cos(a);
  if (name == "exp") return std::exp(a);
  if (name == "sqrt") return std::sqrt(a);
  return std::nan("");
}

// Random expressions over + * ^ and sin, cos, exp, sqrt with small integer,
// rational and symbol leaves.
class Gen {
 public:
  // Keeps a reference to the pool, which must outlive the generator. A fixed seed per expression
  // lets a failing case be generated again.
  Gen(const ExprPool& pool, std::vector<ExprId> syms, unsigned seed)
      : pool_(pool), syms_(std::move(syms)), rng_(seed) {}
  ExprId expr(int depth) {
    // At depth 0 a leaf is forced, which bounds the recursion. Otherwise the nine equally likely
    // picks give leaves, sums and products two chances each, and powers, functions and roots one
    // each.
    const int pick = depth <= 0 ? 0 : pick_(rng_);
    switch (pick) {
      case 0:
      case 1: return leaf();
      case 2:
      case 3: return pool_.add(list(depth));
      case 4:
      case 5: return pool_.mul(list(depth));
      case 6: return pool_.pow(expr(depth - 1), small_exponent());
      case 7: {
        static const char* names[] = {"sin", "cos", "exp"};
        return pool_.func(names[rng_() % 3], {expr(depth - 1)});
      }
      default: {
        // sqrt of a square of a non-negative, or of a plain leaf
        const ExprId inner = expr(depth - 1);
        return rng_() % 2 ? pool_.func("sqrt", {pool_.pow(inner, pool_.integer(2))})
                          : pool_.pow(inner, pool_.rational(1, 2));
      }
    }
  }

 private:
  ExprId leaf() {
    switch (rng_() % 4) {
      // The remainder is cast to int before subtracting, since the generator returns an unsigned
      // type and a negative result would wrap. Integers run from -3 to 3, and half of all leaves
      // are symbols.
      case 0: return pool_.integer(static_cast<int>(rng_() % 7) - 3);
      case 1: return pool_.rational(static_cast<int>(rng_() % 5) - 2, 1 + static_cast<int>(rng_() % 3));
      default: return syms_[rng_() % syms_.size()];
    }
  }
  ExprId small_exponent() {
    // One exponent in four is 1/2 and the others run from -1 to 3, so zero exponents, reciprocals
    // and roots all occur. A division by zero they cause gives an infinity or NaN and is not
    // compared.
    return rng_() % 4 == 0 ? pool_.rational(1, 2) : pool_.integer(static_cast<int>(rng_() % 5) - 1);
  }
  std::vector<ExprId> list(int depth) {
    std::vector<ExprId> v;
    const int n = 2 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < n; ++i) v.push_back(expr(depth - 1));
    return v;
  }
  const ExprPool& pool_;
  std::vector<ExprId> syms_;
  std::mt19937 rng_;
  std::uniform_int_distribution<int> pick_{0, 8};
};

bool close(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return true;  // no verdict
  // The tolerance is relative for large values and absolute below 1: at 1000 a difference of 0.001
  // is accepted, near 0 one of 1e-6.
  return std::fabs(a - b) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

TEST_F(Rules, SimplificationKeepsTheValue) {
  // Positive symbols keep real powers and square roots real everywhere.
  const ExprId a = pool.symbol("a", Domain::Positive);
  const ExprId b = pool.symbol("b", Domain::Positive);
  // r may be negative, which exercises the rules that must respect the sign of a merely real
  // symbol.
  const ExprId r = pool.symbol("r", Domain::Real);
  std::mt19937 pts(7);
  std::uniform_real_distribution<double> pos(0.2, 2.0), real(-2.0, 2.0);
  int compared = 0;
  // 400 expressions, each simplified in two modes and tried at three points, give 2400
  // comparisons.
  for (unsigned seed = 0; seed < 400; ++seed) {
    Gen gen(pool, {a, b, r}, seed);
    const ExprId e = gen.expr(4);
    for (bool expanded : {false, true}) {
      const ExprId s = expanded ? simplify::simplify_expanded(e, pool).value
                                : simplify::simplify(e, pool).value;
      for (int k = 0; k < 3; ++k) {
        const std::vector<std::pair<ExprId, double>> at{{a, pos(pts)}, {b, pos(pts)}, {r, real(pts)}};
        // Both forms are evaluated at the same point, so a finite difference beyond the tolerance
        // means a rewrite changed the value.
        const double before = eval(pool, e, at), after = eval(pool, s, at);
        EXPECT_TRUE(close(before, after)) << plain_text(pool, e) << "  →  " << plain_text(pool, s);
        // close accepts points that are NaN or infinite, so finite pairs are counted separately.
        // Without the count the test could pass while comparing nothing.
        compared += std::isfinite(before) && std::isfinite(after);
      }
    }
  }
  EXPECT_GT(compared, 1000);  // most points give a verdict
}

// --- plain monomials: final without their rule loop -----------------------------

// A rule of a list, promising nothing of plain monomials: a list of these
// runs every rule loop in full.
class Unpromised final : public SimplifyRule {
 public:
  explicit Unpromised(const SimplifyRule& r) : r_(r) {}
  std::string_view name() const override { return r_.name(); }
  std::uint16_t kinds() const override { return r_.kinds(); }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    return r_.apply(id, pool);
  }

 private:
  const SimplifyRule& r_;
};

TEST_F(Rules, PlainMonomialShapes) {
  const ExprId nc = pool.symbol("A", Domain::Complex, false);
  struct Case {
    ExprId e;
    bool plain;
  };
  // A plain monomial is a commuting symbol, an integer power of one with exponent other than 0 and
  // 1, or an ordered product of such factors with distinct bases and at most one small integer
  // coefficient other than 0 and 1. False does not mean that a rule will fire: x^y and 1/2·x are
  // merely outside the shape. The raw nodes are needed for forms such as {y, x} that the builder
  // would reorder.
  const std::vector<Case> cases = {
      {x, true},
      {pw(x, n(3)), true},
      {pw(x, n(-2)), true},
      {mul({n(2), pw(x, n(2)), y}), true},
      {mul({n(-1), x}), true},
      {mul({n(-7), pw(x, n(5)), pw(y, n(4)), z}), true},
      {n(3), false},
      {I, false},
      {nc, false},
      {pw(x, n(1)), false},
      {pw(x, n(0)), false},
      {pw(x, y), false},
      {pw(x, q(1, 2)), false},
      {pw(I, n(2)), false},
      {pw(n(2), n(3)), false},
      {mul({n(2), pw(x, n(1))}), false},
      {mul({pw(x, n(0)), y}), false},
      {pool.intern(node::Mul{{n(1), x}}), false},
      {pool.intern(node::Mul{{n(0), x}}), false},
      {pool.intern(node::Mul{{x, x}}), false},
      {mul({pw(x, n(2)), pw(x, n(3))}), false},
      {mul({x, pw(x, n(2))}), false},
      {pool.intern(node::Mul{{n(2), n(3), x}}), false},
      {pool.intern(node::Mul{{y, x}}), false},
      {mul({q(1, 2), x}), false},
      {mul({pool.integer_big(BigInt(2).pow(70)), x}), false},
      {mul({I, x}), false},
      {mul({n(2), add({x, y})}), false},
      {mul({nc, x}), false},
      {f("sin", {x}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::is_plain_monomial(c.e, pool), c.plain) << show(c.e);
}

// The same inputs built in two fresh pools, simplified once with the list
// as it is and once with every rule loop run in full: the same value, the
// same steps and the same nodes, in the same order.
TEST(PlainMonomials, SkippingTheirRuleLoopsChangesNothing) {
  using Build = std::function<ExprId(const ExprPool&)>;
  auto sym = [](const ExprPool& p, const char* s) { return p.symbol(s, Domain::Real); };
  auto num = [](const ExprPool& p, long v) { return p.integer_i64(v); };
  // Near-normal products alone, as terms of a sum that collects, and under
  // a function; the first pools hold no Integer 1, which mul_one interns
  // when it declines a product.
  const std::vector<Build> inputs = {
      [&](const ExprPool& p) {
        return p.mul({num(p, 2), sym(p, "x"), sym(p, "y")});
      },
      [&](const ExprPool& p) {
        const ExprId x = sym(p, "x"), y = sym(p, "y");
        return p.add({p.mul({num(p, 2), p.pow(x, num(p, 1))}), p.mul({p.pow(x, num(p, 0)), y}),
                      p.intern(node::Mul{{num(p, 1), x}}), p.intern(node::Mul{{x, x}}),
                      p.intern(node::Mul{{num(p, 0), x}}),
                      p.mul({p.pow(x, num(p, 2)), p.pow(x, num(p, 3))}),
                      p.mul({num(p, 3), p.pow(x, num(p, 2)), y})});
      },
      [&](const ExprPool& p) {
        const ExprId x = sym(p, "x"), y = sym(p, "y");
        // The 60 terms share 12 exponent pairs, five terms to a pair. For x²·y² the coefficients
        // -3, 2, 0, -2 and 3 add to 0, so whole groups vanish while others survive, and the pair
        // 5x and -5x added afterwards cancels as well.
        std::vector<ExprId> terms;
        for (long i = 0; i < 60; ++i)
          terms.push_back(
              p.mul({num(p, i % 7 - 3), p.pow(x, num(p, i % 4 + 2)), p.pow(y, num(p, i % 3 + 2))}));
        terms.push_back(p.mul({num(p, 5), x}));
        terms.push_back(p.mul({num(p, -5), x}));
        return p.add(std::move(terms));
      },
      [&](const ExprPool& p) {
        const ExprId x = sym(p, "x");
        return p.func("g", {p.mul({num(p, 4), p.pow(x, num(p, 3))}),
                            p.add({p.pow(x, num(p, 2)), p.mul({num(p, 2), p.pow(x, num(p, 2))})})});
      },
      [&](const ExprPool& p) {
        const ExprId x = sym(p, "x"), y = sym(p, "y");
        return p.add({p.mul({num(p, -1), p.add({x, y})}), p.mul({num(p, 2), x, y}), num(p, 1)});
      },
  };
  SimplifyConfig configs[2];
  configs[1].expand = true;
  for (const SimplifyConfig& config : configs) {
    const RuleList fast = rulesets::default_rules(config);
    RuleList full;
    // The wrappers refer to the rules owned by the first list, which therefore has to stay alive
    // while the second is in use.
    for (const auto& r : fast) full.push_back(std::make_unique<const Unpromised>(*r));
    // Confirms that the two lists really take different paths; if both skipped or both ran every
    // loop, the comparisons below would prove nothing.
    ASSERT_TRUE(engine::RuleIndex(fast).plain_final());
    ASSERT_FALSE(engine::RuleIndex(full).plain_final());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Two empty pools filled by the same builder assign matching ids, which is what makes the
      // derivations comparable across pools.
      ExprPool a, b;
      const Derivation da = simplify::simplify_with_rules(inputs[i](a), a, fast, config);
      const Derivation db = simplify::simplify_with_rules(inputs[i](b), b, full, config);
      EXPECT_EQ(da, db) << i;
      EXPECT_EQ(plain_text(a, da.value), plain_text(b, db.value)) << i;
      // Equal lengths show that skipping a loop omits no node the full run would have interned,
      // even one made by a rule that then declined. A missing node would shift the ids that follow
      // it.
      EXPECT_EQ(a.len(), b.len()) << i;
    }
  }
}

}  // namespace
}  // namespace vortanix
