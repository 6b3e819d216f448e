// Rational points of y² = x³ + A·x + B: orders against PARI/GP (ellorder,
// elltors, the j-invariant), the line functions of additions, and the short models of
// cubic and quartic radicands.
#include "core/integrate/algebraic/curve/elliptic.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include "algebraic/oracles.hpp"
#include "core/budget/budget.hpp"

namespace vortanix {
namespace {

using namespace elliptic;
BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
EllipticPoint pt(BigRat x, BigRat y) { return Coords{std::move(x), std::move(y)}; }
BigRat parse(const std::string& s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos) return BigRat(*BigInt::parse(s));
  return BigRat(*BigInt::parse(s.substr(0, slash)), *BigInt::parse(s.substr(slash + 1)));
}
// j = 1728·4a³/(4a³ + 27b²).
BigRat j_invariant(const BigRat& a, const BigRat& b) {
  const BigRat a3 = q(4) * a * a * a;
  return q(1728) * a3 / (a3 + q(27) * b * b);
}

TEST(Elliptic, GroupLawEdgeCases) {
  const BigRat a = q(0);  // y² = x³ + 1
  const EllipticPoint p = pt(q(2), q(3));
  EXPECT_EQ(point_add(a, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(point_add(a, std::nullopt, p), p);
  EXPECT_EQ(point_add(a, p, point_neg(p)), std::nullopt);
  EXPECT_EQ(point_add(a, pt(q(-1), q(0)), pt(q(-1), q(0))), std::nullopt);
  EXPECT_EQ(point_order(a, std::nullopt), 1u);
  EXPECT_EQ(point_mul(a, 0, p), std::nullopt);
  EXPECT_EQ(point_mul(a, 1, p), p);
  // 2·(2, 3) = (0, 1) and 5·P = −P on a point of order 6.
  EXPECT_EQ(point_mul(a, 2, p), pt(q(0), q(1)));
  EXPECT_EQ(point_mul(a, 5, p), point_neg(p));
  EXPECT_EQ(point_mul(a, UINT64_MAX, p), point_mul(a, UINT64_MAX % 6, p));
  EXPECT_TRUE(is_on_curve(a, q(1), p));
  EXPECT_FALSE(is_on_curve(a, q(1), pt(q(2), q(-2))));
  EXPECT_TRUE(is_on_curve(a, q(1), std::nullopt));
  EXPECT_EQ(discriminant(q(0), q(1)), q(-432));
  EXPECT_FALSE(is_nonsingular(q(-3), q(2)));  // x³ − 3x + 2 = (x − 1)²(x + 2)
}

TEST(Elliptic, PointOrdersRecordedFromPari) {
  // gp: ellorder(ellinit([A,B]), P); the Tate normal forms of orders 7..12
  // were moved to short form with ellchangecurve / ellchangepoint.
  struct Case {
    BigRat a, b;
    EllipticPoint p;
    std::uint32_t order;  // 0: infinite
  };
  const std::vector<Case> cases = {
      {q(0), q(1), pt(q(2), q(3)), 6},
      {q(0), q(1), pt(q(0), q(1)), 3},
      {q(0), q(1), pt(q(-1), q(0)), 2},
      {q(0), q(-2), pt(q(3), q(5)), 0},
      {q(-97, 48), q(17, 864), pt(q(-7, 12), q(-1)), 4},
      {q(-43, 16), q(83, 32), pt(q(-5, 4), q(-2)), 7},
      {q(-51361, 3888), q(6826609, 629856), pt(q(-311, 108), q(-5)), 8},
      {q(-219, 16), q(827, 32), pt(q(-13, 4), q(-6)), 9},
      {q(-215041, 48), q(-21795839, 864), pt(q(-119, 12), q(-135)), 10},
      {q(-1234801, 48), q(1364775049, 864), pt(q(1009, 12), q(-105)), 12},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(is_on_curve(c.a, c.b, c.p));
    const auto ord = point_order(c.a, c.p);
    EXPECT_EQ(ord.value_or(0), c.order) << c.a.to_string() << " " << c.b.to_string();
    if (ord) {
      EXPECT_EQ(point_mul(c.a, *ord, c.p), std::nullopt);
    }
    // (u²x, u³y) on (u⁴A, u⁶B) is the same group: coordinates far past
    // machine integers, and non-integral ones, give the same order.
    for (const BigRat& u : {q(100000), q(1, 7), BigRat(BigInt(10).pow(12))}) {
      const BigRat u2 = u * u;
      const EllipticPoint s = pt(u2 * c.p->x, u2 * u * c.p->y);
      ASSERT_TRUE(is_on_curve(u2 * u2 * c.a, u2 * u2 * u2 * c.b, s));
      EXPECT_EQ(point_order(u2 * u2 * c.a, s).value_or(0), c.order) << u.to_string();
    }
  }
}

// Integral points with |x| ≤ 6 on every nonsingular y² = x³ + ax + b with
// |a|, |b| ≤ 4: our order against ellorder, and elltors's group order a
// multiple of it.
TEST(Elliptic, PointOrdersAgainstLivePari) {
  if (!test_oracle::gp_available()) GTEST_SKIP() << "PARI/GP is not available";
  struct Case {
    long a, b, x, y;
  };
  std::vector<Case> cases;
  for (long a = -4; a <= 4; ++a)
    for (long b = -4; b <= 4; ++b) {
      if (!is_nonsingular(q(a), q(b))) continue;
      for (long x = -6; x <= 6; ++x) {
        const long v = x * x * x + a * x + b;
        if (v < 0) continue;
        BigInt s(v);
        if (!mpz_perfect_square_p(s.raw())) continue;
        mpz_sqrt(s.raw(), s.raw());
        cases.push_back({a, b, x, static_cast<long>(s.to_i64())});
      }
    }
  std::string script;
  for (const Case& c : cases)
    script += "E=ellinit([" + std::to_string(c.a) + "," + std::to_string(c.b) +
              "]);print(ellorder(E,[" + std::to_string(c.x) + "," + std::to_string(c.y) +
              "]),\" \",elltors(E)[1]);\n";
  auto out = test_oracle::gp_lines(script);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), cases.size());
  int finite = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto sp = (*out)[i].find(' ');
    const long want = std::stol((*out)[i].substr(0, sp)), group = std::stol((*out)[i].substr(sp));
    const auto got = point_order(q(c.a), pt(q(c.x), q(c.y)));
    EXPECT_EQ(got.value_or(0), want) << c.a << " " << c.b << " (" << c.x << ", " << c.y << ")";
    if (got) {
      ++finite;
      EXPECT_EQ(group % *got, 0);
    }
  }
  EXPECT_GT(finite, 10);
  EXPECT_GT(cases.size() - finite, 10u);
}

TEST(Elliptic, LineFunctions) {
  const BigRat a = q(0);
  const EllipticPoint p = pt(q(2), q(3)), m = point_neg(p);
  const LineSum s = add_points(a, p, m);
  EXPECT_EQ(s.numerator, (std::vector<EllipticLine>{{q(2), std::nullopt}}));
  EXPECT_TRUE(s.denominator.empty());
  EXPECT_EQ(s.sum, std::nullopt);
  const LineSum o = add_points(a, p, std::nullopt);
  EXPECT_TRUE(o.numerator.empty() && o.denominator.empty());
  EXPECT_EQ(o.sum, p);
  // The tangent at (2, 3): λ = 12/6 = 2, ν = −1; 2P = (0, 1).
  const LineSum d = double_point(a, p);
  EXPECT_EQ(d.numerator, (std::vector<EllipticLine>{{q(2), q(-1)}}));
  EXPECT_EQ(d.denominator, (std::vector<EllipticLine>{{q(0), std::nullopt}}));
  EXPECT_EQ(double_point(a, pt(q(-1), q(0))).numerator,
            (std::vector<EllipticLine>{{q(-1), std::nullopt}}));

  auto f = principal_function(a, {{p, 1}, {m, 1}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->numerator, (std::vector<EllipticLine>{{q(2), std::nullopt}}));
  EXPECT_TRUE(f->denominator.empty());
  EXPECT_FALSE(principal_function(a, {{p, 1}}));
  const EllipticPoint two_p = point_mul(a, 2, p);
  auto g = principal_function(a, {{p, 2}, {two_p, -1}});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->numerator, d.numerator);
  EXPECT_EQ(g->denominator, d.denominator);
  // 6·(2, 3) is principal, and so is 3·(0, 1); a multiplicity short of the
  // order is not.
  EXPECT_TRUE(principal_function(a, {{p, 6}}));
  EXPECT_TRUE(principal_function(a, {{pt(q(0), q(1)), -3}}));
  EXPECT_FALSE(principal_function(a, {{p, 4}}));
  // n(P) − ([n]P) − (n − 1)(O): for n = 2 the tangent over the vertical.
  EXPECT_EQ(multiple_function(a, p, 2), (LineFunction{d.numerator, d.denominator}));
  EXPECT_EQ(multiple_function(a, p, 1), LineFunction{});
  EXPECT_EQ(multiple_function(a, p, 0), LineFunction{});

  // Multiplicities whose line lists would not fit are refused, not run.
  EXPECT_THROW(principal_function(a, {{p, std::int64_t{1} << 40}, {p, INT64_MIN}}), budget::Stop);
  EXPECT_THROW(multiple_function(a, p, UINT32_MAX), budget::Stop);

  LineFunction c{{{q(1), std::nullopt}, {q(2), q(3)}, {q(1), std::nullopt}},
                 {{q(1), std::nullopt}, {q(5), std::nullopt}}};
  cancel_common_lines(c);
  EXPECT_EQ(c, (LineFunction{{{q(2), q(3)}, {q(1), std::nullopt}}, {{q(5), std::nullopt}}}));
}

TEST(Elliptic, CubicModels) {
  auto w = weierstrass_model({q(1), q(0), q(0), q(1)});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->a, q(0));
  EXPECT_EQ(w->b, q(1));
  EXPECT_EQ(w->lead, q(1));
  EXPECT_EQ(w->shift, q(0));
  EXPECT_FALSE(weierstrass_model({q(0), q(0), q(-1), q(1)}));  // x³ − x²
  EXPECT_FALSE(weierstrass_model({q(1), q(0), q(1)}));
  EXPECT_FALSE(weierstrass_model({q(1), q(0), q(1), q(0), q(0)}));
  // A non-monic cubic: its points land on the model (checked on four
  // points), and the j-invariant is PARI's (gp: ellinit([0,-1,0,6,-4]).j
  // for 2x³ − x² + 3x − 1 scaled by lc² — (2y)² = (2x)³ − (2x)² + 6(2x) − 4).
  const QList c{q(-1), q(3), q(-1), q(2)};
  auto m = weierstrass_model(c);
  ASSERT_TRUE(m);
  EXPECT_EQ(j_invariant(m->a, m->b), q(314432, 211));
  for (long x : {1, 5, -3, 7}) {
    const BigRat y2 = q(2) * q(x) * q(x) * q(x) - q(x) * q(x) + q(3) * q(x) - q(1);
    // The image has y-coordinate lead·y, so v² = lead²·y².
    const BigRat u = m->lead * q(x) + m->shift / q(3);
    EXPECT_EQ(m->lead * m->lead * y2, u * u * u + m->a * u + m->b) << x;
  }
}

TEST(Elliptic, QuarticModels) {
  auto c = quartic_root_to_cubic({q(-1), q(0), q(0), q(0), q(1)}, q(1));
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (QList{q(1), q(4), q(6), q(4)}));
  EXPECT_FALSE(quartic_root_to_cubic({q(-1), q(0), q(0), q(0), q(1)}, q(2)));
  EXPECT_FALSE(quartic_root_to_cubic({q(-1), q(0), q(0), q(1)}, q(1)));
  auto rm = quartic_root_model({q(-1), q(0), q(0), q(0), q(1)}, q(1));
  ASSERT_TRUE(rm);
  EXPECT_EQ(rm->model.a, q(4));
  EXPECT_EQ(rm->model.b, q(0));
  EXPECT_EQ(rm->root, q(1));

  auto pm = quartic_point_to_cubic({q(1), q(0), q(0), q(0), q(1)}, q(0), q(1));
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->cubic, (QList{q(0), q(8), q(0), q(-8)}));
  EXPECT_EQ(pm->alpha, q(0));
  EXPECT_EQ(quartic_point_to_cubic({q(1), q(0), q(0), q(0), q(1)}, q(0), q(-1))->cubic,
            (QList{q(0), q(-8), q(0), q(8)}));
  EXPECT_FALSE(quartic_point_to_cubic({q(1), q(0), q(0), q(0), q(1)}, q(1), q(1)));
  EXPECT_FALSE(quartic_point_to_cubic({q(1), q(0), q(0), q(0), q(1)}, q(0), q(0)));
}

// Both quartic models against PARI's ellfromeqn (the j-invariant of the
// curve y² = P), and the point map of the second one onto its cubic.
TEST(Elliptic, QuarticModelsAgainstPari) {
  if (!test_oracle::gp_available()) GTEST_SKIP() << "PARI/GP is not available";
  struct Case {
    QList p;
    BigRat x0, y0;
    std::string gp;
  };
  // x⁴ − 2x + 1 has the root 1 and the point (0, 1); the others have a
  // point and no rational root.
  const std::vector<Case> cases = {
      {{q(1), q(-2), q(0), q(0), q(1)}, q(0), q(1), "x^4-2*x+1"},
      {{q(1), q(-2), q(3), q(0), q(1)}, q(0), q(1), "x^4+3*x^2-2*x+1"},
      {{q(1), q(0), q(-1), q(0), q(1)}, q(0), q(1), "x^4-x^2+1"},
  };
  std::string script;
  for (const Case& c : cases) script += "print(ellinit(ellfromeqn(y^2-(" + c.gp + "))).j);\n";
  auto out = test_oracle::gp_lines(script);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.gp);
    const BigRat j = parse((*out)[i]);
    auto pm = quartic_point_to_cubic(c.p, c.x0, c.y0);
    ASSERT_TRUE(pm);
    auto w = weierstrass_model(pm->cubic);
    ASSERT_TRUE(w);
    EXPECT_EQ(j_invariant(w->a, w->b), j);
    // Z² = R(W) at further points of the quartic.
    int mapped = 0;
    for (long m = 1; m <= 3; ++m)
      for (long o = -12; o <= 12; ++o) {
        const BigRat x = q(o, m), v = dense::eval(c.p, x);
        if (x == c.x0 || v.sign() < 0 || !mpz_perfect_square_p(v.num().raw()) ||
            !mpz_perfect_square_p(v.den().raw()))
          continue;
        BigInt s = v.num(), t = v.den();
        mpz_sqrt(s.raw(), s.raw());
        mpz_sqrt(t.raw(), t.raw());
        const BigRat sx = x - c.x0;
        for (const BigRat& y : {BigRat(s, t), -BigRat(s, t)}) {
          const BigRat W = (y - c.y0 - pm->alpha * sx) / (sx * sx);
          const BigRat Z = q(2) * sx * (W * W - pm->q4) + q(2) * pm->alpha * W - pm->q3;
          EXPECT_EQ(Z * Z, dense::eval(pm->cubic, W));
          ++mapped;
        }
      }
    EXPECT_GT(mapped, 0);
    for (const BigRat& r : {q(0), q(1)}) {
      if (!dense::eval(c.p, r).is_zero()) continue;
      auto rm = quartic_root_model(c.p, r);
      ASSERT_TRUE(rm);
      EXPECT_EQ(j_invariant(rm->model.a, rm->model.b), j);
    }
  }
}

}  // namespace
}  // namespace vortanix
