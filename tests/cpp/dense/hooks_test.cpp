// The hooks a field or ring gives the dense layer for its user's guards: each
// is called where the layer says, the values stay those of the plain field,
// and a hook that replaces a poll leaves the budget alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"
#include "core/poly/dense/fraction_impl.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/dense/qx.hpp"

namespace vortanix::dense {
namespace {

// Q with every hook, counting its calls.
struct Counts {
  int products = 0;
  int division_steps = 0;
  int gcd_steps = 0;
  int screens = 0;
  int rows = 0;
};
struct HookedQ : QField {
  Counts* counts;
  std::size_t max_len = 1000;
  bool screen_answer = false;
  void check_product(std::size_t len) const {
    ++counts->products;
    if (len > max_len) throw std::length_error("product too long");
  }
  void division_step() const { ++counts->division_steps; }
  void product_row() const { ++counts->rows; }
  void gcd_step() const { ++counts->gcd_steps; }
  bool surely_coprime(const DensePoly<HookedQ>&, const DensePoly<HookedQ>&) const {
    ++counts->screens;
    return screen_answer;
  }
};

using HP = DensePoly<HookedQ>;
using QP = DensePoly<QField>;

BigRat r(std::int64_t n) { return BigRat::from_i64_pair(n, 1); }
HP hp(std::vector<std::int64_t> c) {
  HP p;
  for (auto v : c) p.coeffs.push_back(r(v));
  return p;
}
QP qp(const HP& p) { return QP{p.coeffs}; }

TEST(DenseHooks, DivisionStepsProductsAndValues) {
  Counts n;
  const HookedQ f{{}, &n};
  // Every quotient term nonzero: one step each, degree 5 by degree 1.
  const HP a = hp({1, 1, 1, 1, 1, 1}), b = hp({-1, 1});
  const auto qr = alg::divrem(f, a, b);
  ASSERT_TRUE(qr);
  EXPECT_EQ(n.division_steps, 5);
  const auto plain = alg::divrem(QField{}, qp(a), qp(b));
  EXPECT_EQ(qr->first.coeffs, plain->first.coeffs);
  EXPECT_EQ(qr->second.coeffs, plain->second.coeffs);
  // A dividend below the divisor's degree takes no step.
  ASSERT_TRUE(alg::divrem(f, b, a));
  EXPECT_EQ(n.division_steps, 5);

  EXPECT_EQ(alg::mul(f, a, b).coeffs, alg::mul(QField{}, qp(a), qp(b)).coeffs);
  EXPECT_EQ(n.products, 1);
  EXPECT_TRUE(alg::mul(f, a, HP{}).is_zero());  // zero forms no product
  EXPECT_EQ(n.products, 1);
  HookedQ tight = f;
  tight.max_len = 8;
  EXPECT_NO_THROW(alg::mul(tight, a, b));  // lengths 6 + 2
  EXPECT_THROW(alg::mul(tight, a, a), std::length_error);
}

TEST(DenseHooks, ProductRowsAndPowerRounds) {
  Counts n;
  const HookedQ f{{}, &n};
  // One row per nonzero entry of the first factor.
  const HP a = hp({1, 0, 2, 0, 3}), b = hp({1, 1});
  EXPECT_EQ(alg::mul(f, a, b).coeffs, alg::mul(QField{}, qp(a), qp(b)).coeffs);
  EXPECT_EQ(n.rows, 3);
  alg::mul(f, b, a);
  EXPECT_EQ(n.rows, 5);

  // (x + 1)^5: three rounds of squaring, the round check before each.
  int rounds = 0;
  const auto p5 = list::poly_pow_rounds(QField{}, qp(b).coeffs, 5, [&] { return ++rounds > 0; });
  ASSERT_TRUE(p5);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(*p5, hp({1, 5, 10, 10, 5, 1}).coeffs);
  rounds = 0;
  EXPECT_FALSE(list::poly_pow_rounds(QField{}, qp(b).coeffs, 5, [&] { return ++rounds < 2; }));
  EXPECT_EQ(rounds, 2);
}

TEST(DenseHooks, GcdScreenAndStepHook) {
  Counts n;
  HookedQ f{{}, &n};
  // (x + 1)(x - 2) and (x + 1)(x + 3): gcd x + 1.
  const HP a = hp({-2, -1, 1}), b = hp({3, 4, 1});
  {
    // The step hook stands in for the poll: no step of the budget is used.
    const budget::Guard none(Budget{.max_steps = 0});
    EXPECT_EQ(alg::gcd(f, a, b).coeffs, hp({1, 1}).coeffs);
    EXPECT_THROW(alg::gcd(QField{}, qp(a), qp(b)), budget::Stop);
  }
  EXPECT_EQ(n.screens, 1);
  EXPECT_GE(n.gcd_steps, 2);
  // The screen is asked only with both degrees positive, and its "coprime"
  // is taken as the answer.
  alg::gcd(f, a, hp({5}));
  EXPECT_EQ(n.screens, 1);
  f.screen_answer = true;
  const int passes = n.gcd_steps;
  EXPECT_EQ(alg::gcd(f, hp({1, 1}), hp({2, 1})).coeffs, hp({1}).coeffs);
  EXPECT_EQ(n.screens, 2);
  EXPECT_EQ(n.gcd_steps, passes);
}

// Q whose pass hook sees each divisor: the remainder sequence's lengths.
struct DivisorSeenQ : QField {
  std::vector<std::size_t>* seen;
  void gcd_step(const Coeffs<QField>& divisor) const { seen->push_back(divisor.size()); }
};

TEST(DenseHooks, GcdStepSeesEachDivisorInGcdAndXgcd) {
  std::vector<std::size_t> seen;
  const DivisorSeenQ f{{}, &seen};
  // (x + 1)(x² + 1) and (x + 1)(x − 2), the longer second: the divisors are
  // the longer input, then remainders of degree 1 and 0.
  const QP a = qp(hp({-2, -1, 1})), b = qp(hp({1, 1, 1, 1}));
  const auto g = list::gcd(f, a.coeffs, b.coeffs);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, hp({1, 1}).coeffs);
  EXPECT_EQ(seen, (std::vector<std::size_t>{3, 2}));
  seen.clear();
  // xgcd keeps the order: b by a first.
  const auto x = list::xgcd(f, b.coeffs, a.coeffs, {.step = true});
  ASSERT_TRUE(x);
  EXPECT_EQ(x->g, hp({1, 1}).coeffs);
  EXPECT_EQ(seen, (std::vector<std::size_t>{3, 2}));
  // The plain field's values.
  const auto plain = list::xgcd(QField{}, b.coeffs, a.coeffs);
  EXPECT_EQ(x->s, plain->s);
  EXPECT_EQ(x->t, plain->t);
}

// The Q lists' polled Euclid and xgcd poll once per division:
// x³ − x² + x − 1 by x² − 2, by 3x − 3, then by −1.
TEST(DenseHooks, QListPolledEuclidPollsPerDivision) {
  const QList a = hp({-1, 1, -1, 1}).coeffs, b = hp({-2, 0, 1}).coeffs;
  {
    const budget::Guard three_steps(Budget{.max_steps = 3});
    EXPECT_EQ(qlist::euclid_gcd(a, b, true), QList{r(1)});
  }
  {
    const budget::Guard three_steps(Budget{.max_steps = 3});
    const auto [g, s, t] = qlist::xgcd(a, b, true);
    EXPECT_EQ(g, QList{r(1)});
    EXPECT_EQ(qlist::add(qlist::mul(s, a), qlist::mul(t, b)), QList{r(1)});
  }
  {
    const budget::Guard two_steps(Budget{.max_steps = 2});
    EXPECT_THROW(qlist::euclid_gcd(a, b, true), budget::Stop);
  }
  {
    const budget::Guard two_steps(Budget{.max_steps = 2});
    EXPECT_THROW(qlist::xgcd(a, b, true), budget::Stop);
  }
  // Unpolled, no step is taken.
  const budget::Guard none(Budget{.max_steps = 0});
  EXPECT_EQ(qlist::euclid_gcd(a, b), QList{r(1)});
  EXPECT_EQ(qlist::xgcd(a, b).g, QList{r(1)});
}

TEST(DenseHooks, FractionDivReduceAndMake) {
  using F = Fraction<QxRing>;
  const RatUniPoly x = RatUniPoly::x(), one = RatUniPoly::one();
  const RatUniPoly xp1 = RatUniPoly::add(x, one), xm1 = RatUniPoly::sub(x, one);
  const F a = F::make(RatUniPoly::mul(xp1, xp1), xm1), b = F::make(xp1, RatUniPoly::mul(x, xm1));
  EXPECT_EQ(*F::div_reduce(a, b), *F::div(a, b));
  EXPECT_EQ(*F::div_reduce(a, b), F::make(RatUniPoly::mul(xp1, x), one));
  EXPECT_FALSE(F::div_reduce(a, F::zero()));

  // Untrimmed inputs come out trimmed, a zero denominator included.
  using Y = Fraction<QxyRing>;
  QxFracPoly num{{QxFrac::one(), QxFrac::zero()}}, den{{QxFrac::zero()}};
  const Y z = Y::make(num, den);
  EXPECT_EQ(z.num.coeffs.size(), 1u);
  EXPECT_TRUE(z.den.coeffs.empty());
}

}  // namespace
}  // namespace vortanix::dense
