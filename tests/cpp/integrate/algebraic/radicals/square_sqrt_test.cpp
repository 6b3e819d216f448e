// Perfect-square tests of radicands, and expressions over Q(x)(√p): each
// conversion is checked by evaluating both sides at a point where √p is
// known exactly.
#include <gtest/gtest.h>

#include "core/integrate/algebraic/radicals/exp_radicals.hpp"
#include "core/integrate/algebraic/radicals/square_tests.hpp"
#include "fixture.hpp"

namespace vortanix {
namespace {

using test::poly;
using test::q;

// Squares are meant over Q, so the constant factor counts: 2x² + 4x + 2 = 2(x + 1)² is rejected
// because 2 is no rational square. The zero polynomial counts as a square, whether empty or stored
// as zeros.
TEST(SquareTests, AgreeWithSquaringBack) {
  struct Case {
    QList p;
    bool square;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{q(0), q(0)}, true},
      {{q(4, 9)}, true},
      {{q(1, 4)}, true},
      {{q(2)}, false},
      {{q(-1)}, false},
      {poly({1, 2, 1}), true},
      {poly({1, 4, 4}), true},
      {poly({2, 4, 2}), false},
      {poly({0, 0, 0, 1}), false},
      {poly({0, 0, 0, 0, 1}), true},
      {poly({1, 0, 1}), false},
      {poly({1, 2, 3, 2, 1}), true},  // (x² + x + 1)²
      {poly({1, 2, 3, 2, 2}), false},
      {poly({1, 2, 1, 0}), true},  // a trailing zero is ignored
      {{q(1, 9), q(2, 3), q(1)}, true},
      {poly({-1, 0, 0, 0, 1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(alg_rde::is_square(c.p), c.square) << c.p.size();
  // Neither x nor 4x is a square, but their product is (2x)². The next two products, x² + x and
  // 2x², are not squares.
  EXPECT_TRUE(alg_rde::pair_has_square(poly({0, 1}), poly({0, 4})));
  EXPECT_FALSE(alg_rde::pair_has_square(poly({0, 1}), poly({1, 1})));
  EXPECT_FALSE(alg_rde::pair_has_square(poly({0, 1}), poly({0, 2})));
  // The expected results follow A² − B: x² − (x² − 1) = 1 and 4x² − 3x² = x² are squares, while 9
  // − 2 = 7 is not.
  EXPECT_TRUE(alg_rde::nested_has_square(poly({0, 1}), poly({-1, 0, 1})));
  EXPECT_FALSE(alg_rde::nested_has_square(poly({3}), poly({2})));
  EXPECT_TRUE(alg_rde::nested_has_square(poly({0, 2}), poly({0, 0, 3})));
}

// A + B·θ at x = 4, θ = √x = 2.
BigRat value_at4(const exp_case::SqrtElem& z) {
  // The point 4 makes √x rational, so the comparison is exact, with no tolerance. Neither
  // denominator may vanish there.
  const BigRat t = q(4);
  auto v = [&](const exp_case::Ratio& r) { return dense::eval(r.num, t) / dense::eval(r.den, t); };
  return v(z.a) + v(z.b) * q(2);
}

TEST(SqrtElem, ConversionsAgreeWithValues) {
  test::Fx f;
  const ExprId node = f.p("sqrt(x)");
  const QList p = poly({0, 1});
  struct Case {
    const char* text;
    BigRat value;  // at x = 4
  };
  // Values worked out by hand with √x = 2; for instance (2 + 1/4)^5 = (9/4)^5 = 59049/1024.
  const std::vector<Case> cases = {
      {"sqrt(x)", q(2)},
      {"sqrt(x) + x^(3/2)", q(10)},
      {"1/(1 + sqrt(x))", q(1, 3)},
      {"(1 + sqrt(x))^(-3)", q(1, 27)},
      {"x^(-1/2)", q(1, 2)},
      {"(sqrt(x) + 1/x)^5", BigRat(BigInt(9 * 9 * 9 * 9 * 9)) / BigRat(BigInt(1024))},
      {"sqrt(x)^0", q(1)},
  };
  for (const Case& c : cases) {
    auto z = exp_case::expr_to_sqrt_elem(f.p(c.text), node, p, f.x, f.pool);
    ASSERT_TRUE(z) << c.text;
    EXPECT_EQ(value_at4(*z), c.value) << c.text;
  }
  // x^(3/2) becomes (0, x): θ³ = p·θ.
  auto z = exp_case::expr_to_sqrt_elem(f.p("x^(3/2)"), node, p, f.x, f.pool);
  ASSERT_TRUE(z);
  EXPECT_TRUE(poly_rde::trim(z->a.num).empty());
  // The quotient is compared, not the numerator, so the check also holds if the fraction is not in
  // lowest terms.
  EXPECT_EQ(rational_rde::quo(z->b.num, z->b.den), poly({0, 1}));
  // Three refusals: the inverse of zero, a root of a different radicand, and √x inside another
  // function.
  for (const char* none : {"(sqrt(x) - sqrt(x))^(-1)", "sqrt(x+1)", "exp(sqrt(x))"})
    EXPECT_FALSE(exp_case::expr_to_sqrt_elem(f.p(none), node, p, f.x, f.pool)) << none;
}

TEST(SqrtElem, HugeExponentsAreDeclinedNotExpanded) {
  const QList p = poly({0, 1});
  const exp_case::SqrtElem z = exp_case::SqrtElem::generator();
  // The smallest 64-bit value is included because its negation does not fit the type, so a
  // negative power cannot simply flip the sign.
  for (std::int64_t n : {std::int64_t{1'000'000'000'000}, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max()})
    EXPECT_FALSE(exp_case::sqrt_pow(z, n, p)) << n;
  // Through the solver: the coefficient is declined, with no verdict.
  test::Fx f;
  std::vector<RewriteStep> steps;
  const QList deta = poly({1});
  const exp_case::TermInput in{
      f.p("(1 + sqrt(x))^1000000000000"), 1,   deta,   f.p("exp(x)"), f.pool.integer(1),
      f.p("(1 + sqrt(x))^1000000000000"), f.x, f.pool, steps};
  EXPECT_FALSE(exp_case::sqrt_poly(in));
  // A declined attempt must leave no rewrite step behind.
  EXPECT_TRUE(steps.empty());
  // An exponent small enough to be computed, which shows that large powers are not refused
  // wholesale. It is even, so the result lies in the part without θ.
  auto w = exp_case::sqrt_pow(z, 4096, p);  // θ^4096 = x^2048
  ASSERT_TRUE(w);
  // The difference of degrees gives 2048 even when numerator and denominator still share a power
  // of x.
  EXPECT_EQ(poly_rde::degree(w->a.num) - poly_rde::degree(w->a.den), 2048);
}

}  // namespace
}  // namespace vortanix
