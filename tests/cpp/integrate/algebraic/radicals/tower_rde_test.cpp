// Tower equations and radicals over a tower level: solutions are substituted
// back in the field; the residue criterion against residues known by hand.
#include "core/integrate/algebraic/radicals/tower_rde.hpp"

#include <gtest/gtest.h>

#include "core/integrate/engine.hpp"
#include "core/integrate/algebraic/radicals/diff_field.hpp"
#include "core/integrate/algebraic/radicals/tower_integrate.hpp"
#include "core/integrate/risch/risch.hpp"
#include "fixture.hpp"

namespace vortanix {
namespace {

using number_field::RatFnPoly;
using test::poly;
using test::q;
using tower_field::TowerField;

RatFn rf(QList n, QList d = poly({1})) { return RatFn::make(std::move(n), std::move(d)); }
// Σ cᵢ·tⁱ over [1].
TExpr tpoly(std::vector<RatFn> c) { return TExpr::make(std::move(c), {RatFn::one()}); }
const TExpr t = TExpr::generator();

TEST(TowerRde, SolutionsSatisfyTheEquation) {
  const TowerField E{TowerLevel::Exp, RatFn::one()};                 // t = exp(x)
  const TowerField L{TowerLevel::Log, rf(poly({1}), poly({0, 1}))};  // t = log(x)
  struct Case {
    TowerField F;
    TExpr A, B;
  };
  const std::vector<Case> cases = {
      {E, TExpr::zero(), t},                       // y = t
      {L, TExpr::zero(), TExpr::from_ratfn(L.w)},  // y = t
      {E, TExpr::zero(), TExpr::zero()},           // y = 0
      // b' + (1/2)·t/(t+1)·b = t: b = (2/3)(t + 1) (∫ eˣ·√(eˣ + 1)).
      {E,
       TExpr::mul(TExpr::from_ratfn(rf(poly({1}), poly({2}))),
                  TExpr::mul(t, *TExpr::inverse(TExpr::add(t, TExpr::one())))),
       t},
      // y' + y/x = 1/x² has y = log(x)/x.
      {L, TExpr::from_ratfn(rf(poly({1}), poly({0, 1}))),
       TExpr::from_ratfn(rf(poly({1}), poly({0, 0, 1})))},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    auto y = tower_field::solve_rde_default(c.F, c.A, c.B);
    ASSERT_TRUE(y) << k;
    EXPECT_EQ(TExpr::add(tower_field::derivative(c.F.kind, c.F.w, *y), TExpr::mul(c.A, *y)), c.B);
  }
  // t⁴ solves y' = 4t⁴ but lies past the ansatz's t-degree 3.
  EXPECT_FALSE(tower_field::solve_rde_default(
      E, TExpr::zero(),
      tpoly({RatFn::from_int(0), RatFn::from_int(0), RatFn::from_int(0), RatFn::from_int(0),
             RatFn::from_int(4)})));
}

TEST(TowerRde, CandidatesAndBounds) {
  const TExpr tp1 = TExpr::add(t, TExpr::one());
  // dB = 1: 1, dA, 1, dA, dA² after removing neighbouring repeats.
  const auto c = tower_field::candidate_denominators(*TExpr::inverse(tp1), t);
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[1], tp1);
  EXPECT_EQ(c[2], TExpr::one());
  EXPECT_EQ(c[4], TExpr::mul(tp1, tp1));
  EXPECT_EQ(tower_field::degree_bound(TExpr::zero(), TExpr::zero(), -1), 2);
  EXPECT_EQ(tower_field::degree_bound(TExpr::from_ratfn(rf(poly({0, 0, 0, 1}))), TExpr::zero(), 2),
            7);
  EXPECT_EQ(tower_field::poly_denominator(
                TExpr::make({rf(poly({1}), poly({0, 2}))}, {RatFn::one(), RatFn::one()})),
            tpoly({rf(poly({0, 1})), rf(poly({0, 1}))}));  // RatFn dens are monic
  auto [rows, rhs] = tower_field::linear_system({}, TExpr::zero());
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(tower_field::solve_linear({}, {}, 3), (QList{q(0), q(0), q(0)}));
  EXPECT_FALSE(tower_field::solve_linear({{q(0), q(0)}}, {q(1)}, 2));
}

TEST(DiffField, RationalDegreeBound) {
  struct Case {
    RatFn a, b;
    std::optional<std::int64_t> bound;
  };
  const std::vector<Case> cases = {
      {RatFn::one(), rf(poly({1}), poly({0, 0, 1})), 3},  // G = gcd(x², 2x) = x: g = 3
      {rf(poly({0, 1})), RatFn::from_int(0), 0},
      // N/D = (x³ + 1)/(x − 1)²: g = 3, h = max(3 − 2, deg a = 1) = 1.
      {rf(poly({0, 1})), rf(poly({1, 0, 0, 1}), poly({1, -2, 1})), 4},
      // a = 1/(x² + 1): its denominator's degree adds 2.
      {rf(poly({1}), poly({1, 0, 1})), rf(poly({0, 1})), 5},
      // b unreduced: (x² − 1)/(x − 1) is x + 1, D = 1.
      {RatFn::one(), RatFn{poly({-1, 0, 1}), poly({-1, 1})}, 3},
      {RatFn::one(), RatFn{poly({1}), {}}, std::nullopt},
  };
  for (std::size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(RatFn::rde_bound(cases[k].a, cases[k].b), cases[k].bound) << k;
  EXPECT_EQ(RatFn::denominator_or_one(RatFn::from_int(0)), poly({1}));
  EXPECT_EQ(RatFn::denominator_or_one(RatFn{poly({0, 0}), poly({2, 3})}), poly({1}));
  EXPECT_EQ(RatFn::denominator_or_one(rf(poly({1}), poly({1, 1}))), poly({1, 1}));
}

TEST(DiffField, BothFieldsSolveThroughTheInterface) {
  // The same generic check over Q(x) and over a tower level.
  const diff_field::RationalField Q;
  struct QCase {
    RatFn A, B;
  };
  for (const QCase& c :
       std::vector<QCase>{{RatFn::one(), rf(poly({0, 1}))},        // y = x − 1
                          {RatFn::from_int(0), rf(poly({0, 2}))},  // y = x²
                          {rf(poly({1}), poly({0, 1})), rf(poly({3, 0, 1}), poly({0, 1}))}}) {
    auto y = Q.solve_rde(c.A, c.B);
    ASSERT_TRUE(y);
    EXPECT_TRUE(diff_field::solves_rde(Q, *y, c.A, c.B));
    // y + 1 solves it only when A = 0.
    EXPECT_EQ(diff_field::solves_rde(Q, Q.add(*y, Q.one()), c.A, c.B), c.A.is_zero());
  }
  EXPECT_FALSE(Q.solve_rde(RatFn::from_int(0), rf(poly({1}), poly({0, 1}))));  // ∫ 1/x
  const TowerField E{TowerLevel::Exp, rf(poly({0, 2}))};                       // t = exp(x²)
  const TExpr B = TExpr::mul(TExpr::from_ratfn(rf(poly({1, 0, 2}))), t);       // (2x² + 1)·t
  auto y = E.solve_rde(TExpr::zero(), B);                                      // y = x·t
  ASSERT_TRUE(y);
  EXPECT_TRUE(diff_field::solves_rde(E, *y, TExpr::zero(), B));
  EXPECT_EQ(*y, TExpr::mul(TExpr::from_ratfn(rf(poly({0, 1}))), t));
  // The tower's bound: the largest x-degree (2) plus that of w (1) plus 2,
  // and the bounded solver is the solver with that hint.
  EXPECT_EQ(E.rde_bound(TExpr::zero(), B), 5);
  EXPECT_EQ(tower_field::rde_bound(E, TExpr::zero(), B),
            tower_field::degree_bound(TExpr::zero(), B, 1));
  EXPECT_EQ(tower_field::solve_rde_bounded(E, TExpr::zero(), B),
            tower_field::solve_rde(E, TExpr::zero(), B, E.rde_bound(TExpr::zero(), B)));
  EXPECT_EQ(tower_field::ansatz_degree(3), 5);
  EXPECT_EQ(tower_field::ansatz_degree(100), 48);
  EXPECT_EQ(tower_field::ansatz_degree(std::nullopt), 5);
  // The derivation of the field: (1/t)' = −w/t.
  EXPECT_EQ(E.derivative(*E.inverse(t)),
            TExpr::make({RatFn::neg(E.w)}, {RatFn::from_int(0), RatFn::one()}));
}

TEST(TowerRadicalRde, ArithmeticAndSolution) {
  const TowerField E{TowerLevel::Exp, RatFn::one()};
  const TExpr b = TExpr::from_ratfn(rf(poly({0, 1})));  // θ² = x
  const TExpr p0 = t, p1 = TExpr::from_int(3);
  auto prod = tower_field::radical_mul(b, 2, {p0, p1}, {p1, p0});
  ASSERT_EQ(prod.size(), 2u);
  EXPECT_EQ(prod[0], TExpr::add(TExpr::mul(p0, p1), TExpr::mul(b, TExpr::mul(p1, p0))));
  EXPECT_EQ(prod[1], TExpr::add(TExpr::mul(p0, p0), TExpr::mul(p1, p1)));
  auto sq = tower_field::radical_mul(b, 3, {TExpr::zero(), TExpr::zero(), TExpr::one()},
                                     {TExpr::zero(), TExpr::zero(), TExpr::one()});
  EXPECT_EQ(sq, (tower_field::RadicalCoeffs{TExpr::zero(), b, TExpr::zero()}));
  EXPECT_EQ(tower_field::resize_coeffs(3, {t}).size(), 3u);
  EXPECT_FALSE(tower_field::solve_radical_rde(E, 1, b, {}, {}));
  EXPECT_FALSE(tower_field::solve_radical_rde(E, 2, TExpr::zero(), {}, {}));
  // Y' = θ/(2x) has Y = θ.
  auto Y = tower_field::solve_radical_rde(
      E, 2, b, {}, {TExpr::zero(), TExpr::from_ratfn(rf(poly({1}), poly({0, 2})))});
  ASSERT_TRUE(Y);
  EXPECT_EQ(*Y, (tower_field::RadicalCoeffs{TExpr::zero(), TExpr::one()}));
}

TEST(ResidueCriterion, NonConstantResiduesOnly) {
  test::Fx f;
  const ExprId tnode = f.pool.func("exp", {f.x});
  const TowerField E{TowerLevel::Exp, RatFn::one()};
  const TExpr R = TExpr::add(t, TExpr::from_int(2));  // y² = eˣ + 2
  const TExpr inv = *TExpr::inverse(TExpr::add(t, TExpr::one()));
  auto coeffs = [&](TExpr c1) { return std::vector<TExpr>{TExpr::zero(), std::move(c1)}; };
  // x·y/(t + 1): residues ±x at t = −1.
  EXPECT_TRUE(tower_integrate::residue_criterion_fails(
      coeffs(TExpr::mul(TExpr::from_ratfn(rf(poly({0, 1}))), inv)), R, E, tnode, 2, f.x, f.pool));
  // t·y/(t + 1): residues ±1, constant.
  EXPECT_FALSE(tower_integrate::residue_criterion_fails(coeffs(TExpr::mul(t, inv)), R, E, tnode, 2,
                                                        f.x, f.pool));
  // No denominator in t; t | D for an exponential; a square D.
  EXPECT_FALSE(tower_integrate::residue_criterion_fails(coeffs(t), R, E, tnode, 2, f.x, f.pool));
  const TExpr xt = TExpr::from_ratfn(rf(poly({0, 1})));
  EXPECT_FALSE(tower_integrate::residue_criterion_fails(
      coeffs(TExpr::mul(xt, *TExpr::inverse(TExpr::mul(t, TExpr::add(t, TExpr::one()))))), R, E,
      tnode, 2, f.x, f.pool));
  EXPECT_FALSE(tower_integrate::residue_criterion_fails(
      coeffs(TExpr::mul(xt, TExpr::mul(inv, inv))), R, E, tnode, 2, f.x, f.pool));
  // Constant residues ±1 behind a factor (10⁸x + 1)² in every coefficient
  // of Q(z): the ratios are constant exactly, though a numerator of their
  // derivative evaluated in doubles is rounding noise far above 1e-9.
  const TExpr big = TExpr::from_ratfn(rf(poly({1, 100000000})));
  EXPECT_FALSE(tower_integrate::residue_criterion_fails(
      coeffs(TExpr::mul(t, TExpr::mul(inv, *TExpr::inverse(big)))),
      TExpr::mul(TExpr::mul(big, big), R), E, tnode, 2, f.x, f.pool));
  // A variable named like an eliminated symbol would be substituted with it.
  ExprPool pool;
  const ExprId z = pool.symbol("$p1_t$", Domain::Real);
  EXPECT_FALSE(tower_integrate::residue_criterion_fails(
      coeffs(TExpr::mul(TExpr::from_ratfn(rf(poly({0, 1}))), inv)), R, E, pool.func("exp", {z}), 2,
      z, pool));
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// The y-free part goes to the full integrator; its budget stop is the
// caller's and must go on unchanged as the thrown budget::Stop, not as a
// decline: a spent budget, and a size refusal (steps left) too.
const BudgetError& the_stop() {
  static const BudgetError e(BudgetError::StepLimit{7, 8});
  return e;
}
// A driver whose complete integrator stops, with no rules and no rational
// integration.
struct Stopping : engine::Driver {
  std::expected<Derivation, IntegrateError> integrate(ExprId, ExprId,
                                                      const ExprPool&) const override {
    budget::stop(the_stop());
  }
  std::expected<ExprId, IntegrateError> integrate_by_rules(
      ExprId, ExprId, const ExprPool&, std::vector<RewriteStep>&) const override {
    return std::unexpected(integrate_error::NotImplemented{"none"});
  }
  std::optional<ExprId> integrate_rational(ExprId, ExprId, const ExprPool&) const override {
    return std::nullopt;
  }
};

TEST(RadicalOverTower, BudgetStopOfTheFreePartPassesThrough) {
  test::Fx f;
  const ExprId e = f.p("x*exp(x) + exp(x)*sqrt(exp(x)+1)");
  const Stopping stopping;
  // Under a budget with steps left the stop is a refusal: catch_refusal, as
  // a method that declines on it would, gets it back unchanged.
  const budget::Guard steps_left(Budget{std::nullopt, 1'000'000, std::nullopt});
  auto thrown = budget::catch_refusal(
      [&] { return tower_integrate::radical_over_transcendental(stopping, e, f.x, f.pool); });
  ASSERT_FALSE(thrown.has_value()) << "a refusal of the free part must not end as an outcome";
  EXPECT_EQ(thrown.error(), the_stop());
  EXPECT_FALSE(budget::spent());
}

}  // namespace
}  // namespace vortanix
