// Functions with a prescribed divisor on y² = P(x). Two independent checks
// on the result: its norm f·f̄ (Y ↦ −Y) is, exactly, a constant times
// Π (X − Xᵢ)^mᵢ; and near each point it vanishes on the branch through
// the point and not on the opposite branch (double precision).
#include "core/integrate/algebraic/curve/coates.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/integrate/exact/ratfn.hpp"
#include "core/integrate/risch/tower.hpp"

namespace vortanix {
namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
coates::Point pt(long x, long y, long m) { return {q(x), q(y), BigInt(m)}; }

// Norm of the built function as a rational function of X.
RatFn norm(const coates::Function& f) {
  RatFn r = RatFn::make(poly_rde::mul(f.num, f.num), poly_rde::mul(f.den, f.den));
  for (const QList& v : f.factors)  // (Y − v)(−Y − v) = v² − Q
    r = RatFn::mul(r, RatFn::from_poly(rational_rde::sub(poly_rde::mul(v, v), f.q)));
  return r;
}

double eval_d(const QList& p, double v) {
  double r = 0;
  for (std::size_t i = p.size(); i > 0; --i) r = r * v + p[i - 1].to_double();
  return r;
}
double value(const coates::Function& f, double X, double Y) {
  double r = eval_d(f.num, X) / eval_d(f.den, X);
  for (const QList& v : f.factors) r *= Y - eval_d(v, X);
  return r;
}

void expect_divisor(const QList& p, const std::vector<coates::Point>& pts) {
  auto f = coates::build(p, pts);
  ASSERT_TRUE(f);
  // Exact: norm / Π (X − c·xᵢ)^mᵢ is a nonzero constant.
  RatFn want = RatFn::one();
  for (const auto& t : pts) {
    const QList lin = coates::linear_factor(f->c * t.x);
    const long m = t.m.to_i64();
    const QList pw = *rational_rde::pow(lin, static_cast<std::uint32_t>(std::labs(m)));
    want = RatFn::mul(want, m >= 0 ? RatFn::from_poly(pw) : RatFn::make({q(1)}, pw));
  }
  const RatFn ratio = RatFn::mul(norm(*f), *RatFn::recip(want));
  EXPECT_LE(poly_rde::degree(ratio.num), 0);
  EXPECT_EQ(poly_rde::degree(ratio.den), 0);
  EXPECT_FALSE(ratio.is_zero());
  // Numeric: at X = X₀ + h on both branches, the branch through a point of
  // positive multiplicity, whose opposite is not in the divisor, gives a
  // value smaller by about h^m.
  for (const auto& t : pts) {
    bool opposite = false;
    for (const auto& o : pts) opposite = opposite || (o.x == t.x && o.y == -t.y);
    if (t.y.is_zero() || t.m.sign() <= 0 || opposite) continue;
    const double X = (f->c * t.x).to_double() + 1e-3;
    const double Y = std::sqrt(eval_d(f->q, X)) * ((f->s * t.y).sign() > 0 ? 1 : -1);
    EXPECT_LT(std::abs(value(*f, X, Y)), 1e-3 * std::abs(value(*f, X, -Y)));
  }
}

TEST(Coates, TorsionDivisorsArePrincipal) {
  const QList e1{q(1), q(0), q(0), q(1)};  // y² = x³ + 1
  expect_divisor(e1, {pt(2, 3, 6)});
  expect_divisor(e1, {pt(0, 1, 3)});
  expect_divisor(e1, {pt(-1, 0, 2)});
  expect_divisor(e1, {pt(2, 3, 7), pt(2, 3, -1)});  // −1 of a point in the support
  expect_divisor(e1, {pt(2, -3, 1), pt(0, 1, 2), pt(2, 3, 3)});
  // Genus 2: y² = x⁵ + 1 with 5·(0, 1), the divisor of y − 1; y² = x⁵ − x
  // with 2·(0, 0), the divisor of x.
  expect_divisor({q(1), q(0), q(0), q(0), q(0), q(1)}, {pt(0, 1, 5)});
  expect_divisor({q(0), q(-1), q(0), q(0), q(0), q(1)}, {pt(0, 0, 2)});
  // A leading coefficient other than 1: y² = 4x³ + 4 through (2, 6).
  expect_divisor({q(4), q(0), q(0), q(4)}, {pt(2, 6, 6)});
}

TEST(Coates, OppositePointsGiveALine) {
  auto f = coates::build({q(1), q(0), q(0), q(1)}, {pt(2, 3, 1), pt(2, -3, 1)});
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->factors.empty());
  EXPECT_EQ(f->num, (QList{q(-2), q(1)}));
  EXPECT_EQ(f->den, (QList{q(1)}));
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto e = coates::torsion_log({q(1), q(0), q(0), q(1)}, {pt(2, 3, 1), pt(2, -3, 1)}, x, pool);
  ASSERT_TRUE(e);
  EXPECT_NEAR(*tower::eval_f64(*e, x, 5.0, pool), 3.0, 1e-12);
}

TEST(Coates, Refusals) {
  const QList e1{q(1), q(0), q(0), q(1)};
  EXPECT_FALSE(coates::build({q(1), q(0), q(0), q(0), q(1)}, {pt(0, 1, 4)}));  // even degree
  EXPECT_FALSE(coates::build({q(1), q(1)}, {}));                               // degree 1
  EXPECT_FALSE(coates::build(e1, {pt(1, 1, 1)}));                              // off the curve
  EXPECT_FALSE(coates::build(e1, {pt(2, 3, 5)}));                              // not principal
  // y² = x³ − 2 through (3, 5) is of infinite order.
  EXPECT_FALSE(coates::build({q(-2), q(0), q(0), q(1)}, {pt(3, 5, 6)}));
  // Multiplicities past the cap, a 40-digit one included, are refused at once.
  EXPECT_FALSE(coates::build(e1, {pt(2, 3, 1'000'000'000'000)}));
  EXPECT_FALSE(coates::build(
      e1, {{q(2), q(3), *BigInt::parse("1234567890123456789012345678901234567890")}}));
}

TEST(Coates, ExpressionMatchesTheFunction) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const QList p{q(4), q(0), q(0), q(4)};
  const std::vector<coates::Point> pts{pt(2, 6, 6)};
  auto f = coates::build(p, pts);
  auto e = coates::torsion_log(p, pts, x, pool);
  ASSERT_TRUE(f && e);
  for (double v : {0.5, 1.7, 3.1}) {
    const double y = std::sqrt(eval_d(p, v));
    const double want = value(*f, f->c.to_double() * v, f->s.to_double() * y);
    EXPECT_NEAR(*tower::eval_f64(*e, x, v, pool), want, 1e-9 * std::max(1.0, std::abs(want)));
  }
}

}  // namespace
}  // namespace vortanix
