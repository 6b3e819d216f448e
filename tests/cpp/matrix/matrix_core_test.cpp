// Internals of the matrix core that Python cannot reach cheaply: the zero
// test's verdicts and record, exact paths against hand-made oracles, and the
// budget and size caps.
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/null_space.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

class MatrixCore : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId n(int v) { return pool.integer(v); }
  ExprId q(int a, int b) { return pool.rational(a, b); }
  Matrix rows(std::vector<std::vector<ExprId>> r) { return *Matrix::from_rows(std::move(r)); }
  std::string text(ExprId e) { return plain_text(pool, e); }
};

TEST_F(MatrixCore, ZeroTestVerdicts) {
  const ExprId minus_zero = pool.float_(-0.0, 53);
  struct Case {
    ExprId e;
    ZeroVerdict v;
  } cases[] = {
      {n(0), ZeroVerdict::Zero},
      {q(0, 3), ZeroVerdict::Zero},
      {minus_zero, ZeroVerdict::Zero},
      {x, ZeroVerdict::NonZero},
      {pool.symbol("k", Domain::Integer), ZeroVerdict::NonZero},
      {pool.func(fn::exp(), {pool.add({x, y})}), ZeroVerdict::NonZero},
      // x - x simplifies to 0 before any probing.
      {pool.add({x, pool.mul({n(-1), x})}), ZeroVerdict::Zero},
      // (x + 1)^2 - x^2 - 2x - 1 only vanishes after expansion.
      {pool.add({pool.pow(pool.add({x, n(1)}), n(2)), pool.mul({n(-1), pool.pow(x, n(2))}),
                 pool.mul({n(-2), x}), n(-1)}),
       ZeroVerdict::Zero},
  };
  for (const Case& c : cases) EXPECT_EQ(zero_test::is_zero(pool, c.e), c.v) << text(c.e);
}

// Constants the real balls cannot evaluate, exact zeros among radicals, and
// zeros no ball can prove.
TEST_F(MatrixCore, ZeroTestOnRadicalConstants) {
  const ExprId I = pool.imaginary_unit();
  auto sqrt = [&](ExprId a) { return pool.func(fn::sqrt(), {a}); };
  auto neg = [&](ExprId a) { return pool.mul({n(-1), a}); };
  auto inv = [&](ExprId a) { return pool.pow(a, n(-1)); };
  const ExprId r5 = sqrt(n(5));
  const ExprId phi = pool.mul({q(1, 2), pool.add({n(1), r5})});
  // λ = (7 − √−11)/2 and λ = (3 − √−15)/2 are roots of λ² − 7λ + 15 and λ² − 3λ + 6.
  const ExprId l11 = pool.mul({q(1, 2), pool.add({n(7), neg(sqrt(n(-11)))})});
  const ExprId l15 = pool.mul({q(1, 2), pool.add({n(3), neg(sqrt(n(-15)))})});
  // u = A^(1/3) with A = √(65/9) − 73/27, a negative real, as in the closed
  // form of a cubic's roots.
  const ExprId A = pool.add({sqrt(q(65, 9)), q(-73, 27)});
  const ExprId u = pool.pow(A, q(1, 3));
  // √2 − p/q for a convergent p/q of √2: below 1e−46, closer to 0 than a
  // 128-bit ball of a sum of magnitude 1 can tell.
  const ExprId pell =
      pool.add({sqrt(n(2)),
                neg(pool.mul({pool.integer_big(*BigInt::parse("111760107268250945908601")),
                              inv(pool.integer_big(*BigInt::parse("79026329715516201199301")))}))});
  struct Case {
    ExprId e;
    ZeroVerdict v;
    const char* what;
  } cases[] = {
      {sqrt(n(-3)), ZeroVerdict::NonZero, "sqrt(-3)"},
      {I, ZeroVerdict::NonZero, "I"},
      {pool.add({n(2), pool.mul({q(1, 2), pool.pow(pool.add({n(3), neg(l11)}), n(2))})}),
       ZeroVerdict::NonZero, "2 + (3 - l11)^2/2"},
      {pool.add({n(3), pool.pow(sqrt(n(-3)), n(2))}), ZeroVerdict::Zero, "3 + sqrt(-3)^2"},
      {pool.add({n(-1), phi, neg(inv(phi))}), ZeroVerdict::Zero, "-1 + phi - 1/phi"},
      {pool.add({pool.pow(l11, n(2)), pool.mul({n(-7), l11}), n(15)}), ZeroVerdict::Zero,
       "l11 root"},
      {pool.add({n(3), neg(l15), pool.mul({n(6), inv(neg(l15))})}), ZeroVerdict::Zero,
       "3 - l15 - 6/l15"},
      {pool.add({sqrt(n(12)), pool.mul({n(-2), sqrt(n(3))})}), ZeroVerdict::Zero,
       "sqrt(12) - 2 sqrt(3)"},
      {pool.add({sqrt(q(-1, 4)), pool.mul({q(-1, 2), I})}), ZeroVerdict::Zero, "sqrt(-1/4) - I/2"},
      {pool.add({sqrt(n(6)), neg(pool.mul({sqrt(n(2)), sqrt(n(3))}))}), ZeroVerdict::Zero,
       "sqrt 6 - sqrt 2 sqrt 3"},
      {pool.add({sqrt(n(2)), neg(sqrt(n(3)))}), ZeroVerdict::NonZero, "sqrt 2 - sqrt 3"},
      {pool.add({pool.pow(u, n(3)), neg(A)}), ZeroVerdict::Zero, "u^3 - A"},
      {pool.add({pool.mul({u, inv(u)}), n(-1)}), ZeroVerdict::Zero, "u/u - 1"},
      {pell, ZeroVerdict::NonZero, "sqrt(2) - p/q"},
  };
  for (const Case& c : cases) EXPECT_EQ(zero_test::is_zero(pool, c.e), c.v) << c.what;
  // A zero outside every exact method: the ball holds 0 and proves nothing.
  const ExprId c3 = pool.func(fn::cos(), {pool.mul({q(1, 3), pool.func("acos", {q(1, 2)})})});
  const ExprId cos_zero =
      pool.add({pool.mul({n(4), pool.pow(c3, n(3))}), pool.mul({n(-3), c3}), q(-1, 2)});
  EXPECT_EQ(zero_test::is_zero(pool, cos_zero), ZeroVerdict::Undecided);
}

TEST_F(MatrixCore, ExactRadicalArithmeticStopsOnCancellation) {
  // A zero sum of many terms: no ball decides it, so the exact arithmetic
  // walks it, and a cancellation stops that walk as a budget stop.
  const ExprId r2 = pool.func(fn::sqrt(), {n(2)});
  std::vector<ExprId> terms;
  for (int k = 1; k <= 40; ++k) {
    terms.push_back(pool.mul({n(k), r2}));
    terms.push_back(pool.mul({n(-k), r2}));
  }
  const ExprId sum = pool.add(terms);
  ASSERT_EQ(zero_test::decide(pool, sum, 0), ZeroVerdict::Zero);
  budget::request_cancel();
  EXPECT_THROW(zero_test::decide(pool, sum, 0), budget::Stop);
  budget::clear_cancel();
}

TEST_F(MatrixCore, SymbolCountCapsProbing) {
  std::vector<ExprId> terms;
  for (int i = 0; i < 17; ++i) terms.push_back(pool.symbol(fmt::format("s{}", i), Domain::Real));
  std::vector<ExprId> sixteen(terms.begin(), terms.begin() + 16);
  EXPECT_EQ(zero_test::is_zero(pool, pool.add(sixteen)), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::is_zero(pool, pool.add(terms)), ZeroVerdict::Undecided);
}

TEST_F(MatrixCore, DeterminantPathsAndShapes) {
  EXPECT_EQ(*Matrix::det(Matrix(), pool), n(1));
  EXPECT_EQ(*Matrix::det(rows({{x}}), pool), x);
  EXPECT_EQ(*Matrix::det(rows({{n(1), n(2), n(3)}, {n(4), n(5), n(6)}, {n(7), n(8), n(9)}}), pool),
            n(0));
  EXPECT_EQ(*Matrix::det(rows({{n(0), n(1), n(0)}, {n(1), n(0), n(0)}, {n(0), n(0), n(1)}}), pool),
            n(-1));
  EXPECT_EQ(
      *Matrix::det(rows({{q(1, 2), n(0), n(0)}, {n(0), n(1), n(0)}, {n(0), n(0), n(1)}}), pool),
      q(1, 2));
  auto bad = Matrix::det(rows({{n(1), n(2), n(3)}, {n(4), n(5), n(6)}}), pool);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<matrix_op_error::NotSquare>());
}

TEST_F(MatrixCore, SymbolicExpansionIsCappedBySize) {
  // 13! terms exceed the default size cap: refused before any work.
  std::vector<std::vector<ExprId>> r(13, std::vector<ExprId>(13, n(1)));
  r[0][0] = x;
  auto d = Matrix::det(rows(r), pool);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is<matrix_op_error::Budget>());
  EXPECT_EQ(exception_kind(d.error()), ExceptionKind::BudgetExceededError);
}

// The cofactor expansion with simplify() at every level, minors kept by
// column set: the expression the determinant is to print, node for node.
// The matrices below keep a non-number in every entry of their last row, so
// no minor takes the exact numeric route.
ExprId plain_expansion(const Matrix& m, const ExprPool& pool, std::uint64_t cols,
                       std::map<std::uint64_t, ExprId>& memo) {
  if (auto it = memo.find(cols); it != memo.end()) return it->second;
  std::vector<std::size_t> c;
  for (std::size_t j = 0; j < m.cols(); ++j)
    if (cols >> j & 1) c.push_back(j);
  const std::size_t k = c.size(), r0 = m.rows() - k;
  ExprId out;
  if (k == 1) {
    out = m.at(r0, c[0]);
  } else if (k == 2) {
    const ExprId p = pool.mul({m.at(r0, c[0]), m.at(r0 + 1, c[1])});
    const ExprId q = pool.mul({m.at(r0, c[1]), m.at(r0 + 1, c[0])});
    out = simplify::simplify(pool.add({p, pool.mul({pool.integer(-1), q})}), pool).value;
  } else {
    std::vector<ExprId> terms;
    for (std::size_t j = 0; j < k; ++j) {
      const ExprId d = plain_expansion(m, pool, cols & ~(std::uint64_t{1} << c[j]), memo);
      terms.push_back(pool.mul({pool.integer(j % 2 == 0 ? 1 : -1), m.at(r0, c[j]), d}));
    }
    out = simplify::simplify(pool.add(std::move(terms)), pool).value;
  }
  memo.emplace(cols, out);
  return out;
}

TEST(MatrixDeterminant, SymbolicExpansionIsThePlainRecursionNodeForNode) {
  // Entries from a small alphabet, so that terms repeat and cancel, with
  // numbers, rationals, powers and functions among them; twin pools.
  auto matrix = [](const ExprPool& p, std::size_t n, unsigned seed) {
    // c's sign facts take every level that holds it through the rebuild.
    const ExprId s[] = {p.symbol("a", Domain::Real), p.symbol("b", Domain::Complex),
                        p.symbol("c", Domain::Positive)};
    std::vector<ExprId> e;
    unsigned r = seed;
    auto next = [&] { return r = r * 1103515245u + 12345u, (r >> 16) % 9; };
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const unsigned v = next();
        const bool last = i + 1 == n;
        const ExprId sym = s[(i + 2 * j + v) % 3];
        if (sym == s[2] && v >= 6)  // log(c·c), rewritten once c's facts are used
          e.push_back(p.func("log", {p.mul({sym, sym})}));
        else if (last || v < 3) e.push_back(v % 2 ? p.func("sin", {sym}) : sym);
        else if (v < 5) e.push_back(p.integer(static_cast<std::int64_t>(v) - 6));
        else if (v < 6) e.push_back(p.rational(1, static_cast<std::int32_t>(v)));
        else if (v < 8) e.push_back(p.pow(sym, p.integer(2)));
        else e.push_back(p.add({sym, p.integer(1)}));
      }
    return Matrix(n, n, std::move(e));
  };
  for (std::size_t n = 3; n <= 6; ++n)
    for (unsigned seed = 1; seed <= 3; ++seed) {
      ExprPool p1, p2;
      const Matrix m1 = matrix(p1, n, seed), m2 = matrix(p2, n, seed);
      std::map<std::uint64_t, ExprId> memo;
      const ExprId want = plain_expansion(m1, p1, (std::uint64_t{1} << n) - 1, memo);
      const auto got = Matrix::det(m2, p2);
      ASSERT_TRUE(got);
      EXPECT_EQ(plain_text(p1, want), plain_text(p2, *got)) << n << " " << seed;
      EXPECT_EQ(want, *got);
      EXPECT_EQ(p1.len(), p2.len());
    }
}

TEST_F(MatrixCore, CancellationStopsExpansion) {
  budget::request_cancel();
  auto d = Matrix::det(rows({{x, y, n(1)}, {y, x, n(2)}, {n(3), x, y}}), pool);
  budget::clear_cancel();
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is<matrix_op_error::Budget>());
}

TEST_F(MatrixCore, PowerBySquaringMatchesRepeatedProducts) {
  const Matrix m = rows({{n(1), n(1)}, {n(1), n(0)}});
  auto p = Matrix::power(m, 10, pool);
  ASSERT_TRUE(p);
  // Fibonacci: [[F11, F10], [F10, F9]].
  const int want[] = {89, 55, 55, 34};
  const Matrix s = Matrix::simplify(*p, pool);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(s.entries()[k], n(want[k]));
  EXPECT_EQ(*Matrix::power(m, 0, pool), Matrix::identity(2, pool));
}

TEST_F(MatrixCore, ExactIsqrtAndRational) {
  EXPECT_EQ(*linear_algebra::exact_isqrt(BigInt(49)), BigInt(7));
  EXPECT_EQ(*linear_algebra::exact_isqrt(BigInt(0)), BigInt(0));
  EXPECT_FALSE(linear_algebra::exact_isqrt(BigInt(50)));
  EXPECT_FALSE(linear_algebra::exact_isqrt(BigInt(-4)));
  EXPECT_FALSE(linear_algebra::exact_rational(pool, pool.pow(n(2), n(-1))));
  EXPECT_EQ(*eigen::exact_rational(pool, pool.pow(q(1, 2), n(3))), BigRat::from_i64_pair(1, 8));
  EXPECT_EQ(*eigen::exact_rational(pool, pool.pow(n(0), n(0))), BigRat::from_i64_pair(1, 1));
  // A power too large to build has no exact value instead of exhausting memory.
  EXPECT_FALSE(eigen::exact_rational(pool, pool.pow(n(3), pool.integer_i64(2000000000))));
}

TEST_F(MatrixCore, RrefPivotsAndRowFlags) {
  auto e = Matrix::rref(rows({{n(1), n(2)}, {n(2), n(4)}}), pool);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->pivots, std::vector<std::size_t>{0});
  EXPECT_EQ(e->pivot_rows, (std::vector<bool>{true, false}));
  EXPECT_EQ(e->matrix.at(0, 1), q(2, 1));
  EXPECT_EQ(e->matrix.at(1, 0), q(0, 1));  // a Rational node, not the Integer 0
  auto empty_cols = Matrix::rref(rows({{}, {}}), pool);
  ASSERT_TRUE(empty_cols);
  EXPECT_EQ(empty_cols->matrix.rows(), 2u);
  EXPECT_TRUE(empty_cols->pivots.empty());
}

// The refusal names the expression the zero test left undecided: a pivot as
// an entry, a determinant as one.
TEST_F(MatrixCore, UndecidedPivotAndDeterminantTravelInTheError) {
  // 17 distinct symbols: beyond probing, and no pass reduces the sum to 0.
  std::vector<ExprId> terms;
  for (int i = 0; i < 17; ++i) terms.push_back(pool.symbol(fmt::format("t{}", i), Domain::Real));
  const ExprId u = pool.add(terms);
  auto e = Matrix::rref(rows({{u, n(1)}, {u, n(2)}, {n(0), n(3)}}), pool);
  ASSERT_FALSE(e);
  const auto* outside = e.error().get_if<lin_alg_error::OutsideField>();
  ASSERT_NE(outside, nullptr);
  ASSERT_TRUE(outside->undecided);
  EXPECT_EQ(outside->undecided->text, plain_text(pool, u));
  EXPECT_FALSE(outside->undecided->is_determinant);
  EXPECT_EQ(report_with_zero_test(e.error()).code, "E-LINALG-010");

  auto inv = Matrix::inverse(rows({{u, n(1)}, {n(1), n(1)}}), pool);
  ASSERT_FALSE(inv);
  const auto* singular = inv.error().get_if<matrix_op_error::SingularMatrix>();
  ASSERT_NE(singular, nullptr);
  ASSERT_TRUE(singular->undecided);
  EXPECT_TRUE(singular->undecided->is_determinant);
  EXPECT_EQ(report_with_zero_test(inv.error()).code, "E-MAT-004");
  // A matrix proven singular carries none.
  auto zero_det = Matrix::inverse(rows({{u, u}, {u, u}}), pool);
  ASSERT_FALSE(zero_det);
  EXPECT_EQ(report_with_zero_test(zero_det.error()).code, "E-MAT-003");
}

TEST_F(MatrixCore, CholeskyRefusesAsymmetryAndKeepsIrrationalPivots) {
  auto asym = Matrix::cholesky(rows({{n(1), n(5)}, {n(2), n(5)}}), pool);
  ASSERT_FALSE(asym);
  EXPECT_TRUE(asym.error().is<lin_alg_error::NotPositiveDefinite>());
  auto two = Matrix::cholesky(rows({{n(2)}}), pool);
  ASSERT_TRUE(two);
  EXPECT_EQ(text(two->at(0, 0)), text(pool.func(fn::sqrt(), {n(2)})));
  for (int bad : {0, -1}) {
    auto r = Matrix::cholesky(rows({{n(bad)}}), pool);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().is<lin_alg_error::NotPositiveDefinite>());
  }
  auto sym_zero = Matrix::cholesky(rows({{pool.add({x, pool.mul({n(-1), x})})}}), pool);
  ASSERT_FALSE(sym_zero);
  EXPECT_TRUE(sym_zero.error().is<lin_alg_error::NotPositiveDefinite>());
}

TEST_F(MatrixCore, ShiftDiagonalKeepsOffDiagonalIds) {
  const Matrix m = rows({{x, y}, {n(3), n(4)}});
  const ExprId lam = pool.symbol("lam", Domain::Real);
  const Matrix s = eigen::shift_diagonal(m, lam, pool);
  EXPECT_EQ(s.at(0, 1), y);
  EXPECT_EQ(s.at(1, 0), n(3));
  EXPECT_EQ(s.at(0, 0), pool.add({x, pool.mul({n(-1), lam})}));
}

TEST_F(MatrixCore, GaussianNullSpace) {
  const ExprId i = eigen::imaginary_unit(pool);
  auto basis = Matrix::nullspace(rows({{n(1), i}}), pool);
  ASSERT_TRUE(basis);
  ASSERT_EQ(basis->size(), 1u);
  // (-i, 1): 1·(-i) + i·1 = 0.
  EXPECT_EQ((*basis)[0].at(1, 0), q(1, 1));
  EXPECT_EQ(zero_test::is_zero(pool, pool.add({(*basis)[0].at(0, 0), i})), ZeroVerdict::Zero);
}

TEST_F(MatrixCore, DisplayOrderIsBytewiseWithPrefixFirst) {
  const ExprId longer = pool.symbol("xa", Domain::Real);
  EXPECT_TRUE(display_order(pool, x, longer));
  EXPECT_FALSE(display_order(pool, longer, x));
  EXPECT_TRUE(display_order(pool, n(10), n(9)));
  EXPECT_FALSE(display_order(pool, n(9), n(10)));
  const BigRat one = BigRat::from_i64_pair(1, 1);
  const BigRat two = BigRat::from_i64_pair(2, 1);
  EXPECT_TRUE(
      coefficient_list_equals({one, two, BigRat(), BigRat()}, std::vector<BigRat>{one, two}));
  EXPECT_FALSE(coefficient_list_equals({one, two}, std::vector<BigRat>{one, two, BigRat()}));
}

}  // namespace
}  // namespace vortanix
