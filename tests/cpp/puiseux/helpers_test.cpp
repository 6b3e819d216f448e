// The rational helpers, the finishing of a branch and the Newton polygon.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "puiseux/support.hpp"

namespace vortanix::puiseux {
namespace {

using namespace testing;

// The order is kept, so the tests below pin the sequence in which divisors and roots are produced,
// not only the set.
std::vector<std::string> texts(const std::vector<BigInt>& v) {
  std::vector<std::string> out;
  for (const BigInt& b : v) out.push_back(b.to_string());
  return out;
}
std::vector<std::string> texts(const std::vector<BigRat>& v) {
  std::vector<std::string> out;
  for (const BigRat& b : v) out.push_back(b.to_string());
  return out;
}
using Strings = std::vector<std::string>;

TEST(PuiseuxHelpers, Binomial) {
  struct Case {
    std::uint32_t n, k;
    const char* want;
  };
  // k > n gives 0, not an error. C(100, 97) equals C(100, 3) = 100·99·98/6 = 161700.
  for (const Case& c : {Case{5, 2, "10"}, Case{0, 0, "1"}, Case{2, 5, "0"}, Case{7, 7, "1"},
                        Case{60, 30, "118264581564861424"}, Case{100, 97, "161700"}})
    EXPECT_EQ(binomial(c.n, c.k).to_string(), c.want) << c.n << " " << c.k;
  // C(2^32 - 1, 2^31) has about 2^32 bits: refused before GMP is asked.
  EXPECT_THROW(binomial(0xFFFFFFFFu, 0x80000000u), budget::Stop);
}

TEST(PuiseuxHelpers, DivisorsInTheirOrder) {
  // Each divisor d found from below is followed at once by its partner n/d: 1 and 12, 2 and 6, 3
  // and 4. The square root of a square appears once, as 3 does for 9. The sign is ignored, and 0
  // yields only 1.
  EXPECT_EQ(texts(divisors(BigInt(12))), (Strings{"1", "12", "2", "6", "3", "4"}));
  EXPECT_EQ(texts(divisors(BigInt(-9))), (Strings{"1", "9", "3"}));
  EXPECT_EQ(texts(divisors(BigInt(0))), (Strings{"1"}));
  EXPECT_EQ(texts(divisors(BigInt(1))), (Strings{"1"}));
  EXPECT_EQ(texts(divisors(BigInt(7))), (Strings{"1", "7"}));
  EXPECT_EQ(texts(divisors(BigInt(36))), (Strings{"1", "36", "2", "18", "3", "12", "4", "9", "6"}));
}

TEST(PuiseuxHelpers, DivisorsOfALargeSemiprime) {
  // (2^61 − 1)(2^89 − 1), 46 digits: out of reach of trial division to √n.
  const BigInt p = *BigInt::parse("2305843009213693951");
  const BigInt r = *BigInt::parse("618970019642690137449562111");
  const BigInt n = p * r;
  EXPECT_EQ(texts(divisors(n)), (Strings{"1", n.to_string(), p.to_string(), r.to_string()}));
  // With a cancellation pending, the same call must stop by throwing. The request is cleared
  // afterwards so that it does not reach the tests that run later in this process.
  budget::request_cancel();
  EXPECT_THROW(divisors(n), budget::Stop);
  budget::clear_cancel();
}

TEST(PuiseuxHelpers, RationalRoots) {
  struct Case {
    RatPoly f;
    Strings want;
  };
  // Coefficients run from the constant term up, so the first case is 2x^2 − 3x + 1. Zero comes
  // first when it is a root, and a multiple root is listed once, as for x^2. Fractions are
  // allowed: x/2 − 1/3 has the same root as 3x − 2, namely 2/3. Constants and the zero polynomial
  // have no roots to report.
  const std::vector<Case> cases = {
      {L({1, -3, 2}), {"1", "1/2"}},
      {L({0, -1, 0, 1}), {"0", "1", "-1"}},
      {{q(-1, 3), q(1, 2)}, {"2/3"}},
      {L({5}), {}},
      {L({}), {}},
      {L({0, 0, 0}), {}},
      {L({0, 0, 1}), {"0"}},
      {L({2, 0, 1}), {}},
      // candidates in order: ±1, ±6, ±2, ±3: the roots come as 1, -1, ... by that order
      {L({-6, 11, -6, 1}), {"1", "2", "3"}},
      {L({6, 5, 1}), {"-2", "-3"}},
      {L({0, 0, -4, 0, 1, 0}), {"0", "2", "-2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(rational_roots(c.f)), c.want) << show_rat_poly(c.f);
}

TEST(PuiseuxHelpers, RationalRootsWithLargeCoefficients) {
  // (x − a/b)(x + 1) with 30-digit a and b: every root found, each a root.
  const BigInt a = *BigInt::parse("123456789012345678901234567891");
  const BigInt b = *BigInt::parse("987654321098765432109876543211");
  const BigRat r(a, b);
  // (x − r)(x + 1) = x^2 + (1 − r)·x − r, stored from the constant term up.
  const RatPoly f{-r, BigRat(BigInt(1)) - r, BigRat(BigInt(1))};
  const auto roots = rational_roots(f);
  ASSERT_EQ(roots.size(), 2u);
  for (const BigRat& x : roots) EXPECT_TRUE((f[0] + x * (f[1] + x * f[2])).is_zero());
}

TEST(PuiseuxHelpers, FactorRationalPoly) {
  // Each factor is printed with its degree. The strings are sorted, so the test does not depend on
  // the order in which the factors arrive.
  const auto show_factors = [](const RatPoly& f) {
    Strings out;
    for (const auto& [g, d] : factor_rational_poly(f))
      out.push_back(show_rat_poly(g) + " " + std::to_string(d));
    std::sort(out.begin(), out.end());
    return out;
  };
  // x^3 − x = x·(x − 1)(x + 1), but the factor x is left out of the result. For the same reason
  // 5x^3 below has no factors at all.
  EXPECT_EQ(show_factors(L({0, -1, 0, 1})), (Strings{"(-1, 1) 1", "(1, 1) 1"}));
  // The constant 2 of 2x^2 − 8 is dropped and the factors are monic. The next case, (x^2 − 2)^2,
  // gives one entry, whose 2 is the degree and not the multiplicity.
  EXPECT_EQ(show_factors(L({-8, 0, 2})), (Strings{"(-2, 1) 1", "(2, 1) 1"}));
  EXPECT_EQ(show_factors(L({4, 0, -4, 0, 1})), (Strings{"(-2, 0, 1) 2"}));
  EXPECT_EQ(show_factors(L({0, 0, 0, 5})), Strings{});
  EXPECT_EQ(show_factors(L({})), Strings{});
  // A factor whose coefficient passes 64 bits: (y − 2^70)(y^2 + 1).
  const BigRat big(BigInt(2).pow(70));
  // The product written out is y^3 − 2^70·y^2 + y − 2^70.
  const RatPoly f{-big, BigRat(BigInt(1)), -big, BigRat(BigInt(1))};
  EXPECT_EQ(show_factors(f), (Strings{"(-1180591620717411303424, 1) 1", "(1, 0, 1) 2"}));
}

TEST(PuiseuxHelpers, DenseFromDegreeMapAndEvalInField) {
  // Missing degrees are filled with zeros up to the largest key; an empty map gives the empty
  // polynomial.
  EXPECT_EQ(show_rat_poly(dense_rational_from_degree_map({{0, q(1)}, {3, q(2)}})), "(1, 0, 0, 2)");
  EXPECT_TRUE(dense_rational_from_degree_map({}).empty());
  const NumberField k(L({-2, 0, 1}));
  // x^2 + 1 at x = t, where t^2 = 2.
  EXPECT_EQ(show_elem(eval_in_field(k, L({1, 0, 1}), L({0, 1}))), "3");
  // (t + 1)^3 = 7 + 5t over t^2 = 2.
  EXPECT_EQ(show_elem(eval_in_field(k, L({0, 0, 0, 1}), L({1, 1}))), "5*t+7");
}

TEST(PuiseuxHelpers, FinishingABranch) {
  using V = std::vector<FieldTerm>;
  const RatPoly one = L({1});
  // A branch that is not exact keeps only the terms below the order: exponent 0 stays and 3/2 goes
  // with order 1.
  auto e = finish_expansion(one, 1, V{{q(0), L({5})}, {q(3, 2), L({7})}}, false, q(1));
  EXPECT_EQ(show(e), "((0, 5)) r=1 d=1 order 1");
  // An exact branch keeps every term whatever the order. The terms are sorted by exponent, and the
  // ramification is the common denominator of 1/2 and 2/3, which is 6.
  e = finish_expansion(one, 1, V{{q(2, 3), L({1})}, {q(1, 2), L({2})}}, true, q(1));
  EXPECT_EQ(show(e), "((1/2, 2), (2/3, 1)) r=6 d=1 exact");
  // The bound is strict: a term whose exponent equals the order is dropped.
  e = finish_expansion(one, 1, V{{q(0), L({5})}}, false, q(0));
  EXPECT_EQ(show(e), "() r=1 d=1 order 0");
  // Zero coefficients go; equal exponents keep their order.
  e = finish_expansion(one, 1, V{{q(1), L({3})}, {q(1, 2), L({0})}, {q(1), L({4})}}, true, q(9));
  EXPECT_EQ(show(e), "((1, 3), (1, 4)) r=1 d=1 exact");
  // A denominator past 64 bits is never wrapped into a small ramification.
  const BigRat tiny(BigInt(1), BigInt(2).pow(70));
  EXPECT_THROW(finish_expansion(one, 1, V{{tiny, L({1})}}, true, q(1)), InternalFault);
}

TEST(PuiseuxNewtonPolygon, Edges) {
  // A point (v, j) stands for a term x^v·y^j. Each edge is printed as its gamma, the fall in v per
  // step in j, followed by the points lying on it.
  const auto edges_of = [](std::initializer_list<std::pair<long, std::uint32_t>> pts) {
    std::vector<BiKey> keys;
    for (auto [v, j] : pts) keys.push_back({q(v), j});
    Strings out;
    for (const NewtonEdge& e : newton_polygon(keys)) {
      std::string s = e.gamma.to_string() + ":";
      for (const BiKey& p : e.points)
        s += " (" + p.x_exp.to_string() + "," + std::to_string(p.y_exp) + ")";
      out.push_back(s);
    }
    return out;
  };
  EXPECT_EQ(edges_of({}), Strings{});
  // Both points have j = 0, so there is no edge to follow.
  EXPECT_EQ(edges_of({{1, 0}, {3, 0}}), Strings{});
  EXPECT_EQ(edges_of({{2, 0}, {0, 2}}), (Strings{"1: (2,0) (0,2)"}));
  // The lower hull has two edges, the steeper first: (3 − 1)/(1 − 0) = 2, then (1 − 0)/(3 − 1) =
  // 1/2.
  EXPECT_EQ(edges_of({{3, 0}, {1, 1}, {0, 3}}), (Strings{"2: (3,0) (1,1)", "1/2: (1,1) (0,3)"}));
  EXPECT_EQ(edges_of({{2, 0}, {1, 1}, {0, 2}}), (Strings{"1: (2,0) (1,1) (0,2)"}));
  // Here v rises with j, so gamma would be −1/2; such an edge is not returned.
  EXPECT_EQ(edges_of({{0, 0}, {1, 2}}), Strings{});
  // Of the two points with j = 1 only the lower, (1, 1), matters. It lies on the edge from (2, 0)
  // to (0, 2) and is listed with the end points.
  EXPECT_EQ(edges_of({{2, 0}, {5, 1}, {1, 1}, {0, 2}}), (Strings{"1: (2,0) (1,1) (0,2)"}));
  // Rational exponents: (3/2, 0), (0, 1) give gamma 3/2.
  std::vector<BiKey> keys{{q(3, 2), 0}, {q(0), 1}};
  const auto e = newton_polygon(keys);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].gamma, q(3, 2));
}

}  // namespace
}  // namespace vortanix::puiseux
