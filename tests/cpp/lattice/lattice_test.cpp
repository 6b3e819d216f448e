// LLL reduction and the integer-relation search. Reducedness is checked here
// with a Gram–Schmidt computation of the test's own, in exact rationals.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/lattice/lll.hpp"
#include "core/numeric/pslq.hpp"

namespace vortanix {
namespace {

using lll::Rows;

// Each inner list becomes its own row with its own length. Ragged input therefore stays ragged,
// and the RowLength and "shape" cases below depend on that.
Rows rows_of(std::vector<std::vector<long>> v) {
  Rows out;
  for (auto& r : v) out.emplace_back(r.begin(), r.end());
  return out;
}

BigRat q(long n, long d) { return BigRat(BigInt(n), BigInt(d)); }

// Gram matrix G = B·Bᵀ and its determinant, by fraction-free elimination
// over the rationals.
BigRat gram_det(const Rows& b) {
  // G is n×n whatever the row length, so bases with more columns than rows, such as the n×(n+1)
  // knapsacks, also have a determinant to compare. Replacing B by U·B with det U = ±1 multiplies
  // det G by (det U)² = 1, so a change of basis leaves it alone. Dependent rows give 0.
  const std::size_t n = b.size();
  std::vector<std::vector<BigRat>> g(n, std::vector<BigRat>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      BigInt s;
      for (std::size_t c = 0; c < b[i].size(); ++c) s += b[i][c] * b[j][c];
      g[i][j] = BigRat(s);
    }
  BigRat det(BigInt(1));
  for (std::size_t c = 0; c < n; ++c) {
    // Arithmetic is exact, so the first non-zero entry will do as pivot; there is no rounding
    // error that would call for the largest one.
    std::size_t p = c;
    while (p < n && g[p][c].is_zero()) ++p;
    // With no pivot left in this column the matrix is singular, and the default BigRat is the zero
    // to return.
    if (p == n) return BigRat();
    // A row swap negates the determinant. The comma keeps both the swap and the sign change under
    // the one if.
    if (p != c) std::swap(g[p], g[c]), det = -det;
    det *= g[c][c];
    for (std::size_t r = c + 1; r < n; ++r) {
      // The factor must be taken before the inner loop, whose first pass (k = c) overwrites
      // g[r][c] with zero.
      BigRat f = g[r][c] / g[c][c];
      for (std::size_t k = c; k < n; ++k) g[r][k] -= f * g[c][k];
    }
  }
  return det;
}

// The oracle: |μ(i, j)| ≤ 1/2 and B_i ≥ (δ − μ(i, i−1)²)·B_{i−1}, from a
// Gram–Schmidt run written out here (projections on every earlier b*_j).
void expect_reduced(const Rows& b, const BigRat& delta) {
  // Needs at least one row, and every row as long as the first, because d is read from b[0] and
  // used to index them all.
  const std::size_t n = b.size(), d = b[0].size();
  std::vector<std::vector<BigRat>> bs;
  std::vector<BigRat> norm;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<BigRat> w(b[i].begin(), b[i].end());
    std::vector<BigRat> mu(i);
    for (std::size_t j = 0; j < i; ++j) {
      // A zero b*_j, left by a dependent row, has no direction to project on. Skipping it avoids
      // dividing by zero and leaves mu[j] at 0.
      if (norm[j].is_zero()) continue;
      BigRat dot;
      // The coefficient is defined on the original row b_i, while the projections are taken off w.
      // The earlier b*_j are orthogonal to each other, so in exact arithmetic the order of
      // subtraction does not matter.
      for (std::size_t c = 0; c < d; ++c) dot += BigRat(b[i][c]) * bs[j][c];
      mu[j] = dot / norm[j];
      for (std::size_t c = 0; c < d; ++c) w[c] -= mu[j] * bs[j][c];
      BigRat a = mu[j].sign() < 0 ? -mu[j] : mu[j];
      EXPECT_LE(a, q(1, 2)) << "size condition at (" << i << ", " << j << ")";
    }
    BigRat nn;
    for (const BigRat& x : w) nn += x * x;
    // If the previous squared length is zero, the right side of the condition is zero and a sum of
    // squares meets it anyway, so nothing is lost by skipping.
    if (i > 0 && !norm[i - 1].is_zero()) {
      EXPECT_GE(nn, (delta - mu[i - 1] * mu[i - 1]) * norm[i - 1]) << "Lovász condition at " << i;
    }
    // Later rows project on bs[j] and divide by norm[j], so both lists must grow together, one
    // entry per row, even when the vector is zero.
    bs.push_back(std::move(w));
    norm.push_back(std::move(nn));
  }
}

// Builds the identity with a column of random weights on the right. Combining rows with
// coefficients a_i gives (a_0, …, a_{n−1}, Σ a_i·w_i), so a zero in the last place marks an
// integer relation among the weights. The seed fixes the basis, which makes a failure repeatable.
Rows knapsack(std::size_t n, unsigned bits, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  Rows b(n, std::vector<BigInt>(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    b[i][i] = BigInt(1);
    BigInt w;
    // Each pass moves w up by 32 bits and fills the low part, so the width is rounded up to a
    // multiple of 32: 64 bits take two passes, 96 take three.
    for (unsigned k = 0; k < bits; k += 32) {
      w *= BigInt(1L << 32);
      w += BigInt(static_cast<long>(gen() & 0xFFFFFFFFu));
    }
    b[i][n] = w;
  }
  return b;
}

TEST(Lll, ReducesAndKeepsTheLattice) {
  struct Case {
    const char* name;
    Rows rows;
    BigRat delta;
  };
  std::mt19937_64 gen(7);
  Rows random(8, std::vector<BigInt>(8));
  // The remainder lies in 0..2000, so entries run from −1000 to 1000.
  for (auto& r : random)
    for (auto& x : r) x = BigInt(static_cast<long>(gen() % 2001) - 1000);
  const Case cases[] = {
      {"knapsack 20", knapsack(20, 64, 1), q(3, 4)},
      {"knapsack 30 strong", knapsack(30, 96, 2), q(99, 100)},
      {"knapsack 12 weak", knapsack(12, 64, 3), q(51, 100)},
      {"random square", random, q(3, 4)},
      {"dependent", rows_of({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}), q(3, 4)},
      {"more rows than columns", rows_of({{1, 2}, {3, 4}, {5, 6}}), q(3, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = lll::reduce(c.rows, c.delta);
    ASSERT_TRUE(r.has_value());
    // Dependent rows count too. In the "dependent" case the second row is twice the first, and the
    // result must still have three rows.
    ASSERT_EQ(r->size(), c.rows.size());
    expect_reduced(*r, c.delta);
    // The library's own check has to agree with the oracle above; nullopt means that no condition
    // failed.
    EXPECT_EQ(lll::is_reduced(*r, c.delta), std::nullopt);
    // Being reduced says nothing about which lattice the rows span. The determinant does: a
    // full-rank sublattice of index 2 would give four times the value.
    EXPECT_EQ(gram_det(*r), gram_det(c.rows));
  }
}

TEST(Lll, KnapsackFindsTheShortVector) {
  // w2 = 3·w0 + 5·w1 hides the vector (3, 5, −1, 0, …), far shorter than any
  // other lattice vector; LLL's guarantee leaves room only for it.
  Rows b = knapsack(6, 64, 11);
  // Now 3·b0 + 5·b1 − b2 = (3, 5, −1, 0, 0, 0, 0), of squared length 9 + 25 + 1 = 35, while the
  // weights themselves have up to 64 bits.
  b[2][6] = BigInt(3) * b[0][6] + BigInt(5) * b[1][6];
  auto r = lll::reduce_default(b);
  ASSERT_TRUE(r.has_value());
  bool found = false;
  for (const auto& row : *r) {
    // A reduced basis may hold a vector or its negative, so both signs are accepted.
    const bool plus = row[0] == 3L && row[1] == 5L && row[2] == -1L;
    const bool minus = row[0] == -3L && row[1] == -5L && row[2] == 1L;
    if ((plus || minus) && row[6] == 0L) found = true;
  }
  EXPECT_TRUE(found);
}

TEST(Lll, SmallCasesAndErrors) {
  auto r = lll::reduce(rows_of({{1, 1}, {1, 0}}), q(3, 4));
  ASSERT_TRUE(r.has_value());
  expect_reduced(*r, q(3, 4));
  // The input has determinant −1. Its Gram matrix is [[2, 1], [1, 1]], with determinant 2 − 1 = 1.
  EXPECT_EQ(gram_det(*r), BigRat(BigInt(1)));

  // A single row has nothing to be reduced against and comes back unchanged, even when it is all
  // zero.
  for (const Rows& single : {rows_of({{0, 0, 0}}), rows_of({{5, -7}})})
    EXPECT_EQ(*lll::reduce_default(single), single);
  EXPECT_EQ(*lll::reduce_default(rows_of({{1, 0}, {0, 1}})), rows_of({{1, 0}, {0, 1}}));

  using namespace lattice_op_error;
  EXPECT_EQ(lll::reduce_default({}).error(), LllError(NoRows{}));
  // RowLength holds the row's index, its length and the length expected from the first row, in the
  // order in which the message below prints them.
  EXPECT_EQ(lll::reduce_default(rows_of({{1, 2}, {3}})).error(), LllError(RowLength{1, 1, 2}));
  EXPECT_EQ(lll::reduce_default(rows_of({{1, 2}, {3}})).error().message(),
            "row 1 has length 1; expected ambient dimension 2");
  // Rows are checked before δ.
  EXPECT_EQ(lll::reduce(rows_of({{1, 2}, {3}}), q(1, 4)).error().code(), "E-LAT-002");
  // δ must lie strictly between 1/4 and 1. Both end points are refused here, while 26/100 and
  // 99/100, just inside them, are accepted below.
  for (const BigRat& bad : {q(1, 4), q(1, 1), q(-1, 2), q(3, 2)}) {
    auto e = lll::reduce(rows_of({{1, 0}, {0, 1}}), bad);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), LllError(BadDelta{bad}));
    EXPECT_EQ(e.error().code(), "E-LAT-003");
  }
  for (const BigRat& good : {q(1, 2), q(99, 100), q(26, 100)})
    EXPECT_TRUE(lll::reduce(rows_of({{1, 1}, {1, 0}}), good).has_value());
}

TEST(Lll, ExactHelpers) {
  // Here μ = 1/2 meets the size condition, but the second squared length is 1/2 and (3/4 − 1/4)·2
  // = 1 is required, so the swap condition is the one named.
  EXPECT_EQ(lll::is_reduced(rows_of({{1, 1}, {1, 0}}), q(3, 4)), "lovasz");
  // μ = (3·2 + 1·0)/4 = 3/2, which is above 1/2.
  EXPECT_EQ(lll::is_reduced(rows_of({{2, 0}, {3, 1}}), q(3, 4)), "size");
  EXPECT_EQ(lll::is_reduced(rows_of({{1, 0}, {0, 1}}), q(1, 4)), "delta");
  EXPECT_EQ(lll::is_reduced(rows_of({{1, 0}, {0}}), q(3, 4)), "shape");
  EXPECT_EQ(lll::is_reduced({}, q(3, 4)), "shape");
  EXPECT_EQ(lll::is_reduced(rows_of({{1, 0}, {0, 1}}), q(3, 4)), std::nullopt);

  const auto g = lll::gram_schmidt(rows_of({{1, 1}, {1, 0}}));
  EXPECT_EQ(g.mu[1][0], q(1, 2));
  // The norms are squared lengths: (1, 1) gives 2, and the second vector less half of the first is
  // (1/2, −1/2), which gives 1/2.
  EXPECT_EQ(g.norms[0], q(2, 1));
  EXPECT_EQ(g.norms[1], q(1, 2));
  EXPECT_FALSE(lll::lovasz_holds(g, q(3, 4), 1));
  // Index 0 has no earlier vector to compare with, so the condition holds there.
  EXPECT_TRUE(lll::lovasz_holds(g, q(3, 4), 0));
  // A zero b*_j is skipped and lets the next index pass.
  const auto z = lll::gram_schmidt(rows_of({{0, 0}, {1, 0}}));
  EXPECT_EQ(z.mu[1][0], BigRat());
  EXPECT_TRUE(lll::lovasz_holds(z, q(3, 4), 1));
}

TEST(Lll, OversizedAndStopped) {
  using namespace lattice_op_error;
  Rows wide(2, std::vector<BigInt>(lll::kMaxCols + 1));
  // Too many columns is reported as a swap limit with a count of 0. The oversized entry below
  // shares that error code.
  EXPECT_EQ(lll::reduce_default(wide).error(), LllError(SwapLimit{0}));
  Rows huge = rows_of({{1, 0}, {0, 1}});
  huge[0][0] = BigInt(2).pow(static_cast<std::uint32_t>(lll::kMaxEntryBits + 1));
  EXPECT_EQ(lll::reduce_default(huge).error().code(), "E-LAT-004");

  // Cancellation stops the exact passes, full-rank and dependent alike.
  for (const Rows& b : {knapsack(10, 64, 5), rows_of({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}})}) {
    // The request is cleared straight after the call and before the first ASSERT, which could
    // leave the test early and let the cancellation reach later tests.
    budget::request_cancel();
    auto r = lll::reduce_default(b);
    budget::clear_cancel();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<lattice_op_error::Budget>());
    EXPECT_EQ(r.error().code(), "E-BUDGET-003");
    EXPECT_EQ(exception_kind(r.error()), ExceptionKind::BudgetExceededError);
  }
}

// A double fits exactly in 53 bits or more, so 0.1 arrives here with the rounding error of the
// double and not as one tenth.
std::vector<BigFloat> floats(std::initializer_list<double> xs, std::uint32_t prec = 664) {
  std::vector<BigFloat> out;
  for (double x : xs) out.emplace_back(x, prec);
  return out;
}

TEST(Pslq, FindsAndRejects) {
  auto r = guess_integer_relation(floats({1.0, 2.0}), 664, std::nullopt);
  // The outer value says that the search ran without error, the inner one that it found a
  // relation.
  ASSERT_TRUE(r.has_value() && r->has_value());
  const auto& c = **r;
  EXPECT_EQ(c[0] + BigInt(2) * c[1], 0L);
  // Rules out the trivial vector: with c[0] = 0 the equation above would force c[1] = 0 too.
  EXPECT_FALSE(c[0].is_zero());

  // √2 at 664 bits against 1: no small relation exists.
  BigFloat sqrt2(2.0, 664);
  mpfr_sqrt(sqrt2.inner(), sqrt2.inner(), MPFR_RNDN);
  std::vector<BigFloat> irr{BigFloat(1.0, 664), sqrt2};
  auto none = guess_integer_relation(irr, 664, BigInt(1000));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // A bound of 0 leaves no room for a non-zero coefficient, so even 2·1 − 2 = 0 goes unreported.
  // That is an empty result and not an error.
  auto zero_bound = guess_integer_relation(floats({1.0, 2.0}), 664, BigInt(0));
  ASSERT_TRUE(zero_bound.has_value());
  EXPECT_FALSE(zero_bound->has_value());
  // √2 and 2 satisfy (√2)² = 2 only, no linear relation; √2, √8 do: 2·√2 − √8 = 0.
  BigFloat sqrt8(8.0, 664);
  mpfr_sqrt(sqrt8.inner(), sqrt8.inner(), MPFR_RNDN);
  auto lin = guess_integer_relation({sqrt2, sqrt8}, 664, std::nullopt);
  ASSERT_TRUE(lin.has_value() && lin->has_value());
  // c0·√2 + c1·2√2 = 0 means c0 = −2·c1, which holds for either sign and for any multiple.
  EXPECT_EQ((**lin)[0], -(BigInt(2) * (**lin)[1]));
}

TEST(Pslq, ConstantsKnownToFewerBitsThanTheWorkingPrecision) {
  // π and e rounded to doubles: at 664 bits the rounded values have a relation
  // with 16-digit coefficients that the true constants do not satisfy.
  BigFloat pi(0.0, 664), e(1.0, 664);
  mpfr_const_pi(pi.inner(), MPFR_RNDN);
  mpfr_exp(e.inner(), e.inner(), MPFR_RNDN);
  const std::vector<BigFloat> rounded{BigFloat(pi.to_double(), 664), BigFloat(e.to_double(), 664)};
  const std::uint32_t doubles[] = {53, 53};
  // The last argument gives, for each constant, the number of bits it is really known to, apart
  // from the 664 bits in which it is stored.
  auto none = guess_integer_relation(rounded, 664, std::nullopt, doubles);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // A relation the constants themselves satisfy is still found from doubles:
  // 3·0.1 − 0.3 is 5.6e-17 among the rounded values, within what they carry.
  auto tenth = guess_integer_relation(floats({0.1, 0.3}), 664, std::nullopt, doubles);
  ASSERT_TRUE(tenth.has_value() && tenth->has_value());
  // c0·0.1 + c1·0.3 = 0 means c0 = −3·c1.
  EXPECT_EQ(BigInt(3) * (**tenth)[1] + (**tenth)[0], 0L);
  // Known to the working precision or more: no change.
  const std::uint32_t exact[] = {664, 4000};
  auto same = guess_integer_relation(rounded, 664, std::nullopt, exact);
  auto plain = guess_integer_relation(rounded, 664, std::nullopt);
  ASSERT_TRUE(same.has_value() && plain.has_value());
  EXPECT_EQ(*same, *plain);
}

TEST(Pslq, NoRelationOfAConstantFarBelowTheLargest) {
  // Beside 10³⁰ the constant 1 scales under the tolerance, yet 0·10³⁰ + 1·1 is
  // no relation; nor is 1·10⁻³⁰ + 0·1.
  for (auto xs : {floats({1e30, 1.0}, 64), floats({1e-30, 1.0}, 64)}) {
    auto r = guess_integer_relation(xs, 64, std::nullopt);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
  }
  // A zero constant is a relation of its own.
  auto zero = guess_integer_relation(floats({0.0, 1.5}, 64), 64, std::nullopt);
  ASSERT_TRUE(zero.has_value() && zero->has_value());
  // c0·0 + c1·1.5 = 0 forces c1 = 0 and leaves c0 free.
  EXPECT_TRUE((**zero)[1].is_zero());
}

TEST(Pslq, Errors) {
  using namespace relation_search_error;
  struct Case {
    std::vector<BigFloat> xs;
    std::uint32_t bits;
    const char* code;
    std::string message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first case has too few constants and too few bits at once. It expects the code for the
  // count, so the count is checked before the precision.
  const Case cases[] = {
      {floats({1.0}), 10, "E-PSLQ-001",
       "guess_relation needs at least two constants"},
      {{}, 664, "E-PSLQ-001", "guess_relation needs at least two constants"},
      {floats({1.0, 2.0}), 63, "E-PSLQ-003", "precision_bits (63); require ≥64 MPFR bits"},
      {floats({0.0, 0.0}), 664, "E-PSLQ-002",
       "the constants are all zero or not all finite, so they carry no relation"},
      {floats({1.0, inf}), 664, "E-PSLQ-002",
       "the constants are all zero or not all finite, so they carry no relation"},
      {floats({nan, 0.0}), 664, "E-PSLQ-002",
       "the constants are all zero or not all finite, so they carry no relation"},
  };
  for (const Case& c : cases) {
    auto r = guess_integer_relation(c.xs, c.bits, std::nullopt);
    ASSERT_FALSE(r.has_value()) << c.code;
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(exception_kind(r.error()), ExceptionKind::PslqError);
  }
  // 64 bits is the smallest precision accepted, next to the 63 refused above.
  EXPECT_TRUE(guess_integer_relation(floats({1.0, 2.0}, 64), 64, std::nullopt).has_value());
  // Above the working cap the search still runs, at 16384 bits.
  auto big = guess_integer_relation(floats({1.0, 3.0}, 20000), 20000, std::nullopt);
  ASSERT_TRUE(big.has_value() && big->has_value());
  EXPECT_EQ((**big)[0] * BigInt(1) + (**big)[1] * BigInt(3), 0L);
  // A lattice failure keeps the lattice code but is the search's error.
  RelationSearchError lat(Lattice{LllError(lattice_op_error::SwapLimit{2000001})});
  EXPECT_EQ(lat.code(), "E-LAT-004");
  EXPECT_EQ(exception_kind(lat), ExceptionKind::PslqError);
}

}  // namespace
}  // namespace vortanix
