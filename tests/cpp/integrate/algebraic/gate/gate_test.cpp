// The numeric gate: its verdict levels and refusal texts, the interval phase
// on boxes, the point evaluator (against libm), and the ansatz routines.
#include "core/integrate/algebraic/gate/gate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "core/budget/budget.hpp"
#include "core/parse/parse.hpp"

namespace vortanix {
namespace {

using gate::GateConfig;
using gate::GateVerdict;
using gate::IntervalMode;
using gate::VerificationLevel;
namespace verdict = gate::verdict;

struct Fx {
  ExprPool pool;
  parse::NameTable names;
  ExprId x = pool.symbol("x", Domain::Real);
  Fx() { names["x"] = x; }
  ExprId p(std::string_view s) {
    auto e = parse::parse(s, pool, names);
    EXPECT_TRUE(e) << s;
    return e ? *e : x;
  }
  // c * 10^-k as an exact Rational.
  ExprId tiny(int k) { return pool.rational_big(BigInt(1), BigInt(10).pow(k)); }
  GateVerdict check(ExprId F, ExprId f, const gate::Domain& d, const GateConfig& c) {
    return gate::check(F, gate::Integrand{{}, f}, x, d, c, pool);
  }
};

GateConfig sampled_only() {
  GateConfig c;
  c.symbolic = false;
  c.min_samples = 3;
  return c;
}

std::string rejection(const GateVerdict& v) {
  auto r = std::get_if<verdict::Rejected>(&v);
  return r ? r->error.message() : "not rejected: " + gate::verdict_text(v);
}

TEST(Gate, SymbolicProofNeedsNoSamples) {
  Fx fx;
  GateConfig c;
  c.min_samples = 8;
  c.required = VerificationLevel::Symbolic;
  auto v = fx.check(fx.p("x^3/3 + sin(x)"), fx.p("x^2 + cos(x)"), {}, c);
  EXPECT_TRUE(std::holds_alternative<verdict::Symbolic>(v)) << gate::verdict_text(v);
}

TEST(Gate, EgraphRetryProvesWhatTheRulesMiss) {
  // (x sin^2 + x cos^2)' - 1 needs sin^2 + cos^2 = 1, which only the e-graph
  // rules know; without samples, only a proof can accept.
  Fx fx;
  GateConfig c;
  c.min_samples = 1;
  const ExprId F = fx.p("x*sin(x)^2 + x*cos(x)^2"), f = fx.p("1");
  EXPECT_EQ(rejection(fx.check(F, f, {}, c)),
            "only 0 in-domain sample points were evaluable, 1 required");
  c.egraph = true;
  EXPECT_TRUE(std::holds_alternative<verdict::Symbolic>(fx.check(F, f, {}, c)));
}

TEST(Gate, SkippedSamplesCountNeitherWay) {
  // Each sample is skipped for another reason: not finite, outside the
  // predicate, integrand without a value, integrand not finite.
  Fx fx;
  gate::Domain d;
  d.samples = {std::numeric_limits<double>::quiet_NaN(), -1.0, 2.0, 3.0};
  d.predicate = [](double t) { return t > 0; };
  gate::Integrand f{[](double t) -> std::optional<double> {
                      if (t == 2.0) return std::nullopt;
                      return HUGE_VAL;
                    },
                    fx.p("2*x")};
  GateConfig c = sampled_only();
  c.min_samples = 8;
  auto v = gate::check(fx.p("x^2"), f, fx.x, d, c, fx.pool);
  EXPECT_EQ(rejection(v), "only 0 in-domain sample points were evaluable, 8 required");
}

TEST(Gate, SampleComparisonAndMismatch) {
  Fx fx;
  gate::Domain d;
  d.samples = {0.0, 1.0};
  // F' = 1/(2 sqrt x) is infinite at 0 while f is finite there.
  auto v = fx.check(fx.pool.pow(fx.x, fx.pool.rational(1, 2)), fx.p("1"), d, sampled_only());
  auto m = std::get_if<verdict::Mismatch>(&v);
  ASSERT_TRUE(m) << gate::verdict_text(v);
  EXPECT_EQ(m->x, 0.0);
  EXPECT_EQ(m->residual, HUGE_VAL);

  // |F' - f| = 2 against tol * (|f| + 1) = tol * 4: equality passes.
  d.samples = {1.0, 2.0, 3.0};
  gate::Integrand three{[](double) -> std::optional<double> { return 3.0; }, fx.p("3")};
  GateConfig c = sampled_only();
  c.sample_tolerance = 0.5;
  auto pass = gate::check(fx.x, three, fx.x, d, c, fx.pool);
  EXPECT_EQ(pass, GateVerdict(verdict::Sampled{3, 0.5}));
  c.sample_tolerance = 0.4999;
  auto fail = gate::check(fx.x, three, fx.x, d, c, fx.pool);
  EXPECT_EQ(fail, GateVerdict(verdict::Mismatch{1.0, 2.0, 0.4999}));
}

TEST(Gate, RefusalTexts) {
  Fx fx;
  gate::Domain d;
  d.samples = {0.5, 1.5, 2.5};
  const ExprId F = fx.p("x^2/2"), f = fx.p("x");
  GateConfig c = sampled_only();
  c.interval_mode = IntervalMode::Required;
  EXPECT_EQ(rejection(fx.check(F, f, d, c)),
            "no rigorous enclosure could be established: the caller supplied no in-domain box");
  c.interval_mode = IntervalMode::Off;
  c.required = VerificationLevel::Enclosure;
  EXPECT_EQ(rejection(fx.check(F, f, d, c)),
            "verification reached Sampled but Enclosure was required");
  EXPECT_EQ(rejection(fx.check(fx.pool.func("undefined_fn", {fx.x}), f, d, c)),
            "the candidate could not be differentiated");
}

// The residual F' - f is -1e-20 * log(x): small at every sample, undefined
// left of 0, and its bound on a box is known.
struct LogResidual : Fx {
  ExprId F = p("x^2/2");
  ExprId f = pool.add({x, pool.mul({tiny(20), p("log(x)")})});
  gate::Domain d;
  LogResidual() { d.samples = {0.5, 1.5, 2.5}; }
  GateConfig config(IntervalMode mode, double tol, std::uint64_t budget) {
    GateConfig c = sampled_only();
    c.interval_mode = mode;
    c.enclosure_tolerance = tol;
    c.box_budget = budget;
    return c;
  }
};

TEST(Gate, IntervalPhaseFailureTexts) {
  LogResidual r;
  r.d.boxes = {{-2.0, -1.0}};
  EXPECT_EQ(rejection(r.check(r.F, r.f, r.d, r.config(IntervalMode::Required, 1e-9, 8))),
            "no rigorous enclosure could be established: no box survived the f64 pre-screen");

  // Bound log(1.3) * 1e-20 > 1e-30. The 0.3 box is split once into halves of
  // 0.15, which are not split again: the budget decides which box failed last.
  // Doubles print in shortest round trip, the bound and tolerance as d.ddde±XX.
  r.d.boxes = {{1.0, 1.3}};
  const std::regex first(
      R"(no rigorous enclosure could be established: residual bound 2\.62\de-21 on \[1, 1\.3\] )"
      R"(exceeds the tolerance 1\.000e-30 \(budget exhausted: (true|false)\))");
  EXPECT_TRUE(std::regex_match(
      rejection(r.check(r.F, r.f, r.d, r.config(IntervalMode::Required, 1e-30, 1))), first));
  const std::regex last(R"(.*residual bound 2\.62\de-21 on \[1\.15, 1\.3\] exceeds.*)");
  for (std::uint64_t budget : {3, 100})
    EXPECT_TRUE(std::regex_match(
        rejection(r.check(r.F, r.f, r.d, r.config(IntervalMode::Required, 1e-30, budget))), last))
        << budget;
}

TEST(Gate, EnclosureCertifiesOnlyTheGoodBoxes) {
  LogResidual r;
  // Only [1, 1.05] has |1e-20 log x| below 1e-21; [2, 3] fails at every depth
  // and [-2, -1] fails the screen.
  r.d.boxes = {{-2.0, -1.0}, {2.0, 3.0}, {1.0, 1.05}};
  auto v = r.check(r.F, r.f, r.d, r.config(IntervalMode::Required, 1e-21, 1000));
  auto e = std::get_if<verdict::Enclosure>(&v);
  ASSERT_TRUE(e) << gate::verdict_text(v);
  ASSERT_EQ(e->boxes.size(), 1u);
  EXPECT_EQ(e->boxes[0].lo, 1.0);
  EXPECT_EQ(e->boxes[0].hi, 1.05);
  EXPECT_GE(e->max_bound, 1e-20 * std::log(1.05));
  EXPECT_LE(e->max_bound, 1e-21);
  EXPECT_EQ(e->passed, 3u);

  // With IfPossible and no enclosure (or no box examined) the samples stand.
  for (std::uint64_t budget : {0, 1000}) {
    r.d.boxes = {{2.0, 3.0}};
    auto s = r.check(r.F, r.f, r.d, r.config(IntervalMode::IfPossible, 1e-21, budget));
    EXPECT_EQ(s, GateVerdict(verdict::Sampled{3, 1e-7})) << budget;
  }
  // A box budget of 0 also examines the good box not at all.
  r.d.boxes = {{1.0, 1.05}};
  EXPECT_EQ(r.check(r.F, r.f, r.d, r.config(IntervalMode::IfPossible, 1e-21, 0)),
            GateVerdict(verdict::Sampled{3, 1e-7}));
}

TEST(Gate, CancellationStopsTheSamplePhase) {
  Fx fx;
  gate::Domain d;
  d.samples = {1.0, 2.0, 3.0};
  budget::request_cancel();
  EXPECT_THROW(fx.check(fx.p("x^2"), fx.p("2*x"), d, sampled_only()), budget::Stop);
  budget::clear_cancel();
  EXPECT_TRUE(gate::accepts(fx.check(fx.p("x^2"), fx.p("2*x"), d, sampled_only())));
}

TEST(GateEval, AgreesWithLibm) {
  Fx fx;
  const double t = 0.7;
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"x^2 + 3*x - 1/4", t * t + 3 * t - 0.25},
      {"sin(x)*exp(x)", std::sin(t) * std::exp(t)},
      {"sqrt(x + 1)/(x - 2)", std::sqrt(t + 1) / (t - 2)},
      {"atan(x)^(3/2)", std::pow(std::atan(t), 1.5)},
      {"log(cos(x))", std::log(std::cos(t))},
  };
  for (const Case& c : cases) {
    auto v = gate::eval_f64(fx.p(c.text), fx.x, t, fx.pool);
    ASSERT_TRUE(v) << c.text;
    EXPECT_NEAR(*v, c.expected, 1e-14 * (1 + std::fabs(c.expected))) << c.text;
  }
  // A negative base to a fractional power is a NaN value, not an absent one.
  auto nan = gate::eval_f64(fx.p("(x - 1)^(1/3)"), fx.x, t, fx.pool);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  // 1/3 converts by truncation, not rounding.
  EXPECT_EQ(gate::eval_f64(fx.pool.rational(1, 3), fx.x, t, fx.pool), 1.0 / 3.0);
}

TEST(GateEval, NoValueCases) {
  Fx fx;
  const ExprId y = fx.pool.symbol("y", Domain::Real);
  const ExprId pw =
      fx.pool.piecewise({{fx.pool.pred_gt(fx.x, fx.pool.integer(0)), fx.x}}, fx.pool.integer(0));
  for (ExprId e : {fx.pool.func("not_a_primitive", {fx.x}), pw, fx.pool.add({fx.x, y}),
                   fx.pool.pred_lt(fx.x, fx.pool.integer(1)),
                   fx.pool.mul({fx.p("log(x + 5)"), fx.pool.func("undefined_q", {fx.x})})})
    EXPECT_FALSE(gate::eval_f64(e, fx.x, 0.5, fx.pool)) << e;
}

TEST(GateEval, RootSumSumsOverTheRoots) {
  // sum over t^2 = 2 of 1/(x - t) = 2x/(x^2 - 2).
  Fx fx;
  const ExprId t = fx.pool.symbol("t", Domain::Complex);
  fx.names["t"] = t;
  const ExprId rs = fx.pool.root_sum(fx.p("t^2 - 2"), t, fx.p("1/(x - t)"));
  auto v = gate::eval_f64(rs, fx.x, 0.5, fx.pool);
  ASSERT_TRUE(v);
  EXPECT_NEAR(*v, 1.0 / (0.25 - 2.0), 1e-12);
}

TEST(Gate, NegateAndZeroNumbers) {
  Fx fx;
  const ExprId s = fx.p("x + sin(x)");
  const ExprId m1 = fx.pool.integer(-1);
  EXPECT_EQ(gate::negate(s, fx.pool),
            fx.pool.add({fx.pool.mul({m1, fx.x}), fx.pool.mul({m1, fx.p("sin(x)")})}));
  EXPECT_EQ(gate::negate(fx.pool.integer(2), fx.pool), fx.pool.mul({m1, fx.pool.integer(2)}));
  EXPECT_TRUE(gate::is_zero_number(fx.pool.integer(0), fx.pool));
  EXPECT_TRUE(gate::is_zero_number(fx.pool.float_(0.0, 53), fx.pool));
  EXPECT_TRUE(gate::is_zero_number(fx.pool.float_(-0.0, 53), fx.pool));
  EXPECT_FALSE(gate::is_zero_number(fx.pool.float_(1e-300, 53), fx.pool));
  EXPECT_FALSE(gate::is_zero_number(fx.pool.rational(1, 3), fx.pool));
  EXPECT_FALSE(gate::is_zero_number(fx.p("x - x"), fx.pool));
}

TEST(GateFit, SnapRational) {
  struct Case {
    double x;
    std::int64_t max_den;
    double expected;
  } cases[] = {
      {0.3333333333, 10, 1.0 / 3.0},
      {0.1234567, 3, 0.1234567},
      {5e-10, 5, 0.0},
      {-2.5, 2, -2.5},
      {-2.5, 1, -2.5},
      {0.4285714285714, 7, 3.0 / 7.0},
      {0.4285714285714, 6, 0.4285714285714},  // 3/7 needs denominator 7
      {2.0000000001, 0, 2.0},                 // below 2 means 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(gate::snap_rational(c.x, c.max_den), c.expected) << c.x << " / " << c.max_den;
}

TEST(GateFit, LeastSquares) {
  // y = 2 a - b over four rows, solved exactly; then a singular and a ragged set.
  std::vector<std::vector<double>> rows{{1, 0}, {0, 1}, {1, 1}, {2, 1}};
  std::vector<double> ys{2, -1, 1, 3};
  auto c = gate::least_squares(rows, ys, 2);
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[0], 2.0, 1e-12);
  EXPECT_NEAR((*c)[1], -1.0, 1e-12);
  std::vector<std::vector<double>> singular{{1, 2}, {2, 4}, {3, 6}};
  EXPECT_FALSE(gate::least_squares(singular, ys, 2));
  std::vector<std::vector<double>> ragged{{1, 0}, {1}};
  EXPECT_FALSE(gate::least_squares(ragged, ys, 2));
}

TEST(GateFit, FitAndGate) {
  // f = 3x + 1/2 has the antiderivative (3/2) x^2 + (1/2) x; sin(x) alone
  // does not fit, so the second basis is the answer.
  Fx fx;
  const ExprId f = fx.p("3*x + 1/2");
  gate::Target target = [&](double t) { return gate::eval_f64(f, fx.x, t, fx.pool); };
  gate::FitConfig fc;
  std::vector<double> samples{0.5, 1.0, 1.5, 2.0, 2.5};
  std::vector<ExprId> polys{fx.p("x^2"), fx.x};
  auto c = gate::fit_coefficients(polys, fx.x, samples, target, fc, fx.pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (std::vector<double>{1.5, 0.5}));
  // As many usable samples as unknowns is no fit.
  EXPECT_FALSE(
      gate::fit_coefficients(polys, fx.x, std::span(samples).first(2), target, fc, fx.pool));

  gate::CoefficientToExpr convert = [](double v, const ExprPool& pool) {
    return pool.number(*BigRat::from_double(v));
  };
  gate::Domain d;
  d.samples = samples;
  std::vector<std::vector<ExprId>> candidates{{fx.p("sin(x)")}, polys};
  auto r = gate::fit_and_gate(candidates, fx.x, samples, target, fc, convert,
                              gate::Integrand{{}, f}, d, GateConfig{}, fx.pool);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<verdict::Symbolic>(r->first));
  for (double t : {0.3, 4.0})
    EXPECT_NEAR(*gate::eval_f64(r->second, fx.x, t, fx.pool), 1.5 * t * t + 0.5 * t, 1e-12);
}

TEST(GateFit, FirstAcceptedAndPredicates) {
  Fx fx;
  gate::Domain d;
  d.samples = {-2.0, -1.0, 1.0, 2.0, 3.0};
  const ExprId f = fx.p("1/(2*sqrt(x))");
  EXPECT_FALSE(gate::first_accepted({}, {{}, f}, fx.x, d, sampled_only(), fx.pool));
  // Only three samples are in the domain of sqrt: the finite predicate admits them.
  auto dom = gate::Domain::with_finite_predicate(d, f, fx.x, fx.pool);
  auto r = gate::first_accepted({fx.p("x"), fx.p("sqrt(x)")}, {{}, f}, fx.x, dom, sampled_only(),
                                fx.pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, fx.p("sqrt(x)"));
  EXPECT_EQ(r->first, GateVerdict(verdict::Sampled{3, 1e-7}));

  bool flag = false;
  auto pos = gate::Domain::with_positive_predicate(d, fx.p("x - 1"), fx.x, fx.pool, flag);
  EXPECT_EQ(pos.samples, d.samples);
  EXPECT_FALSE(pos.predicate(1.0));
  EXPECT_TRUE(pos.predicate(1.001));
  flag = true;  // read at each call
  EXPECT_TRUE(pos.predicate(-2.0));
  EXPECT_FALSE(gate::Domain::with_positive_predicate(d, fx.p("log(x)"), fx.x, fx.pool, flag)
                   .predicate(-1.0));
}

TEST(GateBoxes, BreakpointsAndBoxes) {
  gate::Breakpoints acc{{}, -1.0, 4.0};
  const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
  acc = gate::merge_breakpoints(acc, std::vector<double>{3.0, nan, -1.0, 0.5, inf, 3.0, 4.0, 2.0});
  EXPECT_EQ(acc.points, (std::vector<double>{0.5, 2.0, 3.0}));
  using Boxes = std::vector<std::pair<double, double>>;
  EXPECT_EQ(gate::boxes_between(acc, 10.0, 0.0), (Boxes{{-1, 0.5}, {0.5, 2}, {2, 3}, {3, 4}}));
  // The radius clips, narrow boxes go.
  EXPECT_EQ(gate::boxes_between(acc, 2.5, 1.0), (Boxes{{-1, 0.5}, {0.5, 2}}));
  EXPECT_EQ(gate::boxes_between(acc, nan, 1.5), (Boxes{{-1, 0.5}, {0.5, 2}}));
  EXPECT_TRUE(gate::boxes_between(acc, -3.0, 0.0).empty());
}

TEST(GateDomain, DebugText) {
  gate::Domain d;
  d.samples = {0.1, 2.0};
  d.boxes = {{0.1, 0.30000000000000004}};
  EXPECT_EQ(d.debug_text(),
            "Domain { samples: 2, predicate: false, boxes: [(0.1, 0.30000000000000004)] }");
  d.predicate = [](double) { return true; };
  EXPECT_NE(d.debug_text().find("predicate: true"), std::string::npos);
}

}  // namespace
}  // namespace vortanix
