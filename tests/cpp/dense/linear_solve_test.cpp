// The layer's one elimination and the answers read from it, against
// independent checks: substitution back into the system, the Leibniz
// expansion of a determinant, systems of known rank built as products; its
// polls; a pivot without an inverse over a ring with zero divisors. Also the
// squarefree test and powers with the caller's product.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/linear_solve_impl.hpp"
#include "core/poly/dense/number_field.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix::dense {
namespace {
// Apart from the other files of this unity build.
namespace echelon_cases {

using Rows = std::vector<std::vector<BigRat>>;

BigRat qr(std::int64_t n, std::int64_t d = 1) { return BigRat::from_i64_pair(n, d); }

BigRat small(std::mt19937_64& rng) {
  if (rng() % 4 == 0) return BigRat{};
  return qr(static_cast<std::int64_t>(rng() % 11) - 5, static_cast<std::int64_t>(rng() % 3) + 1);
}

// An r×c matrix of rank at most k: (r×k)·(k×c), with zero columns now and
// then so that free unknowns sit among the pivots.
Rows of_rank(std::mt19937_64& rng, std::size_t r, std::size_t c, std::size_t k) {
  Rows a(r, std::vector<BigRat>(k)), b(k, std::vector<BigRat>(c));
  for (auto& row : a)
    for (auto& e : row) e = small(rng);
  for (auto& row : b)
    for (auto& e : row) e = small(rng);
  Rows m(r, std::vector<BigRat>(c));
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j)
      for (std::size_t l = 0; l < k; ++l) m[i][j] += a[i][l] * b[l][j];
  return m;
}

std::vector<BigRat> times(const Rows& a, const std::vector<BigRat>& x) {
  std::vector<BigRat> y(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
  return y;
}

Rows augmented(Rows a, const std::vector<BigRat>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i].push_back(b[i]);
  return a;
}

BigRat leibniz(const Rows& a) {
  std::vector<std::size_t> p(a.size());
  std::iota(p.begin(), p.end(), 0);
  BigRat det;
  do {
    int sign = 1;
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = i + 1; j < p.size(); ++j)
        if (p[i] > p[j]) sign = -sign;
    BigRat t = qr(sign);
    for (std::size_t i = 0; i < p.size(); ++i) t = t * a[i][p[i]];
    det += t;
  } while (std::next_permutation(p.begin(), p.end()));
  return det;
}

TEST(LinearSolve, AffineSolutionsOfKnownRank) {
  std::mt19937_64 rng(59);
  const QField q;
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t r = 1 + rng() % 6, c = 1 + rng() % 6, k = rng() % (std::min(r, c) + 1);
    const Rows a = of_rank(rng, r, c, k);
    std::vector<BigRat> x0(c);
    for (auto& e : x0) e = small(rng);
    const std::vector<BigRat> b = times(a, x0);
    const auto e = row_echelon(q, augmented(a, b), Elimination{c});
    ASSERT_LE(e.pivots.size(), k);
    const auto s = solve_affine(q, augmented(a, b), c, EliminationPolls::kNone);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(times(a, s->particular), b);
    ASSERT_EQ(s->directions.size(), c - e.pivots.size());
    // A direction per free unknown, in order: 1 there, 0 at the other free
    // unknowns and at every free unknown's place in the particular solution.
    std::vector<std::size_t> free;
    for (std::size_t j = 0; j < c; ++j)
      if (std::find(e.pivots.begin(), e.pivots.end(), j) == e.pivots.end()) free.push_back(j);
    for (std::size_t d = 0; d < free.size(); ++d) {
      EXPECT_EQ(times(a, s->directions[d]), std::vector<BigRat>(r));
      for (std::size_t o = 0; o < free.size(); ++o)
        EXPECT_EQ(s->directions[d][free[o]], qr(d == o ? 1 : 0));
      EXPECT_TRUE(s->particular[free[d]].is_zero());
    }
    EXPECT_EQ(*solve_augmented(q, augmented(a, b), c, EliminationPolls::kNone), s->particular);
    EXPECT_EQ(*solve_system(q, a, b), s->particular);
    // A right-hand side outside the column space: the rank is below r, so
    // some combination of the rows vanishes; moving b off it breaks it.
    if (e.pivots.size() < r) {
      std::vector<BigRat> off = b;
      bool inconsistent = false;
      for (std::size_t i = 0; i < r && !inconsistent; ++i) {
        off[i] += qr(1);
        inconsistent = !solve_affine(q, augmented(a, off), c, EliminationPolls::kNone);
        off[i] = b[i];
      }
      EXPECT_TRUE(inconsistent);
    }
  }
  EXPECT_EQ(*solve_augmented(q, Rows{}, 3, EliminationPolls::kNone), std::vector<BigRat>(3));
  EXPECT_TRUE(solve_system(q, Rows{}, {})->empty());
}

TEST(LinearSolve, SquareSystemsAndDeterminants) {
  std::mt19937_64 rng(7);
  const QField q;
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 1 + rng() % 5;
    const Rows a = of_rank(rng, n, n, trial % 4 == 0 ? n - 1 : n);
    const BigRat det = leibniz(a);
    EXPECT_EQ(determinant(q, a, EliminationPolls::kNone), det);
    std::vector<BigRat> b(n);
    for (auto& e : b) e = small(rng);
    const auto x = solve_unique(q, augmented(a, b), EliminationPolls::kNone);
    EXPECT_EQ(x.has_value(), !det.is_zero());
    if (x) {
      EXPECT_EQ(times(a, *x), b);
    }
  }
  EXPECT_EQ(determinant(q, Rows{}, EliminationPolls::kNone), qr(1));
  // One row swap: the sign flips.
  EXPECT_EQ(determinant(q, Rows{{qr(0), qr(2)}, {qr(3), qr(1)}}, EliminationPolls::kNone), qr(-6));
}

TEST(LinearSolve, PollsOncePerColumnLookedAt) {
  const QField q;
  // Column 1 has no pivot: a square elimination that must be non-singular
  // ends there after two polls; the full one looks at all three columns.
  const Rows singular{
      {qr(1), qr(2), qr(0), qr(1)}, {qr(2), qr(4), qr(1), qr(0)}, {qr(0), qr(0), qr(1), qr(-2)}};
  for (const auto& [steps, stops] : {std::pair{1, true}, std::pair{2, false}}) {
    const budget::Guard g(Budget{.max_steps = static_cast<std::uint64_t>(steps)});
    if (stops)
      EXPECT_THROW(solve_unique(q, singular, EliminationPolls::kPerColumn), budget::Stop);
    else
      EXPECT_FALSE(solve_unique(q, singular, EliminationPolls::kPerColumn).has_value());
  }
  for (const auto& [steps, stops] : {std::pair{2, true}, std::pair{3, false}}) {
    const budget::Guard g(Budget{.max_steps = static_cast<std::uint64_t>(steps)});
    if (stops)
      EXPECT_THROW(solve_augmented(q, singular, 3, EliminationPolls::kPerColumn), budget::Stop);
    else
      EXPECT_TRUE(solve_augmented(q, singular, 3, EliminationPolls::kPerColumn).has_value());
  }
  const budget::Guard g(Budget{.max_steps = 0});
  EXPECT_TRUE(solve_augmented(q, singular, 3, EliminationPolls::kNone).has_value());
}

TEST(LinearSolve, PivotWithoutInverseOverZeroDivisors) {
  // Q[t]/(t² − 1): t − 1 is a nonzero non-unit.
  const NumberField k(QList{qr(-1), qr(0), qr(1)});
  const QList t_minus_1{qr(-1), qr(1)}, one{qr(1)};
  std::vector<std::vector<QList>> rows{{t_minus_1, one, one}, {one, one, QList{}}};
  const auto e = row_echelon(k, rows, Elimination{2});
  EXPECT_TRUE(e.no_inverse);
  EXPECT_FALSE(e.complete);
  EXPECT_TRUE(e.pivots.empty());
  // The same system with its rows swapped starts from the unit 1; the
  // second pivot is then 2 − t, a unit.
  std::swap(rows[0], rows[1]);
  const auto f = row_echelon(k, rows, Elimination{2});
  EXPECT_FALSE(f.no_inverse);
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.pivots.size(), 2u);
}

TEST(Squarefree, RepeatedFactorsAndDegenerateCases) {
  struct Case {
    QList p;
    bool squarefree;
  };
  const QList x{qr(0), qr(1)};
  const QList x2m1 = qlist::mul(QList{qr(-1), qr(0), qr(1)}, QList{qr(1, 2)});
  const std::vector<Case> cases{
      {{}, true},
      {{qr(3)}, true},
      {x, true},
      {qlist::mul(x, x), false},
      {x2m1, true},
      {qlist::mul(x2m1, QList{qr(-1), qr(1)}), false},  // (x − 1)²(x + 1)/2
      {qlist::mul(qlist::mul(x, x2m1), QList{qr(2), qr(1)}), true},
      {{qr(1), qr(0), qr(0), BigRat{}}, true},  // untrimmed constant
  };
  for (const Case& c : cases) EXPECT_EQ(is_squarefree(c.p), c.squarefree) << c.p.size();
}

TEST(PowWith, PowersModuloAPolynomialOverFp) {
  const FpField f(1009);
  const Coeffs<FpField> m{3, 0, 5, 1};  // x³ + 5x² + 3
  const auto mulmod = [&](const Coeffs<FpField>& a, const Coeffs<FpField>& b) {
    return list::divrem(f, list::mul(f, a, b), m)->second;
  };
  const Coeffs<FpField> base{7, 1};
  Coeffs<FpField> by_products{1};
  for (std::uint64_t e = 0; e <= 40; ++e) {
    std::uint64_t rounds = 0;
    const auto p = list::poly_pow_with(f, base, e, mulmod, [&] { return ++rounds, true; });
    EXPECT_EQ(list::trim(f, *p), list::trim(f, by_products)) << e;
    EXPECT_EQ(rounds, static_cast<std::uint64_t>(std::bit_width(e)));
    by_products = mulmod(by_products, base);
  }
  EXPECT_FALSE(list::poly_pow_with(f, base, 5, mulmod, [] { return false; }).has_value());
}

}  // namespace echelon_cases
}  // namespace
}  // namespace vortanix::dense
