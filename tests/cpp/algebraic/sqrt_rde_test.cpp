// b′ + (P′/(2P))·b = B. Solutions are substituted back exactly; random
// rational b build the right-hand sides, and since the homogeneous equation
// has only P^(−1/2) (not rational), b must come back unchanged.
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/integrate/exact/ratfn.hpp"

namespace vortanix {
namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

RatFn lhs(const RatFn& b, const QList& p) {
  const RatFn coef = RatFn::make(dense::derivative(p), dense::scale(p, q(2)));
  return RatFn::add(RatFn::derivative(b), RatFn::mul(coef, b));
}

TEST(SqrtRde, CubicRadicandCases) {
  const QList p{q(1), q(0), q(0), q(1)};  // x³ + 1
  // The weight of (√P)′.
  auto s = sqrt_rde::solve(p, {q(0), q(0), q(3)}, {q(2), q(0), q(0), q(2)});
  ASSERT_TRUE(s.answered());
  EXPECT_EQ(s.value().num, QList{q(1)});
  EXPECT_EQ(s.value().den, QList{q(1)});
  // ∫√(x³ + 1) has no algebraic part of this shape.
  EXPECT_TRUE(sqrt_rde::solve(p, {q(1)}, {q(1)}).decided());
  // A simple pole away from the roots of P cannot come from any b.
  EXPECT_TRUE(sqrt_rde::solve(p, {q(1)}, {q(-3), q(1)}).decided());
  // B = 0 gives b = 0.
  auto z = sqrt_rde::solve(p, {}, {q(5)});
  ASSERT_TRUE(z.answered());
  EXPECT_TRUE(z.value().num.empty());
}

TEST(SqrtRde, OutsideItsScope) {
  const QList p{q(1), q(0), q(0), q(1)};
  const QList sq{q(2), q(-3), q(0), q(1)};  // (x − 1)²·(x + 2)
  for (const auto& [pp, bn, bd] : std::vector<std::tuple<QList, QList, QList>>{
           {sq, {q(1)}, {q(1)}}, {{q(4)}, {q(1)}, {q(1)}}, {{}, {q(1)}, {q(1)}}, {p, {q(1)}, {}}})
    EXPECT_TRUE(sqrt_rde::solve(pp, bn, bd).declined());
}

TEST(SqrtRde, DegreeBoundEdge) {
  // P = x, B = x^k: the bound is k + 1; b = x^(k+1)/(k + 3/2).
  const QList p{q(0), q(1)};
  EXPECT_TRUE(sqrt_rde::solve(p, dense::monomial(512), {q(1)}).declined());
  auto s = sqrt_rde::solve(p, dense::monomial(511), {q(1)});
  ASSERT_TRUE(s.answered());
  QList want = dense::monomial(512);
  want[512] = q(2, 1025);
  EXPECT_EQ(s.value().num, want);
}

TEST(SqrtRde, RandomSolutionsComeBack) {
  std::mt19937_64 rng(7);
  auto small = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  auto poly = [&](int d) {
    QList r;
    for (int i = 0; i <= d; ++i) r.push_back(q(small(-4, 4), small(1, 2)));
    return r;
  };
  const std::vector<QList> radicands = {{q(1), q(0), q(0), q(1)},
                                        {q(0), q(-1), q(0), q(1)},               // x³ − x
                                        {q(1), q(0), q(0), q(0), q(0), q(-1)}};  // 1 − x⁵
  // Denominators with repeated roots, one at a root of P.
  const std::vector<QList> dens = {
      {q(1)}, {q(1), q(1)}, {q(1), q(2), q(1)}, {q(0), q(0), q(1)}, {q(-2), q(1), q(0), q(1)}};
  int solved = 0;
  for (const QList& p : radicands)
    for (const QList& d : dens)
      for (int trial = 0; trial < 3; ++trial) {
        const RatFn b = RatFn::make(poly(static_cast<int>(small(0, 4))), d);
        const RatFn bb = lhs(b, p);
        auto s = sqrt_rde::solve(p, bb.num, bb.den);
        ASSERT_TRUE(s.answered());
        const auto& got = s.value();
        EXPECT_EQ(RatFn::make(got.num, got.den), b);
        EXPECT_EQ(lhs(RatFn::make(got.num, got.den), p), bb);
        ++solved;
      }
  EXPECT_EQ(solved, 45);
}

TEST(SqrtRde, LinearSystem) {
  // x + y = 3, 2x + 2y = 6: y free, so 0.
  auto s = sqrt_rde::solve_linear_system({{q(1), q(1), q(3)}, {q(2), q(2), q(6)}}, 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (QList{q(3), q(0)}));
  EXPECT_FALSE(sqrt_rde::solve_linear_system({{q(1), q(1), q(3)}, {q(1), q(1), q(4)}}, 2));
  auto t = sqrt_rde::solve_linear_system({{q(0), q(2), q(1)}, {q(3), q(0), q(1)}}, 2);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (QList{q(1, 3), q(1, 2)}));
}

}  // namespace
}  // namespace vortanix
