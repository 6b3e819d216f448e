// Exact polynomials and the exact simplex: conversions and texts by table,
// powers against repeated products, LP optima against vertex enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/real/lp.hpp"
#include "core/real/ratpoly.hpp"

using namespace vortanix;

namespace {

// Builds expected values as exact fractions, so the comparisons below need no tolerance.
BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

// GoogleTest creates a new fixture for each test, so no expression ids carry over between tests.
// The pool must stay declared before x and y, because members are initialized in declaration order
// and both symbols are created in it. The order of vars also fixes the exponent order: x first,
// then y.
struct RatPolyTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  std::vector<ExprId> vars{x, y};
  std::vector<std::string> names{"x", "y"};
  ExprId i(long v) const { return pool.integer_i64(v); }
  ExprId pw(ExprId b, ExprId e) const { return pool.pow(b, e); }
};

// The texts are matched as substrings, so some give only the start of a message. In the division
// case the base is x + (-1)·x, which has to be recognized as the zero polynomial before the
// negative exponent can be called a division by zero.
TEST_F(RatPolyTest, ConversionErrorsByTable) {
  struct Case {
    ExprId e;
    const char* text;
  };
  const Case cases[] = {
      {pool.symbol("z", Domain::Real), "symbol `z` is not among the declared variables"},
      {pool.mul({pool.float_(0.5, 53), x}), "floating-point coefficients are not exact"},
      {pw(x, pool.rational(1, 2)), "only integer exponents are supported"},
      {pw(x, y), "only integer exponents are supported"},
      {pw(pool.add({x, pool.mul({i(-1), x})}), i(-1)), "division by zero in the target polynomial"},
      {pw(pool.add({x, i(1)}), i(-1)), "a negative exponent is only polynomial when its base"},
      {pool.func("sin", {x}), "expression is not polynomial (node: function application)"},
      {pool.forall(x, pool.pred_gt(x, i(0))), "expression is not polynomial (node: quantifier)"},
  };
  for (const Case& c : cases) {
    auto r = RatPoly::from_expr(c.e, vars, pool);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().find(c.text), std::string::npos) << r.error();
  }
  // A negative exponent is accepted on a nonzero constant: 2 to the power -2 is 1/4.
  EXPECT_EQ(RatPoly::from_expr(pw(i(2), i(-2)), vars, pool)->constant_value(), q(1, 4));
  // The exponent's magnitude is the largest 32-bit signed value, and a base of one must still give
  // exactly 1.
  EXPECT_EQ(RatPoly::from_expr(pw(i(1), i(-2147483647)), vars, pool)->constant_value(), q(1));
}

TEST_F(RatPolyTest, TextsAndExpressionRoundTrip) {
  // 3x²y − ½y + 1 and x² + xy + y² + x + 1 in descending lexicographic order.
  const ExprId a =
      pool.add({pool.mul({i(3), pw(x, i(2)), y}), pool.mul({pool.rational(-1, 2), y}), i(1)});
  // Powers of x are compared before powers of y, so in the text below x comes ahead of y² despite
  // its lower degree.
  const ExprId b = pool.add({pw(x, i(2)), pool.mul({x, y}), pw(y, i(2)), x, i(1)});
  const RatPoly pa = *RatPoly::from_expr(a, vars, pool);
  const RatPoly pb = *RatPoly::from_expr(b, vars, pool);
  EXPECT_EQ(pa.to_text(names), "3*x^2*y + -1/2*y + 1");
  EXPECT_EQ(pb.to_text(names), "x^2 + x*y + x + y^2 + 1");
  // The zero polynomial has no terms to join, so both printers need a text of their own for it.
  EXPECT_EQ(RatPoly(2).to_text(names), "0");
  EXPECT_EQ(RatPoly(2).to_lean(names), "(0 : ℝ)");
  EXPECT_EQ(pa.to_lean(names),
            "((3 : ℝ) * (x : ℝ) ^ (2 : ℕ) * (y : ℝ) + ((-1 : ℝ) / (2 : ℝ)) * (y : ℝ) + (1 : ℝ))");
  // The round trip compares polynomials and not expression ids, which leaves to_expr free to build
  // a tree of another shape.
  for (const RatPoly& p : {pa, pb})
    EXPECT_EQ(*RatPoly::from_expr(p.to_expr(vars, pool), vars, pool), p);
}

TEST_F(RatPolyTest, PowerBySquaringMatchesRepeatedProducts) {
  const RatPoly p =
      *RatPoly::from_expr(pool.add({x, pool.mul({pool.rational(-2, 3), y}), i(1)}), vars, pool);
  // At the top of each pass slow equals p to the power e. It starts at 1 for e = 0 and is
  // multiplied only after the comparison.
  RatPoly slow = RatPoly::constant(2, q(1));
  for (std::uint32_t e = 0; e <= 9; ++e) {
    EXPECT_EQ(RatPoly::pow(p, e), slow) << e;
    slow = RatPoly::mul(slow, p);
  }
  // Zero to the power zero is defined as one here.
  EXPECT_EQ(RatPoly::pow(RatPoly(2), 0), RatPoly::constant(2, q(1)));
  const std::vector<BigRat> at{q(3, 2), q(-1)};
  // At (3/2, -1) the value is 3/2 + 2/3 + 1 = 19/6. Raising that number to the seventh power
  // checks pow by a route that multiplies no polynomials.
  BigRat v = p.eval(at), r = q(1);
  for (int k = 0; k < 7; ++k) r *= v;
  EXPECT_EQ(RatPoly::pow(p, 7).eval(at), r);
}

// The product polls the size check once, against the cap max_steps, with
// the bound |a|·|b|, and the budget once per term of a: the least step budget
// that lets it finish is max(1 + |a|, |a|·|b|).
TEST_F(RatPolyTest, ProductPollsTheSizeOnceAndEachRow) {
  const RatPoly one_term = *RatPoly::from_expr(pool.mul({i(2), x}), vars, pool);
  const RatPoly three = *RatPoly::from_expr(pool.add({x, y, i(1)}), vars, pool);
  const RatPoly four = *RatPoly::from_expr(pool.add({pw(x, i(2)), x, y, i(-1)}), vars, pool);
  // The pairs let each side of the maximum decide. Sizes 3 and 1 need max(4, 3) = 4 steps, 1 and 3
  // need max(2, 3) = 3, 3 and 4 need max(4, 12) = 12, and 4 and 1 need max(5, 4) = 5.
  const std::pair<const RatPoly*, const RatPoly*> cases[] = {
      {&three, &one_term}, {&one_term, &three}, {&three, &four}, {&four, &one_term}};
  for (const auto& [a, b] : cases) {
    // Computed before a guard exists, so this product does not use up the budget being measured.
    const RatPoly want = RatPoly::mul(*a, *b);
    const std::uint64_t need =
        std::max<std::uint64_t>(1 + a->terms().size(), a->terms().size() * b->terms().size());
    {
      // The inner block ends this guard before the tighter one is set up, so the two budgets never
      // overlap.
      budget::Guard g(Budget{.max_steps = need});
      EXPECT_EQ(RatPoly::mul(*a, *b), want);
    }
    // One step less must stop the product, which together with the success above proves that need
    // is the exact minimum.
    budget::Guard g(Budget{.max_steps = need - 1});
    EXPECT_THROW((void)RatPoly::mul(*a, *b), budget::Stop);
  }
}

TEST_F(RatPolyTest, DegreeQueriesAndDenominators) {
  struct Case {
    ExprId e;
    bool homogeneous;
    // For a polynomial that is not homogeneous this is the degree of its lowest term, not its
    // highest degree: x² + y gives 1, and the last row gives 0 because of its constant.
    std::uint32_t degree;
    // The last row has denominators 6, 4 and 9, whose least common multiple is 36. The zero
    // polynomial, made by x - x, has none and gives 1.
    long lcm;
  };
  const Case cases[] = {
      {pool.add({pw(x, i(2)), pool.mul({x, y})}), true, 2, 1},
      // The first term in ascending order over (x, y) is y.
      {pool.add({pw(x, i(2)), y}), false, 1, 1},
      {pool.add({x, pool.mul({i(-1), x})}), true, 0, 1},
      {pool.add({pool.mul({pool.rational(1, 6), x}), pool.mul({pool.rational(3, 4), y}),
                 pool.rational(5, 9)}),
       false, 0, 36},
  };
  for (const Case& c : cases) {
    const RatPoly p = *RatPoly::from_expr(c.e, vars, pool);
    EXPECT_EQ(p.homogeneous_degree(), std::make_pair(c.homogeneous, c.degree));
    EXPECT_EQ(p.denominator_lcm(), BigInt(c.lcm));
    EXPECT_EQ(RatPoly::from_terms(2, p.terms()), p);
    EXPECT_EQ(RatPoly::square(p), RatPoly::mul(p, p));
  }
  EXPECT_EQ(RatPoly::one(2), RatPoly::constant(2, q(1)));
}

TEST_F(RatPolyTest, CompanionsTermViewAndExtendedRational) {
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId sx = pool.func("sin", {x});
  const ExprId sum = pool.add({x, sx});
  // The index is the position in the variant, so reordering its alternatives breaks these checks.
  // Here 0 is a declared variable, 1 a term treated as a whole, 2 a list of operands, 3 a power
  // and 4 a number.
  auto kind = [&](ExprId e) { return sos::term_view(e, vars, pool).kind.index(); };
  EXPECT_EQ(kind(x), 0u);
  EXPECT_EQ(kind(z), 1u);
  EXPECT_EQ(kind(sx), 1u);
  EXPECT_EQ(kind(pw(x, pool.rational(1, 2))), 1u);
  // An integer exponent gives a power even when it is negative and the base is not polynomial,
  // whereas the fractional exponent above leaves the whole term unsplit.
  EXPECT_EQ(kind(pw(sx, i(-3))), 3u);
  EXPECT_EQ(std::get<sos::TermView::Power>(sos::term_view(pw(sx, i(-3)), vars, pool).kind).base,
            sx);
  for (ExprId n : {i(4), pool.rational(2, 3), pool.float_(0.5, 53)}) EXPECT_EQ(kind(n), 4u);
  // Kept in a local variable because ids below is a reference into it.
  const auto ops = sos::term_view(sum, vars, pool).kind;
  ASSERT_EQ(ops.index(), 2u);
  const auto& ids = std::get<sos::TermView::Operands>(ops).ids;
  // The expected operands are read back from the pool rather than written as {x, sx}, so the test
  // does not depend on how the pool orders a sum.
  EXPECT_EQ(std::vector<ExprId>(ids.begin(), ids.end()),
            std::vector<ExprId>(pool.as_add(sum)->begin(), pool.as_add(sum)->end()));

  EXPECT_EQ(ExtendedRational::from_integer(-7).to_text(), "-7");
  // This value has no positive counterpart in 64 bits, so printing a minus sign and then the
  // negated number would overflow.
  EXPECT_EQ(ExtendedRational::from_integer(INT64_MIN).to_text(), "-9223372036854775808");
  EXPECT_EQ(ExtendedRational{q(-3, 4)}.to_text(), "-3/4");
  EXPECT_EQ(ExtendedRational{ExtendedRational::NegInfinity{}}.to_text(), "-oo");
  EXPECT_EQ(ExtendedRational{ExtendedRational::PosInfinity{}}.to_text(), "+oo");
  // The fraction 6/3 reduces to 2, so an integer node is expected and not a rational one.
  EXPECT_EQ(pool.kind(ratpoly::rational_to_expr(q(6, 3), pool)), NodeKind::Integer);
  EXPECT_EQ(pool.kind(ratpoly::rational_to_expr(q(1, 3), pool)), NodeKind::Rational);
}

// The optimum of min Σx over {Ax = b, x >= 0} by trying every basis of two
// columns (m = 2 rows).
std::optional<BigRat> brute_force(const lp::LinearProgram& p) {
  std::optional<BigRat> best;
  // Filters every candidate: a negative entry or an unmet equation drops it, otherwise its sum
  // competes for the minimum. The callers below can therefore pass guesses that satisfy only one
  // row.
  auto consider = [&](std::vector<BigRat> x) {
    for (const BigRat& v : x)
      if (v.sign() < 0) return;
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
      BigRat s;
      for (std::size_t j = 0; j < p.n; ++j) s += p.rows[r][j] * x[j];
      if (s != p.rhs[r]) return;
    }
    BigRat sum;
    for (const BigRat& v : x) sum += v;
    if (!best || sum < *best) best = sum;
  };
  for (std::size_t i = 0; i < p.n; ++i)
    for (std::size_t j = i + 1; j < p.n; ++j) {
      // Cramer's rule for columns i and j. With rows (1, 1) and (1, -1) and right-hand sides 3 and
      // 1, det is -2, x[i] = (-3 - 1)/-2 = 2 and x[j] = (1 - 3)/-2 = 1.
      const BigRat det = p.rows[0][i] * p.rows[1][j] - p.rows[0][j] * p.rows[1][i];
      if (det.is_zero()) continue;
      std::vector<BigRat> x(p.n);
      x[i] = (p.rhs[0] * p.rows[1][j] - p.rows[0][j] * p.rhs[1]) / det;
      x[j] = (p.rows[0][i] * p.rhs[1] - p.rhs[0] * p.rows[1][i]) / det;
      consider(x);
    }
  // Needed when no pair of columns is invertible: rows (1, 1) and (2, 2) with right-hand sides 1
  // and 2 have only zero determinants, yet (1, 0) solves them. Row r alone sets the value, and
  // consider checks the other row.
  for (std::size_t i = 0; i < p.n; ++i)  // degenerate optima on one column
    for (std::size_t r = 0; r < 2; ++r) {
      if (p.rows[r][i].is_zero()) continue;
      std::vector<BigRat> x(p.n);
      x[i] = p.rhs[r] / p.rows[r][i];
      consider(x);
    }
  // The zero vector covers a matrix of zeros with a zero right-hand side, where both loops skip
  // every column.
  consider(std::vector<BigRat>(p.n));
  return best;
}

// The objective is a sum of non-negative variables, so it is bounded below by zero. A program is
// then either infeasible or has an optimum at a vertex, which is why the enumeration is a complete
// check.
TEST(ExactLp, OptimaMatchVertexEnumeration) {
  std::uint64_t s = 0x00C0FFEED15EA5E5ULL;
  auto next = [&s](int lo, int hi) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Uses the high bits, since the low bits of such a generator repeat with short periods. Both
    // ends are included: next(-3, 3) takes a remainder modulo 7 and shifts it by -3.
    return lo + static_cast<int>((s >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
  };
  int feasible = 0;
  for (int round = 0; round < 300; ++round) {
    lp::LinearProgram p;
    p.n = 4;
    for (int r = 0; r < 2; ++r) {
      std::vector<BigRat> row;
      for (int j = 0; j < 4; ++j) row.push_back(q(next(-3, 3)));
      p.rows.push_back(std::move(row));
      p.rhs.push_back(q(next(-4, 4)));
    }
    p.objective.assign(4, q(1));
    const lp::LpResult got = p.solve();
    const auto want = brute_force(p);
    ASSERT_EQ(got.status == lp::LpStatus::Optimal, want.has_value()) << round;
    if (!want) continue;
    ++feasible;
    BigRat sum;
    for (const BigRat& v : got.x) {
      EXPECT_GE(v.sign(), 0);
      sum += v;
    }
    // Several vertices can share the optimum, so the sums are compared and not the points.
    EXPECT_EQ(sum, *want) << round;
  }
  // Keeps the test from passing on infeasible programs alone, where no optimum is ever compared.
  // The fixed seed makes this count the same on every run for a given solver.
  EXPECT_GT(feasible, 50);
}

}  // namespace
