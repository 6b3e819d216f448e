// Q[x] on bare lists (QList) against values at sample points and against
// DensePoly<QField>'s Euclid, and the polls of its powers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix::dense {
namespace {

using QPoly = DensePoly<QField>;

BigRat qr(std::int64_t n, std::int64_t d = 1) { return BigRat::from_i64_pair(n, d); }

// Small rationals, with trailing zeros now and then (inputs need not be
// trimmed).
QList random_qlist(std::mt19937_64& rng, int deg) {
  QList p;
  for (int i = 0; i <= deg; ++i)
    p.push_back(rng() % 3 == 0 ? BigRat{}
                               : qr(static_cast<std::int64_t>(rng() % 19) - 9,
                                    static_cast<std::int64_t>(rng() % 4) + 1));
  if (rng() % 4 == 0) p.push_back(BigRat{});
  return p;
}

bool is_trimmed(const QList& p) { return p.empty() || !p.back().is_zero(); }

TEST(QList, ArithmeticAgreesWithValuesAndEuclid) {
  std::mt19937_64 rng(51);
  const std::vector<BigRat> points{qr(0), qr(1), qr(-2), qr(3, 7), qr(-5, 2)};
  for (int round = 0; round < 60; ++round) {
    const QList c = random_qlist(rng, static_cast<int>(rng() % 3));
    const QList a = qlist::mul(random_qlist(rng, static_cast<int>(rng() % 5)), c);
    const QList b = qlist::mul(random_qlist(rng, static_cast<int>(rng() % 5)), c);
    const QList s = qlist::add(a, b), d = qlist::sub(a, b), m = qlist::mul(a, b);
    for (const QList* r : {&a, &b, &s, &d, &m}) EXPECT_TRUE(is_trimmed(*r));
    for (const BigRat& t : points) {
      const BigRat va = qlist::eval(a, t), vb = qlist::eval(b, t);
      EXPECT_EQ(qlist::eval(s, t), va + vb);
      EXPECT_EQ(qlist::eval(d, t), va - vb);
      EXPECT_EQ(qlist::eval(m, t), va * vb);
      EXPECT_EQ(qlist::eval(qlist::scale(a, qr(-3, 4)), t), va * qr(-3, 4));
    }
    EXPECT_TRUE(qlist::equal(qlist::derivative(qlist::antiderivative(a)), a));
    if (qlist::degree(b) < 0) continue;
    const auto [q, r] = qlist::divrem(a, b);
    EXPECT_LT(qlist::degree(r), qlist::degree(b));
    EXPECT_TRUE(qlist::equal(qlist::add(qlist::mul(q, b), r), a));
    // The FLINT route against Euclid on the same lists.
    const QList g = qlist::gcd(a, b);
    EXPECT_EQ(g, QPoly::gcd(QPoly{a}, QPoly{b}).coeffs);
    if (!g.empty()) {
      EXPECT_EQ(g.back(), qr(1));
    }
    EXPECT_EQ(qlist::monic(QList{BigRat{}, BigRat{}}), QList{});
  }
}

TEST(QList, PowersAndTheirPolls) {
  const QList p{qr(1), qr(1, 2)};  // 1 + x/2
  QList by_products = qlist::one();
  for (int i = 0; i < 5; ++i) by_products = qlist::mul(by_products, p);
  EXPECT_EQ(*qlist::pow(p, 5), by_products);
  EXPECT_EQ(QPoly::pow(QPoly{p}, 5)->coeffs, by_products);
  EXPECT_EQ(QPoly::eval(QPoly{by_products}, qr(2)), qr(32));
  // One step for the size admission, one per round of squaring (5 = 101b:
  // three rounds): with ten steps, four are left after six spent, three
  // after seven. The budget also caps the admitted length (6) by its steps.
  for (const int spent : {6, 7}) {
    const budget::Guard g(Budget{.max_steps = 10});
    for (int i = 0; i < spent; ++i) ASSERT_TRUE(budget::tick());
    if (spent == 6) {
      EXPECT_EQ(*qlist::pow(p, 5), by_products);
    } else {
      EXPECT_THROW(qlist::pow(p, 5), budget::Stop);
    }
  }
  {
    const budget::Guard g(Budget{.max_steps = 10});
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(budget::tick());
    EXPECT_EQ(QPoly::pow(QPoly{p}, 5)->coeffs, by_products);
  }
  EXPECT_EQ(*qlist::pow(QList{}, 0), qlist::one());
  // A zero base has no positive power on lists (the integration code's
  // rule); the polynomial's is zero.
  EXPECT_FALSE(qlist::pow(QList{BigRat{}}, 3).has_value());
  EXPECT_TRUE(QPoly::pow(QPoly{}, 3)->is_zero());
  // Past the size cap: refused before any product.
  EXPECT_FALSE(qlist::pow(p, 0xFFFFFFFFu).has_value());
  EXPECT_EQ(*qlist::pow(QList{qr(-1)}, 0xFFFFFFFFu), QList{qr(-1)});
}

TEST(QList, CoefficientPowersAndTheirPolls) {
  EXPECT_EQ(*qlist::rat_pow(qr(2, 3), -2), qr(9, 4));
  EXPECT_EQ(*qlist::rat_pow(qr(2, 3), 0), qr(1));
  EXPECT_EQ(*qlist::rat_pow(qr(0), 0), qr(1));
  EXPECT_EQ(*qlist::rat_pow(qr(0), 5), qr(0));
  EXPECT_EQ(*qlist::rat_pow(qr(-1), INT64_MIN), qr(1));
  EXPECT_EQ(*qlist::rat_pow(qr(-1), 7), qr(-1));
  EXPECT_EQ(*qlist::rat_pow(qr(-3, 2), 5), qr(-243, 32));
  EXPECT_FALSE(qlist::rat_pow(qr(2), 1'000'000'000'000));
  EXPECT_FALSE(qlist::rat_pow(qr(3, 2), INT64_MIN));
  // One step for the size admission, and with `polled` one per round of
  // squaring (5 = 101b: three rounds): with ten steps, six spent leave room
  // for the four, seven do not; unpolled, one is enough.
  for (const int spent : {6, 7, 9}) {
    const budget::Guard g(Budget{.max_steps = 10});
    for (int i = 0; i < spent; ++i) ASSERT_TRUE(budget::tick());
    if (spent == 6) {
      EXPECT_EQ(*qlist::rat_pow(qr(3, 2), 5, true), qr(243, 32));
    } else if (spent == 7) {
      EXPECT_THROW(qlist::rat_pow(qr(3, 2), 5, true), budget::Stop);
    } else {
      EXPECT_EQ(*qlist::rat_pow(qr(3, 2), 5), qr(243, 32));
    }
  }
}

}  // namespace
}  // namespace vortanix::dense
