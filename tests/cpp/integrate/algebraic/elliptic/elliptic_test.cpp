// Closed-form recognition, the Legendre reduction, radicand domains and the
// elliptic outputs. Elliptic answers are checked by F(b) - F(a) against a
// Gauss-Legendre quadrature of the integrand written here, independent of the
// gate and of the reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/elliptic/domain.hpp"
#include "core/integrate/algebraic/elliptic/legendre.hpp"
#include "core/integrate/algebraic/elliptic/numeric.hpp"
#include "core/integrate/algebraic/elliptic/output.hpp"
#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/parse/parse.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

namespace eo = elliptic_output;
const double kInf = HUGE_VAL;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Fx {
  ExprPool pool;
  parse::NameTable names;
  ExprId x = pool.symbol("x", Domain::Real);
  Fx() { names["x"] = x; }
  ExprId p(std::string_view s) {
    auto e = parse::parse(s, pool, names);
    EXPECT_TRUE(e) << s;
    return e ? simplify::simplify(*e, pool).value : x;
  }
  // The gate's evaluator, and above it the piecewise answers over arcs:
  // the first branch whose condition holds, else the default.
  double at(ExprId e, double t) {
    if (auto pw = pool.piecewise_view(e)) {
      for (const auto& [cond, value] : pw->branches)
        if (holds(cond, t)) return at(value, t);
      return at(pw->default_value, t);
    }
    auto v = gate::eval_f64(e, x, t, pool);
    return v ? *v : kNaN;
  }
  bool holds(ExprId cond, double t) {
    auto p = pool.predicate_view(cond);
    if (!p) return false;
    const auto& a = p->args;
    switch (p->kind) {
      case PredicateKind::Gt:
        return at(a[0], t) > at(a[1], t);
      case PredicateKind::Lt:
        return at(a[0], t) < at(a[1], t);
      case PredicateKind::Ge:
        return at(a[0], t) >= at(a[1], t);
      case PredicateKind::Le:
        return at(a[0], t) <= at(a[1], t);
      case PredicateKind::Eq:
        return at(a[0], t) == at(a[1], t);
      case PredicateKind::And:
        return holds(a[0], t) && holds(a[1], t);
      case PredicateKind::Or:
        return holds(a[0], t) || holds(a[1], t);
      default:
        return false;
    }
  }
};

// 20-point composite Gauss-Legendre on [a, b] in `pieces` panels.
template <class F>
double quad(F f, double a, double b, int pieces = 64) {
  static const double xs[] = {0.0765265211334973, 0.2277858511416451, 0.3737060887154195,
                              0.5108670019508271, 0.6360536807265150, 0.7463319064601508,
                              0.8391169718222188, 0.9122344282513259, 0.9639719272779138,
                              0.9931285991850949};
  static const double ws[] = {0.1527533871307258, 0.1491729864726037, 0.1420961093183820,
                              0.1316886384491766, 0.1181945319615184, 0.1019301198172404,
                              0.0832767415767048, 0.0626720483341091, 0.0406014298003869,
                              0.0176140071391521};
  double sum = 0, h = (b - a) / pieces;
  for (int k = 0; k < pieces; ++k) {
    const double mid = a + (k + 0.5) * h, half = 0.5 * h;
    for (int i = 0; i < 10; ++i)
      sum += ws[i] * half * (f(mid - half * xs[i]) + f(mid + half * xs[i]));
  }
  return sum;
}

TEST(Recognize, SpecialForms) {
  Fx fx;
  auto& pool = fx.pool;
  const ExprId s2 = pool.func("sqrt", {pool.integer(2)}), s3 = pool.func("sqrt", {pool.integer(3)});
  struct Case {
    double x;
    ExprId want;
  } cases[] = {
      {0.0, pool.integer(0)},
      {-7.0, pool.integer(-7)},
      {2147483647.0, pool.integer_i64(2147483647)},
      {3000000000.0, pool.integer_i64(3000000000)},
      {0.75, pool.rational(3, 4)},
      {1.0 / 3.0, pool.rational(1, 3)},
      {1.4142135623730951, s2},
      {-0.7071067811865476, pool.mul({pool.rational(-1, 2), s2})},
      {std::pow(2.0, 0.25), pool.pow(pool.integer(2), pool.rational(1, 4))},
      {1 / std::pow(2.0, 0.25), pool.pow(pool.integer(2), pool.rational(-1, 4))},
      {1 + std::sqrt(2.0), pool.add({pool.integer(1), s2})},
      {std::sqrt(2.0) + std::sqrt(3.0), pool.add({s2, s3})},
      {kNaN, pool.integer(0)},
      {-kInf, pool.integer(0)},
      {1e300, pool.rational_of(*BigRat::from_double(1e300))},
  };
  for (const Case& c : cases) EXPECT_EQ(eo::recognize_float(c.x, pool), c.want) << c.x;
  // Without a closed form the constant stays a Float.
  EXPECT_EQ(eo::recognize_constant(M_PI, pool), pool.float_(M_PI, 53));
  EXPECT_EQ(eo::recognize_constant(0.75, pool), pool.rational(3, 4));
  // 1/4097 needs a denominator past stage 2's bound of 4096.
  EXPECT_NE(eo::recognize_float(1.0 / 4097.0, pool), pool.rational(1, 4097));
}

TEST(Recognize, TheCallersCountSeesEveryRoundedConstant) {
  // Only what matches no closed form is counted, in the count handed down.
  Fx fx;
  eo::InexactCount seen;
  (void)eo::recognize_float(0.75, fx.pool, &seen);
  (void)eo::recognize_constant(std::sqrt(2.0), fx.pool, &seen);
  EXPECT_EQ(seen.n, 0u);
  (void)eo::recognize_float(1.0 / 4097.0, fx.pool, &seen);
  (void)eo::recognize_constant(M_PI, fx.pool, &seen);
  EXPECT_EQ(seen.n, 2u);
  // Through an output: the fit for 1/((x - 2)·√(x³ + 1)) passes the gate
  // with rounded coefficients, which the count reveals; 3x²/(2√(x³ + 1))
  // comes out exact.
  const ExprId P = fx.p("x^3 + 1");
  eo::InexactCount rounded, exact;
  const eo::Output r = eo::higherkind_output_default(
      fx.pool.integer(0), fx.p("1/((x - 2)*(x^3 + 1))"), P, fx.x, fx.pool, &rounded);
  const eo::Output e = eo::higherkind_output_default(
      fx.pool.integer(0), fx.p("3*x^2/(2*(x^3 + 1))"), P, fx.x, fx.pool, &exact);
  ASSERT_TRUE(r.accepted);
  EXPECT_GT(rounded.n, 0u);
  ASSERT_TRUE(e.accepted);
  EXPECT_EQ(exact.n, 0u);
}

TEST(Recognize, ValueIsKept) {
  // Whatever form is chosen, it evaluates back to the input.
  Fx fx;
  for (double v : {0.1234567, -2.5, 1 / 4097.0, 3 * std::sqrt(7.0) / 5,
                   2.0 / 3 - std::sqrt(5.0) / 7, std::sqrt(6.0) / 3 + std::sqrt(10.0) / 3,
                   std::pow(12.0, -0.25) * 3, 8.5e15, std::exp(1.0), 1e-30}) {
    const ExprId e = eo::recognize_float(v, fx.pool);
    EXPECT_NEAR(fx.at(e, 0), v, 1e-11 * (std::fabs(v) + 1)) << v;
  }
}

TEST(Recognize, HelpersAndPlaceholders) {
  for (auto [n, want] : {std::pair{1, false},
                         {2, true},
                         {3, true},
                         {4, false},
                         {12, false},
                         {30, true},
                         {49, false},
                         {47, true},
                         {-5, false}})
    EXPECT_EQ(eo::is_squarefree(n), want) << n;
  auto f = eo::approximate(0.3333333333333333, 10);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->p, 1);
  EXPECT_EQ(f->q, 3);
  EXPECT_FALSE(eo::approximate(M_PI, 100));  // 355/113 is past 100
  EXPECT_FALSE(eo::approximate(kInf, 100));

  Fx fx;
  const ExprId ph = fx.pool.symbol("$param_s$", Domain::Real);
  const ExprId e = fx.pool.mul({fx.x, fx.pool.func("sin", {ph})});
  std::unordered_set<ExprId> seen;
  EXPECT_TRUE(algebraic::mentions_placeholder(e, fx.pool, seen));
  EXPECT_FALSE(algebraic::mentions_placeholder(e, fx.pool, seen));
  std::unordered_set<ExprId> fresh;
  EXPECT_FALSE(algebraic::mentions_placeholder(fx.p("x^2 + sin(x)"), fx.pool, fresh));
  EXPECT_FALSE(
      algebraic::mentions_placeholder(fx.pool.symbol("$eul", Domain::Real), fx.pool, fresh));
}

TEST(Numeric, PolyRoots) {
  auto r = eo::poly_roots(std::vector<double>{-2, 0, 1});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_NEAR(std::fabs((*r)[0].real()), std::sqrt(2.0), 1e-14);
  EXPECT_NEAR((*r)[0].real() + (*r)[1].real(), 0, 1e-14);
  EXPECT_TRUE(eo::poly_roots(std::vector<double>{5})->empty());
  EXPECT_FALSE(eo::poly_roots(std::vector<double>{}));
  // A quartic with complex roots: each is a root by the residual.
  const std::vector<double> q{4, 0, 5, 0, 1};
  const auto quartic = eo::poly_roots(q);
  ASSERT_TRUE(quartic);
  for (auto z : *quartic) {
    std::complex<double> v = 0;
    for (auto it = q.rbegin(); it != q.rend(); ++it) v = v * z + *it;
    EXPECT_LT(std::abs(v), 1e-10);
  }
  // A double root converges slowly; the result after the sweeps is still close.
  const auto twice = eo::poly_roots(std::vector<double>{1, -2, 1});
  ASSERT_TRUE(twice);
  for (auto z : *twice) EXPECT_NEAR(z.real(), 1, 1e-6);
}

TEST(Numeric, ScansAndEvaluators) {
  const std::vector<double> one{1};
  auto s = eo::scan_abscissae(one, one, eo::Window{{}, 0, 1});
  ASSERT_EQ(s.size(), 7u);
  for (std::size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(s[k], 0.110 + 0.137 * k, 1e-9);
  // An excluded point removes the candidate beside it only.
  EXPECT_EQ(eo::scan_abscissae(one, one, eo::Window{{s[2] + 1e-7}, 0, 1}).size(), 6u);
  EXPECT_EQ(eo::scan_abscissae(one, one, eo::Window{{s[2] + 1e-5}, 0, 1}).size(), 7u);
  EXPECT_TRUE(eo::scan_abscissae({}, one, eo::Window{}).empty());

  // P(t) = 1e-6 exactly and Q(t) = 0 give no value.
  EXPECT_FALSE(eo::sqrt_integrand_f64(std::vector<double>{1e-6}, one, one, 0.3));
  EXPECT_FALSE(eo::sqrt_integrand_f64(one, one, std::vector<double>{-1, 1}, 1.0));
  EXPECT_EQ(eo::sqrt_integrand_f64(std::vector<double>{0, 4}, one, std::vector<double>{2}, 1.0),
            1.0);
  EXPECT_EQ(eo::inverse_sqrt_f64(std::vector<double>{4}, 3, 0.0), 1.5);
  EXPECT_FALSE(eo::domain_predicate(eo::Window{}, {}, 0.0));
}

TEST(Numeric, TermsAndConstants) {
  Fx fx;
  auto& pool = fx.pool;
  const ExprId y = fx.p("sqrt(x^3 - x)");
  EXPECT_EQ(eo::power_term(fx.x, y, 0, pool), pool.mul({pool.integer(1), y}));
  EXPECT_EQ(eo::power_term(fx.x, y, 1, pool), pool.mul({fx.x, y}));
  EXPECT_EQ(eo::power_term(fx.x, y, 3, pool), pool.mul({pool.pow(fx.x, pool.integer(3)), y}));
  EXPECT_EQ(eo::pole_term(fx.x, y, 0.5, pool),
            pool.mul({y, pool.pow(pool.add({fx.x, pool.rational(-1, 2)}), pool.integer(-1))}));
  EXPECT_FALSE(eo::constant_value(pool.float_(1.5, 53), pool));
  EXPECT_FALSE(eo::constant_value(fx.x, pool));
  EXPECT_FALSE(eo::constant_value(pool.func("sqrt", {pool.integer(2)}), pool));
  EXPECT_EQ(eo::constant_value(pool.pow(pool.integer(2), pool.rational(1, 2)), pool),
            std::sqrt(2.0));
}

// d/dx (c EllipticF(phi, m)) = +-1/sqrt(P): F(b) - F(a) against the quadrature
// of 1/sqrt(P) on a sub-interval of the form's window.
struct LegendreCase {
  std::vector<double> P;  // constant term first
  double a, b;            // inside the window, away from its excluded points
};

TEST(Legendre, EveryRootConfigurationAgreesWithQuadrature) {
  const LegendreCase cases[] = {
      {{0, -1, 0, 1}, 1.5, 4.0},          // x^3 - x: three real roots
      {{10, 1, 0, 1}, -1.5, 3.0},         // x^3 + x + 10: a real root and a pair
      {{24, -50, 35, -10, 1}, 2.2, 2.8},  // (x-1)(x-2)(x-3)(x-4)
      {{1, 0, 0, 0, -1}, -0.8, 0.9},      // 1 - x^4: two real roots and a pair
      {{4, 0, 5, 0, 1}, 0.3, 2.5},        // (x^2+1)(x^2+4): two pairs
  };
  for (const LegendreCase& c : cases) {
    Fx fx;
    const int degree = static_cast<int>(c.P.size()) - 1;
    auto form = eo::legendre_form(c.P, degree, c.P.back(), fx.x, fx.pool);
    ASSERT_TRUE(form) << degree << " " << c.P[0];
    EXPECT_LT(form->lo, c.a);
    EXPECT_GT(form->hi, c.b);
    const ExprId F = fx.pool.mul(
        {fx.pool.float_(form->coef, 53),
         fx.pool.func("EllipticF", {form->amplitude, fx.pool.float_(form->parameter, 53)})});
    const double exact =
        quad([&](double t) { return 1 / std::sqrt(eo::horner(c.P, t)); }, c.a, c.b);
    EXPECT_NEAR(std::fabs(fx.at(F, c.b) - fx.at(F, c.a)), exact, 1e-9 * exact) << c.P[0];
  }
}

// Every arc of every root configuration, both signs of the leading term:
// one form per arc where P > 0, and on each piece of it coef EllipticF(phi, m)
// grows by the quadrature of 1/sqrt(P), sign included.
TEST(Legendre, EveryArcHasAFormWithTheRightSign) {
  struct Arcs {
    std::vector<double> P;
    std::vector<std::pair<double, double>> pieces;  // a sub-interval of each arc's pieces
  } cases[] = {
      {{0, -1, 0, 1}, {{1.2, 4.0}, {-0.9, -0.1}}},                   // x^3 - x
      {{0, 1, 0, -1}, {{-4.0, -1.2}, {0.1, 0.9}}},                   // x - x^3
      {{1, 0, 0, 1}, {{-0.9, 3.0}}},                                 // x^3 + 1
      {{2, 0, 0, -1}, {{-3.0, 1.2}}},                                // 2 - x^3
      {{0, -6, 11, -6, 1}, {{1.1, 1.9}, {3.2, 6.0}, {-3.0, -0.2}}},  // x(x-1)(x-2)(x-3)
      {{0, 6, -11, 6, -1}, {{0.1, 0.9}, {2.1, 2.9}}},                // -x(x-1)(x-2)(x-3)
      {{-1, 0, 0, 0, 1}, {{1.1, 3.0}, {-3.0, -1.1}}},                // x^4 - 1
      {{1, 0, 0, 0, -1}, {{-0.9, 0.9}}},                             // 1 - x^4
      {{1, -2, 3, 0, 1}, {{-3.0, 3.0}}},                             // x^4 + 3x^2 - 2x + 1
  };
  for (const Arcs& c : cases) {
    Fx fx;
    const int degree = static_cast<int>(c.P.size()) - 1;
    auto forms = eo::legendre_forms(c.P, degree, c.P.back(), fx.x, fx.pool);
    std::size_t pieces = 0;
    for (const auto& f : forms) pieces += eo::arc_pieces(f).size();
    EXPECT_EQ(pieces, c.pieces.size()) << c.P[0] << " " << c.P[1];
    for (auto [a, b] : c.pieces) {
      const eo::LegendreForm* form = nullptr;
      for (const auto& f : forms)
        for (auto [lo, hi] : eo::arc_pieces(f))
          if (lo < a && b < hi) form = &f;
      ASSERT_TRUE(form) << a << " " << b;
      EXPECT_LT(form->parameter, 1);
      const ExprId F = fx.pool.mul(
          {fx.pool.float_(form->coef, 53),
           fx.pool.func("EllipticF", {form->amplitude, fx.pool.float_(form->parameter, 53)})});
      const double exact = quad([&](double t) { return 1 / std::sqrt(eo::horner(c.P, t)); }, a, b);
      EXPECT_NEAR(fx.at(F, b) - fx.at(F, a), exact, 1e-9 * exact) << a << " " << b;
    }
  }
}

TEST(Legendre, CubicThreeRealRoots) {
  Fx fx;
  auto form = eo::legendre_form(std::vector<double>{0, -1, 0, 1}, 3, 1, fx.x, fx.pool);
  ASSERT_TRUE(form);
  EXPECT_NEAR(form->coef, -2 / std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(form->parameter, 0.5, 1e-14);
  EXPECT_EQ(
      form->amplitude,
      fx.pool.func(
          "asin",
          {fx.pool.func("sqrt", {fx.pool.mul({fx.pool.integer(2),
                                              fx.pool.pow(fx.pool.add({fx.x, fx.pool.integer(1)}),
                                                          fx.pool.integer(-1))})})}));
  EXPECT_EQ(form->lo, 1.0);
  EXPECT_EQ(form->hi, kInf);
  EXPECT_EQ(eo::amplitude_pole(std::vector<double>{0, -1, 0, 1}, 3).size(), 1u);
}

TEST(Legendre, OneRealRootAndTwoPairs) {
  Fx fx;
  auto cubic = eo::legendre_form(std::vector<double>{10, 1, 0, 1}, 3, 1, fx.x, fx.pool);
  ASSERT_TRUE(cubic);
  const double A = std::sqrt(13.0);
  EXPECT_NEAR(cubic->parameter, (1 + 2 + A) / (2 * A), 1e-12);
  EXPECT_NEAR(cubic->lo, -2, 1e-12);

  auto map = eo::two_pair_map(0, 1, 0, 2, 1);
  ASSERT_TRUE(map);
  EXPECT_NEAR(map->J, 1, 1e-15);
  EXPECT_NEAR(map->h, 0, 1e-15);
  EXPECT_NEAR(map->n, 0, 1e-15);
  EXPECT_NEAR(map->f, 1, 1e-15);
  EXPECT_NEAR(map->l, 0.75, 1e-15);
  EXPECT_NEAR(map->s, 0.5, 1e-15);
  // The other pair first: (0, -2, 1, 0), normalised to (0, -1, 1/2, 0), excludes 0.
  auto other = eo::two_pair_map(0, 2, 0, 1, 1);
  ASSERT_TRUE(other);
  EXPECT_NEAR(other->h, -2, 1e-12);
  EXPECT_NEAR(other->n, 1, 1e-12);
  EXPECT_FALSE(eo::two_pair_map(0, 0, 0, 2, 1));
  EXPECT_FALSE(eo::two_pair_map(0, 1, 0, 2, 0));
}

TEST(Legendre, NonFiniteRootsGiveNoForm) {
  // A zero leading coefficient or a NaN coefficient makes the root finder
  // return non-finite values, which are never ordered.
  Fx fx;
  for (const std::vector<double>& p :
       {std::vector<double>{1, 0, 0, 0}, {kNaN, 1, 0, 1}, {1, kInf, 0, 0, 1}}) {
    const int degree = static_cast<int>(p.size()) - 1;
    EXPECT_FALSE(eo::legendre_form(p, degree, p.back(), fx.x, fx.pool));
    EXPECT_TRUE(eo::amplitude_pole(p, degree).empty());
  }
  // A lone non-real root (no partner) drops out of the split.
  auto split = eo::split_roots(std::vector<std::complex<double>>{{1, 0}, {0, 1}, {0, -2}});
  EXPECT_EQ(split.real, std::vector<double>{1});
  EXPECT_TRUE(split.pairs.empty());
}

TEST(Domain, CubicRadicand) {
  const std::vector<double> P{0, -1, 0, 1};
  gate::Domain d = eo::radicand_domain(P, eo::Window{{}, 1, kInf});
  ASSERT_EQ(d.samples.size(), 7u + 9u);
  EXPECT_EQ(std::vector<double>(d.samples.begin(), d.samples.begin() + 7),
            (std::vector<double>{1.1, 1.4, 1.9, 2.6, 3.4, 4.7, 5.3}));
  EXPECT_NEAR(d.samples[7], 1.0613, 1e-12);
  EXPECT_NEAR(d.samples.back(), 21.487, 1e-12);
  ASSERT_EQ(d.boxes.size(), 2u);
  EXPECT_NEAR(d.boxes[0].first, 1.36, 1e-12);
  EXPECT_EQ(d.boxes[0].second, 4);
  EXPECT_NEAR(d.boxes[1].first, 1.68, 1e-12);
  EXPECT_NEAR(d.boxes[1].second, 3.68, 1e-12);
  EXPECT_TRUE(d.predicate(2.0));
  EXPECT_FALSE(d.predicate(0.5));

  // An excluded point splits the intervals, and no sample comes near it.
  gate::Domain e = eo::radicand_domain(P, eo::Window{{2.0}, 1, kInf});
  for (double s : e.samples) EXPECT_GT(std::fabs(s - 2.0), 3e-6);
  EXPECT_FALSE(e.predicate(2.0 + 1e-6));
  gate::Domain none = eo::radicand_domain({}, eo::Window{});
  EXPECT_TRUE(none.samples.empty());
  EXPECT_TRUE(none.boxes.empty());
}

TEST(Output, FirstKind) {
  Fx fx;
  const ExprId P = fx.p("x^3 - x");
  auto out = eo::firstkind_output(fx.pool.integer(0), fx.p("1/(x^3 - x)"), P, fx.x, fx.pool,
                                  eo::default_gate_config());
  ASSERT_TRUE(out.accepted);
  const ExprId want =
      simplify::simplify(
          fx.pool.mul(
              {fx.pool.mul({fx.pool.integer(-1), fx.pool.func("sqrt", {fx.pool.integer(2)})}),
               fx.pool.func("EllipticF", {fx.p("asin(sqrt(2/(x + 1)))"), fx.pool.rational(1, 2)})}),
          fx.pool)
          .value;
  // Two arcs where P > 0: the answer is piecewise, the arc (1, oo) first.
  auto pw = fx.pool.piecewise_view(out.candidate);
  ASSERT_TRUE(pw);
  ASSERT_EQ(pw->branches.size(), 1u);
  EXPECT_EQ(pw->branches[0].first,
            fx.pool.predicate(PredicateKind::Ge, {fx.x, fx.pool.integer(1)}));
  EXPECT_EQ(pw->branches[0].second, want);
  // Each arc's own form holds up to its roots, which belong to it.
  auto f = [](double t) { return 1 / std::sqrt(t * t * t - t); };
  for (auto [a, b] : {std::pair{1.2, 2.0}, {2.0, 7.5}, {-0.95, -0.5}, {-0.5, -0.02}}) {
    EXPECT_NEAR(fx.at(out.candidate, b) - fx.at(out.candidate, a), quad(f, a, b), 1e-9);
  }
  // Each arc's own form holds up to its roots, which belong to it. From a
  // root r, x = r + (c - r) s^2 takes the square-root singularity away.
  for (auto [r, c] : {std::pair{1.0, 1.5}, {-1.0, -0.6}, {0.0, -0.3}}) {
    const double exact =
        quad([&](double s) { return f(r + (c - r) * s * s) * 2 * (c - r) * s; }, 0.0, 1.0);
    EXPECT_NEAR(fx.at(out.candidate, c) - fx.at(out.candidate, r), exact, 1e-9) << r;
  }
  // k = 3 scales the answer; a non-zero A or a non-constant B * P is no first kind.
  auto three =
      eo::firstkind_output_default(fx.pool.integer(0), fx.p("3/(x^3 - x)"), P, fx.x, fx.pool);
  EXPECT_TRUE(three.accepted);
  EXPECT_FALSE(
      eo::firstkind_output_default(fx.pool.integer(1), fx.p("1/(x^3 - x)"), P, fx.x, fx.pool)
          .accepted);
  EXPECT_FALSE(
      eo::firstkind_output_default(fx.pool.integer(0), fx.p("x/(x^3 - x)"), P, fx.x, fx.pool)
          .accepted);
  EXPECT_FALSE(eo::firstkind_output_default(fx.pool.integer(0), fx.p("1/(x^2 - 1)"),
                                            fx.p("x^2 - 1"), fx.x, fx.pool)
                   .accepted);
}

TEST(Output, FirstKindOnFactoredRadicands) {
  // P given as a product of factors, B = 1/P: still the first kind, and
  // right by quadrature on a sub-interval of each window.
  struct Case {
    const char* P;
    double a, b;
  } cases[] = {{"(x^2 + 1)*(x^2 + 4)", 0.3, 2.0}, {"(x - 1)*(x - 2)*(x - 3)*(x - 4)", 2.2, 2.8}};
  for (const Case& c : cases) {
    Fx fx;
    const ExprId P = fx.p(c.P);
    auto out = eo::firstkind_output_default(fx.pool.integer(0), fx.pool.pow(P, fx.pool.integer(-1)),
                                            P, fx.x, fx.pool);
    ASSERT_TRUE(out.accepted) << c.P;
    const double exact = quad([&](double t) { return 1 / std::sqrt(fx.at(P, t)); }, c.a, c.b);
    EXPECT_NEAR(std::fabs(fx.at(out.candidate, c.b) - fx.at(out.candidate, c.a)), exact, 1e-9)
        << c.P;
  }
}

// Arcs with and without an accepted candidate: piecewise over all of them,
// else the first found with side conditions that hold exactly on its arc.
TEST(Output, ArcsCombineIntoOneAnswer) {
  Fx fx;
  auto& pool = fx.pool;
  const std::vector<double> cubic{0, -1, 0, 1}, quartic{0, -6, 11, -6, 1};
  const auto forms = eo::legendre_forms(cubic, 3, 1, fx.x, pool);
  ASSERT_EQ(forms.size(), 2u);  // (1, oo), then (-1, 0)
  const ExprId c1 = fx.p("x"), c2 = fx.p("x^2");
  using Found = std::vector<std::optional<ExprId>>;

  const eo::Output both = eo::combine_arcs(forms, Found{c1, c2}, 2, fx.x, pool);
  ASSERT_TRUE(both.accepted);
  EXPECT_TRUE(both.conditions.empty());
  EXPECT_EQ(both.candidate, pool.piecewise({{eo::arc_predicate(forms[0], fx.x, pool), c1}}, c2));

  // Each condition is positive inside the arc and not outside it.
  auto holds_exactly_on = [&](const eo::Output& out, ExprId want,
                              std::vector<std::pair<double, bool>> points) {
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.candidate, want);
    ASSERT_FALSE(out.conditions.empty());
    for (auto [t, inside] : points) {
      bool all = true;
      for (const SideCondition& c : out.conditions) {
        EXPECT_EQ(c.kind, SideConditionKind::Positive);
        all = all && fx.at(c.expr, t) > 0;
      }
      EXPECT_EQ(all, inside) << t;
    }
  };
  holds_exactly_on(eo::combine_arcs(forms, Found{std::nullopt, c2}, 2, fx.x, pool), c2,
                   {{-0.5, true}, {-1.5, false}, {0.5, false}, {2.0, false}});
  holds_exactly_on(eo::combine_arcs(forms, Found{c1, std::nullopt}, 2, fx.x, pool), c1,
                   {{2.0, true}, {0.5, false}, {-0.5, false}});
  EXPECT_EQ(
      side_condition_text(
          pool, eo::combine_arcs(forms, Found{c1, std::nullopt}, 2, fx.x, pool).conditions[0]),
      side_condition_text(pool, SideCondition::positive(fx.p("x - 1"))));
  EXPECT_FALSE(eo::combine_arcs(forms, Found{std::nullopt, std::nullopt}, 2, fx.x, pool).accepted);

  // x(x-1)(x-2)(x-3): the arc (1, 2) and the arc through infinity from 3 to 0.
  const auto four = eo::legendre_forms(quartic, 4, 1, fx.x, pool);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_TRUE(four[1].wraps);
  holds_exactly_on(eo::combine_arcs(four, Found{std::nullopt, c2}, 2, fx.x, pool), c2,
                   {{-1.0, true}, {4.0, true}, {0.5, false}, {1.5, false}, {2.5, false}});
  holds_exactly_on(eo::combine_arcs(four, Found{c1, std::nullopt}, 2, fx.x, pool), c1,
                   {{1.5, true}, {0.5, false}, {2.5, false}, {4.0, false}});
  // One arc only: the answer holds wherever the integrand is real.
  const auto one = eo::legendre_forms(std::vector<double>{1, 0, 0, 1}, 3, 1, fx.x, pool);
  ASSERT_EQ(one.size(), 1u);
  const eo::Output single = eo::combine_arcs(one, Found{c1}, 1, fx.x, pool);
  EXPECT_EQ(single.candidate, c1);
  EXPECT_TRUE(single.conditions.empty());
}

TEST(Output, HigherKindCandidateLists) {
  // x / sqrt(x^3 - x): B reduces to 1/(x^2 - 1), whose poles are roots of P,
  // so no EllipticPi; S = {-1}, R = (-1, 0, 1) and four lists.
  Fx fx;
  auto& pool = fx.pool;
  const ExprId y = fx.p("sqrt(x^3 - x)");
  eo::HigherKindParts parts{
      y, fx.p("EllipticF(x, 1/2)"), fx.p("EllipticE(x, 1/2)"), 0, {-1}, {-1, 0, 1}, {}, {}, {}};
  auto lists = eo::candidate_lists(parts, fx.x, pool);
  ASSERT_EQ(lists.size(), 4u);
  const ExprId xy = pool.mul({fx.x, y});
  auto pole = [&](int k, int a) {
    return pool.mul({y, pool.pow(pool.add({fx.x, pool.integer(a)}), pool.integer(k))});
  };
  using L = std::vector<ExprId>;
  EXPECT_EQ(lists[0], (L{pool.mul({pool.integer(1), y}), xy, parts.F, parts.E}));
  EXPECT_EQ(lists[1],
            (L{pool.mul({pool.integer(1), y}), xy, pole(-1, 1), pole(-2, 1), parts.F, parts.E}));
  EXPECT_EQ(lists[2], (L{y, xy, pole(-1, 1), parts.F, parts.E}));
  EXPECT_EQ(lists[3], (L{y, xy, pole(-1, 1), pole(-1, 0), pole(-1, -1), parts.F, parts.E}));
  parts.characteristics = {{2.0, 1.5}};
  parts.pi_terms = {fx.p("EllipticPi(3/2, x, 1/2)")};
  lists = eo::candidate_lists(parts, fx.x, pool);
  ASSERT_EQ(lists.size(), 6u);
  EXPECT_EQ(lists[4], (L{y, xy, parts.F, parts.pi_terms[0]}));
  // The smallest root is the amplitude's pole too: its term is offered once.
  EXPECT_EQ(lists[5], (L{y, xy, pole(-1, 1), pole(-2, 1), parts.F, parts.E, parts.pi_terms[0],
                         pole(-1, -2)}));
}

struct HigherCase {
  const char* B;
  const char* P;
  double a, b;
};

TEST(Output, HigherKindAgreesWithQuadrature) {
  const HigherCase cases[] = {
      {"x/(x^3 - x)", "x^3 - x", 1.3, 3.0},
      {"x^2/(x^3 - x)", "x^3 - x", 1.3, 3.0},
      {"x^3/(x^3 - x)", "x^3 - x", 1.5, 3.0},
      {"x^2/(1 - x^4)", "1 - x^4", -0.5, 0.7},
      {"x/(x^3 + x + 10)", "x^3 + x + 10", 0.0, 3.0},
      // The third-kind term is regular on both sides of the pole at 3, and
      // the arc (-1, 0) has its own answer, where 1/sin^2 phi(3) = 1/4.
      {"1/(x - 3)", "x^3 - x", 3.5, 6.0},
      {"1/(x - 3)", "x^3 - x", 1.2, 2.8},
      {"1/(x - 3)", "x^3 - x", -0.9, -0.1},
      {"1/((x - 2)*(x^3 + 1))", "x^3 + 1", -0.9, 1.7},
      {"x^2/(x - x^3)", "x - x^3", 0.1, 0.9},
      {"x^2/(x - x^3)", "x - x^3", -4.0, -1.2},
  };
  for (const HigherCase& c : cases) {
    Fx fx;
    const ExprId B = fx.p(c.B), P = fx.p(c.P);
    auto out =
        eo::higherkind_output(fx.pool.integer(0), B, P, fx.x, fx.pool, eo::default_gate_config());
    ASSERT_TRUE(out.accepted) << c.B;
    const ExprId f = fx.pool.mul({B, fx.pool.func("sqrt", {P})});
    const double exact = quad([&](double t) { return fx.at(f, t); }, c.a, c.b);
    EXPECT_NEAR(fx.at(out.candidate, c.b) - fx.at(out.candidate, c.a), exact,
                1e-7 * (1 + std::fabs(exact)))
        << c.B;
  }
}

}  // namespace
}  // namespace vortanix
