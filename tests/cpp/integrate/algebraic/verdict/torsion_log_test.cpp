// The torsion logarithm on odd-degree curves and the numeric check on the
// curve. The integrand of each fixture is built from the function the
// Coates construction gives, and the answer is differentiated back exactly
// in the function field.
#include "core/integrate/algebraic/verdict/torsion_log.hpp"

#include <gtest/gtest.h>

#include "core/integrate/algebraic/curve/coates.hpp"
#include "curve_fixture.hpp"

namespace vortanix {
namespace {

using test::q;
using test::ql;
using Place = jacobian_torsion::RationalPlace;

struct TorsionLogFx : test::CurveFx {
  // r·f′/f for the function with divisor Σ mᵢ·Pᵢ − (Σ mᵢ)·∞.
  std::vector<RatFn> log_derivative(const QList& P, const std::vector<coates::Point>& pts,
                                    const BigRat& r) {
    auto f = coates::torsion_log(P, pts, x, pool);
    EXPECT_TRUE(f);
    auto k = AlgField::radical(2, P);
    auto fe = on_curve(*f, P);
    EXPECT_TRUE(fe);
    AlgElem w = k->mul(k->derivative(*fe), *k->inverse(*fe));
    w = k->mul(w, k->embed(RatFn::make(QList{r}, ql({1}))));
    w.resize(2, RatFn::from_int(0));
    return w;
  }
};

TEST(CoatesTorsionLog, HalfResiduesOnAFivefoldPoint) {
  // (0, 1) − (0, −1) on y² = x⁵ + 1 has order 5; residues ±1/2 give
  // L = 2, G = 1 and the part (1/10)·log f.
  TorsionLogFx fx;
  const QList P = ql({1, 0, 0, 0, 0, 1});
  const std::vector<Place> places = {{q(0), q(1), q(1, 2), false}, {q(0), q(-1), q(-1, 2), false}};
  const auto integrand =
      fx.log_derivative(P, {{q(0), q(1), BigInt(5)}, {q(0), q(-1), BigInt(-5)}}, q(1, 10));
  EXPECT_TRUE(integrand[0].is_zero());
  std::vector<RewriteStep> steps;
  auto F = algebraic::genus2_coates_torsion_log(P, places, 5, integrand, fx.x, fx.pool, steps);
  ASSERT_TRUE(F);
  auto dF = fx.derivative_on_curve(*F, P);
  ASSERT_TRUE(dF);
  EXPECT_TRUE(AlgField::elem_eq(*dF, integrand));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rule, "genus2_coates_torsion_log");
  EXPECT_EQ(steps[0].after, *F);
  EXPECT_EQ(steps[0].before, fx.pool.func("sqrt", {poly_rde::to_expr(P, fx.x, fx.pool)}));

  // Order 3 is no multiple of the true order (no function), and the doubled
  // integrand fails the check; neither leaves a step.
  auto doubled = integrand;
  doubled[1] = RatFn::mul(doubled[1], RatFn::from_int(2));
  for (auto [m, comps] : {std::pair{5u, doubled}, std::pair{3u, integrand}}) {
    std::vector<RewriteStep> none;
    EXPECT_FALSE(algebraic::genus2_coates_torsion_log(P, places, m, comps, fx.x, fx.pool, none));
    EXPECT_TRUE(none.empty());
  }
}

TEST(CoatesTorsionLog, RefusesEvenDegreeAndInfinitePlaces) {
  TorsionLogFx fx;
  std::vector<RewriteStep> steps;
  const std::vector<Place> finite = {{q(0), q(1), q(1), false}, {q(0), q(-1), q(-1), false}};
  const std::vector<Place> at_inf = {{q(0), q(0), q(1), true}};
  const std::vector<Place> zero = {{q(0), q(1), q(0), false}};
  const std::vector<RatFn> comps = {RatFn::from_int(0), RatFn::from_int(1)};
  EXPECT_FALSE(algebraic::genus2_coates_torsion_log(ql({1, 0, 0, 0, 0, 0, 1}), finite, 5, comps,
                                                    fx.x, fx.pool, steps));
  EXPECT_FALSE(algebraic::genus2_coates_torsion_log(ql({1, 0, 0, 0, 1}), finite, 5, comps, fx.x,
                                                    fx.pool, steps));
  EXPECT_FALSE(algebraic::genus2_coates_torsion_log(ql({1, 0, 0, 0, 0, 1}), at_inf, 5, comps, fx.x,
                                                    fx.pool, steps));
  EXPECT_FALSE(algebraic::genus2_coates_torsion_log(ql({1, 0, 0, 0, 0, 1}), zero, 5, comps, fx.x,
                                                    fx.pool, steps));
  EXPECT_TRUE(steps.empty());
}

TEST(CheckOnCurve, CountsOnlyPointsOnTheRealBranch) {
  test::CurveFx fx;
  // F = √P against [0, P′/(2P)]: F′ = P′/(2√P).
  const auto case_for = [&](const QList& P) {
    const ExprId F = fx.pool.func("sqrt", {poly_rde::to_expr(P, fx.x, fx.pool)});
    const std::vector<RatFn> comps = {RatFn::from_int(0),
                                      RatFn::make(dense::derivative(P), dense::scale(P, q(2)))};
    return algebraic::check_on_curve(F, comps, P, fx.x, fx.pool);
  };
  EXPECT_TRUE(case_for(ql({1, 0, 0, 0, 0, 1})));
  // Negative at every sample: no point counts.
  EXPECT_FALSE(case_for(ql({-1, 0, 0, 0, 0, -1})));
  // 1/100 − (x − 3/10)² is positive only at 0.3: one agreeing point.
  EXPECT_FALSE(case_for({q(1, 100) - q(9, 100), q(3, 5), q(-1)}));
  // A constant F checked against no components.
  const QList P = ql({1, 0, 0, 0, 0, 1});
  EXPECT_TRUE(algebraic::check_on_curve(fx.p("7"), {}, P, fx.x, fx.pool));
  EXPECT_FALSE(algebraic::check_on_curve(fx.x, {}, P, fx.x, fx.pool));
  // A derivative the evaluator cannot value refuses.
  EXPECT_FALSE(algebraic::check_on_curve(fx.pool.func("undefined_g", {fx.x}), {RatFn::from_int(0)},
                                         P, fx.x, fx.pool));
}

}  // namespace
}  // namespace vortanix
