// The DAE total derivative over promoted jets and the carrying of
// polynomials between jet lists.
#include "core/ode/dae/dae.hpp"

#include <gtest/gtest.h>

#include "core/diffalg/rosenfeld_groebner.hpp"
#include "core/ode/hybrid.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

TEST(Dae, TotalDerivativeCountsEachJetOnce) {
  ExprPool p;
  const ExprId t = p.symbol("t", Domain::Real), x = p.symbol("x", Domain::Real);
  const ExprId dx = p.symbol("dx/dt", Domain::Real), ddx = p.symbol("ddx/dt/dt", Domain::Real);
  // dx/dt is a variable of its own, paired with ddx/dt/dt.
  const std::vector<ExprId> vars{x, dx}, ders{dx, ddx};
  // Variables and derivatives pair by position, so dx maps to ddx. The product rule on dx·dx then
  // gives dx·ddx twice, which is 2·dx·ddx; x does not occur in the product and adds nothing.
  auto d = dae::total_derivative(p.mul({dx, dx}), vars, ders, t, p);
  ASSERT_TRUE(d);
  const ExprId expected = simplify::simplify(p.mul({p.integer(2), dx, ddx}), p).value;
  // The difference is simplified to zero instead of comparing the two results directly, so the
  // test does not depend on how the derivative orders or groups its terms.
  EXPECT_EQ(simplify::simplify(p.add({*d, p.mul({p.integer(-1), expected})}), p).value,
            p.integer(0));
}

TEST(Dae, PantelidesCountsOnThePendulum) {
  ExprPool p;
  auto s = [&](const char* n) { return p.symbol(n, Domain::Real); };
  const ExprId t = s("t"), g = s("g"), x = s("x"), y = s("y"), u = s("u"), v = s("v");
  const ExprId lam = s("lam"), dx = s("dx/dt"), dy = s("dy/dt"), du = s("du/dt");
  const ExprId dv = s("dv/dt"), dlam = s("dlam/dt"), m1 = p.integer(-1);
  DAE d;
  d.time_var = t;
  d.variables = {x, y, u, v, lam};
  // Each entry is the derivative of the variable at the same position in the list above, so the
  // two lists must keep the same order.
  d.derivatives = {dx, dy, du, dv, dlam};
  // Written as residuals equal to zero: x' = u, y' = v, u' = lam·x, v' = lam·y − g, and the
  // constraint x² + y² = 1, which holds no derivative at all.
  d.equations = {p.add({dx, p.mul({m1, u})}), p.add({dy, p.mul({m1, v})}),
                 p.add({du, p.mul({m1, lam, x})}), p.add({dv, p.mul({m1, lam, y}), g}),
                 p.add({p.mul({x, x}), p.mul({y, y}), m1})};
  auto r = dae::pantelides(d, p);
  ASSERT_TRUE(r);
  // The constraint twice, the two velocity equations once.
  EXPECT_EQ(r->differentiation_counts, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 1, 1, 1, 2}));
  // The nine counts are the five given equations at 0 and four differentiated copies: one for each
  // velocity equation and two for the constraint, 1 + 1 + 2 = 4.
  EXPECT_EQ(r->total_differentiations, 4u);
  // One more than the two differentiations of the constraint, because lam still appears only
  // algebraically after them.
  EXPECT_EQ(r->dae.index, 3u);
  // The index is set on the system inside the result; the input keeps its own unset.
  EXPECT_FALSE(d.index);
}

TEST(Dae, PantelidesRefusesAJacobianSingularInTheDerivatives) {
  ExprPool p;
  auto s = [&](const char* n) { return p.symbol(n, Domain::Real); };
  const ExprId t = s("t"), x = s("x"), y = s("y"), dx = s("dx/dt"), dy = s("dy/dt");
  const ExprId m1 = p.integer(-1);
  DAE d;
  d.time_var = t;
  d.variables = {x, y};
  d.derivatives = {dx, dy};
  // x' + y' = t and x' + y' + y = 1 match structurally; their difference is
  // the constraint y = 1 - t, so the differentiation index is 1, not 0.
  d.equations = {p.add({dx, dy, p.mul({m1, t})}), p.add({dx, dy, y, m1})};
  auto r = dae::pantelides(d, p);
  ASSERT_FALSE(r);
  // The Jacobian in (x', y') is [[1, 1], [1, 1]] with determinant 0, although each equation can be
  // matched to a derivative of its own.
  EXPECT_EQ(r.error(), DaeError(dae_error::SingularJacobian{0, true}));
  // With y' alone in the second equation the Jacobian is regular: index 0.
  d.equations[1] = p.add({dy, y, m1});
  // The Jacobian is now [[1, 1], [0, 1]] with determinant 1, so both derivatives can be solved for
  // without differentiating.
  auto ok = dae::pantelides(d, p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->dae.index, 0u);
}

TEST(Dae, RemapKeepsExponentsWithTheirJets) {
  ExprPool p;
  const ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
  const ExprId c = p.symbol("c", Domain::Real);
  GbPoly q;
  q.n_vars = 2;
  q.terms.emplace(Exponents{1, 2}, BigRat(3));  // 3·a·b²
  const ExprId from[] = {a, b}, to[] = {a, c, b};
  // The new jet c lands between a and b, so b's exponent 2 must move from position 1 to position 2
  // and c gets 0. Copying exponents by position would give a·c² instead.
  const GbPoly r = diffalg::remap(q, from, to);
  EXPECT_EQ(r.n_vars, 3u);
  ASSERT_EQ(r.terms.size(), 1u);
  EXPECT_EQ(r.terms.begin()->first, (Exponents{1, 0, 2}));
}

TEST(Dae, UnitIdeal) {
  GbPoly zero;
  zero.n_vars = 1;
  // Zero generates only the zero ideal, and the single variable generates a proper one. The
  // constant 3 is invertible over the rationals, so it generates everything.
  EXPECT_FALSE(diffalg::is_unit_ideal(std::vector<GbPoly>{zero}));
  EXPECT_FALSE(diffalg::is_unit_ideal(std::vector<GbPoly>{GbPoly::from_term({1}, BigRat(1))}));
  EXPECT_TRUE(diffalg::is_unit_ideal(std::vector<GbPoly>{GbPoly::constant(BigRat(3), 1)}));
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

TEST(Hybrid, ResetMapTakesTheLastPairForAVariable) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), v = p.symbol("v", Domain::Real);
  const ExprId one = p.integer(1), two = p.integer(2), zero = p.integer(0), five = p.integer(5);
  const ExprId values[] = {one, two}, states[] = {x, v};
  // Values and states are parallel: x has no pair and keeps 1, while v is replaced by 0.
  EXPECT_EQ(Event::make("e", x, {{v, zero}}).apply_reset(values, states),
            (std::vector<ExprId>{one, zero}));
  EXPECT_EQ(Event::make("e", x, {{v, zero}, {v, five}}).apply_reset(values, states),
            (std::vector<ExprId>{one, five}));
  EXPECT_EQ(Event::make("e", x, {}).apply_reset(values, states), (std::vector<ExprId>{one, two}));
}

TEST(Hybrid, GuardMentionsLooksThroughTheGuardsOnly) {
  ExprPool p;
  const ExprId t = p.symbol("t", Domain::Real), x = p.symbol("x", Domain::Real);
  const ExprId v = p.symbol("v", Domain::Real), w = p.symbol("w", Domain::Real);
  // w drives the dynamics without being a state, so it can later show that the search ignores
  // right-hand sides.
  auto ode = OdeSystem::make({x, v}, {v, p.mul({p.integer(-1), w})}, t, p);
  ASSERT_TRUE(ode);
  HybridODE none{*ode, {}};
  // x is a state here, but without events there is no guard to find it in.
  EXPECT_FALSE(hybrid::guard_mentions(p, none, x));
  const ExprId guard = p.add({x, p.integer(-1)});
  const ExprId speed = p.pow(p.func("sin", {v}), p.integer(2));
  HybridODE sys = HybridODE{*ode, {}}
                      .add_event(Event::make("hit", guard, {{v, p.mul({p.integer(-1), w})}}))
                      .add_event(Event::make("fast", speed, {}));
  EXPECT_TRUE(hybrid::guard_mentions(p, sys, guard));  // a guard itself
  EXPECT_TRUE(hybrid::guard_mentions(p, sys, x));      // below the first guard
  EXPECT_TRUE(hybrid::guard_mentions(p, sys, v));      // inside a power of a function
  // Constants count as well: −1 is a term of the first guard.
  EXPECT_TRUE(hybrid::guard_mentions(p, sys, p.integer(-1)));
  EXPECT_FALSE(hybrid::guard_mentions(p, sys, w));  // only in a reset map and the dynamics
  EXPECT_FALSE(hybrid::guard_mentions(p, sys, t));
}

}  // namespace
}  // namespace vortanix
