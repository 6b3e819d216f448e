// Simple radical Risch integration. Every answer is differentiated and
// compared with the integrand at sample points; the non-elementary and
// declined cases are the classical ones.
#include "core/integrate/algebraic/radicals/simple_radical.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/curve/squarefree.hpp"
#include "core/integrate/algebraic/radicals/substitution/route_outcome.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/risch/rde.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/parse/parse.hpp"
#include "folding_parser.hpp"

namespace vortanix {
namespace {

using test::q;

struct Fx : test::FoldingParser {
  AlgebraicRouteOutcome run(ExprId f) {
    return algebraic::simple_radical_risch(f, x, pool, engine::integrate_by_rules);
  }
  // F′ = f at points where both are real and finite.
  void expect_antiderivative(ExprId F, ExprId f) {
    auto d = diff::diff(F, x, pool);
    ASSERT_TRUE(d);
    int checked = 0;
    for (double v : {0.3, 1.1, 2.7, 4.2}) {
      auto a = tower::eval_f64(d->value, x, v, pool), b = tower::eval_f64(f, x, v, pool);
      ASSERT_TRUE(a && b);
      if (!std::isfinite(*a) || !std::isfinite(*b)) continue;
      EXPECT_NEAR(*a, *b, 1e-9 * std::max(1.0, std::abs(*b))) << "at " << v;
      ++checked;
    }
    EXPECT_GE(checked, 3);
  }
};

TEST(SimpleRadical, SquarefreeRadicand) {
  Fx f;
  const ExprId g = f.p("x^2*(x^3 + 1)^(1/3)");
  AlgebraicRouteOutcome r = f.run(g);
  ASSERT_TRUE(r.answered());
  const Derivation& d = r.value();
  f.expect_antiderivative(d.value, g);
  // (x³ + 1)/4 · (x³ + 1)^(1/3), whatever form the simplifier picks.
  auto F = tower::eval_f64(d.value, f.x, 1.5, f.pool);
  ASSERT_TRUE(F);
  EXPECT_NEAR(*F, std::pow(1.5 * 1.5 * 1.5 + 1, 4.0 / 3.0) / 4, 1e-12);
  ASSERT_FALSE(d.steps.empty());
  EXPECT_EQ(d.steps.back().rule, "simple_radical_risch");
  EXPECT_EQ(d.steps.back().before, g);
  EXPECT_EQ(d.steps.back().after, d.value);

  // Several components at once, the rational one by the rule integrator.
  const ExprId h = f.p("x^2*(x^3 + 1)^(1/3) + x + x^2/(x^3 + 1)^(2/3)");
  AlgebraicRouteOutcome r2 = f.run(h);
  ASSERT_TRUE(r2.answered());
  f.expect_antiderivative(r2.value().value, h);
}

TEST(SimpleRadical, NoRationalSolution) {
  Fx f;
  AlgebraicRouteOutcome r = f.run(f.p("(x^3 + 1)^(1/3)"));
  ASSERT_TRUE(r.decided());
  const auto* ne = r.proof().get_if<integrate_error::NonElementary>();
  ASSERT_NE(ne, nullptr);
  EXPECT_NE(ne->text.find("has no rational solution"), std::string::npos);
}

TEST(SimpleRadical, RepeatedFactorsArePulledOut) {
  Fx f;
  // F = x·(x³ + x²)^(2/3) and the derivative of F; c = x²·(x + 1), y² needs
  // the reduced radical x^(1/3)·(x + 1)^(2/3)·x.
  const ExprId F = f.p("x*(x^3 + x^2)^(2/3)");
  auto d = diff::diff(F, f.x, f.pool);
  ASSERT_TRUE(d);
  AlgebraicRouteOutcome r = f.run(d->value);
  ASSERT_TRUE(r.answered());
  const Derivation& got = r.value();
  f.expect_antiderivative(got.value, d->value);
  EXPECT_EQ(got.steps.back().rule, "simple_radical_risch_general");
  // Not monic: declined.
  const AlgebraicRouteOutcome monic = f.run(f.p("x*(2*x^3 + 2*x^2)^(2/3)"));
  EXPECT_TRUE(monic.declined() && monic.reason() == nullptr);
}

TEST(SimpleRadical, Declines) {
  Fx f;
  for (const char* t :
       {"sqrt(x^3 + 1)", "x^(1/3) + (x + 1)^(1/3)", "x^(1/3)*x^(1/6)", "2^(1/3)*x", "x^2 + 1",
        "sin(x)*(x^3 + 1)^(1/3)", "x*x^(1/1000000000000)", "(x^3 + 1)^(1000000000001/3)"}) {
    SCOPED_TRACE(t);
    const AlgebraicRouteOutcome r = f.run(f.p(t));
    EXPECT_TRUE(r.declined() && r.reason() == nullptr);
  }
}

TEST(SimpleRadical, RuleIntegratorErrorsPassUnchanged) {
  Fx f;
  const ExprId e = f.p("x + x^2*(x^3 + 1)^(1/3)");
  auto run_failing = [&](const IntegrateError& why) {
    auto failing = [&](ExprId, ExprId, const ExprPool&,
                       std::vector<RewriteStep>&) -> std::expected<ExprId, IntegrateError> {
      return std::unexpected(why);
    };
    return algebraic::simple_radical_risch(e, f.x, f.pool, failing);
  };
  // A budget stop goes on as the budget::Stop it reports: thrown by the rule
  // integrator (a spent budget or a refusal of the sub-integral), it passes
  // unchanged. A stop never comes as a value: a failure whose text bears the
  // budget's marker is a failure like any other, no stop to throw.
  for (const BudgetError& b :
       {BudgetError(BudgetError::Cancelled{}), BudgetError(BudgetError::StepLimit{3000, 3001}),
        BudgetError(BudgetError::WallClock{{0, 250'000'000}, {1, 4'500}})}) {
    auto stopping = [&](ExprId, ExprId, const ExprPool&,
                        std::vector<RewriteStep>&) -> std::expected<ExprId, IntegrateError> {
      budget::stop(b);
    };
    auto thrown = budget::catch_stop(
        [&] { return algebraic::simple_radical_risch(e, f.x, f.pool, stopping); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), b);
    const IntegrateError marked = integrate_error::budget_stop(b);
    auto kept = budget::catch_stop([&] { return run_failing(marked); });
    ASSERT_TRUE(kept.has_value()) << "a failure taken for a stop: " << marked.message();
    ASSERT_TRUE(kept->declined() && kept->reason() != nullptr);
    EXPECT_EQ(*kept->reason(), marked);
  }
  // Any other failure is kept: a decline's reason, or the verdict.
  const IntegrateError why = integrate_error::NotImplemented{"no rule"};
  const AlgebraicRouteOutcome declined = run_failing(why);
  ASSERT_TRUE(declined.declined() && declined.reason() != nullptr);
  EXPECT_EQ(*declined.reason(), why);
  const AlgebraicRouteOutcome ended = run_failing(integrate_error::DivisionByZero{});
  ASSERT_TRUE(ended.decided());
  EXPECT_TRUE(ended.proof().is<integrate_error::DivisionByZero>());
}

TEST(Squarefree, MultipliesBack) {
  const std::vector<QList> cases = {{q(0), q(0), q(1), q(1)},               // x²(x + 1)
                                    {q(3)},                                 // a constant
                                    {q(-2), q(2)},                          // 2(x − 1)
                                    {q(0), q(0), q(0), q(-1), q(0), q(1)},  // x³(x − 1)(x + 1)
                                    {q(1), q(-3), q(3), q(-1)}};            // −(x − 1)³
  for (const QList& p : cases) {
    const auto f = dense::squarefree_decomposition(p);
    QList back = poly_rde::one();
    for (std::size_t j = 0; j < f.size(); ++j) {
      back = poly_rde::mul(back, *rational_rde::pow(f[j], static_cast<std::uint32_t>(j + 1)));
      if (poly_rde::degree(f[j]) >= 1) {
        EXPECT_EQ(poly_rde::degree(rational_rde::gcd(f[j], dense::derivative(f[j]))), 0);
      }
      if (j > 0) {
        EXPECT_EQ(f[j].back(), q(1));
      }
    }
    if (poly_rde::degree(p) >= 1) {
      EXPECT_EQ(back, poly_rde::trim(p));
    } else {
      EXPECT_TRUE(f.empty());
    }
  }
  EXPECT_TRUE(dense::squarefree_decomposition({}).empty());
  EXPECT_EQ(dense::squarefree_decomposition({q(0), q(0), q(1), q(1)}).size(), 2u);
}

TEST(SimpleRadical, UndecidedEquationIsNotImplemented) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const IntegrateError e = simple_radical_risch::rde_undecided(rde_refusal(RdeError::AnsatzSizeCap),
                                                               pool.pow(x, pool.integer(2)), pool);
  ASSERT_TRUE(e.get_if<integrate_error::NotImplemented>() != nullptr);
  EXPECT_EQ(e.message(),
            "integrate: not implemented: ∫ x^2 dx: the Risch differential equation for a "
            "simple-radical component could not be decided: the RDE ansatz exceeds the internal "
            "size cap");
}

}  // namespace
}  // namespace vortanix
