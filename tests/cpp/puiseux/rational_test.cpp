// Rational Puiseux expansions: the tables of known branches, each branch
// also substituted back into its curve.
#include <gtest/gtest.h>

#include "puiseux/support.hpp"

namespace vortanix::puiseux {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// Every expansion of F at c, substituted back; their texts.
Strings checked(const std::vector<BivariateTerm>& f, const BigRat& c, std::uint32_t n) {
  auto r = shift_variable(f, c, n);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  for (const auto& e : *r)
    EXPECT_EQ(
        substitution_failure(f, L({0, 1}), FieldElem{c}, lifted(e.terms), e.ramification, e.order),
        "")
        << show(e);
  return show_all(*r);
}

TEST(PuiseuxRational, BranchesAtTheOrigin) {
  struct Case {
    const char* name;
    std::vector<BivariateTerm> f;
    std::uint32_t n;
    Strings want;
  };
  const std::vector<Case> cases = {
      {"y - x", poly({{0, 1, 1}, {1, 0, -1}}), 3, {"((1, 1)) r=1 d=1 exact"}},
      {"y^2 - x",
       poly({{0, 2, 1}, {1, 0, -1}}),
       2,
       {"((1/2, 1)) r=2 d=1 exact", "((1/2, -1)) r=2 d=1 exact"}},
      {"y^2 - x - x^3",
       poly({{0, 2, 1}, {1, 0, -1}, {3, 0, -1}}),
       2,
       {"((1/2, 1)) r=2 d=1 order 2", "((1/2, -1)) r=2 d=1 order 2"}},
      {"y - x^5", poly({{0, 1, 1}, {5, 0, -1}}), 3, {"() r=1 d=1 order 3"}},
      {"y^2 - 2", poly({{0, 2, 1}, {0, 0, -2}}), 4, {}},
      {"y(y - 1)",
       poly({{0, 2, 1}, {0, 1, -1}}),
       5,
       {"() r=1 d=1 exact", "((0, 1)) r=1 d=1 exact"}},
      {"x y - x^2", poly({{1, 1, 1}, {2, 0, -1}}), 3, {"((1, 1)) r=1 d=1 exact"}},
      {"y^3 - x^2", poly({{0, 3, 1}, {2, 0, -1}}), 4, {"((2/3, 1)) r=3 d=1 exact"}},
      {"(y - x)(y + 2x^2)",
       poly({{0, 2, 1}, {2, 1, 2}, {1, 1, -1}, {3, 0, -2}}),
       4,
       // edges left to right: gamma 2, then 1
       {"((2, -2)) r=1 d=1 exact", "((1, 1)) r=1 d=1 exact"}},
      {"repeated pairs",
       poly({{0, 1, 1}, {0, 1, 1}, {1, 0, -2}, {4, 4, 0}}),
       3,
       {"((1, 1)) r=1 d=1 exact"}},
      {"cancels to zero", poly({{0, 1, 1}, {0, 1, -1}}), 3, {}},
      {"no terms", {}, 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.f, BigRat(), c.n), c.want) << c.name;
}

TEST(PuiseuxRational, DepthLimitCutsTheGeometricSeries) {
  // (1 − x)·y − x: y = x + x^2 + …, cut after 65 terms by the depth limit.
  const auto f = poly({{0, 1, 1}, {1, 1, -1}, {1, 0, -1}});
  const auto r = rational_branches(f, 100);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  const RatPuiseuxExpansion& e = (*r)[0];
  ASSERT_EQ(e.terms.size(), 65u);
  for (std::size_t i = 0; i < 65; ++i) EXPECT_EQ(e.terms[i], (RatTerm{q(long(i) + 1), q(1)}));
  EXPECT_EQ(e.order, q(100));
  // The 65 terms are right; the truncation is at the depth, not the order.
  EXPECT_EQ(substitution_failure(f, L({0, 1}), {}, lifted(e.terms), 1, q(65)), "");
}

TEST(PuiseuxRational, AtARationalPoint) {
  const auto f = poly({{0, 2, 1}, {1, 0, -1}});
  EXPECT_EQ(checked(f, q(1), 2), (Strings{"((0, 1), (1, 1/2)) r=1 d=1 order 2",
                                          "((0, -1), (1, -1/2)) r=1 d=1 order 2"}));
  // c = 0 is the expansion at the origin; expand_at_point is the same entry.
  EXPECT_EQ(checked(f, BigRat(), 2), show_all(*rational_branches(f, 2)));
  EXPECT_EQ(show_all(*expand_at_point(f, q(1), 2)), checked(f, q(1), 2));
  // A node at x = 1/2: (y − 1)^2 − (x − 1/2)^2·(x + 1/2) … two branches through y = 1.
  const auto node =
      poly({{0, 2, 4}, {0, 1, -8}, {0, 0, 4}, {3, 0, -4}, {2, 0, 2}, {1, 0, 1}, {0, 0, -1, 2}});
  const auto r = checked(node, q(1, 2), 4);
  EXPECT_EQ(r.size(), 2u);
}

TEST(PuiseuxRational, Transforms) {
  const auto show_map = [](const RatBivariate& g) {
    std::string s;
    for (const auto& [k, v] : g)
      s += "(" + k.x_exp.to_string() + "," + std::to_string(k.y_exp) + ")->" + v.to_string() + " ";
    return s;
  };
  RatBivariate g = rat_bivariate(poly({{0, 2, 1}, {1, 0, -1}}));
  EXPECT_EQ(show_map(substitute_slope_rational(g, q(1, 2), q(1))), "(0,1)->2 (0,2)->1 ");
  EXPECT_EQ(show_map(shift_y_rational(g, q(2))), "(0,0)->4 (0,1)->4 (0,2)->1 (1,0)->-1 ");
  EXPECT_EQ(show_map(shift_y_rational(g, q(0))), show_map(g));
  RatBivariate h{{{q(3, 2), 1}, q(1)}, {{q(5, 2), 0}, q(2)}};
  drop_least_x_power_rational(h);
  EXPECT_EQ(show_map(h), "(0,1)->1 (1,0)->2 ");
  // Recursion: y·(y − x) gives y = 0, then y = x.
  const auto b = recurse_rational(rat_bivariate(poly({{0, 2, 1}, {1, 1, -1}})), q(5), 0);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(b[0].terms.empty() && b[0].exact);
  EXPECT_EQ(b[1].terms, (std::vector<RatTerm>{{q(1), q(1)}}));
  // Beyond depth 64 a branch stops at once.
  const auto cut = recurse_rational(rat_bivariate(poly({{0, 1, 1}, {1, 0, 1}})), q(5), 65);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_FALSE(cut[0].exact);
  EXPECT_TRUE(cut[0].terms.empty());
}

}  // namespace
}  // namespace vortanix::puiseux
