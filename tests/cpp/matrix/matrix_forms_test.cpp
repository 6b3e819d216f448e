/*
 * Checks exact integer and rational-polynomial matrix forms (Smith, Hermite, rational canonical),
 * along with the shape errors, budget refusals and sign facts around them. Tests pair tables of
 * fixed results, which pin one particular choice of transform, with seeded random matrices checked
 * only by the algebra a result must satisfy. Small builders turn literal rows into matrices, the
 * form under test is computed, and shared checkers multiply the transforms back together and take
 * determinants by a slow but independent cofactor expansion. The canonical-form tests share a
 * fixture whose expression pool owns the entries, so matrices and results there are read through
 * that same pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/forms/int_matrix.hpp"
#include "core/matrix/forms/poly_matrix.hpp"
#include "core/matrix/forms/rational_canonical.hpp"
#include "core/matrix/forms/shape_check.hpp"
#include "core/matrix/forms/similarity_invariants.hpp"
#include "core/matrix/forms/smith.hpp"
#include "core/matrix/forms/smith_poly.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/predicate_facts.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

// Gives the sign tests a way to write a difference as a sum: y − y becomes y + (−1)·y, an
// expression that equals zero without being a literal zero.
ExprId n1(const ExprPool& pool) { return pool.integer(-1); }

using I64Rows = std::vector<std::vector<std::int64_t>>;

// For well-formed literals only: the rows must all have the same width. Tests that want a shape
// error call from_i64_rows directly and inspect its result instead.
IntMatrix im(const I64Rows& rows) {
  auto m = IntMatrix::from_i64_rows(rows);
  EXPECT_TRUE(m.has_value());
  return *m;
}

// Unwraps a product whose inner dimensions are known to agree, so that identities such as U·A·V
// can be nested in one expression.
IntMatrix imul(const IntMatrix& a, const IntMatrix& b) {
  auto c = IntMatrix::mul(a, b);
  EXPECT_TRUE(c.has_value());
  return *c;
}

// Laplace expansion: the oracle for the small matrices of these tests.
template <class T, class Mul, class Add, class Neg>
T laplace(const std::vector<std::vector<T>>& m, const T& zero, const T& one, Mul mul, Add add,
          Neg neg) {
  // The row count serves as the width too, so the input must be square. The cost grows factorially
  // with n, which is why the random tests stay at four rows and columns or fewer.
  const std::size_t n = m.size();
  // The empty determinant is one, not zero. It ends the recursion: a 1 × 1 matrix leaves an empty
  // minor, so its term is the entry times one. Returning zero here would make every determinant
  // vanish.
  if (n == 0) return one;
  T sum = zero;
  for (std::size_t j = 0; j < n; ++j) {
    // The minor drops row 0 and column j, the row and column of the entry it will be multiplied
    // by.
    std::vector<std::vector<T>> minor;
    for (std::size_t i = 1; i < n; ++i) {
      std::vector<T> row;
      for (std::size_t k = 0; k < n; ++k)
        if (k != j) row.push_back(m[i][k]);
      minor.push_back(std::move(row));
    }
    T term = mul(m[0][j], laplace(minor, zero, one, mul, add, neg));
    // Signs alternate along the top row, starting with plus. For [[1, 2], [3, 4]] the terms are
    // 1·4 and then −(2·3), giving −2.
    sum = add(sum, j % 2 == 1 ? neg(term) : term);
  }
  return sum;
}

// Copies the entries into nested vectors and expands over BigInt, so no intermediate product can
// overflow. The matrix must be square.
BigInt int_det(const IntMatrix& a) {
  std::vector<std::vector<BigInt>> rows(a.rows, std::vector<BigInt>(a.cols));
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < a.cols; ++j) rows[i][j] = a.at(i, j);
  return laplace<BigInt>(
      rows, BigInt(0), BigInt(1), [](const BigInt& x, const BigInt& y) { return x * y; },
      [](const BigInt& x, const BigInt& y) { return x + y; }, [](const BigInt& x) { return -x; });
}

// The polynomial counterpart of int_det: the same expansion, with the ring operations of
// RatUniPoly passed in and negation done by scaling with −1.
RatUniPoly poly_det(const PolyMatrix& a) {
  std::vector<std::vector<RatUniPoly>> rows(a.rows, std::vector<RatUniPoly>(a.cols));
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < a.cols; ++j) rows[i][j] = a.at(i, j);
  return laplace<RatUniPoly>(
      rows, RatUniPoly{}, RatUniPoly::one(),
      [](const RatUniPoly& x, const RatUniPoly& y) { return RatUniPoly::mul(x, y); },
      [](const RatUniPoly& x, const RatUniPoly& y) { return RatUniPoly::add(x, y); },
      [](const RatUniPoly& x) { return RatUniPoly::scale(x, BigRat(-1)); });
}

// Accepts any valid Smith decomposition, whichever transforms were chosen: U·A·V must equal S, U
// and V must be invertible over the integers, and S must be diagonal, non-negative and ordered by
// divisibility. Tests that care about particular transforms compare them separately.
void expect_int_smith(const IntMatrix& a, const IntMatrix::Smith& f) {
  EXPECT_EQ(imul(imul(f.u, a), f.v), f.s);
  // An integer matrix has an integer inverse exactly when its determinant is 1 or −1. Without this
  // check a U of determinant 2 could satisfy the product identity and still change the invariants.
  const BigInt du = int_det(f.u);
  const BigInt dv = int_det(f.v);
  EXPECT_TRUE(du == 1 || du == -1) << du.to_string();
  EXPECT_TRUE(dv == 1 || dv == -1) << dv.to_string();
  const std::size_t m = std::min(a.rows, a.cols);
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < a.cols; ++j)
      if (i != j) {
        EXPECT_TRUE(f.s.at(i, j).is_zero());
      }
  for (std::size_t i = 0; i < m; ++i) {
    EXPECT_GE(f.s.at(i, i).sign(), 0);
    // Each diagonal entry must divide the next, as 2 divides 12 in diag(2, 12). A zero successor
    // needs no test because everything divides zero.
    if (i + 1 < m && !f.s.at(i + 1, i + 1).is_zero()) {
      // This has to be an ASSERT: it leaves the function before the next line would take a
      // remainder by zero.
      ASSERT_FALSE(f.s.at(i, i).is_zero()) << "zeros come last";
      EXPECT_TRUE(f.s.at(i + 1, i + 1).tmod(f.s.at(i, i)).is_zero());
    }
  }
}

// ---------------------------------------------------------------- IntMatrix

TEST(IntMatrixTest, FromRowsShapes) {
  using matrix_shape_error::DimensionMismatch;
  // The error fields are the index of the first offending row, the width set by row 0, and the
  // width found. Widths 2, 2, 3 therefore give {2, 2, 3}, and an empty first row sets the expected
  // width to 0.
  struct Case {
    I64Rows rows;
    std::optional<DimensionMismatch> error;
    std::size_t r, c;
  };
  const Case cases[] = {
      {{{1, 2}, {3}}, DimensionMismatch{1, 2, 1}, 0, 0},
      {{{}, {5}}, DimensionMismatch{1, 0, 1}, 0, 0},
      {{{1, 2}, {3, 4}, {5, 6, 7}}, DimensionMismatch{2, 2, 3}, 0, 0},
      {{}, std::nullopt, 0, 0},
      {{{}, {}, {}}, std::nullopt, 3, 0},
      {{{1, 2, 3}}, std::nullopt, 1, 3},
  };
  for (const auto& c : cases) {
    auto m = IntMatrix::from_i64_rows(c.rows);
    if (c.error) {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error(), MatrixShapeError(*c.error));
    } else {
      ASSERT_TRUE(m.has_value());
      // Three empty rows must stay a 3 × 0 matrix, while no rows at all is 0 × 0. Both hold no
      // entries, so the dimensions have to be compared as well as the entry count.
      EXPECT_EQ(m->rows, c.r);
      EXPECT_EQ(m->cols, c.c);
      EXPECT_EQ(m->entries.size(), c.r * c.c);
    }
  }
  EXPECT_EQ(IntMatrix::from_i64_rows({{1, 2}, {3, 4, 5}}).error().debug(),
            "DimensionMismatch { row: 1, expected_cols: 2, got: 3 }");
}

TEST(IntMatrixTest, Products) {
  auto bad = IntMatrix::mul(im({{1, 2, 3}, {4, 5, 6}}), im({{1, 2}, {3, 4}}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), MatrixShapeError(matrix_shape_error::IncompatibleMultiply{3, 2}));
  EXPECT_EQ(bad.error().debug(), "IncompatibleMultiply { left_cols: 3, right_rows: 2 }");
  // With an inner dimension of zero each entry is an empty sum, so 2 × 0 times 0 × 4 is a 2 × 4
  // matrix filled with zeros, not an empty one.
  const IntMatrix empty_inner = imul(IntMatrix{2, 0, {}}, IntMatrix{0, 4, {}});
  EXPECT_EQ(empty_inner, im({{0, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(imul(im({{1, 2}, {3, 4}}), im({{5, 6}, {7, 8}})), im({{19, 22}, {43, 50}}));
  // Beyond 64 bits.
  const std::int64_t big = INT64_MAX;
  const IntMatrix sq = imul(im({{big}}), im({{big}}));
  EXPECT_EQ(sq.at(0, 0), BigInt(big) * BigInt(big));
}

// ---------------------------------------------------------------- Smith over Z

TEST(IntSmithTest, DocumentedTransforms) {
  // Transforms are not unique, so these rows pin the ones the algorithm picks; a different pivot
  // order may be valid and still fail here. In the first row U·A = [[2, 4], [0, 4]], and V then
  // takes twice column 0 from column 1, leaving diag(2, 4).
  struct Case {
    I64Rows a, s, u, v;
  };
  const Case cases[] = {
      {{{2, 4}, {6, 8}}, {{2, 0}, {0, 4}}, {{1, 0}, {3, -1}}, {{1, -2}, {0, 1}}},
      {{{0, 0}, {0, 5}}, {{5, 0}, {0, 0}}, {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
      {{{-3}}, {{3}}, {{-1}}, {{1}}},
  };
  for (const auto& c : cases) {
    auto f = IntMatrix::smith_normal_form(im(c.a));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->s, im(c.s));
    EXPECT_EQ(f->u, im(c.u));
    EXPECT_EQ(f->v, im(c.v));
  }
}

TEST(IntSmithTest, DiagonalsAndIdentities) {
  struct Case {
    I64Rows a, s;
  };
  // Several inputs are already diagonal but break the divisibility chain. diag(2, 3) becomes
  // diag(1, 6), the gcd and the lcm. For diag(12, 18, 8) the gcds of the 1 × 1, 2 × 2 and 3 × 3
  // minors are 2, 24 and 1728, so the entries are 2, 24/2 = 12 and 1728/24 = 72.
  const Case cases[] = {
      {{{2, 0}, {0, 3}}, {{1, 0}, {0, 6}}},
      {{{4, 6}, {6, 9}}, {{1, 0}, {0, 0}}},
      {{{6, 10, 15}}, {{1, 0, 0}}},
      {{{6}, {10}, {15}}, {{1}, {0}, {0}}},
      {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
      {{{0, 0, 0}, {0, 4, 0}, {0, 0, 6}}, {{2, 0, 0}, {0, 12, 0}, {0, 0, 0}}},
      {{{0, 3}, {0, 0}}, {{3, 0}, {0, 0}}},
      {{{12, 0, 0}, {0, 18, 0}, {0, 0, 8}}, {{2, 0, 0}, {0, 12, 0}, {0, 0, 72}}},
  };
  for (const auto& c : cases) {
    const IntMatrix a = im(c.a);
    auto f = IntMatrix::smith_normal_form(a);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->s, im(c.s));
    expect_int_smith(a, *f);
  }
  const auto u = IntMatrix::smith_normal_form(im({{6, 10, 15}}));
  // A single row can be reduced by column operations alone, so the 1 × 1 row transform is expected
  // to stay at 1.
  EXPECT_EQ(u->u, im({{1}}));
}

TEST(IntSmithTest, ZeroMatrixGivesPermutations) {
  auto f = IntMatrix::smith_normal_form(im({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  ASSERT_TRUE(f.has_value());
  // S is zero whatever U and V are, so this looks at the transforms themselves: each row must hold
  // a single 1 and zeros elsewhere. The order of the rows is left open.
  for (const IntMatrix* t : {&f->u, &f->v}) {
    for (std::size_t i = 0; i < 3; ++i) {
      int ones = 0;
      for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_TRUE(t->at(i, j) == 0 || t->at(i, j) == 1);
        ones += t->at(i, j) == 1;
      }
      EXPECT_EQ(ones, 1);
    }
  }
}

TEST(IntSmithTest, EmptyShapes) {
  // Without entries there is nothing to eliminate, yet the shape must survive and the transforms
  // must still be sized by rows and by columns: 0 × 3 gives a 0 × 0 U and a 3 × 3 V.
  for (auto [r, c] : {std::pair<std::size_t, std::size_t>{0, 3}, {2, 0}, {0, 0}}) {
    auto f = IntMatrix::smith_normal_form(IntMatrix{r, c, {}});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->s.rows, r);
    EXPECT_EQ(f->s.cols, c);
    EXPECT_TRUE(f->s.entries.empty());
    EXPECT_EQ(f->u, IntMatrix::identity(r));
    EXPECT_EQ(f->v, IntMatrix::identity(c));
  }
}

// The product of the diagonal up to k is the gcd of the k × k minors.
BigInt minors_gcd(const IntMatrix& a, std::size_t k) {
  // Zero is the neutral start for a gcd. If all k × k minors vanish the result stays 0, matching a
  // diagonal product that contains a zero.
  BigInt g(0);
  std::vector<std::size_t> rs(k), cs(k);
  // Steps an increasing index list to the next combination in lexicographic order, and returns
  // false after the last. It bumps the rightmost index that still has room and packs the later
  // ones right behind it: with n = 4, {0, 3} becomes {1, 2}, and {2, 3} ends the walk. The list
  // must not be longer than n, since the bound is computed in unsigned arithmetic.
  auto next = [](std::vector<std::size_t>& idx, std::size_t n) {
    for (std::size_t p = idx.size(); p-- > 0;)
      if (idx[p] < n - idx.size() + p) {
        ++idx[p];
        for (std::size_t q = p + 1; q < idx.size(); ++q) idx[q] = idx[q - 1] + 1;
        return true;
      }
    return false;
  };
  for (std::size_t p = 0; p < k; ++p) rs[p] = p;
  do {
    // The column walk leaves cs at its last combination, so it must start over for each choice of
    // rows; otherwise later row sets would see only one set of columns.
    for (std::size_t p = 0; p < k; ++p) cs[p] = p;
    do {
      IntMatrix sub{k, k, {}};
      for (auto i : rs)
        for (auto j : cs) sub.entries.push_back(a.at(i, j));
      g = BigInt::gcd(g, int_det(sub));
    } while (next(cs, a.cols));
  } while (next(rs, a.rows));
  return g;
}

TEST(IntSmithTest, RandomMatricesAgainstMinorGcds) {
  // A fixed seed makes each run draw the same matrices, so the trial number printed on failure is
  // enough to find the case again.
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t r = 1 + rng() % 4;
    const std::size_t c = 1 + rng() % 4;
    // Every third trial draws from −3..3, where zeros and common factors are frequent; the others
    // draw from −40..40. The random value is cast to signed before the spread is subtracted, since
    // the subtraction would wrap in unsigned arithmetic.
    const int spread = trial % 3 == 0 ? 3 : 40;
    I64Rows rows(r, std::vector<std::int64_t>(c));
    for (auto& row : rows)
      for (auto& e : row) e = static_cast<std::int64_t>(rng() % (2 * spread + 1)) - spread;
    if (trial % 5 == 0) rows[0].assign(c, 0);            // a zero row forces a rotation
    if (trial % 7 == 0 && r > 1) rows[r - 1] = rows[0];  // rank loss
    const IntMatrix a = im(rows);
    auto f = IntMatrix::smith_normal_form(a);
    ASSERT_TRUE(f.has_value());
    expect_int_smith(a, *f);
    // Compares the running product d₁·…·d_k with the gcd of the k × k minors, a quantity that
    // invertible row and column operations cannot change. This ties S to the input without using U
    // or V.
    BigInt prod(1);
    for (std::size_t k = 1; k <= std::min(r, c); ++k) {
      prod *= f->s.at(k - 1, k - 1);
      EXPECT_EQ(prod, minors_gcd(a, k)) << "k = " << k << " trial " << trial;
    }
  }
}

TEST(IntSmithTest, ExactDivisionFaults) {
  // An inexact quotient and a zero divisor must fault with different texts, so a truncated result
  // can never pass silently into an elimination. The last check shows that signs are kept when the
  // division is exact.
  EXPECT_EQ(fault_text([] { smith::exact_div(BigInt(7), BigInt(2)); }),
            "exact quotient required in Smith step");
  EXPECT_EQ(fault_text([] { smith::exact_div(BigInt(7), BigInt(0)); }),
            "division by zero in Smith step");
  EXPECT_EQ(smith::exact_div(BigInt(-12), BigInt(4)), BigInt(-3));
}

// ---------------------------------------------------------------- Hermite over Z

TEST(IntHermiteTest, FlintForm) {
  // Row operations only: U·A = H with no column transform. Here −row0 + row1 gives [1, 1] and
  // 3·row0 − 2·row1 gives [0, 2]; the 1 above the pivot 2 already lies in [0, 2).
  auto f = IntMatrix::hermite_normal_form(im({{2, 4}, {3, 5}}));
  EXPECT_EQ(f.h, im({{1, 1}, {0, 2}}));
  EXPECT_EQ(f.u, im({{-1, 1}, {3, -2}}));

  // Both empty shapes come back unchanged, and U is the identity on the row count, so it is 0 × 0
  // for the wide case and 2 × 2 for the tall one.
  auto wide = IntMatrix::hermite_normal_form(IntMatrix{0, 3, {}});
  EXPECT_EQ(wide.h, (IntMatrix{0, 3, {}}));
  EXPECT_EQ(wide.u, IntMatrix::identity(0));
  auto tall = IntMatrix::hermite_normal_form(IntMatrix{2, 0, {}});
  EXPECT_EQ(tall.h, (IntMatrix{2, 0, {}}));
  EXPECT_EQ(tall.u, IntMatrix::identity(2));

  // A 100-digit entry, far beyond a machine word. A lone positive pivot stays as it is; a negative
  // one is made positive by the row operation −1, which U has to record.
  const BigInt n = *BigInt::parse(std::string(99, '7') + "1");
  auto pos = IntMatrix::hermite_normal_form(IntMatrix{1, 1, {n}});
  EXPECT_EQ(pos.h, (IntMatrix{1, 1, {n}}));
  EXPECT_EQ(pos.u, im({{1}}));
  auto neg = IntMatrix::hermite_normal_form(IntMatrix{1, 1, {-n}});
  EXPECT_EQ(neg.h, (IntMatrix{1, 1, {n}}));
  EXPECT_EQ(neg.u, im({{-1}}));
}

TEST(IntHermiteTest, RandomShape) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    const std::size_t r = 1 + rng() % 4, c = 1 + rng() % 4;
    I64Rows rows(r, std::vector<std::int64_t>(c));
    for (auto& row : rows)
      for (auto& e : row) e = static_cast<std::int64_t>(rng() % 21) - 10;
    const IntMatrix a = im(rows);
    const auto f = IntMatrix::hermite_normal_form(a);
    EXPECT_EQ(imul(f.u, a), f.h);
    const BigInt d = int_det(f.u);
    EXPECT_TRUE(d == 1 || d == -1);
    // Echelon: pivots strictly right of the previous ones, positive, the
    // entries above reduced into [0, pivot), zero rows last.
    std::size_t last = 0;
    bool seen_zero_row = false;
    for (std::size_t i = 0; i < r; ++i) {
      // Finds the pivot column of row i, its first non-zero entry; reaching c means the whole row
      // is zero.
      std::size_t p = 0;
      while (p < c && f.h.at(i, p).is_zero()) ++p;
      if (p == c) {
        seen_zero_row = true;
        continue;
      }
      EXPECT_FALSE(seen_zero_row);
      // Row 0 has no earlier pivot to compare with. Without this guard a pivot in column 0 would
      // fail against the initial value of last.
      if (i > 0) {
        EXPECT_GT(p, last);
      }
      last = p;
      EXPECT_GT(f.h.at(i, p).sign(), 0);
      // Only the rows above the pivot are checked here; the zeros below it follow from the pivots
      // moving strictly right.
      for (std::size_t k = 0; k < i; ++k) {
        EXPECT_GE(f.h.at(k, p).sign(), 0);
        EXPECT_LT(f.h.at(k, p), f.h.at(i, p));
      }
    }
  }
}

// ---------------------------------------------------------------- Q[x]

RatUniPoly P(std::vector<std::int64_t> c) {
  // Coefficients run from the constant term upwards: P({2, -3, 1}) is x² − 3x + 2, and P({}) is
  // the zero polynomial. The list passes through trim because it may end in zeros, as the randomly
  // drawn ones do.
  RatUniPoly p;
  for (auto v : c) p.coeffs.emplace_back(BigInt(static_cast<long long>(v)));
  return RatUniPoly::trim(std::move(p));
}
const RatUniPoly X = P({0, 1});

// The polynomial twin of im, with the same demand for rows of equal width.
PolyMatrix pm(std::vector<std::vector<RatUniPoly>> rows) {
  auto m = PolyMatrix::from_rows(std::move(rows));
  EXPECT_TRUE(m.has_value());
  return *m;
}

PolyMatrix pmul(const PolyMatrix& a, const PolyMatrix& b) {
  auto c = PolyMatrix::mul(a, b);
  EXPECT_TRUE(c.has_value());
  return *c;
}

// Mirrors expect_int_smith over Q[x]. The units there are the non-zero constants, so the
// determinants of U and V are tested by degree instead of against ±1, and a monic diagonal
// replaces the non-negative one.
void expect_poly_smith(const PolyMatrix& m, const PolyMatrix::Smith& f) {
  EXPECT_EQ(pmul(pmul(f.u, m), f.v), f.s);
  EXPECT_EQ(poly_det(f.u).degree(), 0);
  EXPECT_EQ(poly_det(f.v).degree(), 0);
  const std::size_t k = std::min(m.rows, m.cols);
  for (std::size_t i = 0; i < m.rows; ++i)
    for (std::size_t j = 0; j < m.cols; ++j)
      if (i != j) {
        EXPECT_TRUE(f.s.at(i, j).is_zero());
      }
  for (std::size_t i = 0; i < k; ++i) {
    const RatUniPoly& d = f.s.at(i, i);
    // The zero polynomial has no leading coefficient to compare with 1, so zero diagonal entries
    // skip the monic check.
    if (!d.is_zero()) {
      EXPECT_EQ(d.lc(), BigRat(1));
    }
    if (i + 1 < k && !f.s.at(i + 1, i + 1).is_zero()) {
      ASSERT_FALSE(d.is_zero()) << "zeros come last";
      // The second part of divrem is the remainder, so this is the divisibility chain. The ASSERT
      // above has already ruled out a zero divisor.
      EXPECT_TRUE(RatUniPoly::divrem(f.s.at(i + 1, i + 1), d).second.is_zero());
    }
  }
}

TEST(PolyMatrixTest, ShapesAndTranspose) {
  auto bad = PolyMatrix::from_rows({{X, X}, {X}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), MatrixShapeError(matrix_shape_error::DimensionMismatch{1, 2, 1}));
  auto mism = PolyMatrix::mul(pm({{X, X}}), pm({{X, X}}));
  EXPECT_EQ(mism.error(), MatrixShapeError(matrix_shape_error::IncompatibleMultiply{2, 1}));
  const PolyMatrix m = pm({{X, P({1}), P({})}, {P({2, 3}), P({0, 0, 1}), X}});
  const PolyMatrix t = PolyMatrix::transpose(m);
  EXPECT_EQ(t.rows, 3u);
  EXPECT_EQ(t.cols, 2u);
  // Row 1, column 0 of the original, 3x + 2, must land in row 0, column 1. A non-square matrix is
  // used so that swapped dimensions would show.
  EXPECT_EQ(t.at(0, 1), P({2, 3}));
  EXPECT_EQ(PolyMatrix::transpose(t), m);
  EXPECT_EQ(pmul(PolyMatrix{2, 0, {}}, PolyMatrix{0, 2, {}}), pm({{P({}), P({})}, {P({}), P({})}}));
}

TEST(PolySmithTest, DocumentedCases) {
  // [2x + 4]: S monic, U the inverse scaling.
  auto one = PolyMatrix::smith_normal_form(pm({{P({4, 2})}}));
  // The factor 2 is a unit in Q[x], so 2x + 4 normalises to x + 2, and the 1/2 goes into U while V
  // stays at 1.
  EXPECT_EQ(one.s, pm({{P({2, 1})}}));
  EXPECT_EQ(one.u, pm({{RatUniPoly::constant(BigRat(BigInt(1), BigInt(2)))}}));
  EXPECT_EQ(one.v, pm({{P({1})}}));
  const RatUniPoly x2x = P({0, 1, 1});
  struct Case {
    PolyMatrix m;
    PolyMatrix s;
  };
  // Coprime entries such as x and x + 1 merge into 1 and their product x² + x; a row or column
  // such as x², x² + x, 2x collapses to its gcd x. The checks after the loop pick cases[2] and
  // cases[5] by position, so new cases belong at the end.
  const Case cases[] = {
      {pm({{X, P({})}, {P({}), P({1, 1})}}), pm({{P({1}), P({})}, {P({}), x2x}})},
      {pm({{P({1, 1}), P({})}, {P({}), X}}), pm({{P({1}), P({})}, {P({}), x2x}})},
      {pm({{X, P({})}, {P({}), P({0, 0, 1})}}), pm({{X, P({})}, {P({}), P({0, 0, 1})}})},
      {pm({{P({0, 0, 1}), P({0, 1, 1}), P({0, 2})}}), pm({{X, P({}), P({})}})},
      {pm({{P({0, 0, 1})}, {P({0, 1, 1})}, {P({0, 2})}}), pm({{X}, {P({})}, {P({})}})},
      {pm({{P({}), X}, {P({}), P({})}}), pm({{X, P({})}, {P({}), P({})}})},
      {pm({{P({}), P({})}, {P({}), P({})}}), pm({{P({}), P({})}, {P({}), P({})}})},
  };
  for (const auto& c : cases) {
    const auto f = PolyMatrix::smith_normal_form(c.m);
    EXPECT_EQ(f.s, c.s);
    expect_poly_smith(c.m, f);
  }
  // diag(x, x²) is already a chain: nothing to repair.
  const auto chain = PolyMatrix::smith_normal_form(cases[2].m);
  EXPECT_EQ(chain.u, PolyMatrix::identity(2));
  EXPECT_EQ(chain.v, PolyMatrix::identity(2));
  // The zero column 0 is swapped away, and V records it.
  const auto swapped = PolyMatrix::smith_normal_form(cases[5].m);
  EXPECT_EQ(swapped.v, pm({{P({}), P({1})}, {P({1}), P({})}}));
}

TEST(PolySmithTest, EmptyShapes) {
  for (auto [r, c] : {std::pair<std::size_t, std::size_t>{0, 2}, {3, 0}}) {
    const auto f = PolyMatrix::smith_normal_form(PolyMatrix{r, c, {}});
    EXPECT_EQ(f.s, (PolyMatrix{r, c, {}}));
    EXPECT_EQ(f.u, PolyMatrix::identity(r));
    EXPECT_EQ(f.v, PolyMatrix::identity(c));
  }
}

TEST(PolySmithTest, RandomMatrices) {
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t r = 1 + rng() % 4, c = 1 + rng() % 4;
    std::vector<std::vector<RatUniPoly>> rows(r, std::vector<RatUniPoly>(c));
    for (auto& row : rows)
      for (auto& e : row) {
        // Zero to two coefficients, so entries have degree at most 1 and about a third of them are
        // the zero polynomial.
        std::vector<std::int64_t> co(rng() % 3);
        for (auto& v : co) v = static_cast<std::int64_t>(rng() % 5) - 2;
        e = P(co);
      }
    const PolyMatrix m = pm(rows);
    const auto f = PolyMatrix::smith_normal_form(m);
    expect_poly_smith(m, f);
  }
}

TEST(PolySmithTest, CharacteristicMatrixGivesInvariantFactors) {
  // x·I − diag(1, 1, 2): invariant factors x − 1 and (x − 1)(x − 2).
  const PolyMatrix m =
      pm({{P({-1, 1}), P({}), P({})}, {P({}), P({-1, 1}), P({})}, {P({}), P({}), P({-2, 1})}});
  const auto f = PolyMatrix::smith_normal_form(m);
  // The diagonal 1, x − 1, x² − 3x + 2 multiplies to (x − 1)²(x − 2), the characteristic
  // polynomial. The leading 1 fills the place of an invariant factor that is trivial.
  EXPECT_EQ(
      f.s, pm({{P({1}), P({}), P({})}, {P({}), P({-1, 1}), P({})}, {P({}), P({}), P({2, -3, 1})}}));
  expect_poly_smith(m, f);
}

TEST(PolySmithTest, InvariantFactorsAgreeWithElementaryDivisors) {
  // Two independent roads to the invariant factors of x·I − M: the Smith
  // diagonal, and the ranks of p(M)^k for the irreducible factors p.
  std::mt19937_64 rng(17);
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t n = 1 + rng() % 5;
    std::vector<std::vector<BigRat>> m(n, std::vector<BigRat>(n));
    std::vector<std::vector<RatUniPoly>> xm(n, std::vector<RatUniPoly>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        // Sparse small entries, now and then halves: repeated factors are common.
        const auto v = static_cast<long>(rng() % 3 == 0 ? rng() % 5 : 2) - 2;
        // Every fourth trial halves the entries, so the invariants also have to come out right for
        // coefficients that are not integers.
        m[i][j] = trial % 4 == 0 ? BigRat(BigInt(v), BigInt(2)) : BigRat(BigInt(v));
        const RatUniPoly neg = RatUniPoly::constant(-m[i][j]);
        // Builds x·I − M beside M: x − m on the diagonal, −m elsewhere. The two must describe the
        // same matrix, because one feeds the Smith form and the other the invariants.
        xm[i][j] = i == j ? RatUniPoly::add(X, neg) : neg;
      }
    if (trial % 3 == 0)  // a scalar block on the diagonal: a derogatory matrix
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m[i][j] = i == j ? BigRat(BigInt(1)) : BigRat();
    // M was just replaced by the identity, so x·I − M has to be replaced as well, by x − 1 on the
    // diagonal. Leaving the old one would compare two unrelated matrices.
    if (trial % 3 == 0)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) xm[i][j] = i == j ? P({-1, 1}) : P({});
    const auto s = PolyMatrix::smith_normal_form(pm(xm)).s;
    // Diagonal entries of degree 0 are units and carry no invariant, so they are dropped. The
    // vector comparison then also fixes the number of factors and their order, each dividing the
    // next.
    std::vector<RatUniPoly> expected;
    for (std::size_t i = 0; i < n; ++i)
      if (s.at(i, i).degree() >= 1) expected.push_back(s.at(i, i));
    EXPECT_EQ(forms_detail::similarity_invariants(m), expected) << trial;
  }
}

// ---------------------------------------------------------------- Hermite over Q[x]

TEST(PolyHermiteTest, ColumnForm) {
  struct Case {
    PolyMatrix m, h, v;
  };
  // Column operations act from the right, so H = M·V, and V is what the result's u field holds
  // here. In the first case [x², x] loses x times its second column from the first, giving [0, x].
  // The last case shows that pivots are not made monic: −2x becomes 2x by a sign change alone.
  const Case cases[] = {
      {pm({{P({0, 0, 1}), X}}), pm({{P({}), X}}), pm({{P({1}), P({})}, {P({0, -1}), P({1})}})},
      {pm({{X, P({0, 0, 1})}}), pm({{P({}), X}}), pm({{X, P({1})}, {P({-1}), P({})}})},
      {pm({{P({0, -2})}}), pm({{P({0, 2})}}), pm({{P({-1})}})},
  };
  for (const auto& c : cases) {
    const auto f = smith_poly::hermite_normal_form(c.m);
    EXPECT_EQ(f.h, c.h);
    EXPECT_EQ(f.u, c.v);
  }
  // x + 1 and x are coprime, so their gcd 1 ends up in the last column and the other entry is
  // cleared.
  EXPECT_EQ(smith_poly::hermite_normal_form(pm({{P({1, 1}), X}})).h, pm({{P({}), P({1})}}));
  const auto empty = smith_poly::hermite_normal_form(PolyMatrix{0, 3, {}});
  EXPECT_EQ(empty.h, (PolyMatrix{0, 3, {}}));
  EXPECT_EQ(empty.u, PolyMatrix::identity(3));
}

TEST(PolyHermiteTest, ZeroRowKeepsThePivotColumn) {
  // The bottom row is zero: the row above it is processed with the same pivot column.
  const PolyMatrix m = pm({{X, P({1, 1})}, {P({}), P({})}});
  const auto f = smith_poly::hermite_normal_form(m);
  EXPECT_EQ(pmul(m, f.u), f.h);
  // The pivot remains in the last column although the zero row used none: x and x + 1 reduce to 0
  // and the gcd 1, in that order.
  EXPECT_EQ(f.h.at(0, 0), P({}));
  EXPECT_EQ(f.h.at(0, 1), P({1}));
}

TEST(PolyHermiteTest, RowFormHolds) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 25; ++trial) {
    const std::size_t r = 1 + rng() % 3, c = 1 + rng() % 3;
    std::vector<std::vector<RatUniPoly>> rows(r, std::vector<RatUniPoly>(c));
    for (auto& row : rows)
      for (auto& e : row) {
        std::vector<std::int64_t> co(rng() % 4);
        for (auto& v : co) v = static_cast<std::int64_t>(rng() % 7) - 3;
        e = P(co);
      }
    const PolyMatrix m = pm(rows);
    const auto col = smith_poly::hermite_normal_form(m);
    EXPECT_EQ(pmul(m, col.u), col.h);
    const RatUniPoly dv = poly_det(col.u);
    // Stricter than the Smith check, where any constant of degree 0 would do: the determinant has
    // to be exactly 1 or −1, so no column may have been scaled by another rational.
    EXPECT_TRUE(dv == P({1}) || dv == P({-1})) << trial;
    // The row form multiplies from the left, U·M = H, and must match the column form of the
    // transposed matrix, transposed back.
    const auto row = PolyMatrix::hermite_normal_form(m);
    EXPECT_EQ(pmul(row.u, m), row.h);
    EXPECT_EQ(row.h,
              PolyMatrix::transpose(smith_poly::hermite_normal_form(PolyMatrix::transpose(m)).h));
  }
}

// ---------------------------------------------------------------- rational canonical form

struct RcfTest : ::testing::Test {
  // Must be declared before x: members are initialised in declaration order, and x is created from
  // this pool.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId n(std::int64_t v) const { return pool.integer_i64(v); }

  // Interns each integer in the fixture's pool, so matrices built here can be compared directly
  // with results computed in that pool. Rows must be of equal width.
  Matrix mat(const I64Rows& rows) const {
    std::vector<std::vector<ExprId>> ids;
    for (const auto& row : rows) {
      ids.emplace_back();
      for (auto v : row) ids.back().push_back(n(v));
    }
    return *Matrix::from_rows(std::move(ids));
  }

  // Entries as exact rationals; a non-number entry fails the test.
  std::vector<std::vector<BigRat>> values(const Matrix& m) const {
    std::vector<std::vector<BigRat>> out(m.rows(), std::vector<BigRat>(m.cols()));
    for (std::size_t i = 0; i < m.rows(); ++i)
      for (std::size_t j = 0; j < m.cols(); ++j) {
        auto q = pool.as_rational(m.at(i, j));
        EXPECT_TRUE(q.has_value()) << "entry " << i << "," << j;
        // The function returns a value, so it cannot use ASSERT to leave early. A failed entry is
        // reported, stays at its default, and the remaining entries are still checked.
        if (q) out[i][j] = *q;
      }
    return out;
  }

  // Plain triple-loop product on exact rationals, independent of the matrix code under test. The
  // right factor must have at least one row, since its width is read from b[0].
  static std::vector<std::vector<BigRat>> product(const std::vector<std::vector<BigRat>>& a,
                                                  const std::vector<std::vector<BigRat>>& b) {
    std::vector<std::vector<BigRat>> c(a.size(), std::vector<BigRat>(b[0].size()));
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t j = 0; j < b[0].size(); ++j)
        for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
  }

  // P invertible and M·P = P·C: C = P⁻¹·M·P.
  void expect_similar(const Matrix& m, const RationalCanonicalForm& f) const {
    // Comparing M·P with P·C avoids inverting P, but the equation alone proves little: P = 0
    // satisfies it for any C. The determinant check is what turns it into similarity.
    const auto mv = values(m), pv = values(f.p), cv = values(f.c);
    EXPECT_EQ(product(mv, pv), product(pv, cv));
    const BigRat d = laplace<BigRat>(
        pv, BigRat(), BigRat(1), [](const BigRat& a, const BigRat& b) { return a * b; },
        [](const BigRat& a, const BigRat& b) { return a + b; }, [](const BigRat& a) { return -a; });
    EXPECT_FALSE(d.is_zero()) << "singular P";
  }
};

TEST_F(RcfTest, DocumentedTransforms) {
  struct Case {
    I64Rows m, p, c;
  };
  // C has ones below the diagonal and the negated low coefficients of the factor in its last
  // column. [[1, 1], [0, 1]] has the factor x² − 2x + 1, so that column is −1, 2. The columns of P
  // are a start vector and its image: v = (0, 1) and M·v = (1, 1).
  const Case cases[] = {
      {{{2}}, {{1}}, {{2}}},
      {{{0, 0}, {0, 0}}, {{1, 0}, {0, 1}}, {{0, 0}, {0, 0}}},
      {{{1, 1}, {0, 1}}, {{0, 1}, {1, 1}}, {{0, -1}, {1, 2}}},
      {{{1, 0}, {0, 2}}, {{1, 1}, {1, 2}}, {{0, -2}, {1, 3}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      // A companion matrix is its own form, reached from e₀.
      {{{0, 0, 6}, {1, 0, -11}, {0, 1, 6}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{0, 0, 6}, {1, 0, -11}, {0, 1, 6}}},
  };
  for (const auto& c : cases) {
    const Matrix m = mat(c.m);
    auto f = rational_canonical_form(m, pool);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->p, mat(c.p)) << f->p.display(pool);
    EXPECT_EQ(f->c, mat(c.c)) << f->c.display(pool);
    expect_similar(m, *f);
  }
}

TEST_F(RcfTest, TransformIsNeverSingular) {
  // Start vectors whose chains fall back into the span already gathered, or
  // do not close under the factor, are refused: each of these once came with
  // a singular P or with M·P ≠ P·C.
  const I64Rows cases[] = {
      {{0, 1}, {0, 0}},
      {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}},
      {{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 5}},
      {{0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}},
      {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}},
      {{2, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, -1}, {0, 0, 1, 0}},
      {{1, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 0, 4, 0}, {0, 0, 0, 0, 4}},
  };
  for (const auto& rows : cases) {
    const Matrix m = mat(rows);
    auto f = rational_canonical_form(m, pool);
    ASSERT_TRUE(f.has_value()) << m.display(pool);
    expect_similar(m, *f);
  }
  // [[0, 1], [0, 0]]: e₀ is refused (M·e₀ = 0), e₁ starts the chain.
  auto f = rational_canonical_form(mat({{0, 1}, {0, 0}}), pool);
  // The columns of P are e₁ and M·e₁ = e₀. The factor is x², whose lower coefficients are zero, so
  // only the 1 below the diagonal of C remains.
  EXPECT_EQ(f->p, mat({{0, 1}, {1, 0}}));
  EXPECT_EQ(f->c, mat({{0, 0}, {1, 0}}));
}

TEST_F(RcfTest, RandomMatrices) {
  std::mt19937_64 rng(13);
  for (int trial = 0; trial < 30; ++trial) {
    const std::size_t size = 1 + rng() % 4;
    I64Rows rows(size, std::vector<std::int64_t>(size));
    // Small entries and many zeros give repeated factors often.
    for (auto& row : rows)
      for (auto& e : row) e = rng() % 3 == 0 ? static_cast<std::int64_t>(rng() % 5) - 2 : 0;
    const Matrix m = mat(rows);
    auto f = rational_canonical_form(m, pool);
    ASSERT_TRUE(f.has_value()) << m.display(pool);
    expect_similar(m, *f);
  }
}

TEST_F(RcfTest, RationalEntriesAndErrors) {
  // Add[1, Mul[2, 1/3]] is the constant 5/3.
  const ExprId five_thirds = pool.add({n(1), pool.mul({n(2), pool.rational(1, 3)})});
  auto q = rational_canonical_form(*Matrix::from_rows({{five_thirds}}), pool);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(pool.as_rational(q->c.at(0, 0)), BigRat(BigInt(5), BigInt(3)));

  // Folds success and failure into one string, so an input that is wrongly accepted shows up as
  // "ok" in the failure message.
  auto code_of = [&](const Matrix& m) {
    auto r = rational_canonical_form(m, pool);
    return r ? std::string("ok") : std::string(r.error().code());
  };
  EXPECT_EQ(code_of(Matrix()), "E-LINALG-007");
  EXPECT_EQ(code_of(mat({{1, 2, 3}, {4, 5, 6}})), "E-LINALG-001");
  // A symbol, a float and an unevaluated power are refused as entries. The power 2^(−1) equals 1/2
  // yet is not accepted, unlike the sum and product above that evaluate to 5/3. The bad entry sits
  // off the diagonal of a 2 × 2 matrix.
  const ExprId bad[] = {x, pool.float_(0.5, 53), pool.pow(n(2), n(-1))};
  for (ExprId e : bad)
    EXPECT_EQ(code_of(*Matrix::from_rows({{n(1), e}, {n(0), n(1)}})), "E-LINALG-009");

  // The 0 × 0 matrix carries no undecided zero test to be reported instead.
  auto empty = rational_canonical_form(Matrix(), pool);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(report_with_zero_test(empty.error()).code, "E-LINALG-007");
}

TEST_F(RcfTest, BlockDiagonal) {
  const Matrix a = mat({{1, 2}, {3, 4}});
  const Matrix b = *Matrix::from_rows({{x}});
  // The blocks need not have equal size or numeric entries; the places outside them are filled
  // with the integer 0. An empty list of blocks gives the default matrix.
  const Matrix d = Matrix::block_diagonal(std::vector<Matrix>{a, b}, pool);
  EXPECT_EQ(d, *Matrix::from_rows({{n(1), n(2), n(0)}, {n(3), n(4), n(0)}, {n(0), n(0), x}}));
  EXPECT_EQ(Matrix::block_diagonal({}, pool), Matrix());
}

TEST(FormsBudgetTest, LongEliminationsStopAtTheStepCap) {
  I64Rows rows(6, std::vector<std::int64_t>(6));
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < 6; ++j)
      rows[i][j] = static_cast<std::int64_t>((i * 7 + j * 3) % 11) - 5;
  const IntMatrix a = im(rows);
  // The matrix is built before the guard exists, so the cap of three steps applies to the
  // elimination alone. catch_stop turns the stop into an error value that the test can read.
  budget::Guard guard(Budget{std::nullopt, 3, std::nullopt});
  auto r = budget::catch_stop([&] { (void)IntMatrix::smith_normal_form(a); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
}

// A product shape whose entry count leaves 64 bits is refused by the size
// cap like any other too large one, and a shape within it passes.
TEST(FormsBudgetTest, EntryCountsPastTheCapAreBudgetRefusals) {
  struct Case {
    std::size_t rows, cols;
    std::optional<std::string_view> code;
  };
  // A plain 64-bit product would mislead: 2³² · 2³² wraps to 0 and would look like an empty
  // matrix. The next two cases bracket the cap, with 2²⁷ entries refused and 2²⁶ accepted. Zero
  // rows pass whatever the width, since the true count is 0. No guard is installed here, so the
  // refusal does not depend on one.
  for (const Case& c : {Case{SIZE_MAX, 2, "E-BUDGET-002"},
                        Case{std::size_t{1} << 32, std::size_t{1} << 32, "E-BUDGET-002"},
                        Case{std::size_t{1} << 14, std::size_t{1} << 13, "E-BUDGET-002"},
                        Case{std::size_t{1} << 13, std::size_t{1} << 13, std::nullopt},
                        Case{0, SIZE_MAX, std::nullopt}}) {
    auto r = budget::catch_stop([&] { forms_detail::check_entries(c.rows, c.cols); });
    if (c.code) {
      ASSERT_FALSE(r.has_value()) << c.rows << "x" << c.cols;
      EXPECT_EQ(r.error().code(), *c.code);
    } else {
      EXPECT_TRUE(r.has_value()) << c.rows << "x" << c.cols;
    }
  }
}

// ---------------------------------------------------------------- sign facts

TEST(SignFactTest, PredicateFacts) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId zero = pool.integer(0);
  const ExprId rzero = pool.rational_from_parts(BigInt(0), BigInt(1));
  // In a SignFact the first field is 1 for "positive" and 0 for "non-zero"; the second is the
  // expression it speaks about.
  const SignFact px{1, x}, nx{0, x}, ny{0, y}, nzero{0, zero};
  struct Case {
    ExprId pred;
    std::vector<SignFact> facts;
  };
  // Only strict comparisons with a literal zero that make the other side positive, and ≠ against
  // zero, yield facts. x < 0, ≤, ≥, =, "or" and "not" yield none, even when the inner predicate
  // alone would. Conjunctions, nested ones included, are flattened in order and keep duplicates.
  // Comparing x with y + (−1)·y gives nothing, since that side is not a literal zero, and 0 ≠ 0 is
  // recorded as it stands.
  const Case cases[] = {
      {pool.pred_lt(zero, x), {px}},
      {pool.pred_lt(x, zero), {}},
      {pool.pred_gt(x, zero), {px}},
      {pool.pred_gt(zero, x), {}},
      {pool.pred_ne(x, zero), {nx}},
      {pool.pred_ne(zero, x), {nx}},
      {pool.pred_ne(zero, zero), {nzero}},
      {pool.pred_le(zero, x), {}},
      {pool.pred_ge(x, zero), {}},
      {pool.pred_eq(x, zero), {}},
      {pool.pred_or({pool.pred_gt(x, zero)}), {}},
      {pool.pred_not(pool.pred_gt(x, zero)), {}},
      {pool.pred_true(), {}},
      {pool.pred_gt(x, rzero), {px}},
      {pool.pred_gt(x, pool.add({y, pool.mul({n1(pool), y})})), {}},
      {pool.pred_and({pool.pred_lt(zero, x), pool.pred_ne(y, zero), pool.pred_lt(zero, x)}),
       {px, ny, px}},
      {pool.pred_and({pool.pred_and({pool.pred_ne(y, zero)}), pool.pred_gt(x, zero)}), {ny, px}},
      {x, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(assumptions::predicate_facts(pool, c.pred), c.facts);

  // The test looks at the node, not at its value: the exact rational 0/1 counts, while x + (−1)·x
  // and the float 0.0 do not.
  EXPECT_TRUE(assumptions::is_literal_zero(pool, rzero));
  EXPECT_FALSE(assumptions::is_literal_zero(pool, pool.add({x, pool.mul({n1(pool), x})})));
  EXPECT_FALSE(assumptions::is_literal_zero(pool, pool.float_(0.0, 53)));
}

TEST(SignFactTest, PushAndDomainWalk) {
  ExprPool pool;
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId z = pool.symbol("z", Domain::NonZero);
  const ExprId r = pool.symbol("r", Domain::Real);
  std::vector<SignFact> facts;
  // Pushing the same fact twice keeps one copy, but "p is non-zero" is stored beside "p is
  // positive" although it follows from it: facts are compared as they stand, not by implication.
  assumptions::push_fact(facts, {1, p});
  assumptions::push_fact(facts, {1, p});
  assumptions::push_fact(facts, {0, p});
  EXPECT_EQ(facts, (std::vector<SignFact>{{1, p}, {0, p}}));

  std::vector<SignFact> walked;
  // z occurs twice, in the product and as the exponent, but may contribute only once. The positive
  // p gives both "positive" and "non-zero", the non-zero z gives one fact, and the merely real r
  // gives none, which makes three.
  assumptions::collect_domain_facts(pool.add({pool.mul({z, r}), pool.pow(p, z)}), pool, walked);
  // Each fact once, whatever the walk order.
  EXPECT_EQ(walked.size(), 3u);
  for (const SignFact& f : {SignFact{1, p}, SignFact{0, p}, SignFact{0, z}})
    EXPECT_NE(std::find(walked.begin(), walked.end(), f), walked.end());
}
TEST(MatrixShapeErrorTest, DisplayTexts) {
  // The text names the found width before the expected one, the reverse of the field order, and
  // prints the stored row index unchanged.
  EXPECT_EQ(MatrixShapeError(matrix_shape_error::DimensionMismatch{2, 3, 4}).fmt(),
            "row 2 has 4 columns, expected 3");
  EXPECT_EQ(MatrixShapeError(matrix_shape_error::IncompatibleMultiply{2, 3}).fmt(),
            "cannot multiply 2-wide matrix by matrix with 3 rows");
}
}  // namespace
}  // namespace vortanix
