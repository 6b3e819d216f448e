// The rationalizing substitution, the generator search and its reduction.
// Every answer is differentiated and compared with the integrand at points
// of its domain; budget stops must end the search as budget failures.
#include "core/integrate/algebraic/radicals/substitution/substitution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/algebraic/radicals/substitution/generator.hpp"
#include "core/kernel/display.hpp"
#include "core/parse/parse.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

namespace gs = generator_subst;

struct Fx {
  const engine::Driver in;
  ExprPool pool;
  parse::NameTable names;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId t = pool.symbol("$gensubst_t$", Domain::Real);
  Fx() {
    names["x"] = x;
    names["t"] = t;
  }
  ExprId p(std::string_view s) {
    auto e = parse::parse(s, pool, names);
    EXPECT_TRUE(e) << s;
    return e ? simplify::simplify(*e, pool).value : x;
  }
  std::string show(ExprId e) { return plain_text(pool, e); }
  // F' = f at the points of `at` where f is finite.
  void expect_antiderivative(ExprId F, ExprId f, std::initializer_list<double> at,
                             double tol = 1e-9) {
    auto d = diff::diff(F, x, pool);
    ASSERT_TRUE(d) << show(F);
    int checked = 0;
    for (double v : at) {
      auto fv = gate::eval_f64(f, x, v, pool);
      if (!fv || !std::isfinite(*fv)) continue;
      auto dv = gate::eval_f64(d->value, x, v, pool);
      ASSERT_TRUE(dv) << show(d->value) << " at " << v;
      EXPECT_NEAR(*dv, *fv, tol * (1 + std::fabs(*fv))) << show(F) << " at " << v;
      ++checked;
    }
    EXPECT_GE(checked, 3);
  }
};

// The failure text carries the budget marker unchanged.
bool marked(const IntegrateError& e) {
  auto n = e.get_if<integrate_error::NotImplemented>();
  return n && n->text.starts_with("[[budget]]");
}

// The reason of a decline that gives one, or the verdict's proof.
std::string failure(const AlgebraicRouteOutcome& r) {
  if (r.decided()) return r.proof().message();
  if (const IntegrateError* why = r.reason()) return why->message();
  return "no failure";
}

bool silent_decline(const AlgebraicRouteOutcome& r) { return r.declined() && r.reason() == nullptr; }

// The budget stop a route throws on, as the engine's entry reports it.
template <class Route>
std::optional<IntegrateError> stop_of(Route&& route) {
  auto r = budget::catch_stop(std::forward<Route>(route));
  if (r) return std::nullopt;
  return integrate_error::budget_stop(r.error());
}

ExprId answer(const AlgebraicRouteOutcome& r, const char* tag) {
  if (!r.answered()) {
    ADD_FAILURE() << "not answered: " << failure(r);
    return 0;
  }
  const Derivation& d = r.value();
  EXPECT_EQ(d.steps.size(), 1u);
  if (!d.steps.empty()) {
    EXPECT_EQ(d.steps[0].rule, tag);
  }
  return d.value;
}

TEST(Rationalizing, CubeRootOfExp) {
  Fx fx;
  const ExprId f = fx.pool.pow(fx.p("exp(x)"), fx.pool.rational(1, 3));
  const ExprId F = answer(subst::rationalizing_substitution(fx.in, f, fx.x, fx.pool),
                          "rationalizing_substitution");
  const ExprId cbrt = fx.pool.func("cbrt", {fx.p("exp(x)")});
  EXPECT_EQ(F, fx.pool.mul({fx.pool.integer(3), cbrt})) << fx.show(F);
  // The differentiator knows the power, not cbrt.
  fx.expect_antiderivative(fx.pool.substitute(F, {{cbrt, f}}), f, {-2.0, 0.5, 3.0});
}

TEST(Rationalizing, SquareRootOfTan) {
  Fx fx;
  const ExprId f = fx.p("sqrt(tan(x))");
  const ExprId F = answer(subst::rationalizing_substitution(fx.in, f, fx.x, fx.pool),
                          "rationalizing_substitution");
  EXPECT_NE(fx.show(F).find("sqrt(tan(x))"), std::string::npos) << fx.show(F);
  fx.expect_antiderivative(F, f, {0.2, 0.7, 1.3, 3.5});
}

TEST(Rationalizing, NotApplicable) {
  Fx fx;
  const char* cases[] = {
      "sqrt(tan(x))*sqrt(exp(x))",  // two radicands
      "sqrt(tan(x^2))",             // argument not linear
      "sqrt(sin(x))",               // not in the table
      "sqrt(x^2 + 1)",              // polynomial radicand
      "tan(x)^2 + 1",               // no radical
  };
  for (const char* c : cases)
    EXPECT_TRUE(silent_decline(subst::rationalizing_substitution(fx.in, fx.p(c), fx.x, fx.pool)))
        << c;
  // Indices 5 and 7: lcm 35 > 12.
  const ExprId tan = fx.p("tan(x)");
  const ExprId f57 = fx.pool.add(
      {fx.pool.pow(tan, fx.pool.rational(1, 5)), fx.pool.pow(tan, fx.pool.rational(1, 7))});
  EXPECT_TRUE(silent_decline(subst::rationalizing_substitution(fx.in, f57, fx.x, fx.pool)));
}

TEST(Rationalizing, RationalIntegrandBeyondTheEngine) {
  // u^5 = tan x: h = 5u^4 u / (1 + u^10) needs a RootSum, which a nested
  // call may not give, and degree 10 is past the ansatz.
  Fx fx;
  const ExprId f = fx.pool.pow(fx.p("tan(x)"), fx.pool.rational(1, 5));
  EXPECT_EQ(failure(subst::rationalizing_substitution(fx.in, f, fx.x, fx.pool)),
            "integrate: not implemented: rationalizing substitution u^5 = tan(x) produced a "
            "rational integrand this engine cannot integrate");
}

TEST(Rationalizing, AnsatzWithRoundedConstantsIsDeclined) {
  // u^4 = tan x: the driver may not write the log part of 4u^4/(1 + u^8)
  // without a RootSum, and the fitted logarithms and arctangents sit at the
  // roots of 1 + u^8, which stay doubles: such an answer is not exact.
  Fx fx;
  const ExprId f = fx.pool.pow(fx.p("tan(x)"), fx.pool.rational(1, 4));
  auto r = subst::rationalizing_substitution(fx.in, f, fx.x, fx.pool);
  EXPECT_FALSE(r.answered()) << "an inexact fit answered";
}

TEST(Rationalizing, RadicalsAndRewriting) {
  Fx fx;
  const ExprId tan = fx.p("tan(x)");
  const ExprId f = fx.pool.add({fx.pool.func("sqrt", {tan}), fx.pool.func("cbrt", {tan})});
  EXPECT_EQ(subst::collect_radicals(f, fx.x, fx.pool),
            (std::vector<subst::Radical>{{2, tan}, {3, tan}}));
  const ExprId u = fx.pool.symbol("u", Domain::Real);
  auto r = subst::rewrite_in_u(f, fx.x, tan, 6, u, fx.pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r,
            fx.pool.add({fx.pool.pow(u, fx.pool.integer(3)), fx.pool.pow(u, fx.pool.integer(2))}));
  EXPECT_FALSE(subst::rewrite_in_u(fx.pool.mul({fx.x, f}), fx.x, tan, 6, u, fx.pool));
  EXPECT_FALSE(
      subst::rewrite_in_u(fx.pool.pow(tan, fx.pool.rational(1, 4)), fx.x, tan, 6, u, fx.pool));

  const auto& grid = subst::sampling_grid();
  ASSERT_EQ(grid.size(), 165u);
  EXPECT_NEAR(grid.back(), 5.9884, 1e-3);
  // Even L: tan(x) > 1e-4 on (0, pi/2) within the grid, and the boxes stay there.
  for (auto [lo, hi] : subst::radicand_intervals(grid, tan, fx.x, 2, fx.pool)) {
    EXPECT_GT(std::tan(lo), 1e-4);
    EXPECT_GT(std::tan(hi), 1e-4);
    EXPECT_GT(std::tan(0.5 * (lo + hi)), 1e-4);
  }
}

TEST(Rationalizing, AnsatzBasis) {
  Fx fx;
  const ExprId u = fx.pool.symbol("u", Domain::Real);
  // (u - 1)^2 (u + 2) (u^2 + 1): a log for each distinct real root, a pole
  // for the repeat, and log and atan for the pair.
  const std::vector<double> den{2, -3, 2, -2, 0, 1};  // (u^3 - 3u + 2)(u^2 + 1)
  auto basis = subst::ansatz_basis({1}, den, u, fx.pool);
  ASSERT_TRUE(basis);
  std::size_t logs = 0, poles = 0, atans = 0;
  for (ExprId b : *basis) {
    const std::string s = fx.show(b);
    logs += s.starts_with("log(");
    atans += s.starts_with("atan(");
    poles += s.find("^-1") != std::string::npos && !s.starts_with("atan(");
  }
  EXPECT_EQ(logs, 3u);
  EXPECT_EQ(poles, 1u);
  EXPECT_EQ(atans, 1u);
  EXPECT_FALSE(subst::ansatz_basis({1}, {1}, u, fx.pool));                           // degree 0
  EXPECT_FALSE(subst::ansatz_basis({1}, std::vector<double>(10, 1.0), u, fx.pool));  // degree 9
}

TEST(Rationalizing, BudgetStopIsPassedOn) {
  // Cancelled: no candidate may come back, and the failure keeps its code.
  Fx fx;
  const ExprId f = fx.pool.pow(fx.p("exp(x)"), fx.pool.rational(1, 3));
  budget::request_cancel();
  auto failed = stop_of([&] { return subst::rationalizing_substitution(fx.in, f, fx.x, fx.pool); });
  budget::clear_cancel();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(marked(*failed)) << failed->message();
  EXPECT_EQ(failed->code(), "E-BUDGET-003");
}

TEST(Generator, SquareUnderTheRoot) {
  // sqrt((1 + sin x)^2) cos x: under Sin the radicand is a square, rewritten
  // as (1 + t) sqrt(1), and the driver integrates 1 + t.
  Fx fx;
  const ExprId f = fx.p("sqrt(sin(x)^2 + 2*sin(x) + 1)*cos(x)");
  const ExprId F =
      answer(subst::generator_substitution(fx.in, f, fx.x, fx.pool), "generator_substitution");
  fx.expect_antiderivative(F, f, {-1.0, 0.3, 1.2, 2.5, 4.0});
}

TEST(Generator, SignOfARewrittenRadical) {
  // sqrt(sin^2) cos = |sin| cos: the plain back-substitution sin^2/2 fails
  // the gate where sin < 0; the candidate times the radical's sign passes.
  Fx fx;
  const ExprId f = fx.p("sqrt(sin(x)^2)*cos(x)");
  const ExprId F =
      answer(subst::generator_substitution(fx.in, f, fx.x, fx.pool), "generator_substitution");
  fx.expect_antiderivative(F, f, {-1.0, -0.4, 0.3, 1.2, 2.5, 4.0});
}

TEST(Generator, FailedAttemptsGiveTheLastReason) {
  // sqrt(1 + t^5) is beyond the driver: the search reports why, since the
  // rationalizing substitution did not apply.
  Fx fx;
  const ExprId f = fx.p("sqrt(1 + sin(x)^5)*cos(x)");
  const std::string text = failure(subst::generator_substitution(fx.in, f, fx.x, fx.pool));
  EXPECT_NE(text.find("generator substitution t = g(x) reduced the integrand, but the reduced "
                      "integral ∫h(t) dt"),
            std::string::npos)
      << text;
}

TEST(Generator, NotApplicable) {
  Fx fx;
  for (const char* c : {"sin(x)^2", "sqrt(x^2 + 1)*cos(x)", "sqrt(sin(x^2) + 2)"})
    EXPECT_TRUE(silent_decline(subst::generator_substitution(fx.in, fx.p(c), fx.x, fx.pool))) << c;
  // In the substitution's own variable the search does not start again.
  const ExprId ft = fx.p("sqrt(1 + sin(t))*cos(t)");
  EXPECT_TRUE(silent_decline(subst::generator_substitution(fx.in, ft, fx.t, fx.pool)));
}

TEST(Generator, BudgetStopsEndTheSearch) {
  Fx fx;
  const ExprId f = fx.p("sqrt(1 + sin(x))*cos(x)");
  budget::request_cancel();
  auto failed = stop_of([&] { return subst::generator_substitution(fx.in, f, fx.x, fx.pool); });
  budget::clear_cancel();
  ASSERT_TRUE(failed) << "a cancelled search must not answer or decline";
  EXPECT_EQ(failed->code(), "E-BUDGET-003");
  EXPECT_TRUE(marked(*failed));

  Budget steps;
  steps.max_steps = 20;
  budget::Guard guard(steps);
  auto capped_failure =
      stop_of([&] { return subst::generator_substitution(fx.in, f, fx.x, fx.pool); });
  ASSERT_TRUE(capped_failure) << "a capped search must not answer or decline";
  EXPECT_EQ(capped_failure->code(), "E-BUDGET-002");
  // The nested calls forbade RootSums only while they ran.
  EXPECT_EQ(fx.in.state().policy, RootSumPolicy::Allow);
}

TEST(Reduce, KindsOnSineIntegrands) {
  Fx fx;
  const BigRat one(BigInt(1));
  const ExprId f = fx.p("sqrt(1 - sin(x)^2)*cos(x)");
  auto r = gs::reduce(f, f, fx.x, fx.x, one, gs::GeneratorKind::Sin, fx.t, fx.pool);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->radical_rewritten);
  EXPECT_EQ(r->h, fx.p("sqrt(1 - t^2)"));
  EXPECT_EQ(r->generator, fx.p("sin(x)"));
  // An odd power of cos remains under Tan.
  const ExprId g = fx.p("sqrt(1 + sin(x))*cos(x)");
  EXPECT_FALSE(gs::reduce(g, g, fx.x, fx.x, one, gs::GeneratorKind::Tan, fx.t, fx.pool));
  // t^2 (1 + t) under the root: S = t, R = 1 + t.
  const ExprId s = fx.p("sqrt(sin(x)^2 + sin(x)^3)*cos(x)");
  auto rs = gs::reduce(s, s, fx.x, fx.x, one, gs::GeneratorKind::Sin, fx.t, fx.pool);
  ASSERT_TRUE(rs);
  EXPECT_TRUE(rs->radical_rewritten);
  EXPECT_EQ(rs->h, fx.p("t*sqrt(1 + t)"));
  // Two radicands decline.
  const ExprId two = fx.p("(sqrt(1 + sin(x)) + sqrt(2 + sin(x)))*cos(x)");
  EXPECT_FALSE(gs::reduce(two, two, fx.x, fx.x, one, gs::GeneratorKind::Sin, fx.t, fx.pool));
}

TEST(Reduce, Tables) {
  Fx fx;
  auto& pool = fx.pool;
  const BigRat one(BigInt(1)), two(BigInt(2));
  EXPECT_EQ(
      gs::normalize_exp(fx.p("exp(2*x + 1)"), fx.x, fx.x, one, BigRat(), pool),
      pool.mul({pool.func("exp", {pool.integer(1)}), pool.pow(fx.p("exp(x)"), pool.integer(2))}));
  const ExprId half = fx.p("exp(x/2)");
  EXPECT_EQ(gs::normalize_exp(half, fx.x, fx.x, one, BigRat(), pool), half);
  // Each C(g)^2 in t agrees with the identity at a point: T = 0.6 for g = x0.
  const double x0 = 0.6;
  for (auto k : {gs::GeneratorKind::Tan, gs::GeneratorKind::Cot, gs::GeneratorKind::Sin,
                 gs::GeneratorKind::Csc, gs::GeneratorKind::Cos, gs::GeneratorKind::Sec,
                 gs::GeneratorKind::Tanh, gs::GeneratorKind::Coth, gs::GeneratorKind::Sinh,
                 gs::GeneratorKind::Csch, gs::GeneratorKind::Cosh, gs::GeneratorKind::Sech}) {
    const ExprId T = gs::generator_expr(k, fx.x, pool);
    const double tv = *gate::eval_f64(T, fx.x, x0, pool);
    auto sq = gs::complement_square(k, fx.t, pool);
    ASSERT_TRUE(sq);
    const int code = static_cast<int>(k);
    const bool trig = code < 6;
    const bool complement_is_cos =
        (code == 0 || code == 2 || code == 3 || code == 6 || code == 8 || code == 9);
    const double c = trig ? (complement_is_cos ? std::cos(x0) : std::sin(x0))
                          : (complement_is_cos ? std::cosh(x0) : std::sinh(x0));
    EXPECT_NEAR(*gate::eval_f64(*sq, fx.t, tv, pool), c * c, 1e-12) << code;
    // dT/dx against the derivative of T.
    auto dT = diff::diff(T, fx.x, pool);
    ASSERT_TRUE(dT);
    const ExprId d2 = gs::generator_derivative(k, fx.x, two, +1, pool);
    EXPECT_NEAR(*gate::eval_f64(d2, fx.x, x0, pool), 2 * *gate::eval_f64(dT->value, fx.x, x0, pool),
                1e-12)
        << code;
    const ExprId dinv = gs::generator_derivative(k, fx.x, two, -1, pool);
    EXPECT_NEAR(*gate::eval_f64(dinv, fx.x, x0, pool) * *gate::eval_f64(d2, fx.x, x0, pool), 1.0,
                1e-12)
        << code;
  }
  EXPECT_FALSE(gs::complement_square(gs::GeneratorKind::Exp, fx.t, pool));
}

TEST(Walkers, GeneratorsAndRadicals) {
  Fx fx;
  const ExprId f = fx.p("sqrt(exp(x) - 1)*sin(2*x + 1) + cos(x^2) + exp(3)");
  auto gens = gs::collect_generators(f, fx.x, fx.pool);
  std::sort(gens.begin(), gens.end());
  std::vector<ExprId> want{fx.x, fx.p("2*x + 1"), fx.p("x^2")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(gens, want);
  EXPECT_EQ(gs::collect_generator_functions(f, fx.x, fx.pool), (std::set<std::string>{"exp"}));
  EXPECT_TRUE(gs::has_non_polynomial_radical(f, fx.x, fx.pool));
  EXPECT_FALSE(gs::has_non_polynomial_radical(fx.p("sqrt(x^2 + 1)*exp(x)"), fx.x, fx.pool));
  EXPECT_EQ(
      gs::split_tan(fx.p("tan(x) + tanh(2)"), fx.x, fx.pool),
      fx.pool.add({fx.pool.mul({fx.p("sin(x)"), fx.pool.pow(fx.p("cos(x)"), fx.pool.integer(-1))}),
                   fx.p("tanh(2)")}));
}

}  // namespace
}  // namespace vortanix
