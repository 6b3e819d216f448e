// The radical field of an expression and the expression as an element of
// it. Conversions are checked numerically: the element Σ fᵢ(x₀)·c(x₀)^(i/n)
// against the expression evaluated at x₀ by the point evaluator.
#include "core/integrate/algebraic/radicals/radical_field.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/budget/budget.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/parse/parse.hpp"
#include "folding_parser.hpp"

namespace vortanix {
namespace {

using test::q;

// Tests the route from an expression with radicals to an element of a field yⁿ = c. classify finds
// the one index and radicand that the radicals share, AlgField::radical builds the field from
// them, and expr_to_algfield rewrites the expression as a polynomial in y with rational function
// coefficients. A RadicalContext carries the same index, radicand and field into the last step, so
// the three must agree. Inputs that do not fit are expected to yield an empty result.
struct Fx : test::FoldingParser {
  Fx() : FoldingParser(Domain::Complex) {}
};

// Horner's rule in double precision, coefficients from the constant term up; an empty list gives
// 0.
double at(const QList& p, double v) {
  double r = 0;
  for (std::size_t i = p.size(); i > 0; --i) r = r * v + p[i - 1].to_double();
  return r;
}

TEST(RadicalField, Classify) {
  Fx f;
  struct Case {
    const char* text;
    std::uint64_t n;  // 0: nothing
    QList c;
  };
  // Repeated radicals must agree in index and radicand. The constant 2^(1/2) does not count as a
  // second radical, while a root inside exp, or no root at all, gives nothing.
  const Case cases[] = {{"x^(1/3) + x^(2/3)", 3, {q(0), q(1)}},
                        {"sqrt(x) + x^(1/2)", 2, {q(0), q(1)}},
                        {"2^(1/2)*x^(1/3)", 3, {q(0), q(1)}},
                        {"x*(x^3 + 1)^(1/3) + 1/(x^3 + 1)^(2/3)", 3, {q(1), q(0), q(0), q(1)}},
                        {"cbrt(x^2 + 1)", 3, {q(1), q(0), q(1)}},
                        {"x^(1/1000000000)", 1000000000, {q(0), q(1)}},
                        {"sqrt(x) + cbrt(x)", 0, {}},
                        {"x^(1/3) + (x + 1)^(1/3)", 0, {}},
                        {"x^(1/3)*sqrt(x)", 0, {}},
                        {"exp(sqrt(x))", 0, {}},
                        {"x^2 + 1", 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = exp_case::classify(f.p(c.text), f.x, f.pool);
    // An index of 0 marks a case that must be refused, so this checks both acceptance and refusal.
    ASSERT_EQ(r.has_value(), c.n != 0);
    if (r) {
      EXPECT_EQ(r->n, c.n);
      EXPECT_EQ(r->c, c.c);
    }
  }
}

TEST(RadicalField, ConversionsAgreeNumerically) {
  Fx f;
  // Exponents outside 0 to 1 have to move whole powers of the radicand into the coefficients: (x^3
  // + 1)^(7/3) is (x^3 + 1)^2·y, and (x^3 + 1)^(-1/3) is y²/(x^3 + 1).
  const char* texts[] = {"x^(1/3)",
                         "cbrt(x^3 + 1)*x^2",
                         "(x^3 + 1)^(2/3)/(x + 2) + x*(x^3 + 1)^(1/3) - 5",
                         "(x^3 + 1)^(-1/3)",
                         "(x^3 + 1)^(-5/3)*(x^2 - 1)",
                         "((x^3 + 1)^(1/3) + x)^3",
                         "1/((x^3 + 1)^(1/3) + 1)",
                         "(x^3 + 1)^(7/3)"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const ExprId e = f.p(t);
    auto cls = exp_case::classify(e, f.x, f.pool);
    ASSERT_TRUE(cls);
    auto k = AlgField::radical(cls->n, cls->c);
    ASSERT_TRUE(k);
    const exp_case::RadicalContext ctx{cls->n, cls->c, *k, f.x, f.pool};
    auto el = exp_case::expr_to_algfield(e, ctx);
    ASSERT_TRUE(el);
    EXPECT_LT(AlgField::degree(*el), static_cast<std::int64_t>(cls->n));
    // At these positive points the radicands are positive, so std::pow gives the real root.
    for (double v : {0.37, 1.9, 3.25}) {
      const double root = std::pow(at(cls->c, v), 1.0 / static_cast<double>(cls->n));
      // yi runs through the powers of the root, starting at 1 for the constant coefficient.
      double got = 0, yi = 1;
      for (const RatFn& c : *el) {
        got += at(c.num, v) / at(c.den, v) * yi;
        yi *= root;
      }
      auto want = tower::eval_f64(e, f.x, v, f.pool);
      ASSERT_TRUE(want);
      // The tolerance is relative for large values and absolute below 1: the 7/3 power is about
      // 4100 at 3.25, which allows an error near 4e-6.
      EXPECT_NEAR(got, *want, 1e-9 * std::max(1.0, std::abs(*want))) << "at " << v;
    }
  }
}

TEST(RadicalField, SpotElementsAndDeclines) {
  Fx f;
  const QList c{q(0), q(1)};
  auto k3 = AlgField::radical(3, c);
  const exp_case::RadicalContext ctx{3, c, *k3, f.x, f.pool};
  const AlgElem y = AlgField::generator();
  EXPECT_TRUE(AlgField::elem_eq(*exp_case::expr_to_algfield(f.p("cbrt(x)"), ctx), y));
  EXPECT_TRUE(AlgField::elem_eq(*exp_case::expr_to_algfield(f.p("x^(1/3)"), ctx), y));
  EXPECT_TRUE(AlgField::elem_eq(*exp_case::expr_to_algfield(f.p("x^(2/3)"), ctx), k3->mul(y, y)));
  EXPECT_TRUE(
      AlgField::elem_eq(*exp_case::expr_to_algfield(f.p("x^(-1/3)"), ctx), *k3->inverse(y)));
  // Not in this field: another radicand, an index not dividing 3, a function.
  for (const char* t : {"(x + 1)^(1/3)", "sqrt(x)", "sin(x)*x^(1/3)", "x^(1/6)"})
    EXPECT_FALSE(exp_case::expr_to_algfield(f.p(t), ctx)) << t;
  // x^(1/6) and x^(1/2) in y⁶ = x: y and y³.
  auto k6 = AlgField::radical(6, c);
  // sqrt(x) is refused for index 3 but accepted here, since 2 divides 6.
  const exp_case::RadicalContext ctx6{6, c, *k6, f.x, f.pool};
  EXPECT_TRUE(AlgField::elem_eq(*exp_case::expr_to_algfield(f.p("x^(1/2)"), ctx6), *k6->pow(y, 3)));
}

TEST(RadicalField, HugeExponentsAndIndicesDecline) {
  Fx f;
  const QList c{q(1), q(0), q(0), q(1)};
  auto k = AlgField::radical(3, c);
  const exp_case::RadicalContext ctx{3, c, *k, f.x, f.pool};
  // Each text has the right radicand and index, so only the size of the exponent can cause the
  // refusal; it appears on the radical, on x and on a sum, with both signs.
  for (const char* t :
       {"(x^3 + 1)^(1000000000000/3)", "(x^3 + 1)^(1/3)*x^1000000000000",
        "((x^3 + 1)^(1/3) + x)^1000000000000", "((x^3 + 1)^(1/3) + x)^(-1000000000000)",
        "(x^3 + 1)^(-9223372036854775807/3)"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(exp_case::expr_to_algfield(f.p(t), ctx));
  }
  // An index of 10⁹ is classified but no field is built for it.
  auto cls = exp_case::classify(f.p("x^(1/1000000000)"), f.x, f.pool);
  ASSERT_TRUE(cls);
  EXPECT_FALSE(AlgField::radical(cls->n, cls->c));
}

}  // namespace
}  // namespace vortanix
