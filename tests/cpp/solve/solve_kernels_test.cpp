// The solver's internals that the Python surface does not reach cheaply:
// complex balls, the dense solvers' thresholds, the occurrence walks' depth
// limit, the kernel-polynomial degree cap, mixed areas and prime splits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/solver/diophantine/diophantine.hpp"
#include "core/solver/homotopy/homotopy.hpp"
#include "core/solver/symbolic/complex_ball.hpp"
#include "core/solver/symbolic/solution_check.hpp"
#include "core/solver/symbolic/zero_dim.hpp"
#include "core/solver/symbolic/transcendental.hpp"

using namespace vortanix;

namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

GbPoly poly(std::initializer_list<std::pair<long, Exponents>> rows, std::uint64_t n) {
  GbPoly p = GbPoly::constant(BigRat(), n);
  for (const auto& [c, e] : rows) p = GbPoly::add(p, GbPoly::from_term(e, q(c)));
  p.n_vars = n;
  return p;
}

TEST(ComplexBall, SquareRootsFollowThePrincipalBranch) {
  using solver::ComplexBall;
  auto r = ComplexBall::sqrt(ComplexBall::from_rational(q(-4)));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->re.contains_f64(0.0) && r->re.is_exact());
  EXPECT_TRUE(r->im.contains_f64(2.0) && !r->im.contains_f64(-2.0));
  // 3 − 4i has the root 2 − i.
  ComplexBall z{ArbBall::from_f64(3.0, 192), ArbBall::from_f64(-4.0, 192)};
  auto s = ComplexBall::sqrt(z);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->re.contains_f64(2.0) && s->im.contains_f64(-1.0));
  // A power −1 of a ball holding 0 gives nothing; the power 0 gives 1.
  ComplexBall wide{ArbBall::make(0.0, 1.0, 192), ArbBall::zero(192)};
  EXPECT_FALSE(ComplexBall::pow_int(wide, -1));
  EXPECT_TRUE(ComplexBall::pow_int(wide, 0)->re.contains_f64(1.0));
}

TEST(ComplexBall, NonFiniteResidualKeepsTheTupleUnverified) {
  ExprPool pool;
  const GbPoly eq = poly({{1, {1}}, {-1, {0}}}, 1);  // x − 1
  const std::vector<std::vector<ExprId>> tuples = {
      {pool.float_(std::numeric_limits<double>::quiet_NaN(), 53)},
      {pool.integer(2)},
      {pool.integer(1)},
  };
  auto kept = solver::verify_solutions(tuples, std::span(&eq, 1), 1, pool);
  ASSERT_TRUE(kept);
  // The NaN refutes nothing and stays; 2 is refuted; 1 verifies.
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0], tuples[0]);
  EXPECT_EQ((*kept)[1], tuples[2]);
}

TEST(Homotopy, DenseSolverThresholds) {
  using homotopy::CMat;
  using homotopy::Complex;
  EXPECT_FALSE(homotopy::gauss_jordan_complex(CMat{{Complex{1e-16, 0}}}, {Complex{1, 0}}));
  EXPECT_FALSE(homotopy::gauss_jordan_complex(CMat{{Complex{1e-19, 0}}}, {Complex{1, 0}}));
  auto ok = homotopy::gauss_jordan_complex(CMat{{Complex{1e-10, 0}}}, {Complex{1, 0}});
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ((*ok)[0].real(), 1e10);
  EXPECT_TRUE(homotopy::gauss_jordan_real({{1e-17}}, {1.0}));
  EXPECT_FALSE(homotopy::gauss_jordan_real({{1e-19}}, {1.0}));
  // Two equal pivots: the first row is kept, so the swap does not happen.
  auto two = homotopy::gauss_jordan_real({{2.0, 1.0}, {2.0, -1.0}}, {3.0, 1.0});
  ASSERT_TRUE(two);
  EXPECT_DOUBLE_EQ((*two)[0], 1.0);
  EXPECT_DOUBLE_EQ((*two)[1], 1.0);
}

TEST(Homotopy, EvaluationDegreesAndNewton) {
  const GbPoly p = poly({{1, {2, 1}}, {1, {0, 1}}}, 2);  // x²y + y
  EXPECT_EQ(homotopy::total_degree(p), 3u);
  EXPECT_EQ(GbPoly::degree_in(p, 1), 1u);
  const GbPoly cube = poly({{1, {3}}}, 1);
  const homotopy::Complex i{0.0, 1.0};
  EXPECT_EQ(homotopy::eval_complex(cube, std::span(&i, 1)), homotopy::Complex(0.0, -1.0));
  const GbPoly d = homotopy::partial_derivative(poly({{3, {2, 1}}}, 2), 0);
  EXPECT_EQ(d, poly({{6, {1, 1}}}, 2));
  EXPECT_TRUE(homotopy::partial_derivative(p, 1).terms.size() == 2);
  const GbPoly two = poly({{1, {2}}, {-2, {0}}}, 1);
  auto root = homotopy::newton_real(std::span(&two, 1), {1.5}, 1e-12, 48);
  ASSERT_TRUE(root);
  EXPECT_NEAR((*root)[0], std::sqrt(2.0), 1e-12);
  const GbPoly none = poly({{1, {2}}, {1, {0}}}, 1);
  EXPECT_FALSE(homotopy::newton_real(std::span(&none, 1), {0.0}, 1e-12, 48));
  EXPECT_NEAR(homotopy::gamma_angle(31415926535897ull), 0.9402557798756768, 1e-15);
}

TEST(Homotopy, MixedAreas) {
  using homotopy::Point2;
  EXPECT_EQ(homotopy::mixed_area(std::vector<Point2>{{1, 1}, {1, 0}, {0, 0}},
                                 std::vector<Point2>{{1, 1}, {0, 1}, {0, 0}}),
            2u);
  EXPECT_EQ(homotopy::mixed_area(std::vector<Point2>{{2, 0}, {0, 2}, {0, 0}},
                                 std::vector<Point2>{{2, 0}, {0, 2}, {0, 0}}),
            4u);
  EXPECT_EQ(homotopy::mixed_area(std::vector<Point2>{{2, 0}, {0, 0}},
                                 std::vector<Point2>{{0, 2}, {0, 0}}),
            4u);
  EXPECT_EQ(homotopy::mixed_area(std::vector<Point2>{{3, 1}, {1, 3}, {0, 0}},
                                 std::vector<Point2>{{3, 1}, {1, 3}, {0, 0}}),
            8u);
  const auto hull = homotopy::convex_hull({{0, 0}, {1, 1}, {2, 2}});
  EXPECT_EQ(hull, (std::vector<Point2>{{0, 0}, {2, 2}, {0, 0}}));
  EXPECT_EQ(homotopy::twice_area(hull), 0u);
}

TEST(Transcendental, WalksAnswerOccursPastTheDepthLimit) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = pool.symbol("y", Domain::Real);
  for (int i = 0; i < 300; ++i) e = pool.func("gamma", {e});
  EXPECT_TRUE(transcendental::occurs_in_depth(pool, e, x, 0));
  EXPECT_FALSE(transcendental::occurs_in_depth(pool, x, x, 0));
  EXPECT_TRUE(transcendental::contains_var(x, x, pool, 0));
  EXPECT_TRUE(transcendental::contains_var(pool.integer(1), x, pool, 257));
  EXPECT_FALSE(transcendental::is_invertible_name("arcsin"));
  EXPECT_TRUE(transcendental::has_exp_log_of_var(pool, pool.func("sin", {pool.func("exp", {x})}), x, 0));
  EXPECT_FALSE(transcendental::has_exp_log_of_var(pool, pool.func("exp", {pool.integer(2)}), x, 0));
}

TEST(Transcendental, KernelPolynomialsAndTheirDegreeCap) {
  ExprPool pool;
  const ExprId u = pool.symbol("u", Domain::Real);
  transcendental::UPoly m;
  const ExprId e = pool.mul({pool.add({u, pool.integer(1)}), pool.add({u, pool.integer(-1)})});
  ASSERT_TRUE(transcendental::poly_coefficients(e, u, pool, q(1), 0, m));
  // The cancelled degree 1 stays written.
  EXPECT_EQ(m.coeffs.coefficients(), (std::vector<BigRat>{q(-1), q(0), q(1)}));
  EXPECT_EQ(m.written.to_ulong(), 0b111u);
  transcendental::UPoly ok, over;
  EXPECT_TRUE(transcendental::poly_coefficients(pool.pow(u, pool.integer(64)), u, pool, q(1), 0, ok));
  EXPECT_FALSE(
      transcendental::poly_coefficients(pool.pow(u, pool.integer(65)), u, pool, q(1), 0, over));
  // A large power of a constant goes by squaring: 3^40 in a few products.
  transcendental::UPoly c;
  ASSERT_TRUE(transcendental::poly_coefficients(pool.pow(pool.integer(3), pool.integer(40)), u,
                                                pool, q(1), 0, c));
  EXPECT_EQ(c.coeffs.coeff(0), BigRat(BigInt(3).pow(40)));
}

TEST(Transcendental, LinearSplitKeepsItsProducts) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.add({pool.mul({pool.integer(3), x}), pool.integer(1)});
  auto s = transcendental::linear_split(e, x, pool);
  ASSERT_TRUE(s);
  EXPECT_EQ(walk::to_exact_rational(pool, s->coefficient), q(3));
  EXPECT_EQ(walk::to_exact_rational(pool, s->rest), q(1));
  EXPECT_FALSE(transcendental::linear_split(pool.mul({x, x}), x, pool));
}

// Tracked with the default γ, the path of the root y = −4 jumps onto the
// double pair y = 5 ± 3i, which then ends four paths on one side and one on
// the other: the solve must not return the list without y = −4.
TEST(Homotopy, ConjugatePointsReachedByUnequalPathCountsAreRefused) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  std::vector<ExprId> terms = {pool.integer(-11560),
                               pool.mul({pool.rational(-37, 2), pool.pow(y, pool.integer(5))})};
  for (auto [c, k] : {std::pair{8534, 1}, {-1544, 2}, {-228, 3}, {128, 4}, {1, 6}})
    terms.push_back(pool.mul({pool.integer(c), pool.pow(y, pool.integer(k))}));
  const std::vector<ExprId> eqs = {pool.add({x, pool.rational(19, 3)}), pool.add(terms)};
  const std::vector<ExprId> vars = {x, y};
  auto r = homotopy::solve(eqs, vars, pool, homotopy::HomotopyOpts{});
  if (!r) {
    EXPECT_TRUE(r.error().is<homotopy_op_error::TrackerFailed>()) << r.error().message();
    return;
  }
  std::vector<double> ys;
  for (const auto& s : *r) ys.push_back(s.coordinates[1]);
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_NEAR(ys[0], -4.0, 1e-9);
  EXPECT_NEAR(ys[1], 2.5, 1e-9);
}

TEST(Diophantine, PrimeSplitsAndUnits) {
  for (auto [p, u, v] : {std::tuple{5, 2, 1}, {13, 3, 2}, {17, 4, 1}}) {
    auto s = diophantine::split_prime(BigInt(p));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, BigInt(u));
    EXPECT_EQ(s->second, BigInt(v));
  }
  for (auto [d, x, y] : {std::tuple{2, 3, 2}, {3, 2, 1}, {5, 9, 4}, {7, 8, 3}, {13, 649, 180},
                         {14, 15, 4}}) {
    auto f = diophantine::pell_fundamental(BigInt(d), BigInt(1));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->first, BigInt(x));
    EXPECT_EQ(f->second, BigInt(y));
  }
  EXPECT_FALSE(diophantine::pell_fundamental(BigInt(4), BigInt(1)));
  // x² − 3y² = −1 is never met by a convergent; the scan ends after two periods.
  EXPECT_FALSE(diophantine::pell_fundamental(BigInt(3), BigInt(-1)));
}

// The exit check of solve: a candidate that does not satisfy the equations,
// or that divides by zero or holds an infinity, is declined with its code and
// a reason naming the check; a right one is recorded as checked.
TEST(SolutionCheck, DeclinesInjectedWrongCandidates) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  const ExprId two = pool.integer(2);
  // x² − 2 = 0, x + y − b = 0.
  const std::vector<ExprId> eqs = {pool.add({pool.pow(x, two), pool.integer(-2)}),
                                   pool.add({x, y, pool.mul({pool.integer(-1), b})})};
  const std::vector<ExprId> vars = {x, y};
  const ExprId root2 = pool.func("sqrt", {two});
  const ExprId y_right = pool.add({b, pool.mul({pool.integer(-1), root2})});
  const std::vector<std::vector<ExprId>> right = {{root2, y_right}};
  auto ok = solver::check_solutions(eqs, vars, right, {}, pool);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status.front(), solver::TupleCheck::NumericallyChecked);
  EXPECT_EQ(ok->non_real.front(), (std::vector<bool>{false, false}));

  const ExprId zero_div = pool.pow(pool.mul({pool.integer(0), b}), pool.integer(-1));
  const std::vector<std::vector<std::vector<ExprId>>> wrong = {
      {{root2, b}},                                              // y off by √2
      {{pool.rational(141421, 100000), y_right}},                // a rounded root
      {{root2, pool.add({y_right, pool.mul({zero_div, pool.integer(0)})})}},  // 0·0⁻¹
      {{root2, pool.pos_infinity()}},
  };
  for (const auto& w : wrong) {
    auto r = solver::check_solutions(eqs, vars, w, {}, pool);
    ASSERT_FALSE(r) << plain_text(pool, w[0][1]);
    EXPECT_EQ(r.error().code(), "E-SOLVE-005");
    EXPECT_NE(r.error().message().find("substitution check"), std::string::npos);
  }
  // Against the balls at which the solver checked its own (unrewritten)
  // values: the same number passes without the equations, another is declined.
  const std::vector<ExprId> single_var = {x}, single_eq = {eqs[0]};
  solver::BallMemo memo;
  auto root_ball = solver::eval_complex_ball(root2, memo, pool);
  ASSERT_TRUE(root_ball);
  const std::vector<std::vector<solver::ComplexBall>> engine = {{*root_ball}};
  const std::vector<std::vector<ExprId>> same = {{pool.mul({pool.rational(1, 2),
                                                            pool.func("sqrt", {pool.integer(8)})})}};
  auto s_ok = solver::check_solutions(single_eq, single_var, same, {}, pool, engine);
  ASSERT_TRUE(s_ok);
  EXPECT_EQ(s_ok->status.front(), solver::TupleCheck::NumericallyChecked);
  const std::vector<std::vector<ExprId>> changed = {{pool.func("sqrt", {pool.integer(3)})}};
  auto s_bad = solver::check_solutions(single_eq, single_var, changed, {}, pool, engine);
  ASSERT_FALSE(s_bad);
  EXPECT_NE(s_bad.error().message().find("not the number the solver checked"), std::string::npos);
  // A value the balls cannot reach changes nothing.
  const std::vector<std::vector<ExprId>> opaque = {{pool.func("no_such_fn", {x}), y_right}};
  auto u = solver::check_solutions(eqs, vars, opaque, {}, pool);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->status.front(), solver::TupleCheck::Unchecked);
  // Float points (the homotopy route): a rounded root passes, a far one does not.
  const std::vector<ExprId> one_eq = {eqs[0]}, one_var = {x};
  const std::vector<std::vector<double>> near = {{1.4142135623730951}}, far = {{1.5}};
  EXPECT_TRUE(solver::check_float_points(one_eq, one_var, near, pool));
  EXPECT_FALSE(solver::check_float_points(one_eq, one_var, far, pool));
}

// A leading coefficient that is zero in disguise (0·(b + b²)⁻¹, built from an
// earlier zero value) is no pivot: it once gave x = nan for this system.
TEST(SolvePolynomialSystem, DisguisedZeroLeadingCoefficientIsNoPivot) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  const ExprId m1 = pool.integer(-1), two = pool.integer(2);
  const std::vector<ExprId> eqs = {
      pool.add({pool.pow(x, two), pool.mul({m1, x}), pool.mul({m1, pool.pow(b, two)}),
                pool.mul({m1, b})}),
      pool.add({pool.mul({two, x, y}), pool.mul({pool.integer(-2), y})}), pool.pow(y, two)};
  const std::vector<ExprId> vars = {x, y};
  solver::Hypotheses assumed;
  auto out = solver::solve_polynomial_system(eqs, vars, pool, assumed);
  auto* s = std::get_if<solver::solve_outcome::Solutions>(&out);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->tuples.size(), 2u);
  auto checked = solver::check_solutions(eqs, vars, s->tuples, {}, pool);
  ASSERT_TRUE(checked) << checked.error().message();
  for (auto c : checked->status) EXPECT_EQ(c, solver::TupleCheck::NumericallyChecked);
  for (const SideCondition& c : assumed.conditions())
    EXPECT_EQ(plain_text(pool, c.expr).find("0 *"), std::string::npos) << plain_text(pool, c.expr);
}

}  // namespace
