// Internals of the matrix core that Python cannot reach cheaply: the zero
// test's verdicts and record, exact paths against hand-made oracles, and the
// budget and size caps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/null_space.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix {
namespace {

class MatrixCore : public ::testing::Test {
 protected:
  void SetUp() override { zero_test::clear_undecided(); }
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

TEST_F(MatrixCore, SymbolCountCapsProbing) {
  std::vector<ExprId> terms;
  for (int i = 0; i < 17; ++i) terms.push_back(pool.symbol(fmt::format("s{}", i), Domain::Real));
  std::vector<ExprId> sixteen(terms.begin(), terms.begin() + 16);
  EXPECT_EQ(zero_test::is_zero(pool, pool.add(sixteen)), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::is_zero(pool, pool.add(terms)), ZeroVerdict::Undecided);
}

TEST_F(MatrixCore, UndecidedRecordIsTakenOnce) {
  zero_test::record_undecided(pool, x, ZeroTestSubject::Entry);
  zero_test::record_undecided(pool, y, ZeroTestSubject::Determinant);
  auto r = zero_test::take_undecided();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "y");
  EXPECT_TRUE(r->is_determinant);
  EXPECT_FALSE(zero_test::take_undecided());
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

TEST_F(MatrixCore, UndecidedPivotIsRecordedAsEntry) {
  // 17 distinct symbols: beyond probing, and no pass reduces the sum to 0.
  std::vector<ExprId> terms;
  for (int i = 0; i < 17; ++i) terms.push_back(pool.symbol(fmt::format("t{}", i), Domain::Real));
  const ExprId u = pool.add(terms);
  auto e = Matrix::rref(rows({{u, n(1)}, {u, n(2)}, {n(0), n(3)}}), pool);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<lin_alg_error::OutsideField>());
  ErrorReport r = report_with_zero_test(e.error());
  EXPECT_EQ(r.code, "E-LINALG-010");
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
