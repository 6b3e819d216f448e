// The substitutions that turn binomial differentials, radicals of two
// linear factors and reciprocal-symmetric square-root integrands into
// integrals of lower genus, checked by the chain rule at sample points
// rather than against written-out forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/binomial.hpp"
#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/reciprocal.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

// Builds integrands in one ExprPool, hands them to the substitution routines and judges the
// results mainly by number rather than by form. A binomial integrand goes through match, which
// reads its exponents, and then rationalize, which returns an integrand in t and the expression in
// x that t stands for. The radical and reciprocal tests likewise compare the rewritten expression
// with the original at sample points. The pool, x and t belong to the fixture, so expressions made
// by the helpers and by the tested routines can be combined and substituted into each other.
struct Subst : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId t = p.symbol("t", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
  ExprId r(int n, int d) const { return p.rational(n, d); }
  BigRat q(long n, long d = 1) const { return BigRat(BigInt(n), BigInt(d)); }
  ExprId add(std::vector<ExprId> v) const { return p.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) const { return p.mul(std::move(v)); }
  ExprId pw(ExprId b, ExprId e) const { return p.pow(b, e); }
  std::string text(ExprId e) const { return plain_text(p, e); }
  // An evaluation that gives no value becomes NAN. EXPECT_NEAR fails on NAN even when both sides
  // are NAN, so a point that cannot be evaluated never passes as agreement.
  double at(ExprId e, ExprId v, double value) const {
    auto res = jit::sampler::eval_at(parametrize::cbrt_as_power(e, p), {{v, value}}, p);
    return res ? *res : NAN;
  }
};

TEST_F(Subst, BinomialShapesAreReadWithTheirExponents) {
  struct Case {
    ExprId f;
    // The fields stand for x^m·(a + b·x^n)^p. Inside Case, p is this exponent; in the test body a
    // bare p is still the pool.
    BigRat m, a, b, n, p;
  };
  const ExprId cube = add({pw(x, i(3)), i(1)});
  // Nested powers must collapse: x·((x³ + 1)^(2/3))^(-1) reads as m = 1, p = -2/3. The constant
  // factor 5 in the third entry is accepted but is not among the compared fields.
  const std::vector<Case> cases = {
      {pw(cube, r(-1, 3)), q(0), q(1), q(1), q(3), q(-1, 3)},
      {mul({x, pw(pw(cube, r(2, 3)), i(-1))}), q(1), q(1), q(1), q(3), q(-2, 3)},
      {mul({i(5), pw(x, r(-5, 2)), p.func("sqrt", {add({i(2), mul({i(-3), pw(x, i(3))})})})}),
       q(-5, 2), q(2), q(-3), q(3), q(1, 2)},
      {mul({pw(x, r(1, 2)), pw(add({i(1), pw(x, r(1, 3))}), i(-1))}), q(1, 2), q(1), q(1), q(1, 3),
       q(-1)},
  };
  for (const Case& c : cases) {
    auto b = binomial::match(c.f, x, p);
    ASSERT_TRUE(b.has_value()) << text(c.f);
    EXPECT_EQ(b->m, c.m) << text(c.f);
    EXPECT_EQ(b->a, c.a) << text(c.f);
    EXPECT_EQ(b->b, c.b) << text(c.f);
    EXPECT_EQ(b->n, c.n) << text(c.f);
    EXPECT_EQ(b->p, c.p) << text(c.f);
  }
  // Three terms, two different sums, a transcendental factor, a constant
  // base: none is a binomial differential.
  for (ExprId f : {pw(add({pw(x, i(3)), x, i(1)}), r(1, 3)),
                   mul({pw(cube, r(1, 3)), pw(add({x, i(2)}), r(1, 2))}),
                   mul({p.func("sin", {x}), pw(cube, r(1, 3))}), pw(add({x, i(0)}), r(1, 3))})
    EXPECT_FALSE(binomial::match(f, x, p).has_value()) << text(f);
}

TEST_F(Subst, BinomialSubstitutionsSatisfyTheChainRule) {
  // h(t(x))·t'(x) = f(x) for each integrable case; the non-integrable
  // exponents get no substitution at all.
  const ExprId cube = add({pw(x, i(3)), i(1)});
  struct Case {
    ExprId f;
    // Case 1 has p an integer, case 2 has (m + 1)/n an integer, case 3 has (m + 1)/n + p an
    // integer. For x^(-5/2)·(x³ + 1)^(-1/2) the last sum is -1/2 - 1/2 = -1.
    int integrable_case;
  };
  const std::vector<Case> cases = {
      {mul({pw(x, r(1, 2)), pw(add({i(1), pw(x, r(1, 3))}), i(-1))}), 1},
      {mul({pw(cube, r(1, 3)), pw(x, i(-1))}), 2},
      {mul({pw(x, i(5)), pw(add({i(2), pw(x, i(3))}), r(-1, 2))}), 2},
      {pw(cube, r(-1, 3)), 3},
      {mul({x, pw(pw(cube, r(2, 3)), i(-1))}), 3},
      {mul({pw(x, r(-5, 2)), pw(cube, r(-1, 2))}), 3},
  };
  for (const Case& c : cases) {
    auto b = binomial::match(c.f, x, p);
    ASSERT_TRUE(b.has_value()) << text(c.f);
    auto s = binomial::rationalize(*b, x, t, p);
    ASSERT_TRUE(s.has_value()) << text(c.f);
    EXPECT_EQ(s->integrable_case, c.integrable_case) << text(c.f);
    // The new integrand must be in t alone; a leftover x would still pass the numeric check below,
    // because t is replaced by an expression in x there.
    EXPECT_TRUE(expr::is_free_of(p, s->integrand, x)) << text(s->integrand);
    auto dT = diff::diff(s->back, x, p);
    ASSERT_TRUE(dT.has_value());
    // Putting t(x) back and multiplying by t'(x) must reproduce f, so no particular form of the
    // substitution is required.
    const ExprId pulled = mul({p.substitute(s->integrand, {{t, s->back}}), dT->value});
    int checked = 0;
    // The points are positive because some cases contain x^(1/2) or x^(-5/2), which are real only
    // there.
    for (double v : {0.35, 0.8, 1.3, 2.1, 3.7}) {
      const double want = at(c.f, x, v), got = at(pulled, x, v);
      ASSERT_TRUE(std::isfinite(want)) << text(c.f) << " at " << v;
      EXPECT_NEAR(got, want, 1e-10 * (1 + std::fabs(want))) << text(c.f) << " at " << v;
      ++checked;
    }
    EXPECT_EQ(checked, 5);
  }
  // Here (m + 1)/n + p is 2/3, -1/6 and 1/3 in turn, and neither p nor (m + 1)/n is an integer.
  // match still succeeds; the refusal comes from rationalize.
  for (ExprId f : {pw(cube, r(1, 3)), pw(cube, r(-1, 2)), mul({x, pw(cube, r(-1, 3))})}) {
    auto b = binomial::match(f, x, p);
    ASSERT_TRUE(b.has_value()) << text(f);
    EXPECT_FALSE(binomial::rationalize(*b, x, t, p).has_value()) << text(f);
  }
}

TEST_F(Subst, BinomialExponentsPastTheBoundsAreDeclined) {
  // (x³ + 1)^(1/3)·x^(3k − 1) is the second case for every k; a k this
  // large would multiply out a polynomial of that degree.
  const ExprId cube = add({pw(x, i(3)), i(1)});
  // With m = 2999 and n = 3, (m + 1)/n = 1000 is an integer, so only the size of the exponent
  // stands in the way.
  auto b = binomial::match(mul({pw(cube, r(1, 3)), pw(x, i(2999))}), x, p);
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(binomial::rationalize(*b, x, t, p).has_value());
  auto deep = binomial::match(pw(cube, p.rational_big(BigInt(1), BigInt(1000003))), x, p);
  ASSERT_TRUE(deep.has_value());
  EXPECT_FALSE(binomial::rationalize(*deep, x, t, p).has_value());
}

TEST_F(Subst, LinearRadicalsMergeIntoOneRadicalOfTheirQuotient) {
  const ExprId a = add({x, i(1)}), b = add({x, i(-1)});
  // (x+1)^(-2/3)·(x-1)^(-1/3), also written as a power of a product.
  for (ExprId f : {mul({pw(pw(a, r(2, 3)), i(-1)), pw(pw(b, r(1, 3)), i(-1))}),
                   pw(mul({pw(a, r(2, 3)), pw(b, r(1, 3))}), i(-1)),
                   mul({x, pw(a, r(1, 4)), pw(b, r(3, 4))})}) {
    // The exponents must add up to an integer: (x+1)^(-2/3)·(x-1)^(-1/3) equals
    // (x+1)^(-1)·((x+1)/(x-1))^(1/3), which leaves one radical.
    auto g = parametrize::merge_linear_radicals(f, x, p);
    ASSERT_TRUE(g.has_value()) << text(f);
    EXPECT_TRUE(parametrize::single_radical(*g, x, p).has_value()) << text(*g);
    // Points above 1 keep both x + 1 and x - 1 positive, so splitting or merging their fractional
    // powers does not change the real branch.
    for (double v : {1.2, 2.5, 7.0}) EXPECT_NEAR(at(*g, x, v), at(f, x, v), 1e-12) << text(*g);
  }
  // Exponents whose sum is not an integer, square roots (a quadratic's
  // business) and a single radical are left alone.
  for (ExprId f : {mul({pw(a, r(1, 3)), pw(b, r(1, 3))}), mul({pw(a, r(1, 2)), pw(b, r(-1, 2))}),
                   pw(a, r(1, 3))})
    EXPECT_FALSE(parametrize::merge_linear_radicals(f, x, p).has_value()) << text(f);
}

TEST_F(Subst, ReciprocalPolynomialsAreWrittenInU) {
  // poly·x^shift = C(x + c/x), checked at points for the C found.
  struct Case {
    // Coefficients run from the constant term upwards.
    QList poly;
    std::int64_t shift;
    BigRat c;
  };
  // For x⁴ + 1 with shift -2 the product is x² + x^(-2), which is u² - 2 for c = 1 and u² + 2 for
  // c = -1, so one polynomial can be symmetric for both signs. With odd terms the sign matters:
  // 2x² + 3x + 5 - 3/x + 2/x² is 2u² + 3u + 9 for c = -1 only.
  const std::vector<Case> symmetric = {
      {{q(1), q(0), q(0), q(0), q(1)}, -2, q(1)},
      {{q(1), q(0), q(0), q(0), q(1)}, -2, q(-1)},
      {{q(4), q(0), q(0), q(0), q(1)}, -2, q(2)},
      {{q(4), q(0), q(0), q(0), q(1)}, -2, q(-2)},
      {{q(1), q(0), q(0), q(0), q(0), q(0), q(0), q(0), q(1)}, -4, q(1)},
      {{q(2), q(-3), q(5), q(3), q(2)}, -2, q(-1)},
      {{q(0), q(1), q(0), q(1)}, -2, q(1)},
  };
  const ExprId u = p.symbol("u", Domain::Real);
  for (const Case& c : symmetric) {
    auto C = reciprocal::in_u(c.poly, c.shift, c.c);
    ASSERT_TRUE(C.has_value()) << text(poly_rde::to_expr(c.poly, x, p));
    const ExprId Cx = p.substitute(poly_rde::to_expr(*C, u, p),
                                   {{u, add({x, mul({p.number(c.c), pw(x, i(-1))})})}});
    const ExprId lhs = mul({poly_rde::to_expr(c.poly, x, p), pw(x, i(c.shift))});
    for (double v : {0.4, 1.7, -2.3}) EXPECT_NEAR(at(Cx, x, v), at(lhs, x, v), 1e-9) << v;
  }
  // Each entry breaks the pairing of x^k with c^k·x^(-k): unmatched exponents 2 and -1, unequal
  // end coefficients, the wrong sign of c for the odd terms, and a shift that does not centre the
  // polynomial.
  const std::vector<Case> asymmetric = {
      {{q(0), q(1), q(0), q(0), q(1)}, -2, q(1)},
      {{q(1), q(0), q(0), q(0), q(2)}, -2, q(1)},
      {{q(2), q(-3), q(5), q(3), q(2)}, -2, q(1)},
      {{q(1), q(0), q(0), q(0), q(1)}, -1, q(1)},
  };
  for (const Case& c : asymmetric)
    EXPECT_FALSE(reciprocal::in_u(c.poly, c.shift, c.c).has_value())
        << text(poly_rde::to_expr(c.poly, x, p));
}

}  // namespace
}  // namespace vortanix
