// The summation entries beyond what Python reaches cheaply: the even zeta
// table, WZ pairs, and the refusals of definite sums.
#include "core/sum/sum.hpp"
#include "core/sum/infinite_check.hpp"

#include <gtest/gtest.h>

#include "core/kernel/display.hpp"

using namespace vortanix;

namespace {

struct Sums : ::testing::Test {
  ExprPool pool;
  ExprId k = pool.symbol("k", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  ExprId pw(ExprId b, std::int64_t e) { return pool.pow(b, i(e)); }
  ExprId inf() { return pool.pos_infinity(); }
};

TEST_F(Sums, EvenZetaTable) {
  const ExprId pi = pool.symbol("pi", Domain::Real);
  const auto value = [&](ExprId t) { return sum::basel_zeta_even(pool, t, k, i(1), inf()); };
  EXPECT_EQ(*value(pw(k, -2)), pool.mul({i(1), pool.mul({pool.rational(1, 6), pw(pi, 2)})}));
  EXPECT_EQ(*value(pw(k, -4)), pool.mul({i(1), pool.mul({pool.rational(1, 90), pw(pi, 4)})}));
  EXPECT_EQ(*value(pw(k, -6)), pool.mul({i(1), pool.mul({pool.rational(1, 945), pw(pi, 6)})}));
  EXPECT_EQ(*value(pool.mul({n, pw(k, -2)})),
            pool.mul({n, pool.mul({pool.rational(1, 6), pw(pi, 2)})}));
  EXPECT_TRUE(value(pw(k, -60)));
  for (ExprId t : {pw(k, -3), pw(k, -62), pw(k, -1), pw(pool.add({k, i(1)}), -2),
                   pool.pow(i(2), pool.mul({i(-1), k})), pw(k, 2)})
    EXPECT_FALSE(value(t)) << plain_text(pool, t);
  EXPECT_FALSE(sum::basel_zeta_even(pool, pw(k, -2), k, i(2), inf()));
  EXPECT_FALSE(sum::basel_zeta_even(pool, pw(k, -2), k, i(1), n));
}

TEST_F(Sums, WilfZeilbergerPairs) {
  EXPECT_TRUE(sum::verify_wz_pair(pool, i(0), i(0), n, k));
  // F(n+1,k) − F(n,k) = 1 = G(n,k+1) − G(n,k).
  EXPECT_TRUE(sum::verify_wz_pair(pool, n, k, n, k));
  EXPECT_FALSE(sum::verify_wz_pair(pool, pool.mul({i(2), n}), k, n, k));
  EXPECT_FALSE(sum::verify_wz_pair(pool, n, i(0), n, k));
}

TEST_F(Sums, DefiniteRefusalsAndEmptyRanges) {
  // 1/(k(k+1)) through k = 0 and k = −1: the smaller point is named.
  const ExprId t = pool.pow(pool.mul({k, pool.add({k, i(1)})}), i(-1));
  auto r = sum::sum_definite(pool, t, k, i(-3), i(3));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("k = -1,"), std::string::npos) << r.error().message();
  EXPECT_EQ(r.error().code(), "E-SUM-003");
  // 2k + 1 never vanishes at an integer: the range through −1/2 is fine.
  auto ok = sum::sum_definite(pool,
                              pool.pow(pool.mul({pool.add({pool.mul({i(2), k}), i(1)}),
                                                 pool.add({pool.mul({i(2), k}), i(3)})}),
                                       i(-1)),
                              k, i(-3), i(3));
  ASSERT_TRUE(ok) << ok.error().message();
  // From 5 to 3 the telescoped value is G(4) − G(5) = −4 for the summand k.
  auto empty = sum::sum_definite(pool, k, k, i(5), i(3));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value, i(-4));
  EXPECT_EQ(empty->steps.front().rule, "gosper_definite_telescope");
}

}  // namespace

// The numeric net under sums and products to infinity: a candidate value
// that partial sums refute is caught, the true one confirmed, and a value
// with no number leaves the check unmade.
TEST_F(Sums, InfiniteNetCatchesWrongCandidates) {
  const ExprId pi = pool.symbol("pi", Domain::Real);
  const ExprId zeta2 = pool.mul({pool.rational(1, 6), pw(pi, 2)});
  const ExprId zeta2_off = pool.add({zeta2, pool.rational(1, 1000)});
  const ExprId t = pw(k, -2);
  EXPECT_EQ(sum::check_infinite_sum(pool, t, k, 1, zeta2).outcome, sum::CheckOutcome::Agree);
  EXPECT_EQ(sum::check_infinite_sum(pool, t, k, 1, zeta2_off).outcome,
            sum::CheckOutcome::Disagree);
  EXPECT_EQ(sum::check_infinite_sum(pool, t, k, 2, zeta2).outcome, sum::CheckOutcome::Disagree);
  EXPECT_EQ(sum::check_infinite_sum(pool, t, k, 1, n).outcome, sum::CheckOutcome::Unchecked);
  // Geometric and alternating tails: Σ_{k≥0} (1/2)^k = 2, Σ_{k≥0} (−1/2)^k = 2/3.
  const ExprId half = pool.pow(pool.rational(1, 2), k);
  EXPECT_EQ(sum::check_infinite_sum(pool, half, k, 0, i(2)).outcome, sum::CheckOutcome::Agree);
  EXPECT_EQ(sum::check_infinite_sum(pool, half, k, 0, i(1)).outcome, sum::CheckOutcome::Disagree);
  const ExprId alt = pool.pow(pool.rational(-1, 2), k);
  EXPECT_EQ(sum::check_infinite_sum(pool, alt, k, 0, pool.rational(2, 3)).outcome,
            sum::CheckOutcome::Agree);
  // Σ k^(−1/2) diverges: no finite value agrees. Σ 1/k diverges too slowly
  // for partial sums to tell, and the check is not made.
  EXPECT_EQ(
      sum::check_infinite_sum(pool, pool.pow(k, pool.rational(-1, 2)), k, 1, i(5)).outcome,
      sum::CheckOutcome::Disagree);
  EXPECT_EQ(sum::check_infinite_sum(pool, pw(k, -1), k, 1, i(5)).outcome,
            sum::CheckOutcome::Unchecked);
  // Σ_{k≥1} Γ(k)/Γ(k+3) = 1/4: the double kernel of Γ overflows long before
  // the tail is negligible, and a term read as 0 there is no evidence.
  const ExprId gq = pool.mul({pool.func("gamma", {k}),
                              pool.pow(pool.func("gamma", {pool.add({k, i(3)})}), i(-1))});
  EXPECT_NE(sum::check_infinite_sum(pool, gq, k, 1, pool.rational(1, 4)).outcome,
            sum::CheckOutcome::Disagree);
  // ∏ k/(k+1) → 0 and ∏ (k+1)²/(k(k+2)) = 2 (k ≥ 1).
  const ExprId shrink = pool.mul({k, pw(pool.add({k, i(1)}), -1)});
  EXPECT_EQ(sum::check_infinite_product(pool, shrink, k, 1, i(0)).outcome,
            sum::CheckOutcome::Agree);
  EXPECT_EQ(sum::check_infinite_product(pool, shrink, k, 1, pool.rational(1, 2)).outcome,
            sum::CheckOutcome::Disagree);
  const ExprId wallis = pool.mul(
      {pw(pool.add({k, i(1)}), 2), pw(k, -1), pw(pool.add({k, i(2)}), -1)});
  EXPECT_EQ(sum::check_infinite_product(pool, wallis, k, 1, i(2)).outcome,
            sum::CheckOutcome::Agree);
  EXPECT_EQ(sum::check_infinite_product(pool, wallis, k, 1, i(3)).outcome,
            sum::CheckOutcome::Disagree);
  EXPECT_EQ(sum::check_infinite_product(pool, wallis, k, 1, i(0)).outcome,
            sum::CheckOutcome::Disagree);
  EXPECT_EQ(sum::check_infinite_product(pool, wallis, k, 1, i(-2)).outcome,
            sum::CheckOutcome::Disagree);
}

// The engines run the net on what they return: their true values pass it.
TEST_F(Sums, InfiniteValuesAreLimitsOfPartialSums) {
  bool checked = false;
  const ExprId t = pool.mul({pw(k, -1), pw(pool.add({k, i(1)}), -1)});
  auto s = sum::sum_definite(pool, t, k, i(1), inf(), nullptr, &checked);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->value, i(1));
  EXPECT_TRUE(checked);
  auto d = sum::sum_definite(pool, pool.pow(i(2), k), k, i(1), inf());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code(), "E-SUM-003");
  EXPECT_NE(d.error().message().find("diverges"), std::string::npos);
}
