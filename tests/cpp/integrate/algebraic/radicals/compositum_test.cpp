// Fields of degree 4 over Q(x): the fixed radicals are checked by squaring
// them in the field, the radicand splitting on the shapes that must and must
// not split.
#include <gtest/gtest.h>

#include "core/integrate/algebraic/radicals/exp_radicals.hpp"
#include "fixture.hpp"

namespace vortanix {
namespace {

using test::poly;

TEST(Compositum, FixedRadicalsSquareToTheirRadicands) {
  const std::vector<std::pair<QList, QList>> pairs = {{poly({0, 1}), poly({1, 1})},
                                                      {poly({0, 1}), poly({0, 2})},
                                                      {poly({1, 0, 1}), poly({0, 0, 0, 1})}};
  for (const auto& [p, q] : pairs) {
    const QList pmq = rational_rde::sub(p, q);
    const AlgField F = AlgField::make({poly_rde::mul(pmq, pmq),
                                       {},
                                       dense::scale(poly_rde::add(p, q), BigRat(BigInt(-2))),
                                       {},
                                       poly_rde::one()});
    const AlgElem sp = F.reduce(exp_case::compositum_sqrt_elem(p, q));
    const AlgElem sq = F.reduce(exp_case::compositum_sqrt_elem(q, p));
    EXPECT_TRUE(AlgField::elem_eq(F.mul(sp, sp), F.embed(RatFn::from_poly(p))));
    EXPECT_TRUE(AlgField::elem_eq(F.mul(sq, sq), F.embed(RatFn::from_poly(q))));
    EXPECT_TRUE(AlgField::elem_eq(F.add(sp, sq), AlgField::generator()));
  }
}

TEST(Nested, RadicandsSplitOnlyAsAPlusRootB) {
  test::Fx f;
  struct Case {
    const char* u;
    bool splits;
    QList A, B;
  };
  const std::vector<Case> cases = {
      {"x + sqrt(x)", true, poly({0, 1}), poly({0, 1})},
      {"x + x^(1/2)", true, poly({0, 1}), poly({0, 1})},
      {"1 + sqrt(x)", true, poly({1}), poly({0, 1})},
      {"x^2 + 1 + sqrt(2*x^2)", true, poly({1, 0, 1}), poly({0, 0, 2})},
      {"x - sqrt(x)", false, {}, {}},    // the root term is a product
      {"x + sqrt(x^2)", false, {}, {}},  // B is a square
      {"x + x^(3/2)", false, {}, {}},    // the exponent must be 1/2
      {"sqrt(x)", false, {}, {}},        // not a sum
      {"1 + x + sqrt(x) + sqrt(x + 1)", false, {}, {}},
      {"x + sqrt(exp(x))", false, {}, {}},
  };
  for (const Case& c : cases) {
    auto s = exp_case::split_nested_radicand(f.p(c.u), f.x, f.pool);
    ASSERT_EQ(s.has_value(), c.splits) << c.u;
    if (!s) continue;
    EXPECT_EQ(s->A, c.A) << c.u;
    EXPECT_EQ(s->B, c.B) << c.u;
  }
  std::vector<exp_case::NestedRadicand> found;
  exp_case::collect_nested_radicands(f.p("sqrt(x + sqrt(x)) + sqrt(x) + (x + sqrt(x))^(3/2)"), f.x,
                                     f.pool, found);
  EXPECT_EQ(found.size(), 2u);  // the inner sqrt(x) adds no pair
}

}  // namespace
}  // namespace vortanix
