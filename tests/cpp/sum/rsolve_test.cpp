// The recurrence solver's internals: normalisation, divisors and the
// numeric check its closed forms must pass.
#include "core/sum/rsolve.hpp"

#include <gtest/gtest.h>

using namespace vortanix;

namespace {

struct Rsolve : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId c0 = pool.symbol("C0", Domain::Real);
  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  ExprId f(ExprId e) { return pool.func("f", {e}); }
  ExprId shift(std::int64_t s) { return pool.add({n, i(s)}); }
};

TEST_F(Rsolve, NormalisesToTheTopShift) {
  // f(n+2) − f(n+1) − n: re-indexed by n → n − 2, so the right-hand side is n − 2.
  auto r = rsolve::normalize(
      pool, pool.add({f(shift(2)), pool.mul({i(-1), f(shift(1))}), pool.mul({i(-1), n})}), n, "f");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->top_shift, 2);
  EXPECT_EQ(r->coeffs, (std::vector<BigRat>{BigRat{BigInt{1}}, BigRat{BigInt{-1}}}));
  EXPECT_EQ(r->rhs, (RatUniPoly{{BigRat{BigInt{-2}}, BigRat{BigInt{1}}}}));
}

TEST_F(Rsolve, NumericCheckRefusesAWrongClosedForm) {
  // f(n) − 2 f(n−1) = 1: C0·2^n − 1 solves it, C0·2^n + 1 does not.
  auto rec =
      rsolve::normalize(pool, pool.add({f(n), pool.mul({i(-2), f(shift(-1))}), i(-1)}), n, "f");
  ASSERT_TRUE(rec);
  const ExprId two_n = pool.pow(i(2), n);
  EXPECT_TRUE(
      rsolve::satisfies_numerically(pool, *rec, pool.add({pool.mul({c0, two_n}), i(-1)}), {c0}));
  EXPECT_FALSE(
      rsolve::satisfies_numerically(pool, *rec, pool.add({pool.mul({c0, two_n}), i(1)}), {c0}));
  // Something the sampler cannot evaluate is let through.
  EXPECT_TRUE(rsolve::satisfies_numerically(pool, *rec, pool.func("unknown_fn", {n}), {}));
}

TEST_F(Rsolve, DivisorsComeFromTheFactorisation) {
  EXPECT_EQ(
      rsolve::positive_divisors(BigInt{-12}),
      (std::vector<BigInt>{BigInt{1}, BigInt{2}, BigInt{3}, BigInt{4}, BigInt{6}, BigInt{12}}));
  EXPECT_EQ(rsolve::positive_divisors(BigInt{0}), (std::vector<BigInt>{BigInt{1}}));
  // A large prime costs one factorisation, not a trial division up to its root.
  const BigInt p = *BigInt::parse("618970019642690137449562111");  // 2^89 - 1
  EXPECT_EQ(rsolve::positive_divisors(p).size(), 2u);
}

}  // namespace
