// The radical rings K[y]/(yⁿ − P) over a tower level and the number fields
// Q[t]/(m), one template: conversions checked numerically (an element
// Σ cᵢ(x, θ)·yⁱ evaluated at x₀, θ₀ = exp(x₀), y₀ = P(x₀)^(1/n) against the
// expression's own value), powers against repeated products, and the size
// guards on exponents the input controls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/exp_algebraic.hpp"
#include "core/integrate/algebraic/radicals/radical_ext.hpp"
#include "core/integrate/algebraic/radicals/radical_subst.hpp"
#include "core/integrate/algebraic/radicals/solver_seam.hpp"
#include "core/integrate/deep_stack.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/parse/parse.hpp"
#include "folding_parser.hpp"

namespace vortanix {
namespace {

using radical_ext::Elem;
constexpr auto Exp = TowerLevel::Exp;
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

using test::q;

// The method does not apply: neither an answer nor a verdict, and no reason.
bool declined_without_reason(const integrate::Outcome<Derivation>& o) {
  return o.declined() && o.reason() == nullptr;
}

struct Fx : test::FoldingParser {
  // Equal values at a few points of (1, 3), where every table entry is real.
  bool same_value(ExprId a, const char* b) {
    const ExprId eb = p(b);
    for (double x0 : {1.15, 1.9, 2.6}) {
      auto va = tower::eval_f64(a, x, x0, pool), vb = tower::eval_f64(eb, x, x0, pool);
      if (!va || !vb || std::abs(*va - *vb) > 1e-9 * (1 + std::abs(*vb))) return false;
    }
    return true;
  }
  TExpr t(std::string_view s, ExprId theta) {
    auto v = tower::expr_to_texpr(p(s), x, theta, pool);
    EXPECT_TRUE(v) << s;
    return v ? *v : TExpr::zero();
  }
};

double qval(const QList& p, double v) {
  double r = 0;
  for (std::size_t i = p.size(); i > 0; --i) r = r * v + p[i - 1].to_double();
  return r;
}
double rval(const RatFn& r, double x0) { return qval(r.num, x0) / qval(r.den, x0); }
double tpoly(const number_field::RatFnPoly& p, double x0, double t0) {
  double r = 0;
  for (std::size_t i = p.size(); i > 0; --i) r = r * t0 + rval(p[i - 1], x0);
  return r;
}
double tval(const TExpr& a, double x0, double t0) {
  return tpoly(a.num, x0, t0) / tpoly(a.den, x0, t0);
}
double eval(const Elem& e, double x0, double t0, double y0) {
  double r = 0;
  for (std::size_t i = e.size(); i > 0; --i) r = r * y0 + tval(e[i - 1], x0, t0);
  return r;
}

// ------------------------------------------------------------ the template

TEST(QuotientRing, NumberFieldPowersMatchRepeatedProducts) {
  // Q(∛2 + 1) through t³ − 3t² + 3t − 3 and Q(√2).
  for (const QList& m : {QList{q(-3), q(3), q(-3), q(1)}, QList{q(-2), q(0), q(1)}}) {
    const NumberField k(m);
    const QList a{q(1, 2), q(-2), q(3, 5)};
    QList naive = k.from_int(1);
    for (std::int64_t e = 0; e <= 12; ++e) {
      SCOPED_TRACE(e);
      EXPECT_EQ(*k.pow(a, e), naive);
      const QList inv = *k.pow(a, -e);
      EXPECT_EQ(k.mul(inv, naive), k.from_int(1));
      naive = k.mul(naive, a);
    }
  }
  const NumberField k({q(-2), q(0), q(1)});
  EXPECT_EQ(*k.pow({q(0), q(1)}, 10), QList{q(32)});
  EXPECT_EQ(*k.pow({q(0), q(1)}, -1), (QList{q(0), q(1, 2)}));
  EXPECT_FALSE(k.pow({}, -1));
  EXPECT_EQ(*k.pow({}, 0), QList{q(1)});
}

TEST(QuotientRing, ExponentsTheInputControlsAreBoundedNotLooped) {
  const NumberField k({q(-2), q(0), q(1)});
  const QList t{q(0), q(1)};
  // 2^(5·10^11) has no room anywhere: refused at once, also at the edges.
  EXPECT_FALSE(k.pow(t, 1'000'000'000'000));
  EXPECT_FALSE(k.pow(t, kI64Min));
  EXPECT_FALSE(k.pow(t, std::numeric_limits<std::int64_t>::max()));
  // ±1 stay small at any exponent.
  EXPECT_EQ(*k.pow({q(-1)}, 1'000'000'000'001), QList{q(-1)});
  EXPECT_EQ(*k.pow({q(1)}, kI64Min), QList{q(1)});
  EXPECT_EQ(*TExpr::pow(TExpr::from_int(-1), kI64Min), TExpr::one());
  EXPECT_FALSE(TExpr::pow(TExpr::generator(), 1'000'000'000'000));
  EXPECT_FALSE(TExpr::pow(TExpr::generator(), kI64Min));
  // Size grows in t, in x and in the coefficients at once: (t + x)^5000
  // would hold 25 million products of large binomials.
  const TExpr tx =
      TExpr::add(TExpr::generator(), TExpr::from_ratfn(RatFn::from_poly({q(0), q(1)})));
  EXPECT_FALSE(TExpr::pow(tx, 5000));
  auto p7 = TExpr::pow(tx, -7);
  ASSERT_TRUE(p7);
  EXPECT_NEAR(tval(*p7, 0.5, 1.25), std::pow(1.75, -7), 1e-12);
  // Within the cap a power polls the budget: a cancellation stops it.
  budget::request_cancel();
  EXPECT_THROW((void)k.pow({q(3), q(1)}, 40), budget::Stop);
  budget::clear_cancel();
}

// ------------------------------------------------------------ tower elements

TEST(TowerElements, ExpressionsAsTowerElements) {
  Fx f;
  const ExprId theta = f.p("exp(x)");
  const RatFn one = RatFn::one(), zero = RatFn::from_int(0), X = RatFn::from_poly({q(0), q(1)});
  struct Case {
    const char* text;
    number_field::RatFnPoly num, den;
  };
  const Case cases[] = {
      {"x", {X}, {one}},
      {"exp(x)", {zero, one}, {one}},
      {"2*x*exp(x) + 1/3", {RatFn::from_poly({q(1, 3)}), RatFn::from_poly({q(0), q(2)})}, {one}},
      {"exp(x)^(-2)", {one}, {zero, zero, one}},
      {"x^(-1)*exp(x)^(-1)", {RatFn::make({q(1)}, {q(0), q(1)})}, {zero, one}},
      {"0^0", {one}, {one}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = tower::expr_to_texpr(f.p(c.text), f.x, theta, f.pool);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->num, c.num);
    EXPECT_EQ(v->den, c.den);
  }
  for (const char* s : {"sin(x)", "x^(1/2)", "2.5", "y", "exp(2*x)", "0^(-1)", "x + sin(x)",
                        "(exp(x) + 1)^1000000000000", "(exp(x) + x)^(-1000000000000)"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(tower::expr_to_texpr(f.p(s), f.x, theta, f.pool));
  }
  // A power within the cap is exact: (θ + 1)^5 at a point.
  auto v = tower::expr_to_texpr(f.p("(exp(x) + 1)^5"), f.x, theta, f.pool);
  ASSERT_TRUE(v);
  EXPECT_NEAR(tval(*v, 0.3, std::exp(0.3)), std::pow(std::exp(0.3) + 1, 5), 1e-9);
}

TEST(RadicalRing, ExpressionsAsElementsAgreeNumerically) {
  Fx f;
  const ExprId theta = f.p("exp(x)");
  struct Case {
    const char* radicand;
    std::uint64_t n;
    const char* text;
  };
  const Case cases[] = {
      {"x + exp(x)", 2, "sqrt(x + exp(x))"},
      {"x + exp(x)", 2, "(x + exp(x))^(3/2)"},
      {"x + exp(x)", 2, "(x + exp(x))^(-1/2)"},
      {"x + exp(x)", 2, "sqrt(x + exp(x))^2"},
      {"x + exp(x)", 2, "(1 + sqrt(x + exp(x)))^(-3)"},
      {"x + exp(x)", 2, "x*exp(x)*sqrt(x + exp(x)) + exp(x)^(-1)"},
      {"exp(x) + 1", 6, "cbrt(exp(x) + 1)"},
      {"exp(x) + 1", 6, "sqrt(exp(x) + 1)"},
      {"exp(x) + 1", 6, "(exp(x) + 1)^(5/6)"},
      {"exp(x) + 1", 6, "(exp(x) + 1)^(-7/3) + x"},
      {"exp(x) + 1", 3, "(1 + x*cbrt(exp(x) + 1))^4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ExprId P = f.p(c.radicand);
    const TExpr PT = f.t(c.radicand, theta);
    const auto ring = radical_ext::make_ring<Exp>(PT, c.n);
    auto e = radical_ext::expr_to_elem<Exp>(f.p(c.text), c.n, P, ring, f.x, theta, f.pool);
    ASSERT_TRUE(e);
    EXPECT_LT(e->size(), c.n + 1);
    for (double x0 : {0.4, 1.7}) {
      const double t0 = std::exp(x0), y0 = std::pow(tval(PT, x0, t0), 1.0 / double(c.n));
      const double want = *tower::eval_f64(f.p(c.text), f.x, x0, f.pool);
      EXPECT_NEAR(eval(*e, x0, t0, y0), want, 1e-9 * (1 + std::abs(want)));
    }
  }
}

TEST(RadicalRing, RadicalShapesAndRefusals) {
  Fx f;
  const ExprId theta = f.p("exp(x)");
  const ExprId P = f.p("x + exp(x)");
  const TExpr PT = f.t("x + exp(x)", theta);
  const auto r2 = radical_ext::make_ring<Exp>(PT, 2);
  auto conv = [&](const char* s, std::uint64_t n, const radical_ext::Ring<Exp>& r) {
    return radical_ext::expr_to_elem<Exp>(f.p(s), n, P, r, f.x, theta, f.pool);
  };
  EXPECT_EQ(*conv("sqrt(x + exp(x))", 2, r2), (Elem{TExpr::zero(), TExpr::one()}));
  EXPECT_EQ(*conv("(x + exp(x))^(3/2)", 2, r2), (Elem{TExpr::zero(), PT}));
  EXPECT_EQ(*conv("(x + exp(x))^(-1/2)", 2, r2), (Elem{TExpr::zero(), *TExpr::inverse(PT)}));
  EXPECT_EQ(*conv("sqrt(x + exp(x))^2", 2, r2), Elem{PT});
  for (const char* s : {"(x + exp(x))^(1/3)", "cbrt(x + exp(x))", "sqrt(exp(x) + x + 0*x^2)",
                        "sqrt(2*x + exp(x) - x + 0)", "sin(sqrt(x + exp(x)))", "y*sqrt(x + exp(x))",
                        "(x + exp(x))^(4611686018427387904/2)", "sqrt(x + exp(x))^1000000000000"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(conv(s, 2, r2));
  }
  const auto r6 = radical_ext::make_ring<Exp>(PT, 6);
  auto mono = [](std::size_t k) {
    Elem e(k + 1, TExpr::zero());
    e.back() = TExpr::one();
    return e;
  };
  EXPECT_EQ(*conv("cbrt(x + exp(x))", 6, r6), mono(2));
  EXPECT_EQ(*conv("sqrt(x + exp(x))", 6, r6), mono(3));
  EXPECT_EQ(*conv("(x + exp(x))^(5/6)", 6, r6), mono(5));
  // A zero divisor has no inverse: with P = 0, y is nilpotent.
  const auto r0 = radical_ext::make_ring<Exp>(TExpr::zero(), 2);
  EXPECT_FALSE(r0.pow(radical_ext::generator(), -1));
  EXPECT_EQ(*r0.pow(Elem{}, 0), Elem{TExpr::one()});
}

// ------------------------------------------------------------ the extension

TEST(RadicalExt, ProductDerivativeAndIntegers) {
  Fx f;
  const ExprId theta = f.p("exp(x)");
  const TExpr PT = f.t("x + exp(x)", theta);
  const auto ext = radical_ext::RadicalExt<Exp>::make(RatFn::one(), PT, 2);
  const Elem y{TExpr::zero(), TExpr::one()};
  EXPECT_EQ(ext.mul(y, y), Elem{PT});
  EXPECT_EQ(ext.mul(Elem{TExpr::one(), TExpr::one()}, y), (Elem{PT, TExpr::one()}));
  // y' = (P'/(2P))·y: (1 + θ)/(2(x + θ)).
  EXPECT_EQ(ext.derivative(y), (Elem{TExpr::zero(), f.t("(1 + exp(x))/(2*x + 2*exp(x))", theta)}));
  // With P = 0 only the constant coefficient's derivative remains.
  const auto zero = radical_ext::RadicalExt<Exp>::make(RatFn::one(), TExpr::zero(), 2);
  EXPECT_EQ(zero.derivative(Elem{f.t("x*exp(x)", theta), TExpr::one()}),
            Elem{f.t("exp(x) + x*exp(x)", theta)});
  EXPECT_EQ(radical_ext::int_ratio(2, 1), f.t("1/2", theta));
  EXPECT_EQ(radical_ext::integer(-3), TExpr::from_int(-3));
  EXPECT_EQ(radical_ext::integer(kI64Min).num[0].num, QList{BigRat::from_i64_pair(kI64Min, 1)});
  EXPECT_EQ(radical_ext::int_ratio(kI64Min, kI64Min), TExpr::one());
}

// ------------------------------------------------------------ exp times a radical

// A tower "solver" for fixtures: the first of a few candidates that solves
// y' + A·y = B exactly, counting its calls. The method under test must
// still check and rebuild what it is given.
int g_tower_calls = 0;
std::optional<TExpr> candidate_solver(TowerLevel::Kind kind, const RatFn& eta, const TExpr& A,
                                      const TExpr& B) {
  ++g_tower_calls;
  const TExpr theta = TExpr::generator();
  for (const TExpr& c : {TExpr::one(), TExpr::from_int(2), theta}) {
    if (TExpr::add(tower_field::derivative(kind, eta, c), TExpr::mul(A, c)) == B) return c;
  }
  return TExpr::from_int(2);  // wrong on purpose: the exact check must refuse it
}
struct TowerSolverScope {
  TowerSolverScope(const integrate::Integrator& in, radical_ext::TowerRdeSolver s)
      : seam(in, {.tower = s}) {
    g_tower_calls = 0;
  }
  integrate::RadicalSolversScope seam;
};

TEST(ExpTimesRadical, SolvesPowerByPowerAndChecksExactly) {
  Fx f;
  const engine::Driver in;
  const ExprId theta = f.p("exp(x)"), E = f.p("exp(x^2)"), P = f.p("exp(x) + 1");
  const RatFn du = RatFn::from_poly({q(0), q(2)});
  const ExprId good = f.p("exp(x^2)*(2*x + exp(x)/(2*exp(x) + 2))*sqrt(exp(x) + 1)");
  auto run = [&](ExprId g) {
    return radical_ext::exp_times_radical_over_tower<Exp>(in, RatFn::one(), theta, E, du, g, 2, P,
                                                          f.x, f.pool);
  };
  TowerSolverScope scope(in, &candidate_solver);
  auto r = run(good);
  ASSERT_TRUE(r);
  EXPECT_EQ(g_tower_calls, 1);  // the y⁰ coefficient is zero: one equation
  ASSERT_EQ(r->steps.size(), 1u);
  EXPECT_EQ(r->steps[0].rule, "risch_exp_times_radical_over_tower");
  EXPECT_EQ(r->steps[0].before, good);
  EXPECT_TRUE(f.same_value(r->value, "exp(x^2)*(exp(x) + 1)^(1/2)"));
  // The candidate 2 solves no equation here: refused by the exact check.
  EXPECT_FALSE(run(f.p("exp(x^2)*(4*x + exp(x)/(exp(x) + 1))*sqrt(exp(x) + 1)*3")));
  // exp(u) left after dividing it out: declined before any solving.
  g_tower_calls = 0;
  EXPECT_FALSE(run(f.p("exp(x^2)*(exp(x^2) + sqrt(exp(x) + 1))")));
  EXPECT_EQ(g_tower_calls, 0);
  // A radical of another radicand does not convert.
  EXPECT_FALSE(run(f.p("exp(x^2)*sqrt(exp(x) + 2)")));
  // Degrees past the cap are declined before a modulus of n + 1 entries is
  // built, and so before any exponent i/n could be formed.
  EXPECT_FALSE(radical_ext::exp_times_radical_over_tower<Exp>(
      in, RatFn::one(), theta, E, du, f.p("exp(x^2)*(exp(x) + 1)^(1/2147483650)"), 2147483650u, P,
      f.x, f.pool));
}

TEST(ExpTimesRadical, LogarithmicLevel) {
  Fx f;
  const ExprId theta = f.p("log(x)"), E = f.p("exp(x)");
  const ExprId g = f.p("exp(x)*(1 + 1/(2*x*log(x)))*sqrt(log(x))");
  const engine::Driver in;
  TowerSolverScope scope(in, &candidate_solver);
  auto r = radical_ext::exp_times_radical_over_tower<TowerLevel::Log>(
      in, RatFn::make({q(1)}, {q(0), q(1)}), theta, E, RatFn::one(), g, 2, theta, f.x, f.pool);
  ASSERT_TRUE(r);
  EXPECT_TRUE(f.same_value(r->value, "exp(x)*log(x)^(1/2)"));
}

// ------------------------------------------------------------ exp of an algebraic argument

// Fixture solvers of D(v) + D(β)·v = R over E: one tries a few candidates
// exactly, the others give the two verdicts.
alg_rde::AlgRdeOutcome candidate_alg_solver(const AlgField& E, std::uint64_t, const QList&,
                                            const AlgElem& db, const AlgElem& r) {
  const RatFn one = RatFn::one(), two = RatFn::from_int(2), m2 = RatFn::from_int(-2);
  for (const AlgElem& v : {AlgElem{m2, two}, AlgElem{two}}) {
    if (AlgField::elem_eq(E.add(E.derivative(v), E.mul(db, v)), r))
      return v;
  }
  return AlgElem{one};  // wrong: must be refused
}
alg_rde::AlgRdeOutcome no_solution(const AlgField&, std::uint64_t, const QList&, const AlgElem&,
                                   const AlgElem&) {
  return alg_rde::AlgRdeOutcome::verdict(rde_no_solution());
}
alg_rde::AlgRdeOutcome undecided(const AlgField&, std::uint64_t, const QList&, const AlgElem&,
                                 const AlgElem&) {
  return alg_rde::AlgRdeOutcome::decline(
      integrate_error::NotImplemented{"the RDE ansatz exceeds the internal size cap"});
}
struct AlgSolverScope {
  AlgSolverScope(const integrate::Integrator& in, exp_algebraic::RdeSolver s)
      : seam(in, {.rde = s}) {}
  integrate::RadicalSolversScope seam;
};

TEST(ExpOfAlgebraic, AnswersVerdictsAndShapesThatDoNotApply) {
  Fx f;
  const engine::Driver in;
  const ExprId e = f.p("exp(sqrt(x))");
  {
    AlgSolverScope scope(in, &candidate_alg_solver);
    auto r = risch_exp_of_algebraic(in, e, f.x, f.pool);
    ASSERT_TRUE(r);
    EXPECT_TRUE(f.same_value(r->value, "(2*x^(1/2) - 2)*exp(sqrt(x))"));
    ASSERT_EQ(r->steps.size(), 1u);
    EXPECT_EQ(r->steps[0].rule, "risch_exp_of_algebraic");
    EXPECT_EQ(r->steps[0].before, e);
    auto s = risch_exp_of_algebraic(in, f.p("exp(sqrt(x))/sqrt(x)"), f.x, f.pool);
    ASSERT_TRUE(s);
    EXPECT_TRUE(f.same_value(s->value, "2*exp(sqrt(x))"));
    // A wrong solution is dropped by the numeric check.
    EXPECT_TRUE(
        declined_without_reason(risch_exp_of_algebraic(in, f.p("x*exp(sqrt(x))"), f.x, f.pool)));
    for (const char* t : {"exp(x^2)", "exp(sqrt(x)) + exp(sqrt(x + 1))", "exp(sqrt(x))*log(x)",
                          "exp(x^(1/1000000000000))", "exp(sqrt(x) + exp(x))", "exp(sqrt(2))"}) {
      SCOPED_TRACE(t);
      EXPECT_TRUE(declined_without_reason(risch_exp_of_algebraic(in, f.p(t), f.x, f.pool)));
    }
  }
  {
    AlgSolverScope scope(in, &no_solution);
    auto r = risch_exp_of_algebraic(in, f.p("exp(sqrt(x))/x"), f.x, f.pool);
    ASSERT_TRUE(r.decided());
    const auto* ne = r.proof().get_if<integrate_error::NonElementary>();
    ASSERT_NE(ne, nullptr);
    EXPECT_EQ(ne->text,
              "∫ (exp(sqrt(x)) * x^-1) dx: the Risch differential equation D(v)+D(β)·v=R over "
              "ℚ(x)(α) has no rational solution, so no antiderivative of the form v·exp(β) exists");
  }
  {
    AlgSolverScope scope(in, &undecided);
    auto r = risch_exp_of_algebraic(in, f.p("exp(sqrt(x))/x"), f.x, f.pool);
    ASSERT_TRUE(r.declined() && r.reason() != nullptr);
    const auto* ni = r.reason()->get_if<integrate_error::NotImplemented>();
    ASSERT_NE(ni, nullptr);
    EXPECT_EQ(ni->text,
              "∫ (exp(sqrt(x)) * x^-1) dx: the Risch differential equation D(v)+D(β)·v=R over "
              "ℚ(x)(α) could not be decided: the RDE ansatz exceeds the internal size cap");
  }
}

TEST(ExpOfAlgebraic, AFixtureSolverServesItsOwnCallOnlyAndCrossesToItsDeepStackSegment) {
  Fx f;
  const engine::Driver in, other;
  const ExprId e = f.p("exp(sqrt(x))");
  auto answered = [&](const integrate::Integrator& call) {
    auto r = risch_exp_of_algebraic(call, e, f.x, f.pool);
    return r && f.same_value(r->value, "(2*x^(1/2) - 2)*exp(sqrt(x))");
  };
  auto error_of = [&](const integrate::Integrator& call) -> std::string {
    auto r = risch_exp_of_algebraic(call, e, f.x, f.pool);
    const IntegrateError* e = r.decided() ? &r.proof() : r.reason();
    return e != nullptr ? std::string(e->code()) + " " + e->message() : std::string();
  };
  // Deeper than what runs in place: work handed over with it runs on a segment.
  ExprId deep = f.x;
  for (std::uint32_t i = 0; i <= engine::kInPlaceDepth; ++i) deep = f.pool.func("sin", {deep});

  EXPECT_TRUE(answered(in));  // the real solver
  {
    AlgSolverScope scope(in, &no_solution);
    const std::string verdict = error_of(in);
    EXPECT_FALSE(verdict.empty());
    EXPECT_TRUE(answered(other));  // another call keeps the real solver
    bool on_segment = false;
    const std::string there = engine::on_deep_stack(f.pool, deep, [&] {
      on_segment = engine::on_segment();
      return error_of(in);
    });
    EXPECT_TRUE(on_segment);
    EXPECT_EQ(there, verdict);
    {
      AlgSolverScope inner(in, &undecided);
      const std::string declined = error_of(in);
      EXPECT_FALSE(declined.empty());
      EXPECT_NE(declined, verdict);
    }
    EXPECT_EQ(error_of(in), verdict);  // the outer fixture is back
  }
  EXPECT_TRUE(answered(in));  // and then the real solver
}

TEST(ExpOfAlgebraic, NumericCheckSkipsPointsWhereTheIntegrandIsNotFinite) {
  Fx f;
  // log(x − 1) is NaN at 0.55: that point is skipped, three others agree.
  EXPECT_TRUE(
      exp_algebraic::numeric_check(f.p("(x - 1)*log(x - 1) - x"), f.p("log(x - 1)"), f.x, f.pool));
  // A derivative that is NaN where the integrand is finite rejects.
  EXPECT_FALSE(exp_algebraic::numeric_check(f.p("2*(x - 1)^(3/2)/3"), f.p("x - 1"), f.x, f.pool));
  EXPECT_FALSE(exp_algebraic::numeric_check(f.p("x^2"), f.p("x"), f.x, f.pool));
  // The substitution's check skips a point where either side is not finite:
  // √(x − 1) is real from 1 on, so 1.3 and 2.1 decide.
  EXPECT_TRUE(
      radical_subst::numeric_check(f.p("2*(x - 1)^(3/2)/3"), f.p("(x - 1)^(1/2)"), f.x, f.pool));
  EXPECT_FALSE(
      radical_subst::numeric_check(f.p("(x - 1)^(3/2)"), f.p("(x - 1)^(1/2)"), f.x, f.pool));
}

// ------------------------------------------------------------ the substitution

TEST(RadicalSubstitution, ABudgetStopOfTheNestedIntegrationIsPassedOn) {
  Fx f;
  const engine::Driver in;
  const ExprId e = f.p("sqrt(1 + exp(x))");
  // Step caps from nothing up to enough: wherever the cap falls, the method
  // declines before the nested integration, answers, or reports the stop
  // (thrown on, or as the marked failure of a size refusal); it never turns
  // a stop into "does not apply" once the integration ran.
  int stops = 0, answers = 0;
  for (std::uint64_t cap = 1; cap <= 4096; cap *= 2) {
    SCOPED_TRACE(cap);
    budget::Guard g(Budget{std::nullopt, cap, std::nullopt});
    auto r = budget::catch_stop([&] { return risch_radical_over_exp_subst(in, e, f.x, f.pool); });
    if (!r) {
      EXPECT_EQ(r.error().code(), "E-BUDGET-002");
      ++stops;
      continue;
    }
    if (r->declined()) {
      EXPECT_EQ(r->reason(), nullptr);
      continue;
    }
    if (*r) {
      ++answers;
      continue;
    }
    const auto* ni = r->proof().get_if<integrate_error::NotImplemented>();
    ASSERT_NE(ni, nullptr) << r->proof().message();
    EXPECT_EQ(ni->text.rfind("[[budget]][E-BUDGET-002]", 0), 0u) << ni->text;
    ++stops;
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(answers, 0);
}

TEST(RadicalSubstitution, TheBareRootOfExpPlusFour) {
  Fx f;
  const engine::Driver in;
  const ExprId e = f.p("exp(x)/sqrt(exp(x) + 4)");
  auto r = risch_radical_over_exp_subst(in, e, f.x, f.pool);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, f.p("2*(exp(x) + 4)^(1/2)"));
  ASSERT_EQ(r->steps.size(), 1u);
  EXPECT_EQ(r->steps[0].rule, "risch_radical_over_exp_subst");
  EXPECT_EQ(r->steps[0].before, e);
}

TEST(RadicalSubstitution, ShapesThatDoNotApply) {
  Fx f;
  const engine::Driver in;
  for (const char* s :
       {"sqrt(1 + exp(x) + exp(x)^2)", "sqrt(1 + x + exp(x))",
        "sqrt(1 + exp(x)) + cbrt(1 + exp(x))", "sqrt(1 + exp(x))*log(x)",
        "sqrt(1 + exp(x))*exp(x^2)", "sqrt(1 + exp(x*x))", "(1 + exp(x))^(1/1099511627776)"}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(declined_without_reason(risch_radical_over_exp_subst(in, f.p(s), f.x, f.pool)));
  }
}

}  // namespace
}  // namespace vortanix
