// The transcendental Risch solvers and cases: every solution of
// y' + f·y = g is substituted back exactly; "no solution" is kept apart
// from the undecided outcomes (caps, budget stops, missing inverses).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/risch/algebraic.hpp"
#include "core/integrate/risch/k_rational.hpp"
#include "core/integrate/risch/rde.hpp"
#include "core/integrate/risch/risch.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
using L = QList;

RatFn rf(const QList& n, const QList& d) { return RatFn::make(n, d); }

// y' + f·y == g over Q(x), exactly.
void expect_solves(const QList& fn, const QList& fd, const QList& gn, const QList& gd,
                   const rational_rde::Solution& y) {
  const RatFn Y = rf(y.num, y.den), F = rf(fn, fd), G = rf(gn, gd);
  EXPECT_EQ(RatFn::add(RatFn::derivative(Y), RatFn::mul(F, Y)), G);
  EXPECT_EQ(Y.num, poly_rde::trim(y.num));  // lowest terms, monic denominator
  EXPECT_EQ(Y.den, y.den);
}

enum class Want { Solution, None, Error };
struct RdeCase {
  const char* name;
  QList fn, fd, gn, gd;
  Want want;
  QList yn, yd;  // the expected solution, when there is one
  RdeError err = RdeError::MalformedInput;
};

QList two70x() { return {q(1), -BigRat(BigInt(2).pow(70))}; }

TEST(RationalRde, SolveTable) {
  const std::vector<RdeCase> cases = {
      {"1/x", {q(1)}, {q(0), q(1)}, {q(1)}, {q(1)}, Want::Solution, {q(0), q(1, 2)}, {q(1)}},
      {"3/x", {q(3)}, {q(0), q(1)}, {q(1)}, {q(1)}, Want::Solution, {q(0), q(1, 4)}, {q(1)}},
      {"-1/x", {q(-1)}, {q(0), q(1)}, {q(1)}, {q(1)}, Want::None, {}, {}},
      {"-2/x", {q(-2)}, {q(0), q(1)}, {q(1)}, {q(1)}, Want::Solution, {q(0), q(-1)}, {q(1)}},
      {"2000/x",
       {q(2000)},
       {q(0), q(1)},
       {q(1)},
       {q(1)},
       Want::Error,
       {},
       {},
       RdeError::ResidueSearchCap},
      {"1024/x",
       {q(1024)},
       {q(0), q(1)},
       {q(1)},
       {q(1)},
       Want::Error,
       {},
       {},
       RdeError::AnsatzSizeCap},
      {"(1-2^70x)/x^2",
       two70x(),
       {q(0), q(0), q(1)},
       {q(1)},
       {q(1)},
       Want::Error,
       {},
       {},
       RdeError::AnsatzSizeCap},
      {"g=0", {q(1)}, {q(0), q(1)}, {}, {q(1)}, Want::Solution, {}, {q(1)}},
      {"f den 0", {q(1)}, {q(0)}, {}, {q(1)}, Want::Error, {}, {}, RdeError::MalformedInput},
      {"g den 0", {q(1)}, {q(0), q(1)}, {q(1)}, {}, Want::Error, {}, {}, RdeError::MalformedInput},
      {"f=5", {q(5)}, {q(1)}, {q(1)}, {q(1)}, Want::Solution, {q(1, 5)}, {q(1)}},
      {"unreduced f",
       {q(-1), q(0), q(1)},
       {q(-1), q(1)},
       {q(1), q(1)},
       {q(1)},
       Want::Solution,
       {q(1)},
       {q(1)}},
      // y = 1/(x+1) with f = 1/(x²+1), whose homogeneous solution is not rational.
      {"pole in g",
       {q(1)},
       {q(1), q(0), q(1)},
       {q(0), q(1), q(-1)},
       {q(1), q(2), q(2), q(2), q(1)},
       Want::Solution,
       {q(1)},
       {q(1), q(1)}},
  };
  for (const RdeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = rational_rde::solve(c.fn, c.fd, c.gn, c.gd);
    switch (c.want) {
      case Want::Error:
        ASSERT_TRUE(r.declined());
        EXPECT_EQ(*r.reason(), rde_refusal(c.err));
        break;
      case Want::None:
        EXPECT_TRUE(r.decided());
        break;
      case Want::Solution:
        ASSERT_TRUE(r.answered());
        EXPECT_EQ(r.value().num, c.yn);
        EXPECT_EQ(r.value().den, c.yd);
        expect_solves(c.fn, c.fd, c.gn, c.gd, r.value());
        break;
    }
  }
}

TEST(RationalRde, PolynomialCoefficientTable) {
  struct C {
    const char* name;
    QList p, gn, gd;
    Want want;
    QList yn, yd;
  };
  const std::vector<C> cases = {
      {"y'=2x", {}, {q(0), q(2)}, {q(1)}, Want::Solution, {q(0), q(0), q(1)}, {q(1)}},
      {"y'+y=x", {q(1)}, {q(0), q(1)}, {q(1)}, Want::Solution, {q(-1), q(1)}, {q(1)}},
      {"0/0", {}, {}, {}, Want::Solution, {}, {q(1)}},
      {"y'=1/x", {}, {q(1)}, {q(0), q(1)}, Want::None, {}, {}},
      {"exp(x^2)", {q(0), q(2)}, {q(1)}, {q(1)}, Want::None, {}, {}},
      {"y'+y=(x-1)/x^2",
       {q(1)},
       {q(-1), q(1)},
       {q(0), q(0), q(1)},
       Want::Solution,
       {q(1)},
       {q(0), q(1)}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = rational_rde::solve_polynomial(c.p, c.gn, c.gd);
    ASSERT_FALSE(r.declined());
    if (c.want == Want::None) {
      EXPECT_TRUE(r.decided());
      continue;
    }
    ASSERT_TRUE(r.answered());
    EXPECT_EQ(r.value().num, c.yn);
    EXPECT_EQ(r.value().den, c.yd);
    if (!c.gd.empty()) expect_solves(c.p, {q(1)}, c.gn, c.gd, r.value());
  }
  auto bad = rational_rde::solve_polynomial({}, {q(1)}, {q(0)});
  ASSERT_TRUE(bad.declined());
  EXPECT_EQ(*bad.reason(), rde_refusal(RdeError::MalformedInput));
}

// y' = x^509 needs 512 unknowns, the cap; one degree more is refused
// before any matrix is built.
TEST(RationalRde, AnsatzCapBoundary) {
  QList g(510);
  g[509] = q(1);
  auto y = rational_rde::solve_polynomial({}, g, {q(1)});
  ASSERT_TRUE(y.answered());
  ASSERT_EQ(y.value().num.size(), 511u);
  EXPECT_EQ(y.value().num.back(), q(1, 510));
  g.push_back(q(1));
  auto refused = rational_rde::solve_polynomial({}, g, {q(1)});
  ASSERT_TRUE(refused.declined());
  EXPECT_EQ(*refused.reason(), rde_refusal(RdeError::AnsatzSizeCap));
}

TEST(RationalRde, LinearSolveFreeUnknownsAreZeroAndInconsistencyIsNone) {
  auto under = rational_rde::solve_linear({{q(0), q(1), q(1)}}, {q(2)}, 3);
  ASSERT_TRUE(under);
  EXPECT_EQ(*under, (QList{q(0), q(2), q(0)}));
  EXPECT_FALSE(rational_rde::solve_linear({{q(1), q(1)}, {q(2), q(2)}}, {q(1), q(3)}, 2));
}

TEST(RationalRde, FailureTexts) {
  EXPECT_EQ(rde_error_text(RdeError::MalformedInput), "malformed input (zero denominator)");
  EXPECT_EQ(rde_error_text(RdeError::AnsatzSizeCap),
            "the RDE ansatz exceeds the internal size cap");
  EXPECT_EQ(rde_error_text(RdeError::SubstitutionCheck),
            "the candidate solution failed the exact substitution check");
}

// ------------------------------------------------------------ polynomial RDE

TEST(PolyRde, OverQ) {
  struct C {
    std::int64_t k;
    QList a, b;
    std::optional<QList> y;
  };
  const std::vector<C> cases = {
      {5, {q(1)}, {}, QList{}},
      {0, {}, {q(0), q(0), q(3)}, QList{q(0), q(0), q(0), q(1)}},
      {1, {q(1)}, {q(0), q(1)}, QList{q(-1), q(1)}},
      {1, {q(0), q(2)}, {q(0), q(1)}, QList{q(1, 2)}},
      {1, {q(0), q(2)}, {q(1)}, std::nullopt},
      {1, {q(0), q(2)}, {q(1), q(2)}, std::nullopt},
      {2, {q(-1)}, {q(1)}, QList{q(-1, 2)}},
      {1, {q(1), q(0)}, {q(0), q(1), q(0)}, QList{q(-1), q(1)}},
      {-3, {q(2), q(1)}, {q(4), q(0), q(1), q(7)}, std::nullopt},
  };
  for (const C& c : cases) {
    auto y = solve_poly_rde(c.k, c.a, c.b);
    EXPECT_EQ(y, c.y);
    if (y) {
      const BigRat kk(BigInt(static_cast<long>(c.k)));
      EXPECT_TRUE(rational_rde::equal(
          poly_rde::add(dense::derivative(*y), dense::scale(poly_rde::mul(c.a, *y), kk)), c.b));
    }
  }
  EXPECT_THROW(solve_poly_rde(0, {q(1)}, {q(1)}), InternalFault);
}

NumberField sqrt2() { return NumberField(QList{q(-2), q(0), q(1)}); }

TEST(PolyRde, OverNumberField) {
  const NumberField k = sqrt2();
  auto y = solve_poly_rde_k(k, 1, KPoly{{QList{q(0), q(1)}}}, KPoly{{QList{q(1)}}});
  ASSERT_TRUE(y.answered());
  EXPECT_EQ(y.value().coeffs, (std::vector<QList>{QList{q(0), q(1, 2)}}));
  EXPECT_THROW(solve_poly_rde_k(k, 0, KPoly{{QList{q(1)}}}, KPoly{{QList{q(1)}}}), InternalFault);
  // √2·x·v' ... with no polynomial solution: a proof, not undecided.
  auto none = solve_poly_rde_k(k, 1, KPoly{{QList{}, QList{q(0), q(2)}}}, KPoly{{QList{q(1)}}});
  EXPECT_TRUE(none.decided());
}

// ------------------------------------------------------------ over K(x)

KPoly kp(std::initializer_list<long> c) {
  KPoly p;
  for (long v : c) p.coeffs.push_back(QList{q(v)});
  return p;
}

void expect_solves_k(const NumberField& k, const KPoly& a, const KPoly& r, const KPoly& s,
                     const rational_rde::KSolution& y) {
  // (Y'·h − Y·h')·s + a·Y·h·s == r·h² with y = Y/h.
  const KPoly& Y = y.num;
  const KPoly& h = y.den;
  const KPoly lhs = KPoly::mul(k,
                               KPoly::add(k,
                                          KPoly::sub(k, KPoly::mul(k, KPoly::derivative(k, Y), h),
                                                     KPoly::mul(k, Y, KPoly::derivative(k, h))),
                                          KPoly::mul(k, KPoly::mul(k, a, Y), h)),
                               s);
  EXPECT_TRUE(KPoly::eq(lhs, KPoly::mul(k, r, KPoly::mul(k, h, h))));
}

TEST(NumberFieldRde, Table) {
  const NumberField k = sqrt2();
  struct C {
    const char* name;
    KPoly a, r, s;
    bool solvable;
  };
  const std::vector<C> cases = {
      {"y'=1", {}, kp({1}), kp({1}), true},
      {"y'+y=1", kp({1}), kp({1}), kp({1}), true},
      {"y'=1/x", {}, kp({1}), kp({0, 1}), false},
      {"y'=-2/x^3", {}, kp({-2}), kp({0, 0, 0, 1}), true},
      {"y'+√2·y=1", KPoly{{QList{q(0), q(1)}}}, kp({1}), kp({1}), true},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    auto y = rational_rde::solve_over_number_field(k, c.a, c.r, c.s);
    ASSERT_FALSE(y.declined());
    ASSERT_EQ(y.answered(), c.solvable);
    if (y.answered()) expect_solves_k(k, c.a, c.r, c.s, y.value());
  }
  auto z = rational_rde::solve_over_number_field(k, {}, {}, {});
  ASSERT_TRUE(z.answered());
  EXPECT_TRUE(z.value().num.coeffs.empty());
  auto one = rational_rde::solve_over_number_field(k, kp({1}), kp({1}), kp({1}));
  ASSERT_TRUE(one.answered());
  EXPECT_TRUE(KPoly::eq(one.value().num, kp({1})));
}

TEST(NumberFieldRde, TopCoefficientHelper) {
  const NumberField k = sqrt2();
  using Kind = rational_rde::TopCoefficient::Kind;
  auto na = rational_rde::over_k_helper(k, kp({1}), kp({0, 1}), kp({1}), kp({0, 1}), -1);
  ASSERT_TRUE(na.answered());
  EXPECT_EQ(na.value().kind, Kind::NotApplicable);
  auto zero = rational_rde::over_k_helper(k, {}, kp({1}), {}, {}, 3);
  ASSERT_TRUE(zero.answered());
  EXPECT_EQ(zero.value().kind, Kind::Solved);
  auto one = rational_rde::over_k_helper(k, kp({1}), kp({0, 1}), kp({1}), kp({0, 1}), 0);
  ASSERT_TRUE(one.answered());
  EXPECT_EQ(one.value().kind, Kind::Solved);
  EXPECT_EQ(k.reduce(one.value().c), k.from_int(1));
  // 1/(x+1) against w = 1/x: the residue at −1 is no multiple of w's.
  auto none = rational_rde::over_k_helper(k, kp({1}), kp({1, 1}), kp({1}), kp({0, 1}), 1);
  ASSERT_TRUE(none.answered());
  EXPECT_EQ(none.value().kind, Kind::NoSolution);
}

// Stops are thrown as they are, missing inverses are undecided: neither is a
// proof of "none".
TEST(NumberFieldRde, BudgetStopsAndZeroDivisorsAreUndecided) {
  const NumberField k = sqrt2();
  {
    budget::Guard g(Budget{std::nullopt, 1, std::nullopt});
    auto y = budget::catch_stop([&] {
      return rational_rde::solve_over_number_field(k, kp({0, 1}), kp({1, 2, 3}),
                                                   kp({1, 0, 0, 1, 5}));
    });
    ASSERT_FALSE(y.has_value());
    EXPECT_EQ(y.error().code(), "E-BUDGET-002");
  }
  // Q[t]/(t² − 1) is no field: 1 + t has no inverse.
  const NumberField ring(QList{q(-1), q(0), q(1)});
  auto s = rational_rde::solve_linear_over_k(ring, {{QList{q(1), q(1)}}}, {QList{q(1)}}, 1);
  ASSERT_TRUE(s.declined());
  ASSERT_NE(s.reason(), nullptr);
  EXPECT_EQ(s.reason()->text(), "a field element had no inverse");
  budget::request_cancel();
  auto c = budget::catch_stop(
      [&] { return rational_rde::solve_over_number_field(k, {}, kp({1}), kp({0, 1})); });
  budget::clear_cancel();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().code(), "E-BUDGET-003");
}

// ------------------------------------------------------------ tower elements

TEST(TowerElements, NormalFormAndDerivations) {
  const RatFn zero = RatFn::from_int(0), one = RatFn::one(), two = RatFn::from_int(2);
  const TExpr t = TExpr::make({zero, one}, {zero, two});
  EXPECT_EQ(t.num, (number_field::RatFnPoly{RatFn::make({q(1, 2)}, {q(1)})}));
  EXPECT_EQ(t.den, (number_field::RatFnPoly{one}));
  EXPECT_THROW(TExpr::make({one}, {zero}), InternalFault);
  const TExpr monic = TExpr::make({one}, {RatFn::from_int(4), two});
  EXPECT_EQ(monic.den, (number_field::RatFnPoly{two, one}));
  const RatFn w = RatFn::make({q(3)}, {q(0), q(1)});
  const TExpr g = TExpr::generator();
  EXPECT_EQ(tower_field::derivative(TowerLevel::Exp, w, g).num, (number_field::RatFnPoly{zero, w}));
  EXPECT_EQ(tower_field::derivative(TowerLevel::Exp, w, *TExpr::inverse(g)),
            TExpr::make({RatFn::neg(w)}, {zero, one}));
  EXPECT_EQ(tower_field::derivative(TowerLevel::Log, w, g), TExpr::from_ratfn(w));
  EXPECT_EQ(tower_field::derivative(TowerLevel::Log, w, TExpr::mul(g, g)),
            TExpr::mul(TExpr::from_ratfn(RatFn::mul(two, w)), g));
  EXPECT_FALSE(TExpr::inverse(TExpr::zero()));
  EXPECT_EQ(TExpr::from_int(2), TExpr::from_ratfn(two));
}

// Sums and products with their shortcuts against the normal form of the
// plain cross products.
TEST(TowerElements, SumsAndProductsAreTheNormalFormOfTheCrossProducts) {
  using P = number_field::RatFnPoly;
  constexpr number_field::RationalFunctions kQx{};
  const RatFn zero = RatFn::from_int(0), one = RatFn::one();
  const RatFn inv_x = RatFn::make({q(1)}, {q(0), q(1)});
  const TExpr t = TExpr::generator();
  const std::vector<TExpr> cases{
      TExpr::zero(),
      TExpr::from_int(-2),
      TExpr::from_ratfn(inv_x),
      t,
      TExpr::make({inv_x, one}, {one, one}),                 // (1/x + t)/(1 + t)
      TExpr::make({one}, {RatFn::from_int(-1), zero, one}),  // 1/(t² − 1)
      TExpr::make({zero, one}, {RatFn::from_int(-1), zero, one})};
  auto mul = [&](const P& a, const P& b) { return number_field::poly_mul(kQx, a, b); };
  for (const TExpr& u : cases)
    for (const TExpr& v : cases) {
      EXPECT_EQ(TExpr::add(u, v),
                TExpr::make(number_field::poly_add(kQx, mul(u.num, v.den), mul(v.num, u.den)),
                            mul(u.den, v.den)));
      EXPECT_EQ(TExpr::mul(u, v), TExpr::make(mul(u.num, v.num), mul(u.den, v.den)));
    }
}

// Polynomials over Q(x)(t): the generic dense layer on tower elements.
TEST(TowerElements, PolynomialsOverTheTowerHaveGcds) {
  const TExpr t = TExpr::generator(), one = TExpr::one();
  const number_field::ExpTower F{};
  // (y − t)(y + 1) and (y − t)(y + 2)
  const number_field::TExprPoly a{TExpr::neg(t), TExpr::sub(one, t), one};
  const number_field::TExprPoly b{TExpr::mul(TExpr::from_int(-2), t),
                                  TExpr::sub(TExpr::from_int(2), t), one};
  auto [g, s, u] = number_field::poly_xgcd(F, a, b);
  EXPECT_EQ(g, (number_field::TExprPoly{TExpr::neg(t), one}));
  // s·a + u·b = g
  EXPECT_TRUE(number_field::poly_eq(
      F,
      number_field::poly_add(F, number_field::poly_mul(F, s, a), number_field::poly_mul(F, u, b)),
      g));
  const number_field::LogTower G{};
  EXPECT_EQ(number_field::poly_divrem(G, a, {TExpr::neg(t), one}).first,
            (number_field::TExprPoly{one, one}));
}

// ------------------------------------------------------------ the cases

class RischCases : public ::testing::Test {
 protected:
  void SetUp() override { x = pool.symbol("x", Domain::Real); }
  ExprId ex(ExprId a) { return pool.func("exp", {a}); }
  ExprId lg(ExprId a) { return pool.func("log", {a}); }
  bool is_zero(ExprId e) { return simplify::simplify_expanded(e, pool).value == pool.integer(0); }
  // F' − f simplifies to 0.
  bool differentiates_to(ExprId F, ExprId f) {
    auto d = diff::diff(F, x, pool);
    return d && is_zero(pool.add({d->value, pool.mul({pool.integer(-1), f})}));
  }
  const engine::Driver in;
  ExprPool pool;
  ExprId x = 0;
};

TEST_F(RischCases, ExponentialTermThroughThePolynomialRde) {
  // c = 3x, η = x, k = 2.
  std::vector<RewriteStep> steps;
  const ExprId c = pool.mul({pool.integer(3), x});
  auto F = exp_case::rde_variants(in, c, 2, {q(1)}, pool.integer(1), x, ex(x), x, pool, steps);
  ASSERT_TRUE(F.has_value());
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rule, "risch_exp_rde");
  EXPECT_EQ(plain_text(pool, *F), "(3 * exp((x * 2)) * (-1/4 + (x * 1/2)))");
  EXPECT_TRUE(differentiates_to(*F, pool.mul({c, ex(pool.mul({pool.integer(2), x}))})));
}

// A power past 32 bits reaches the exponent exactly.
TEST_F(RischCases, SixtyFourBitPowers) {
  std::vector<RewriteStep> steps;
  const std::int64_t k = std::int64_t{1} << 40;
  const ExprId c = pool.pow(x, pool.integer(2));
  auto F = exp_case::rde_variants(in, c, k, {q(1)}, pool.integer(1), x, ex(x), x, pool, steps);
  ASSERT_TRUE(F.has_value());
  const ExprId E = ex(pool.mul({pool.integer_i64(k), x}));
  EXPECT_NE(plain_text(pool, *F).find("1099511627776"), std::string::npos);
  EXPECT_TRUE(differentiates_to(*F, pool.mul({c, E})));
}

// A coefficient that still holds the generator is undecided, never a verdict.
TEST_F(RischCases, NotALaurentPolynomialIsUndecided) {
  std::vector<RewriteStep> steps;
  const ExprId t = ex(x);
  const ExprId f = pool.mul({t, pool.pow(pool.add({pool.integer(1), t}), pool.integer(-1))});
  auto r = integrate_exp_tower(in, f, {TowerLevel::Exp, x, t}, x, pool, steps);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<integrate_error::NotImplemented>());
  const std::string m = r.error().message();
  EXPECT_NE(m.find("is a rational function of the generator exp(x)"), std::string::npos) << m;
  EXPECT_TRUE(m.ends_with("undecided — not certified non-elementary")) << m;
  EXPECT_TRUE(steps.empty());
}

TEST_F(RischCases, LevelKindsAreChecked) {
  std::vector<RewriteStep> steps;
  const TowerLevel e{TowerLevel::Exp, x, ex(x)}, l{TowerLevel::Log, x, lg(x)};
  auto a = integrate_log_tower(in, ex(x), e, x, pool, steps);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().message(),
            "integrate: not implemented: integrate_log_tower called with non-Log level");
  auto b = integrate_exp_tower(in, lg(x), l, x, pool, steps);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().message(),
            "integrate: not implemented: integrate_exp_tower called with non-Exp level");
}

// A power t^0 of the generator is free of it and joins the t-free part.
TEST_F(RischCases, ZerothPowerTermJoinsTheFreePart) {
  std::vector<RewriteStep> steps;
  const ExprId t = ex(pool.pow(x, pool.integer(2)));
  const ExprId f = pool.add({pool.pow(t, pool.integer(0)), pool.mul({x, t})});
  auto F = integrate_exp_tower(in, f, {TowerLevel::Exp, pool.pow(x, pool.integer(2)), t}, x, pool,
                               steps);
  ASSERT_TRUE(F.has_value()) << F.error().message();
  EXPECT_TRUE(differentiates_to(*F, pool.add({pool.integer(1), pool.mul({x, t})})));
}

TEST_F(RischCases, BaseIntegrationPassesBudgetStopsThrough) {
  std::vector<RewriteStep> steps;
  const ExprId t = lg(x);
  // A coefficient that only the complete integrator could take.
  const ExprId g = pool.mul({pool.func("atan", {x}), pool.func("sin", {x})});
  // A cancellation goes on as budget::Stop, never as a failure to read.
  budget::request_cancel();
  auto r =
      budget::catch_stop([&] { return log_case::integrate_base(in, g, t, x, pool, steps, true); });
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), BudgetError(BudgetError::Cancelled{}));
  // A spent step budget too, at every cap from none to what the
  // coefficient needs.
  int stopped = 0;
  for (std::uint64_t n = 1; n <= 2000; n += 97) {
    budget::Guard guard(Budget{std::nullopt, n, std::nullopt});
    std::vector<RewriteStep> local;
    auto s = budget::catch_stop(
        [&] { return log_case::integrate_base(in, g, t, x, pool, local, true); });
    if (s) {
      EXPECT_FALSE(budget::spent()) << n;
      if (!*s) {
        EXPECT_FALSE(s->error().is_budget()) << n << ": " << s->error().message();
      }
      continue;
    }
    ++stopped;
    EXPECT_TRUE(std::holds_alternative<BudgetError::StepLimit>(s.error().variant())) << n;
  }
  EXPECT_GT(stopped, 0);
}

TEST_F(RischCases, TowerElementsBackToExpressions) {
  const ExprId t = ex(x);
  EXPECT_EQ(tower::poly_to_expr({RatFn::from_int(0), RatFn::one()}, x, t, pool),
            pool.pow(t, pool.integer(1)));
  EXPECT_EQ(tower::poly_to_expr({}, x, t, pool), pool.integer(0));
  EXPECT_FALSE(tower::log_derivative_poly({q(0), q(0)}));
  EXPECT_TRUE(tower::log_derivative_poly({q(3)})->is_zero());
  EXPECT_EQ(*tower::log_derivative_poly({q(0), q(0), q(1)}), RatFn::make({q(2)}, {q(0), q(1)}));
  // (t + x)/(t − 1) read back and converted again is the same element.
  const ExprId e =
      pool.mul({pool.add({t, x}), pool.pow(pool.add({t, pool.integer(-1)}), pool.integer(-1))});
  auto a = tower::expr_to_texpr(e, x, t, pool);
  ASSERT_TRUE(a);
  auto back = tower::expr_to_texpr(tower::texpr_poly_to_expr(*a, x, t, pool), x, t, pool);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *a);
}

TEST_F(RischCases, PolyCoeffsRefusesAHugePowerWithABudgetStop) {
  const ExprId t = lg(x);
  auto r = budget::catch_stop(
      [&] { return tower::poly_coeffs(pool.pow(t, pool.integer(100000000)), t, pool); });
  EXPECT_FALSE(r.has_value());
  // A negative power is no polynomial: nothing, and no stop.
  EXPECT_FALSE(tower::poly_coeffs(pool.pow(t, pool.integer(-1)), t, pool));
}

// Q(x) read without the simplifier: only x, rationals, sums, products and
// integer powers; anything else is refused by a walk that spends no steps.
TEST_F(RischCases, RationalFunctionsOfXAreReadExactly) {
  const ExprId inv = pool.integer(-1);
  const ExprId xm1 = pool.add({x, inv});
  // (x² − 1)/(x − 1) is x + 1, cancelled.
  auto a = tower::qx_value(
      pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}), pool.pow(xm1, inv)}), x, pool);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, RatFn::from_poly({q(1), q(1)}));
  auto b = tower::qx_value(pool.add({pool.pow(x, pool.integer(2)), pool.pow(x, inv)}), x, pool);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, RatFn::make({q(1), q(0), q(0), q(1)}, {q(0), q(1)}));
  const ExprId a_sym = pool.symbol("a", Domain::Real);
  const std::vector<ExprId> refused{pool.mul({a_sym, x}),
                                    pool.mul({pool.func("sqrt", {pool.integer(2)}), x}), lg(x),
                                    pool.pow(x, pool.rational(1, 2)), pool.add({x, ex(x)})};
  budget::request_cancel();
  for (ExprId e : refused) {
    auto r = budget::catch_stop([&] { return tower::qx_value(e, x, pool); });
    ASSERT_TRUE(r.has_value()) << plain_text(pool, e);  // refused before any poll
    EXPECT_FALSE(*r) << plain_text(pool, e);
  }
  // A sum of c·x^k read term by term, repeated powers added: 3x² + 1/2 + x + x².
  auto m = tower::qx_value(pool.add({pool.mul({pool.integer(3), pool.pow(x, pool.integer(2))}),
                                     pool.rational(1, 2), x, pool.pow(x, pool.integer(2))}),
                           x, pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, RatFn::from_poly({BigRat::from_i64_pair(1, 2), q(1), q(4)}));
  // One that takes the general reader polls while it reads: the stop is
  // thrown, not an answer.
  auto stopped = budget::catch_stop([&] { return tower::qx_value(pool.mul({x, xm1}), x, pool); });
  budget::clear_cancel();
  EXPECT_FALSE(stopped.has_value());
  EXPECT_FALSE(tower::qx_value(pool.pow(pool.add({x, pool.mul({inv, x})}), inv), x, pool));
  // 10^20·x is in Q(x); with word_integers it is refused, 10^18·x is not.
  auto times_x = [&](const char* n) {
    return pool.mul({pool.number(BigRat(*BigInt::parse(n))), x});
  };
  EXPECT_TRUE(tower::written_in_qx(times_x("100000000000000000000"), x, pool));
  EXPECT_FALSE(tower::written_in_qx(times_x("100000000000000000000"), x, pool, true));
  EXPECT_TRUE(tower::written_in_qx(times_x("1000000000000000000"), x, pool, true));
}

// The top-coefficient test in Q(x) and through the simplifier when the
// coefficient holds a symbolic constant: one verdict, in the same words.
TEST_F(RischCases, ResidueVerdictOverQAndWithASymbolicConstant) {
  const ExprId t = lg(x), a_sym = pool.symbol("a", Domain::Real);
  const ExprId over = pool.pow(pool.add({x, pool.integer(1)}), pool.integer(-1));
  const std::string want =
      "integrate: no elementary antiderivative exists: ∫ Σ c_k·log(x)^k dx: the top coefficient "
      "has a K-irrational pole";
  for (ExprId f : {pool.mul({t, over}), pool.mul({a_sym, t, over})}) {
    std::vector<RewriteStep> steps;
    auto r = integrate_log_tower(in, f, {TowerLevel::Log, x, t}, x, pool, steps);
    ASSERT_FALSE(r.has_value()) << plain_text(pool, *r);
    EXPECT_TRUE(r.error().is<integrate_error::NonElementary>());
    EXPECT_TRUE(r.error().message().starts_with(want)) << r.error().message();
  }
  // log(x)/x has the antiderivative log(x)²/2: no verdict.
  std::vector<RewriteStep> steps;
  const ExprId g = pool.mul({t, pool.pow(x, pool.integer(-1))});
  auto F = integrate_log_tower(in, g, {TowerLevel::Log, x, t}, x, pool, steps);
  ASSERT_TRUE(F.has_value()) << F.error().message();
  EXPECT_TRUE(differentiates_to(*F, g));
}

// The Laurent recursion over Q(x) sees a coefficient that is zero written
// otherwise, ((x² − 1)/(x − 1) − x − 1)·θ³, and takes the top degree from
// the others: ∫ (θ² + 0·θ³)·exp(θ) = (θ − 1)·exp(θ), θ = exp(x).
TEST_F(RischCases, LaurentRecursionTestsCoefficientsForZeroExactly) {
  const ExprId th = ex(x), inv = pool.integer(-1);
  const ExprId zero_written = pool.add(
      {pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}), pool.pow(pool.add({x, inv}), inv)}),
       pool.mul({inv, x}), inv});
  const ExprId f = pool.mul({pool.add({pool.pow(th, pool.integer(2)),
                                       pool.mul({zero_written, pool.pow(th, pool.integer(3))})}),
                             ex(th)});
  std::vector<RewriteStep> steps;
  auto F = integrate_exp_tower(in, f, {TowerLevel::Exp, th, ex(th)}, x, pool, steps);
  ASSERT_TRUE(F.has_value()) << F.error().message();
  EXPECT_EQ(plain_text(pool, *F), "(exp(exp(x)) * (exp(x) + -1))");
  // F' − f is zero only up to the written zero, which the simplifier keeps:
  // checked at points.
  EXPECT_TRUE(tower::numeric_check(*F, f, x, pool));
  // exp(θ) alone leaves the residual 1: the verdict, worded as before.
  steps.clear();
  auto V = integrate_exp_tower(in, ex(th), {TowerLevel::Exp, th, ex(th)}, x, pool, steps);
  ASSERT_FALSE(V.has_value());
  EXPECT_NE(V.error().message().find("leaves the non-zero residual 1 at degree -1"),
            std::string::npos)
      << V.error().message();
}

// A residual of positive degree is the verdict from Q(x) too, written back
// once: x·exp(θ) leaves x; with a θ² coefficient that is zero written
// otherwise the residual is still x (the simplifier alone kept the written
// zero's derivatives in it).
TEST_F(RischCases, LaurentResidualOfPositiveDegreeIsReadInQx) {
  const ExprId th = ex(x), inv = pool.integer(-1);
  const ExprId zero_written = pool.add(
      {pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}), pool.pow(pool.add({x, inv}), inv)}),
       pool.mul({inv, x}), inv});
  for (ExprId a : {x, pool.add({x, pool.mul({zero_written, pool.pow(th, pool.integer(2))})})}) {
    std::vector<RewriteStep> steps;
    auto V = integrate_exp_tower(in, pool.mul({a, ex(th)}), {TowerLevel::Exp, th, ex(th)}, x, pool,
                                 steps);
    ASSERT_FALSE(V.has_value()) << plain_text(pool, *V);
    EXPECT_TRUE(V.error().is<integrate_error::NonElementary>());
    EXPECT_NE(V.error().message().find("leaves the non-zero residual x at degree -1"),
              std::string::npos)
        << V.error().message();
  }
}

// The log case reads its coefficients into Q(x) once: a top coefficient
// zero written otherwise is skipped (the degree is the next one's), and the
// descent from the top degree still differentiates back.
TEST_F(RischCases, LogCaseReadsItsCoefficientsIntoQx) {
  const ExprId t = lg(x), inv = pool.integer(-1);
  const ExprId zero_written = pool.add(
      {pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}), pool.pow(pool.add({x, inv}), inv)}),
       pool.mul({inv, x}), inv});
  const ExprId x2 = pool.pow(x, pool.integer(2));
  const std::vector<ExprId> cases{
      pool.mul({x2, pool.pow(t, pool.integer(3))}),
      pool.add({pool.mul({zero_written, pool.pow(t, pool.integer(4))}),
                pool.mul({pool.add({x2, pool.integer(1)}), pool.pow(t, pool.integer(2))})}),
      pool.add({pool.mul({pool.pow(x, inv), pool.pow(t, pool.integer(2))}), pool.mul({x, t})})};
  for (ExprId f : cases) {
    std::vector<RewriteStep> steps;
    auto F = integrate_log_tower(in, f, {TowerLevel::Log, x, t}, x, pool, steps);
    ASSERT_TRUE(F.has_value()) << plain_text(pool, f) << ": " << F.error().message();
    EXPECT_TRUE(tower::numeric_check(*F, f, x, pool)) << plain_text(pool, *F);
    EXPECT_FALSE(exp_case::depends_on(*F, zero_written, pool)) << plain_text(pool, *F);
  }
}

// The descent's next coefficient c₁ − 2·I·u'/u is kept in Q(x): with
// c₁ = 2·(x·(−x)⁻¹·(−1)), which the simplifier keeps as written, it is
// exactly zero, so ∫ log(x)² + c₁·log(x) takes one integration by parts
// and no second one on a written zero.
TEST_F(RischCases, LogCaseDescentIsExact) {
  const ExprId t = lg(x), inv = pool.integer(-1);
  const ExprId one_written = pool.mul({x, pool.pow(pool.mul({x, inv}), inv), inv});
  const ExprId f =
      pool.add({pool.pow(t, pool.integer(2)), pool.mul({pool.integer(2), one_written, t})});
  std::vector<RewriteStep> steps;
  auto F = integrate_log_tower(in, f, {TowerLevel::Log, x, t}, x, pool, steps);
  ASSERT_TRUE(F.has_value()) << F.error().message();
  EXPECT_EQ(plain_text(pool, *F), "(x * log(x)^2)");
  EXPECT_EQ(
      std::ranges::count_if(steps, [](const RewriteStep& s) { return s.rule == "risch_log_ibp"; }),
      1);
  EXPECT_TRUE(tower::numeric_check(*F, f, x, pool));
}

// The nested tower's tests read θ = η' and the coefficient in Q(x)(exp(x)):
// θ·(x² − 1)/((x + 1)(x − 1)), which the simplifier keeps as written, is
// the first variant, and exp(j·x) written so is seen as a power of exp(x).
TEST_F(RischCases, NestedTowerTestsAreExact) {
  const ExprId th = ex(x), T = ex(th), inv = pool.integer(-1);
  const ExprId one_written =
      pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}),
                pool.pow(pool.mul({pool.add({x, inv}), pool.add({x, pool.integer(1)})}), inv)});
  const TowerLevel level{TowerLevel::Exp, th, T};
  {
    std::vector<RewriteStep> steps;
    auto F = integrate_exp_tower(in, pool.mul({one_written, th, T}), level, x, pool, steps);
    ASSERT_TRUE(F.has_value()) << F.error().message();
    EXPECT_EQ(plain_text(pool, *F), "exp(exp(x))");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().rule, "risch_exp_nested_v1");
  }
  {
    // exp((2x² + 2x)/(x + 1))·exp(exp(x)) = exp(x)²·exp(exp(x)).
    const ExprId two_x =
        pool.mul({pool.add({pool.mul({pool.integer(2), pool.pow(x, pool.integer(2))}),
                            pool.mul({pool.integer(2), x})}),
                  pool.pow(pool.add({x, pool.integer(1)}), inv)});
    const ExprId f = pool.mul({ex(two_x), T});
    std::vector<RewriteStep> steps;
    auto F = integrate_exp_tower(in, f, level, x, pool, steps);
    ASSERT_TRUE(F.has_value()) << F.error().message();
    EXPECT_TRUE(tower::numeric_check(*F, f, x, pool)) << plain_text(pool, *F);
    EXPECT_EQ(plain_text(pool, *F), "(exp(exp(x)) * (exp(x) + -1))");
  }
}

// θ = η' and the coefficient are read as c₀ + c₁·exp(x) also where they
// are sums. η = exp(x) + (x² − 1)/(x − 1) − x has θ = exp(x) plus a written
// zero, which the simplifier keeps; θ is exactly exp(x), so exp(x)·exp(η)
// is the first variant and x·exp(η) runs the Laurent recursion to its
// verdict (the simplifier's forms left both undecided). A coefficient
// exp(x) + zero·exp(x) over exp(exp(x)) is the first variant too.
TEST_F(RischCases, NestedTowerReadsSumsExactly) {
  const ExprId th = ex(x), inv = pool.integer(-1);
  const ExprId x_plus_one_written =
      pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}), pool.pow(pool.add({x, inv}), inv)});
  const ExprId zero_written = pool.add({x_plus_one_written, pool.mul({inv, x}), inv});
  const ExprId eta = pool.add({th, x_plus_one_written, pool.mul({inv, x})});
  const TowerLevel level{TowerLevel::Exp, eta, ex(eta)};
  {
    const ExprId f = pool.mul({th, ex(eta)});
    std::vector<RewriteStep> steps;
    auto F = integrate_exp_tower(in, f, level, x, pool, steps);
    ASSERT_TRUE(F.has_value()) << F.error().message();
    EXPECT_EQ(*F, ex(eta)) << plain_text(pool, *F);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().rule, "risch_exp_nested_v1");
    EXPECT_TRUE(tower::numeric_check(*F, f, x, pool));
  }
  {
    std::vector<RewriteStep> steps;
    auto V = integrate_exp_tower(in, pool.mul({x, ex(eta)}), level, x, pool, steps);
    ASSERT_FALSE(V.has_value()) << plain_text(pool, *V);
    EXPECT_TRUE(V.error().is<integrate_error::NonElementary>()) << V.error().message();
    EXPECT_NE(V.error().message().find("leaves the non-zero residual x at degree -1"),
              std::string::npos)
        << V.error().message();
  }
  {
    const ExprId a = pool.add({th, pool.mul({zero_written, th})});
    const ExprId f = pool.mul({a, ex(th)});
    std::vector<RewriteStep> steps;
    auto F = integrate_exp_tower(in, f, {TowerLevel::Exp, th, ex(th)}, x, pool, steps);
    ASSERT_TRUE(F.has_value()) << F.error().message();
    EXPECT_EQ(plain_text(pool, *F), "exp(exp(x))");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().rule, "risch_exp_nested_v1");
  }
}

// Coefficients zero written otherwise are zero exactly where they read
// into Q(x), also over a generator whose u is not in Q(x) (log(log(x))):
// ∫ g + z·t^j is ∫ g for a written zero z as the constant term, the
// coefficient of t and the top one.
TEST_F(RischCases, LogCaseZeroCoefficientsAreExact) {
  const ExprId inv = pool.integer(-1), over_x = pool.pow(x, inv);
  const ExprId zero_written = pool.add(
      {pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}), pool.pow(pool.add({x, inv}), inv)}),
       pool.mul({inv, x}), inv});
  // x·(−x)⁻¹·(−1) − 1 and (x² − 1)/((x − 1)(x + 1)) − 1, kept as written too.
  const ExprId zero2 = pool.add({pool.mul({x, pool.pow(pool.mul({x, inv}), inv), inv}), inv});
  const ExprId zero3 = pool.add(
      {pool.mul({pool.add({pool.pow(x, pool.integer(2)), inv}),
                 pool.pow(pool.mul({pool.add({x, inv}), pool.add({x, pool.integer(1)})}), inv)}),
       inv});
  for (ExprId u : {x, lg(x)}) {
    const ExprId t = lg(u), g = pool.mul({t, over_x});
    const TowerLevel level{TowerLevel::Log, u, t};
    std::vector<RewriteStep> steps;
    auto G = integrate_log_tower(in, g, level, x, pool, steps);
    ASSERT_TRUE(G.has_value()) << G.error().message();
    for (ExprId z : {zero_written, zero2, zero3}) {
      for (ExprId zt : {z, pool.mul({z, t}), pool.mul({z, pool.pow(t, pool.integer(2))})}) {
        const ExprId f = pool.add({g, zt});
        steps.clear();
        auto F = integrate_log_tower(in, f, level, x, pool, steps);
        ASSERT_TRUE(F.has_value()) << plain_text(pool, f) << ": " << F.error().message();
        EXPECT_EQ(plain_text(pool, *F), plain_text(pool, *G)) << plain_text(pool, f);
        EXPECT_TRUE(tower::numeric_check(*F, f, x, pool)) << plain_text(pool, *F);
      }
    }
  }
}

// Values that are not numbers are no evidence for a candidate.
TEST_F(RischCases, NumericCheckNeedsTwoFiniteAgreeingPoints) {
  const ExprId l3 = lg(pool.add({x, pool.integer(-3)}));
  EXPECT_FALSE(tower::numeric_check(x, l3, x, pool));
  const ExprId s = pool.func("sqrt", {pool.add({ex(x), pool.integer(-10)})});
  EXPECT_FALSE(tower::numeric_check(pool.mul({x, x}), s, x, pool));
  EXPECT_TRUE(tower::numeric_check(pool.mul({x, x}), pool.mul({pool.integer(2), x}), x, pool));
  // log(x − 1): NaN at 0.55 only; the two finite points agree.
  const ExprId xm1 = pool.add({x, pool.integer(-1)});
  EXPECT_TRUE(tower::numeric_check(lg(xm1), pool.pow(xm1, pool.integer(-1)), x, pool));
  EXPECT_FALSE(tower::numeric_check(lg(xm1), pool.pow(xm1, pool.integer(-2)), x, pool));
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// ------------------------------------------------------------ radicals and number fields

TEST(Radicals, PerfectPowersAreExactNearTheTopOf64Bits) {
  // 3037000499² = 9223372030926249001 < 2^63; (r+1)² would overflow 64 bits.
  EXPECT_TRUE(exp_case::is_perfect_square(INT64_C(9223372030926249001)));
  EXPECT_FALSE(exp_case::is_perfect_square(INT64_C(9223372030926249002)));
  EXPECT_FALSE(exp_case::is_perfect_square(INT64_MAX));
  EXPECT_TRUE(exp_case::is_perfect_power(INT64_C(2097151) * 2097151 * 2097151, 3));
  EXPECT_FALSE(exp_case::is_perfect_power(INT64_MAX, 7));
  using P = std::pair<std::int64_t, std::uint32_t>;
  EXPECT_EQ(exp_case::lowest_terms_root(4, 4), (P{2, 2}));
  EXPECT_EQ(exp_case::lowest_terms_root(8, 6), (P{2, 2}));
  EXPECT_EQ(exp_case::lowest_terms_root(4, 6), (P{2, 3}));
  EXPECT_EQ(exp_case::lowest_terms_root(12, 4), (P{12, 4}));
}

class RadicalFields : public ::testing::Test {
 protected:
  ExprId sq(long m) { return pool.func("sqrt", {pool.integer(m)}); }
  ExprId root(long m, int d) { return pool.pow(pool.integer(m), pool.rational(1, d)); }
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
};

TEST_F(RadicalFields, GeneratorsAreFieldsOrDeclined) {
  using Kind = exp_case::RadicalGenerator::Kind;
  auto two = exp_case::collect_radicals(pool.add({sq(3), pool.mul({sq(2), x})}), pool);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->kind, Kind::TwoSquareRoots);
  EXPECT_EQ(two->m1, 2);
  EXPECT_EQ(two->m2, 3);
  const auto f = exp_case::generator_field(*two);
  EXPECT_EQ(f.minpoly, (QList{q(1), q(0), q(-10), q(0), q(1)}));
  EXPECT_EQ(f.table[0].second, (QList{q(0), q(-9, 2), q(0), q(1, 2)}));
  EXPECT_EQ(f.table[1].second, (QList{q(0), q(11, 2), q(0), q(-1, 2)}));
  // √2·√8 = 4: θ⁴ − 20θ² + 36 factors, so no field.
  EXPECT_FALSE(exp_case::collect_radicals(pool.add({sq(2), sq(8)}), pool));
  // 4^(1/4) = √2 and 8^(1/6) = √2: reduced before the field is built.
  for (ExprId r : {root(4, 4), root(8, 6)}) {
    auto g = exp_case::collect_radicals(pool.mul({r, x}), pool);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, Kind::IntegerRoot);
    EXPECT_EQ(g->m1, 2);
    EXPECT_EQ(g->d, 2u);
  }
  EXPECT_FALSE(exp_case::collect_radicals(sq(4), pool));
  EXPECT_FALSE(exp_case::collect_radicals(pool.add({sq(2), root(2, 2)}), pool));
}

TEST_F(RadicalFields, ConversionsRoundTripAndRefuseHugePowers) {
  const exp_case::RadicalGenerator g{
      exp_case::RadicalGenerator::Kind::SquareRoot, sq(2), 0, 2, 0, 2};
  const auto f = exp_case::generator_field(g);
  const NumberField k(f.minpoly);
  const ExprId e = pool.add({pool.pow(x, pool.integer(2)), pool.mul({sq(2), x})});
  auto p = exp_case::radical_field_poly(e, x, f, k, pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->coeffs, (std::vector<QList>{QList{}, QList{q(0), q(1)}, QList{q(1)}}));
  const ExprId back = exp_case::kpoly_to_expr(*p, x, g, pool);
  EXPECT_EQ(
      simplify::simplify_expanded(pool.add({back, pool.mul({pool.integer(-1), e})}), pool).value,
      pool.integer(0));
  EXPECT_FALSE(exp_case::radical_field_poly(pool.pow(pool.add({x, sq(2)}), pool.integer(-1)), x, f,
                                            k, pool));
  auto ratio =
      exp_case::expr_to_kpoly(pool.pow(pool.add({x, sq(2)}), pool.integer(-1)), x, f, k, pool);
  ASSERT_TRUE(ratio);
  EXPECT_EQ(KPoly::degree(ratio->den), 1);
  // x^(2^32 − 1): the degree is refused before anything is expanded.
  const ExprId huge = pool.pow(x, pool.integer_i64(4294967295));
  EXPECT_THROW(exp_case::radical_field_poly(huge, x, f, k, pool), budget::Stop);
  EXPECT_FALSE(
      exp_case::radical_field_poly(pool.pow(x, pool.integer_i64(4294967296)), x, f, k, pool));
}

// ------------------------------------------------------------ rational integration over K

KPoly kq(std::initializer_list<QList> c) { return KPoly{std::vector<QList>(c)}; }

TEST(KRational, HermiteReduction) {
  const NumberField k = sqrt2();
  auto h = k_rational_integrate::hermite_reduce(k, kp({1}), kp({0, 0, 1}));
  ASSERT_TRUE(h);
  ASSERT_EQ(h->terms.size(), 1u);
  EXPECT_TRUE(KPoly::eq(h->terms[0].num, kp({-1})));
  EXPECT_TRUE(KPoly::eq(h->terms[0].den, kp({0, 1})));
  EXPECT_TRUE(h->L.coeffs.empty());
  auto h3 = k_rational_integrate::hermite_reduce(k, kp({1}), kp({0, 0, 0, 1}));
  ASSERT_TRUE(h3);
  ASSERT_EQ(h3->terms.size(), 1u);
  EXPECT_TRUE(KPoly::eq(h3->terms[0].num, kq({{q(-1, 2)}})));
  EXPECT_EQ(h3->terms[0].e, 2u);
  auto hm = k_rational_integrate::hermite_reduce(k, kp({1}), kp({0, 0, 1, 1}));
  ASSERT_TRUE(hm);
  ASSERT_EQ(hm->terms.size(), 1u);
  EXPECT_TRUE(KPoly::eq(hm->L, kp({-1})));
  EXPECT_TRUE(KPoly::eq(hm->R, kp({0, 1, 1})));
}

TEST(KRational, IntegralsDifferentiateBack) {
  const NumberField k = sqrt2();
  const exp_case::RadicalGenerator g{exp_case::RadicalGenerator::Kind::SquareRoot, 0, 0, 2, 0, 2};
  struct C {
    const char* name;
    KPoly P, Q;
    std::size_t logs;
  };
  const std::vector<C> cases = {
      {"1/x", kp({1}), kp({0, 1}), 1},
      {"1/(x²−2)", kp({1}), kp({-2, 0, 1}), 2},
      {"1/(x²−3−2√2)", kp({1}), kq({{q(-3), q(-2)}, {}, {q(1)}}), 2},
      {"(x²+1)/x", kp({1, 0, 1}), kp({0, 1}), 1},
      {"1/x²", kp({1}), kp({0, 0, 1}), 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = k_rational_integrate::integrate(k, g, c.P, c.Q);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->logs.size(), c.logs);
    // (N/D)' + Σ c/(x − α) == P/Q, cleared of denominators.
    KPoly lhs_num = KPoly::sub(k, KPoly::mul(k, KPoly::derivative(k, r->N), r->D),
                               KPoly::mul(k, r->N, KPoly::derivative(k, r->D)));
    KPoly lhs_den = KPoly::mul(k, r->D, r->D);
    for (const auto& lt : r->logs) {
      const KPoly lin = KPoly{{k.negate(lt.alpha), k.from_int(1)}};
      lhs_num = KPoly::add(k, KPoly::mul(k, lhs_num, lin), KPoly::scale(k, lhs_den, lt.c));
      lhs_den = KPoly::mul(k, lhs_den, lin);
    }
    EXPECT_TRUE(KPoly::eq(KPoly::mul(k, lhs_num, c.Q), KPoly::mul(k, c.P, lhs_den)));
  }
  EXPECT_FALSE(k_rational_integrate::integrate(k, g, kp({1}), kp({1, 0, 1})));
  EXPECT_FALSE(k_rational_integrate::integrate(k, g, kp({1, 1}), kp({1})));
  EXPECT_FALSE(k_rational_integrate::integrate(k, g, kp({1}), kp({-2, 0, 0, 1})));
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// ------------------------------------------------------------ per-thread state

// A driver whose complete integrator re-enters the base integration of the
// log generator (and must be refused), or faults.
struct Nested : engine::Driver {
  static inline int calls = 0;
  static inline ExprId t = 0;
  static inline std::string inner;
  bool fault = false;
  std::expected<Derivation, IntegrateError> integrate(ExprId f, ExprId x,
                                                      const ExprPool& pool) const override {
    ++calls;
    if (fault) internal_fault("a fault inside the nested integrator");
    std::vector<RewriteStep> steps;
    auto r = log_case::integrate_base(*this, f, t, x, pool, steps, false);
    inner = r ? "value" : r.error().message();
    return std::unexpected(IntegrateError(integrate_error::NotImplemented{"nested"}));
  }
};

TEST(BaseIntegration, ReentryIsRefusedAndTheGuardEndsWithTheCall) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  Nested::t = pool.func("log", {x});
  // Nothing below the complete integrator takes atan(x)·sin(x).
  const ExprId g = pool.mul({pool.func("atan", {x}), pool.func("sin", {x})});
  std::vector<RewriteStep> steps;
  Nested in;
  in.fault = true;
  Nested::calls = 0;
  EXPECT_THROW(log_case::integrate_base(in, g, Nested::t, x, pool, steps, false), InternalFault);
  in.fault = false;
  for (int round = 0; round < 2; ++round) {
    auto r = log_case::integrate_base(in, g, Nested::t, x, pool, steps, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find("is not integrable in the base field"), std::string::npos);
    EXPECT_EQ(Nested::inner,
              "integrate: not implemented: lower-tower integration would re-enter the active log "
              "generator");
  }
  // The fault and each round reached the nested integrator: nothing stayed behind.
  EXPECT_EQ(Nested::calls, 3);
  EXPECT_TRUE(in.state().log_bases.empty());
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// ------------------------------------------------------------ applicability

class Applies : public ::testing::Test {
 protected:
  ExprId ex(ExprId a) { return pool.func("exp", {a}); }
  ExprId lg(ExprId a) { return pool.func("log", {a}); }
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, n(e)); }
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
};

TEST_F(Applies, ExponentialCaseTable) {
  struct C {
    ExprId e;
    bool want;
  };
  const ExprId ex1 = ex(x);
  const std::vector<C> cases = {
      {ex1, false},
      {ex(pool.add({pool.mul({n(2), x}), n(1)})), false},
      {ex(n(3)), false},
      {ex(pw(x, 2)), true},
      {ex(pw(x, -1)), true},
      {pool.mul({x, ex1}), false},
      {pool.mul({n(2), x, ex1}), false},
      {pool.mul({pool.add({x, n(1)}), ex1}), true},
      {pool.mul({x, ex(pool.mul({n(2), x}))}), true},
      {pool.mul({pw(x, 2), ex1}), true},
      {pool.mul({ex1, pw(x, -1)}), true},
      {pool.mul({pool.func("sqrt", {x}), ex1}), true},
      {pool.mul({pool.func("sin", {x}), ex1}), false},
      {pool.add({x, ex(pw(x, 2))}), true},
      {pool.func("sin", {ex(pw(x, 2))}), false},
      {ex(ex1), true},
      {pw(pool.mul({x, ex1}), 2), false},
      {pw(ex1, 2), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(exp_case::applies(cases[i].e, x, pool), cases[i].want)
        << plain_text(pool, cases[i].e);
}

TEST_F(Applies, LogarithmicCaseAndEntryTable) {
  const ExprId l = lg(x);
  EXPECT_FALSE(log_case::applies(l, x, pool));
  EXPECT_FALSE(log_case::applies(pool.mul({n(3), l}), x, pool));
  EXPECT_FALSE(log_case::applies(pool.mul({l, lg(pool.add({x, n(1)}))}), x, pool));
  EXPECT_TRUE(log_case::applies(pool.mul({x, l}), x, pool));
  EXPECT_TRUE(log_case::applies(pw(l, 2), x, pool));
  EXPECT_TRUE(log_case::applies(pw(pool.mul({x, l}), 2), x, pool));
  EXPECT_TRUE(log_case::applies(pool.mul({ex(x), l}), x, pool));
  // Both kinds of level: the entry applies although neither case's test does.
  EXPECT_TRUE(risch::applies(pool.add({ex(x), l}), x, pool));
  // One radical over a level.
  EXPECT_TRUE(risch::applies(pool.func("sqrt", {pool.add({ex(x), n(1)})}), x, pool));
  EXPECT_FALSE(risch::applies(pool.func("sqrt", {pool.add({x, n(1)})}), x, pool));
  EXPECT_FALSE(risch::applies(pool.mul({x, ex(x)}), x, pool));
}

// Sums, products and powers of symbols and numbers: the entry declines them
// at once, and each case test, run alone, declines them too.
TEST_F(Applies, CallFreeIntegrandsPassNoCaseTest) {
  const ExprId y = pool.symbol("y", Domain::Real);
  const std::vector<ExprId> cases = {
      x,
      pool.add({pw(x, 5), pool.mul({n(-3), pw(x, 2)}), n(1)}),
      pw(pool.add({x, n(1)}), -1),
      pool.mul({pw(pool.add({pw(x, 2), n(1)}), -2), pw(pool.add({x, y}), 3)}),
      pw(pool.add({x, n(2)}), pool.rational(1, 2)),
      pw(pool.mul({x, y}), pool.rational(-1, 3)),
      pool.mul({pool.rational(2, 3), pool.float_(0.5, 53), pool.pow(pool.add({x, n(1)}), x)}),
  };
  for (ExprId e : cases) {
    EXPECT_FALSE(risch::applies(e, x, pool)) << plain_text(pool, e);
    EXPECT_FALSE(exp_case::applies(e, x, pool)) << plain_text(pool, e);
    EXPECT_FALSE(log_case::applies(e, x, pool)) << plain_text(pool, e);
    EXPECT_TRUE(tower::atoms(e, x, pool).empty()) << plain_text(pool, e);
  }
}

TEST_F(Applies, LevelsAndSplits) {
  const ExprId t = ex(x);
  const auto lv = tower::atoms(ex(lg(x)), x, pool);
  ASSERT_EQ(lv.size(), 2u);
  EXPECT_EQ(lv[0].kind, TowerLevel::Exp);
  EXPECT_EQ(lv[1].kind, TowerLevel::Log);
  EXPECT_TRUE(tower::atoms(pool.add({ex(n(2)), lg(n(3))}), x, pool).empty());
  auto [rest, terms] = tower::split_by_powers(pool.add({t, pool.mul({n(2), t}), x}), t, pool);
  EXPECT_EQ(rest, x);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].second, 1);
  auto [r2, t2] = tower::split_by_powers(pool.mul({t, pw(t, -1)}), t, pool);
  EXPECT_TRUE(t2.empty());
  EXPECT_EQ(tower::poly_degree(pool.mul({pw(x, 2), pw(x, 3)}), x, pool),
            std::optional<std::uint32_t>(5));
  EXPECT_FALSE(tower::poly_degree(pool.pow(x, x), x, pool));
}

}  // namespace
}  // namespace vortanix
