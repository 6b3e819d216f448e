#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/calculus/root_sum_branch.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

using root_sum_branch::RatPoly;
using C = std::complex<double>;

BigRat rat(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

// lim_{X→+∞} Σ_roots c(r)·(log A(X, r) − d·log X − log(−ℓ)) in doubles,
// straight from the principal logarithm: the oracle of branch_constant.
// The terms left fall as 1/X: two samples and Richardson's step.
C constant_by_sampling(const std::vector<C>& roots, auto c, auto A, int d, double ell) {
  auto at = [&](double X) {
    C sum = 0;
    for (C r : roots) sum += c(r) * (std::log(A(X, r)) - double(d) * std::log(X) - std::log(-ell));
    return sum;
  };
  return 2.0 * at(2e6) - at(1e6);
}

double value_of(const ExprPool& pool, ExprId e) {
  auto v = eval::eval_complex(pool, e, {});
  EXPECT_TRUE(v.has_value());
  EXPECT_NEAR(v->imag(), 0.0, 1e-12);
  return v->real();
}

TEST(RootSumBranch, CoefficientsInXArePolynomialsInR) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), r = pool.symbol("r", Domain::Complex);
  // r²·x³ + x² + 8·r·x − 1
  const ExprId a = pool.add({pool.mul({pool.pow(r, pool.integer(2)), pool.pow(x, pool.integer(3))}),
                             pool.pow(x, pool.integer(2)),
                             pool.mul({pool.integer(8), r, x}), pool.integer(-1)});
  auto c = root_sum_branch::coefficients_in(pool, a, x, r);
  ASSERT_TRUE(c.has_value());
  const std::vector<RatPoly> want{{rat(-1)}, {rat(0), rat(8)}, {rat(1)}, {rat(0), rat(0), rat(1)}};
  EXPECT_EQ(*c, want);
  // Not a polynomial in x: nothing.
  EXPECT_FALSE(root_sum_branch::coefficients_in(pool, pool.pow(x, pool.integer(-1)), x, r));
  EXPECT_FALSE(root_sum_branch::coefficients_in(pool, pool.func("log", {x}), x, r));
}

TEST(RootSumBranch, ConstantsAgreeWithThePrincipalLogarithm) {
  ExprPool pool;
  // 1/(x⁴ + 1) at −∞: Σ_{256r⁴+1=0} r·log(−x + 4r).
  {
    std::vector<C> roots;
    for (int k = 0; k < 4; ++k) roots.push_back(0.25 * std::polar(1.0, M_PI * (2 * k + 1) / 4));
    auto k = root_sum_branch::branch_constant(pool, {rat(1, 256), rat(0), rat(0), rat(0), rat(1)},
                                              {rat(0), rat(1)}, {{rat(0), rat(4)}, {rat(-1)}});
    ASSERT_TRUE(k.has_value());
    const C want = constant_by_sampling(
        roots, [](C r) { return r; }, [](double X, C r) { return -X + 4.0 * r; }, 1, -1);
    EXPECT_NEAR(want.imag(), 0, 1e-9);
    EXPECT_NEAR(value_of(pool, *k), want.real(), 1e-9);
    EXPECT_NEAR(value_of(pool, *k), -M_PI / std::sqrt(2.0), 1e-12);
  }
  // A reciprocal quartic (the factor of x⁵ + 1 scaled by 5), with a
  // coefficient of degree 2 and a log of degree 1 whose ℓ is −3.
  {
    const RatPoly p{rat(1, 625), rat(-1, 125), rat(1, 25), rat(-1, 5), rat(1)};
    std::vector<C> roots;
    for (int k : {0, 1, 3, 4}) roots.push_back(std::polar(1.0, M_PI * (2 * k + 1) / 5) / 5.0);
    for (C r : roots) {
      C v = 0;
      for (std::size_t i = p.size(); i-- > 0;) v = v * r + p[i].to_double();
      ASSERT_LT(std::abs(v), 1e-12);
    }
    auto k = root_sum_branch::branch_constant(pool, p, {rat(1), rat(0), rat(2)},
                                              {{rat(1), rat(5)}, {rat(-3)}});
    ASSERT_TRUE(k.has_value());
    const C want = constant_by_sampling(
        roots, [](C r) { return 1.0 + 2.0 * r * r; },
        [](double X, C r) { return -3.0 * X + 5.0 * r + 1.0; }, 1, -3);
    EXPECT_NEAR(want.imag(), 0, 1e-9);
    EXPECT_NEAR(value_of(pool, *k), want.real(), 1e-9);
  }
  // General quartics without real roots (Ferrari; the resolvent's root by
  // cosines, and by Cardano's radicals), roots for the oracle by
  // Durand–Kerner.
  for (const RatPoly& p : {RatPoly{rat(1), rat(1), rat(0), rat(0), rat(1)},
                           RatPoly{rat(3), rat(1), rat(2), rat(1), rat(1)}}) {
    std::vector<C> roots{{0.4, 0.9}, {-0.7, 0.3}, {0.2, -1.1}, {-0.5, -0.6}};
    auto at = [&](C z) {
      C v = 0;
      for (std::size_t i = p.size(); i-- > 0;) v = v * z + p[i].to_double();
      return v;
    };
    for (int it = 0; it < 500; ++it)
      for (std::size_t i = 0; i < roots.size(); ++i) {
        C d = 1;
        for (std::size_t j = 0; j < roots.size(); ++j)
          if (j != i) d *= roots[i] - roots[j];
        roots[i] -= at(roots[i]) / d;
      }
    for (C r : roots) ASSERT_LT(std::abs(at(r)), 1e-12);
    auto k = root_sum_branch::branch_constant(pool, p, {rat(0), rat(1)}, {{rat(0), rat(3)}, {rat(-1)}});
    ASSERT_TRUE(k.has_value());
    const C want = constant_by_sampling(
        roots, [](C r) { return r; }, [](double X, C r) { return -X + 3.0 * r; }, 1, -1);
    EXPECT_NEAR(want.imag(), 0, 1e-9);
    EXPECT_NEAR(value_of(pool, *k), want.real(), 1e-9);
  }
}

TEST(RootSumBranch, RootsWithoutRadicalsAreDeclined) {
  ExprPool pool;
  // r³ − 3r/31 − 1/31: one real and two complex roots in one factor.
  EXPECT_FALSE(root_sum_branch::branch_constant(pool, {rat(-1, 31), rat(-3, 31), rat(0), rat(1)},
                                                {rat(0), rat(1)}, {{rat(0), rat(1)}, {rat(-1)}}));
  // An irreducible quintic with complex roots.
  EXPECT_FALSE(root_sum_branch::branch_constant(pool, {rat(3), rat(1), rat(0), rat(0), rat(0), rat(1)},
                                                {rat(0), rat(1)}, {{rat(0), rat(1)}, {rat(-1)}}));
  // A positive leading coefficient is no branch constant.
  EXPECT_FALSE(root_sum_branch::branch_constant(pool, {rat(1, 256), rat(0), rat(0), rat(0), rat(1)},
                                                {rat(0), rat(1)}, {{rat(0), rat(4)}, {rat(1)}}));
}

TEST(RootSumBranch, ValuesAtPointsOnlyWhereEveryLogIsContinuous) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), r = pool.symbol("r", Domain::Complex);
  const ExprId quartic = pool.add({pool.pow(r, pool.integer(4)), pool.rational(1, 256)});
  const ExprId sum = pool.root_sum(
      quartic, r, pool.mul({r, pool.func("log", {pool.add({x, pool.mul({pool.integer(4), r})})})}));
  EXPECT_TRUE(root_sum_branch::value_at_point(pool, sum, x, pool.integer(0)));
  EXPECT_TRUE(root_sum_branch::value_at_point(pool, sum, x, pool.rational(1, 2)));
  // x² − 1 + 8·r·x is −1 at x = 0 for every root: each log sits on its cut.
  const ExprId biquadratic =
      pool.add({pool.pow(r, pool.integer(4)), pool.mul({pool.rational(1, 16), pool.pow(r, pool.integer(2))}),
                pool.rational(1, 2048)});
  const ExprId at_cut = pool.root_sum(
      biquadratic, r,
      pool.mul({r, pool.func("log", {pool.add({pool.pow(x, pool.integer(2)), pool.integer(-1),
                                               pool.mul({pool.integer(8), r, x})})})}));
  EXPECT_FALSE(root_sum_branch::value_at_point(pool, at_cut, x, pool.integer(0)));
  EXPECT_TRUE(root_sum_branch::value_at_point(pool, at_cut, x, pool.integer(2)));
  // log(x + 4r) at x = 0 for r = 0 a root: log 0.
  const ExprId with_zero = pool.root_sum(
      pool.mul({r, pool.add({r, pool.integer(1)})}), r,
      pool.func("log", {pool.add({x, pool.mul({pool.integer(4), r})})}));
  EXPECT_FALSE(root_sum_branch::value_at_point(pool, with_zero, x, pool.integer(0)));
  // A point that is not a rational number: declined.
  EXPECT_FALSE(root_sum_branch::value_at_point(pool, sum, x, pool.func("sqrt", {pool.integer(2)})));
}

// c·m^(1/n) with c rational and m an integer free of n-th powers, and
// c^n·m = q exactly.
TEST(RootSumBranch, RationalRadicalsInSimplestForm) {
  ExprPool pool;
  struct Case {
    BigRat q;
    std::int64_t n;
  };
  const Case cases[] = {{rat(1, 32), 2}, {rat(8), 2}, {rat(3, 8), 2}, {rat(12), 3},
                        {rat(1, 27), 3}, {rat(49, 4), 2}, {rat(5), 2}, {rat(81, 16), 4},
                        {rat(250, 7), 3}, {rat(7919L * 7919L * 3), 2}};
  for (const Case& c : cases) {
    const ExprId e = root_sum_branch::rational_radical(pool, c.q, c.n);
    BigRat coeff(BigInt(1));
    BigInt radicand(1);
    for (ExprId f : pool.mul_factors(e)) {
      if (auto v = pool.as_rational(f)) {
        coeff *= *v;
        continue;
      }
      auto p = pool.as_pow(f);
      ASSERT_TRUE(p) << c.q.to_double();
      const BigInt* m = pool.integer_view(p->first);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(p->second, pool.rational(1, c.n));
      radicand = *m;
    }
    BigRat back(radicand);
    for (std::int64_t i = 0; i < c.n; ++i) back *= coeff;
    EXPECT_EQ(back, c.q) << c.q.to_double() << " " << c.n;
    for (long k = 2; k <= 100; ++k) {
      BigInt kn(1);
      for (std::int64_t i = 0; i < c.n; ++i) kn *= BigInt(k);
      EXPECT_FALSE(mpz_divisible_p(radicand.raw(), kn.raw()) != 0) << c.q.to_double() << " " << k;
    }
  }
  // Folded inside an expression, nested radicals expanded: the same value.
  const ExprId pi = pool.symbol("pi", Domain::Real);
  const ExprId half = pool.rational(1, 2);
  const ExprId plain = pool.mul({pool.pow(pool.rational(1, 32), half), pi, pool.integer(-4)});
  const ExprId nested = pool.pow(
      pool.add({pool.rational(4, 25),
                pool.mul({pool.integer(-1),
                          pool.pow(pool.mul({half, pool.add({pool.rational(-1, 5),
                                                             pool.mul({pool.rational(1, 5),
                                                                       pool.pow(pool.integer(5), half)})})}),
                                   pool.integer(2))})}),
      half);
  for (ExprId e : {plain, nested, pool.add({plain, nested})}) {
    const ExprId f = root_sum_branch::fold_radicals(pool, e);
    auto a = eval::eval_complex(pool, e, {}), b = eval::eval_complex(pool, f, {});
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->real(), b->real(), 1e-13);
    EXPECT_NE(e, f);
  }
  // √2·(−1/2)·π: no power of a fraction left.
  const ExprId f = root_sum_branch::fold_radicals(pool, plain);
  EXPECT_EQ(f, simplify::simplify(pool.mul({pool.rational(-1, 2), pi, pool.pow(pool.integer(2), half)}),
                                  pool).value);
}

}  // namespace
}  // namespace vortanix
