// Hermite reduction on radical curves and the genus-1 elliptic logarithm.
// Integrands are built from known functions in the function field, and
// every answer is differentiated back exactly (symbolic derivative, read
// back into the field); PARI/GP confirms the orders of the points.
#include <gtest/gtest.h>

#include "core/integrate/algebraic/verdict/elliptic_model.hpp"
#include "core/integrate/algebraic/verdict/genus1_log.hpp"
#include "core/integrate/algebraic/verdict/hermite_curve.hpp"
#include "core/integrate/risch/tower.hpp"
#include "curve_fixture.hpp"
#include "gp_oracle.hpp"

namespace vortanix {
namespace {

using test::q;
using test::ql;
RatFn rf(QList n, QList d) { return RatFn::make(std::move(n), std::move(d)); }
const RatFn kZero = RatFn::from_int(0);

TEST(HermiteRadical, ReducesRepeatedFactorsCoefficientByCoefficient) {
  const QList P = ql({1, 0, 0, 1});  // y² = x³ + 1
  struct Case {
    const char* name;
    std::uint64_t n;
    AlgElem f;
    std::optional<AlgElem> g, h;  // hand-derived; nothing: no reduction
  };
  const std::vector<Case> cases = {
      {"n = 1", 1, {rf(ql({1}), ql({1, 1}))}, std::nullopt, std::nullopt},
      // y/(x − 1)²: one step, the new denominator 2(x − 1)(x³ + 1) is squarefree.
      {"y/(x-1)^2",
       2,
       {kZero, rf(ql({1}), ql({1, -2, 1}))},
       AlgElem{kZero, rf(ql({-1}), ql({-1, 1}))},
       AlgElem{kZero, rf(ql({0, 0, 3}), poly_rde::mul(ql({-2, 2}), ql({1, 0, 0, 1})))}},
      {"1/(x-1)^2",
       2,
       {rf(ql({1}), ql({1, -2, 1}))},
       AlgElem{rf(ql({-1}), ql({-1, 1})), kZero},
       AlgElem{kZero, kZero}},
      {"squarefree",
       2,
       {rf(ql({1}), ql({-1, 1})), rf(ql({1}), ql({2, 1}))},
       AlgElem{kZero, kZero},
       AlgElem{rf(ql({1}), ql({-1, 1})), rf(ql({1}), ql({2, 1}))}},
  };
  for (const Case& c : cases) {
    auto r = hermite_curve::reduce_radical(c.n, P, c.f);
    ASSERT_EQ(r.has_value(), c.g.has_value()) << c.name;
    if (!r) continue;
    EXPECT_TRUE(AlgField::elem_eq(r->g, *c.g)) << c.name;
    EXPECT_TRUE(AlgField::elem_eq(r->h, *c.h)) << c.name;
  }
}

TEST(HermiteRadical, DifferentiatesBackOnSquareAndCubeRoots) {
  // f = g₀′ + h₀ with g₀ carrying double and triple poles; the reduction's g
  // may differ from g₀ by a constant only, so g′ + h = f is the check, with
  // g′ taken by the symbolic differentiator.
  struct Case {
    std::uint64_t n;
    QList P;
    AlgElem g0, h0;
  };
  const std::vector<Case> cases = {
      {2,
       ql({1, 0, 0, 1}),
       {kZero, rf(ql({2, 1}), ql({1, 0, 1}))},
       {kZero, rf(ql({1}), ql({3, 1}))}},
      {2,
       ql({-1, 0, 0, 0, 1}),
       {rf(ql({1}), ql({0, 1})), rf(ql({1}), poly_rde::mul(ql({-2, 1}), ql({-2, 1})))},
       {rf(ql({1}), ql({5, 1})), kZero}},
      {3,
       ql({1, 0, 1}),
       {kZero, kZero, rf(ql({1}), ql({-1, 1}))},
       {kZero, rf(ql({1}), ql({0, 1})), kZero}},
      // P = (x − 1)²·(x + 2) is not squarefree: basis elements y/(x − 1).
      {2,
       poly_rde::mul(ql({1, -2, 1}), ql({2, 1})),
       {kZero, rf(ql({1}), ql({0, 0, 1}))},
       {rf(ql({1}), ql({3, 1})), rf(ql({1}), ql({-1, 1}))}},
      {3,
       poly_rde::mul(ql({1, -2, 1}), ql({2, 1})),
       {kZero, rf(ql({1}), ql({3, 1})), kZero},
       {kZero, kZero, rf(ql({1}), ql({-1, 1}))}},
  };
  for (const Case& c : cases) {
    test::CurveFx fx;
    auto k = AlgField::radical(c.n, c.P);
    ASSERT_TRUE(k);
    const AlgElem f = k->add(k->derivative(c.g0), c.h0);
    auto r = hermite_curve::reduce_radical(c.n, c.P, f);
    ASSERT_TRUE(r);
    for (const RatFn& hi : r->h)
      EXPECT_LT(poly_rde::degree(rational_rde::gcd(hi.den, dense::derivative(hi.den))), 1);
    // Symbolic derivative of g as an expression in x and P^(1/n).
    const ExprId y = fx.pool.pow(poly_rde::to_expr(c.P, fx.x, fx.pool),
                                 fx.pool.rational(1, static_cast<std::int32_t>(c.n)));
    const ExprId g_expr = genus1_log::element_to_expr(r->g, y, fx.x, fx.pool);
    auto dg = diff::diff(g_expr, fx.x, fx.pool);
    ASSERT_TRUE(dg);
    const exp_case::RadicalContext ctx{c.n, c.P, *k, fx.x, fx.pool};
    auto dg_elem = exp_case::expr_to_algfield(dg->value, ctx);
    ASSERT_TRUE(dg_elem);
    EXPECT_TRUE(AlgField::elem_eq(k->add(*dg_elem, r->h), f));
  }
}

TEST(HermiteRadical, PolynomialHelpers) {
  EXPECT_EQ(hermite_curve::poly_rem(ql({1, 2, 3}), {}), ql({1, 2, 3}));
  EXPECT_EQ(hermite_curve::poly_rem(ql({1, 0, 1}), ql({1, 1})), ql({2}));
  EXPECT_EQ(hermite_curve::poly_pow(ql({1, 1}), 0), ql({1}));
  EXPECT_EQ(hermite_curve::poly_pow(ql({1, 1}), 3), ql({1, 3, 3, 1}));
}

// (1/k)·f′/f for f given as an expression on y² = P.
AlgElem log_derivative(test::CurveFx& fx, const QList& P, const char* f, long k) {
  auto kf = AlgField::radical(2, P);
  auto fe = fx.on_curve(fx.p(f), P);
  EXPECT_TRUE(fe) << f;
  AlgElem w = kf->mul(kf->derivative(*fe), *kf->inverse(*fe));
  return kf->mul(w, kf->embed(rf(QList{q(1, k)}, ql({1}))));
}

TEST(Genus1EllipticLog, TorsionResidueDivisorsIntegrateToOneLogarithm) {
  struct Case {
    const char* name;
    QList P;
    const char* f;  // the function whose logarithmic derivative is used
    long k;         // its weight 1/k
    const char* g;  // an algebraic part added to the integrand ("0": none)
  };
  const std::vector<Case> cases = {
      // div(y − 1) = 3·(0, 1) − 3·∞: (0, 1) has order 3 on Y² = X³ + 1.
      {"order 3", ql({1, 0, 0, 1}), "sqrt(x^3+1) - 1", 3, "0"},
      {"order 3 plus algebraic part", ql({1, 0, 0, 1}), "sqrt(x^3+1) - 1", 3, "sqrt(x^3+1)/(x-1)"},
      // (x + 1): twice a point of order 2. The tangent at (2, 3) meets the
      // curve again at (0, −1): residues 1/2, 1/4 and −3/4 (t = 4).
      {"order 2", ql({1, 0, 0, 1}), "x + 1", 2, "0"},
      {"tangent line", ql({1, 0, 0, 1}), "sqrt(x^3+1) - 2*x + 1", 4, "sqrt(x^3+1)/(x-2)^2"},
      // Quartic with rational roots ±1: the residues ±2 sit on the two
      // ramification points, whose difference has order 2.
      {"quartic", ql({-1, 0, 0, 0, 1}), "(x+1)/(x-1)", 1, "sqrt(x^4-1)/(x-2)^2"},
      // x⁴ + 3 has no rational root: zeros at (±1, 2), poles at (±1/2, −7/4),
      // nothing at infinity; the model sends a point of height 11 to infinity.
      {"quartic without a rational root", ql({3, 0, 0, 0, 1}),
       "(sqrt(x^4+3) - x^2 - 1)/(sqrt(x^4+3) - x^2 + 2)", 2, "sqrt(x^4+3)/(x-3)^2"},
  };
  for (const Case& c : cases) {
    test::CurveFx fx;
    auto k = AlgField::radical(2, c.P);
    AlgElem integrand = log_derivative(fx, c.P, c.f, c.k);
    auto g = fx.derivative_on_curve(fx.p(c.g), c.P);
    ASSERT_TRUE(g) << c.name;
    integrand = k->add(integrand, *g);
    integrand.resize(2, kZero);
    // The dispatcher's form A + B·√P.
    auto F = genus1_log::integrate(c.P, integrand[0], integrand[1], fx.x, fx.pool);
    ASSERT_TRUE(F) << c.name;
    auto dF = fx.derivative_on_curve(*F, c.P);
    ASSERT_TRUE(dF) << c.name;
    EXPECT_TRUE(AlgField::elem_eq(*dF, integrand)) << c.name;
  }
}

TEST(Genus1EllipticLog, DeclinesOffTheTorsionCase) {
  struct Case {
    const char* name;
    QList P;
    AlgElem f;
  };
  const std::vector<Case> cases = {
      // (3, 5) on y² = x³ − 2 has infinite order: residue 1 there, −1 at ∞.
      {"non-torsion", ql({-2, 0, 0, 1}), {rf(ql({1}), ql({-6, 2})), rf(ql({1}), ql({-30, 10}))}},
      {"non-torsion, residue 4000",
       ql({-2, 0, 0, 1}),
       {rf(ql({2000}), ql({-3, 1})), rf(ql({400}), ql({-3, 1}))}},
      {"repeated root", ql({0, 0, 1, 1}), {kZero, rf(ql({1}), ql({1, 1}))}},
      {"genus 2", ql({1, 0, 0, 0, 0, 1}), {kZero, rf(ql({1}), ql({0, 1}))}},
      // Residue 1 at (1, √2): not a rational place.
      {"irrational place", ql({1, 0, 0, 1}), {rf(ql({1}), ql({-1, 1})), kZero}},
      // Quartic, residues at the places at infinity: (y − x² + 1)/(x − 1).
      {"quartic, residue at infinity", ql({-1, 0, 0, 0, 1}), {}},
  };
  for (Case c : cases) {
    test::CurveFx fx;
    if (c.f.empty()) c.f = log_derivative(fx, c.P, "(sqrt(x^4-1) - x^2 + 1)/(x-1)", 1);
    EXPECT_FALSE(genus1_log::integrate(c.P, c.f, fx.x, fx.pool)) << c.name;
  }
  if (auto gp = test::gp_run("print(ellorder(ellinit([0,0,0,0,-2]),[3,5]))")) {
    EXPECT_EQ(*gp, "0");
  }
}

TEST(Genus1EllipticLog, PlacesAtInfinityOfAQuarticAreTakenUpOnRequest) {
  // Residues at ∞± of quartics with a square leading coefficient: through
  // the root model (x⁴ − 1) and the point model (no rational root). The
  // antiderivative differentiates back on the curve; without the request,
  // and for an irrational pair at infinity (leading coefficient 2), the
  // route declines.
  struct Case {
    const char* name;
    QList P;
    const char* f;
  };
  const std::vector<Case> cases = {
      {"root model", ql({-1, 0, 0, 0, 1}), "(sqrt(x^4-1) - x^2 + 1)/(x-1)"},
      {"point model", ql({-71, -96, 10, 0, 1}), "sqrt(x^4+10*x^2-96*x-71) - x^2 - 5"},
  };
  for (const Case& c : cases) {
    test::CurveFx fx;
    const AlgElem integrand = log_derivative(fx, c.P, c.f, 1);
    EXPECT_FALSE(genus1_log::integrate(c.P, integrand, fx.x, fx.pool)) << c.name;
    auto F = genus1_log::integrate(c.P, integrand, fx.x, fx.pool, true);
    ASSERT_TRUE(F) << c.name;
    auto dF = fx.derivative_on_curve(*F, c.P);
    ASSERT_TRUE(dF) << c.name;
    EXPECT_TRUE(AlgField::elem_eq(*dF, integrand)) << c.name;
  }
  test::CurveFx fx;
  const QList two = ql({1, 0, 0, 0, 2});
  const AlgElem f{kZero, rf(ql({0, 1}), two)};  // x/√(2x⁴ + 1)
  EXPECT_FALSE(genus1_log::integrate(two, f, fx.x, fx.pool, true));
}

TEST(EllipticModel, QuarticPointModelMapsPointsOntoItsCubic) {
  // y² = x⁴ + 3 and its rational points; the one of smallest height off
  // the abscissae ±1, ±1/2 is (−11/3, 122/9).
  const QList P = ql({3, 0, 0, 0, 1});
  auto pt = elliptic_model::rational_point(P, {q(1), q(-1), q(1, 2), q(-1, 2)});
  ASSERT_TRUE(pt);
  EXPECT_EQ(*pt, (std::pair{q(-11, 3), q(122, 9)}));
  auto m = elliptic_model::quartic_point_model(P, pt->first, pt->second);
  ASSERT_TRUE(m);
  auto w = elliptic_model::weierstrass_model(m->cubic);
  ASSERT_TRUE(w);
  for (auto [x, y] : std::vector<std::pair<BigRat, BigRat>>{
           {q(1), q(2)}, {q(1), q(-2)}, {q(1, 2), q(7, 4)}, {q(11, 3), q(-122, 9)}}) {
    auto img = elliptic_model::map_point(*m, x, y);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->second * img->second, dense::eval(m->cubic, img->first));
    const auto on_short =
        elliptic_model::Point::at(w->a3 * img->first + w->a2 / q(3), w->a3 * img->second);
    EXPECT_TRUE(elliptic_model::on_curve(w->curve, on_short));
  }
  EXPECT_FALSE(elliptic_model::map_point(*m, q(-11, 3), q(-122, 9)));  // over x₀
  EXPECT_FALSE(elliptic_model::quartic_point_model(P, q(1), q(3)));    // not on the curve
}

TEST(EllipticModel, GroupLawAndOrdersAgreeWithGP) {
  // Y² = X³ + 1: (0, 1) of order 3, (2, 3) of order 6, (−1, 0) of order 2.
  const elliptic_model::Curve c{q(0), q(1)};
  struct Case {
    long x, y;
    std::uint32_t order;
  };
  for (const Case& k : std::vector<Case>{{0, 1, 3}, {2, 3, 6}, {-1, 0, 2}}) {
    const auto pt = elliptic_model::Point::at(q(k.x), q(k.y));
    EXPECT_EQ(elliptic_model::order_up_to_12(c, pt), k.order);
    EXPECT_TRUE(elliptic_model::mul(c, k.order, pt)->infinity);
    if (auto gp = test::gp_run(fmt::format("print(ellorder(ellinit([0,1]),[{},{}]))", k.x, k.y))) {
      EXPECT_EQ(*gp, std::to_string(k.order));
    }
  }
  // 2·(3, 5) on Y² = X³ − 2 as GP adds it.
  const elliptic_model::Curve e{q(0), q(-2)};
  const auto p2 = *elliptic_model::mul(e, 2, elliptic_model::Point::at(q(3), q(5)));
  if (auto gp = test::gp_run("print(ellmul(ellinit([0,-2]),[3,5],2))")) {
    EXPECT_EQ(*gp, "[" + p2.x.to_string() + ", " + p2.y.to_string() + "]");
  }
  EXPECT_FALSE(elliptic_model::order_up_to_12(e, elliptic_model::Point::at(q(3), q(5))));
  // Heights grow with the square of the multiplier: 4000·(3, 5) is refused
  // long before its coordinates fill memory.
  EXPECT_FALSE(elliptic_model::mul(e, 4000, elliptic_model::Point::at(q(3), q(5))));
  // A divisor whose sum is not O has no function.
  EXPECT_FALSE(elliptic_model::divisor_function(c, {{elliptic_model::Point::at(q(0), q(1)), 1}}));
  EXPECT_TRUE(elliptic_model::divisor_function(c, {{elliptic_model::Point::at(q(0), q(1)), 3}}));
  // Singular cubic: no model.
  EXPECT_FALSE(elliptic_model::weierstrass_model(ql({0, 0, 1, 1})));
  EXPECT_EQ(genus1_log::describe_curve(ql({1, 0, 0, 1})),
            "on y² = P, deg P = 3 squarefree ⇒ genus 1");
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

using test::q;
using test::ql;

std::vector<RatFn> poly_q(std::initializer_list<QList> c) {
  std::vector<RatFn> out;
  for (const QList& p : c) out.push_back(RatFn::from_poly(p));
  return out;
}

// G′ + R against f at a few points, with y the explicit root
// (−b + √(b² − 4c))/2 of y² + b·y + c and G′ from the symbolic
// differentiator.
void expect_differentiates_back(const QList& b, const QList& c, const AlgElem& f,
                                const hermite_curve::Reduction& r) {
  test::CurveFx fx;
  const QList disc = rational_rde::sub(poly_rde::mul(b, b), dense::scale(c, q(4)));
  const ExprId y = fx.pool.mul(
      {fx.pool.rational(1, 2),
       fx.pool.add({fx.pool.mul({fx.pool.integer(-1), poly_rde::to_expr(b, fx.x, fx.pool)}),
                    fx.pool.func("sqrt", {poly_rde::to_expr(disc, fx.x, fx.pool)})})});
  auto dg = diff::diff(genus1_log::element_to_expr(r.g, y, fx.x, fx.pool), fx.x, fx.pool);
  ASSERT_TRUE(dg);
  const ExprId rhs = fx.pool.add(
      {genus1_log::element_to_expr(f, y, fx.x, fx.pool),
       fx.pool.mul({fx.pool.integer(-1), genus1_log::element_to_expr(r.h, y, fx.x, fx.pool)})});
  for (double t : {2.3, 3.7, 5.1}) {
    auto u = tower::eval_f64(dg->value, fx.x, t, fx.pool);
    auto v = tower::eval_f64(rhs, fx.x, t, fx.pool);
    ASSERT_TRUE(u && v);
    EXPECT_NEAR(*u, *v, 1e-8 * (std::abs(*v) + 1)) << t;
  }
}

TEST(HermiteGeneral, ReducesInTheBasisAndDifferentiatesBack) {
  const RatFn z = RatFn::from_int(0);
  struct Case {
    const char* name;
    QList b, c;  // q = y² + b·y + c
    AlgElem f;
    bool removes_all;  // the remainder has squarefree coordinate denominators
  };
  const std::vector<Case> cases = {
      // y² = x³ + 1, y/(x − 1)²: V coprime to E, the closed formula.
      {"radical", {}, ql({-1, 0, 0, -1}), {z, RatFn::make(ql({1}), ql({1, -2, 1}))}, true},
      // y² + x·y − (x³ + 1): a squarefree discriminant, the power basis.
      {"power basis",
       ql({0, 1}),
       ql({-1, 0, 0, -1}),
       {RatFn::make(ql({1}), ql({0, 0, 1})), RatFn::make(ql({2}), ql({4, 4, 1}))},
       true},
      // y² + x·y − x³ is singular at the origin: van Hoeij's basis holds y/x.
      {"singular curve",
       ql({0, 1}),
       ql({0, 0, 0, -1}),
       {RatFn::make(ql({1}), ql({1, -2, 1})), RatFn::make(ql({1}), ql({4, 4, 1}))},
       true},
      // y/(x + 1)² and y/(x + 1)³ on y² = x³ + 1: V divides E, so the linear
      // system runs. For the cube a step that lowers the pole at the ramified
      // place need not lower the coordinates' size, and the reduction stops
      // with (x + 1)² left, a factor of E.
      {"linear system", {}, ql({-1, 0, 0, -1}), {z, RatFn::make(ql({1}), ql({1, 2, 1}))}, true},
      {"linear system, cube",
       {},
       ql({-1, 0, 0, -1}),
       {z, RatFn::make(ql({1}), ql({1, 3, 3, 1}))},
       false},
  };
  for (const Case& c : cases) {
    std::vector<RatFn> qq = {RatFn::from_poly(c.c), RatFn::from_poly(c.b), RatFn::from_int(1)};
    auto r = hermite_curve::reduce(qq, c.f);
    ASSERT_TRUE(r) << c.name;
    expect_differentiates_back(c.b, c.c, c.f, *r);
    if (c.removes_all) {
      auto basis = hermite_curve::integral_basis_for(qq);
      ASSERT_TRUE(basis);
      auto coords = hermite_curve::basis_coordinates(basis->rows, 2, r->h);
      ASSERT_TRUE(coords);
      for (const RatFn& k : *coords)
        EXPECT_LT(poly_rde::degree(rational_rde::gcd(k.den, dense::derivative(k.den))), 1)
            << c.name;
      EXPECT_FALSE(AlgField::is_zero(r->g)) << c.name;
    }
  }
}

TEST(HermiteGeneral, LinearSystemStepByHand) {
  // y/(x + 1)² = (−2y/(x + 1))′ + (2x − 1)·y/(x³ + 1).
  const RatFn z = RatFn::from_int(0);
  auto r = hermite_curve::reduce(poly_q({ql({-1, 0, 0, -1}), {}, ql({1})}),
                                 {z, RatFn::make(ql({1}), ql({1, 2, 1}))});
  ASSERT_TRUE(r);
  EXPECT_TRUE(AlgField::elem_eq(r->g, {z, RatFn::make(ql({-2}), ql({1, 1}))}));
  EXPECT_TRUE(AlgField::elem_eq(r->h, {z, RatFn::make(ql({-1, 2}), ql({1, 0, 0, 1}))}));
}

TEST(HermiteGeneral, EdgeCases) {
  const RatFn z = RatFn::from_int(0);
  // Degree 1 in y, and q not squarefree in y.
  EXPECT_FALSE(hermite_curve::reduce(poly_q({ql({1}), ql({1})}), {z}));
  EXPECT_FALSE(hermite_curve::reduce(poly_q({ql({0, 0, 1}), ql({0, 2}), ql({1})}), {z}));
  // Squarefree coordinates: G = 0, R = f padded.
  const auto q = poly_q({ql({-1, 0, 0, -1}), {}, ql({1})});
  const AlgElem f = {RatFn::make(ql({1}), ql({-1, 1}))};
  auto r = hermite_curve::reduce(q, f);
  ASSERT_TRUE(r);
  EXPECT_TRUE(AlgField::is_zero(r->g));
  ASSERT_EQ(r->h.size(), 2u);
  EXPECT_TRUE(AlgField::elem_eq(r->h, f));
  // Singular rows; sizes.
  const hermite_curve::BasisRows singular = {{RatFn::from_int(1), RatFn::from_int(1)},
                                             {RatFn::from_int(2), RatFn::from_int(2)}};
  EXPECT_FALSE(hermite_curve::basis_coordinates(singular, 2, f));
  EXPECT_EQ(hermite_curve::coordinate_size(singular, 2, f), 0u);
  const hermite_curve::BasisRows id = {{RatFn::from_int(1)}, {z, RatFn::from_int(1)}};
  EXPECT_EQ(hermite_curve::coordinate_size(id, 2, {RatFn::from_int(3), RatFn::from_int(5)}), 0u);
  EXPECT_EQ(hermite_curve::coordinate_size(
                id, 2, {RatFn::make(ql({1}), ql({1, 0, 1})), RatFn::make(ql({1}), ql({0, 1}))}),
            3u);
}

}  // namespace
}  // namespace vortanix
