// Yun's squarefree decomposition over Q, checked against its definition:
// the factors multiply back to p, each is monic and squarefree, and they are
// pairwise coprime; and over a ring that can answer "no".
#include "core/poly/dense/yun.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix::dense {
namespace {

RatUniPoly q(std::vector<long> c) {
  RatUniPoly p;
  for (long v : c) p.coeffs.emplace_back(BigInt(v));
  return RatUniPoly::trim(std::move(p));
}

RatUniPoly deriv(const RatUniPoly& p) {
  RatUniPoly d;
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    d.coeffs.push_back(p.coeffs[i] * BigRat(BigInt(static_cast<long>(i))));
  return RatUniPoly::trim(std::move(d));
}

RatUniPoly power(const RatUniPoly& p, std::size_t e) {
  RatUniPoly r = RatUniPoly::one();
  for (std::size_t i = 0; i < e; ++i) r = RatUniPoly::mul(r, p);
  return r;
}

// A small integer times one to four powers of random low-degree factors.
RatUniPoly random_product(std::mt19937_64& rng) {
  RatUniPoly p = q({static_cast<long>(rng() % 7) + 1});
  const int parts = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < parts; ++k) {
    std::vector<long> c;
    const int d = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i <= d; ++i) c.push_back(static_cast<long>(rng() % 11) - 5);
    if (c.back() == 0) c.back() = 1;
    p = RatUniPoly::mul(p, power(q(c), 1 + rng() % 4));
  }
  return p;
}

void expect_decomposition_of(const RatUniPoly& p, const std::vector<RatUniPoly>& f) {
  ASSERT_FALSE(f.empty());
  EXPECT_GE(f.back().degree(), 1);
  RatUniPoly prod = RatUniPoly::constant(p.lc());
  for (std::size_t j = 0; j < f.size(); ++j) {
    EXPECT_EQ(f[j].lc(), BigRat(BigInt(1)));
    EXPECT_EQ(RatUniPoly::gcd(f[j], deriv(f[j])).degree(), 0) << "f" << j + 1 << " not squarefree";
    for (std::size_t i = 0; i < j; ++i) EXPECT_EQ(RatUniPoly::gcd(f[i], f[j]).degree(), 0);
    prod = RatUniPoly::mul(prod, power(f[j], j + 1));
  }
  EXPECT_EQ(prod, p);
}

TEST(Yun, Cases) {
  EXPECT_TRUE(yun_squarefree(RatUniPoly{}).empty());
  EXPECT_TRUE(yun_squarefree(q({5})).empty());
  // Untrimmed input reads as its trimmed value.
  RatUniPoly x3 = q({0, 0, 0, 1});
  x3.coeffs.emplace_back();
  EXPECT_EQ(yun_squarefree(x3), (std::vector<RatUniPoly>{q({1}), q({1}), q({0, 1})}));
  // 3·x·(x+1)^3: the gap at multiplicity 2 is [1].
  const RatUniPoly p =
      RatUniPoly::scale(RatUniPoly::mul(q({0, 1}), power(q({1, 1}), 3)), BigRat(BigInt(3)));
  EXPECT_EQ(yun_squarefree(p), (std::vector<RatUniPoly>{q({0, 1}), q({1}), q({1, 1})}));
  expect_decomposition_of(p, yun_squarefree(p));
}

TEST(Yun, RandomProductsMultiplyBack) {
  std::mt19937_64 rng(51);
  for (int round = 0; round < 60; ++round) {
    const RatUniPoly p = random_product(rng);
    if (p.degree() < 1) continue;
    expect_decomposition_of(p, yun_squarefree(p));
  }
}

// gcd(p, p′) and p/gcd(p, p′) against Yun's factors: Π f_j^(j−1) and
// lc(p)·Π f_j.
TEST(Yun, SquarefreeSplitAgreesWithTheFactors) {
  auto list = [](const RatUniPoly& p) { return QList(p.coeffs.begin(), p.coeffs.end()); };
  EXPECT_EQ(repeated_part(QList{}), QList{});
  EXPECT_EQ(squarefree_split(list(q({5}))), (std::pair{list(q({1})), list(q({5}))}));
  std::mt19937_64 rng(60);
  for (int round = 0; round < 60; ++round) {
    const RatUniPoly p = random_product(rng);
    if (p.degree() < 1) continue;
    const std::vector<RatUniPoly> f = yun_squarefree(p);
    RatUniPoly repeated = RatUniPoly::one(), part = RatUniPoly::constant(p.lc());
    for (std::size_t j = 0; j < f.size(); ++j) {
      repeated = RatUniPoly::mul(repeated, power(f[j], j));
      part = RatUniPoly::mul(part, f[j]);
    }
    const auto [g, s] = squarefree_split(list(p));
    EXPECT_EQ(g, list(repeated));
    EXPECT_EQ(s, list(part));
    EXPECT_EQ(repeated_part(list(p)), g);
    EXPECT_EQ(is_squarefree(list(p)), repeated.degree() < 1);
  }
}

TEST(Yun, StopsOnTheBudget) {
  RatUniPoly p = RatUniPoly::one();
  for (long k = 1; k <= 12; ++k)
    p = RatUniPoly::mul(p, power(q({k, 1}), static_cast<std::size_t>(k)));
  budget::Guard g(Budget{std::nullopt, 3, std::nullopt});
  EXPECT_THROW((void)yun_squarefree(p), budget::Stop);
}

// A ring whose gcd can answer "no" (as K[x] over a reducible modulus does):
// Yun gives nothing rather than a wrong split.
struct RefusingRing {
  using Poly = RatUniPoly;
  std::int64_t degree(const Poly& p) const { return p.degree(); }
  Poly derivative(const Poly& p) const { return deriv(p); }
  Poly sub(const Poly& a, const Poly& b) const { return Poly::sub(a, b); }
  std::optional<Poly> monic(const Poly& p) const {
    return Poly::scale(p, BigRat(BigInt(1)) / p.lc());
  }
  std::optional<Poly> gcd(const Poly&, const Poly&) const { return std::nullopt; }
  std::optional<Poly> exquo(const Poly& a, const Poly& b) const { return Poly::exquo(a, b); }
};

TEST(Yun, RingWithoutAnAnswer) {
  EXPECT_FALSE(yun(RefusingRing{}, q({0, 0, 1})).has_value());
  EXPECT_EQ(yun(RefusingRing{}, q({3})),
            std::optional<std::vector<RatUniPoly>>{std::vector<RatUniPoly>{}});
}

}  // namespace
}  // namespace vortanix::dense
