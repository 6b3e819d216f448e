// The two sides of a range search share the enclosures of the pieces both
// split; each side must still end exactly where it ends when run alone.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/pool.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix {
namespace {

// mpfr_equal_p treats +0 and -0 as equal and NaN as unequal to itself. The sign test separates the
// zeros, and the first line makes two NaNs match. Precisions are not compared.
bool same_bits(mpfr_srcptr a, mpfr_srcptr b) {
  if (mpfr_nan_p(a) || mpfr_nan_p(b)) return mpfr_nan_p(a) && mpfr_nan_p(b);
  return mpfr_equal_p(a, b) && mpfr_signbit(a) == mpfr_signbit(b);
}

TEST(RangeSides, JointSearchEqualsEachSideAlone) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  auto I = [&](long v) { return pool.integer(v); };
  auto pw = [&](ExprId b, long e) { return pool.pow(b, I(e)); };
  // (1 - 7x/3)(3y³ + y + 1): wide, so sin(cos(·)) has wide models everywhere.
  const ExprId wide = pool.mul({pool.add({I(1), pool.mul({pool.rational(-7, 3), x})}),
                                pool.add({pool.mul({I(3), pw(y, 3)}), y, I(1)})});
  const ExprId arg = pool.add({pool.mul({I(3), pw(x, 3)}), pool.mul({I(-2), y})});
  struct Case {
    std::string name;
    ExprId expr;
    // The first index picks the variable, x then y, and the second picks the lower or upper end.
    double box[2][2];
    std::uint64_t subdivisions;
  };
  // In the first case 1 - 7x/3 runs from about 2.18 to -4.82 and the y factor reaches about 38, so
  // the product spans roughly -183 to 83. The log case touches x = 0, where log is unbounded
  // below; success and failure are both handled, provided the joint and single runs agree.
  const Case cases[] = {
      {"sin(cos(wide))", pool.func("sin", {pool.func("cos", {wide})}),
       {{-0.504, 2.496}, {1.262, 2.262}}, 60},
      // tanh's rule refuses the wide pieces: keys of -inf, split on both sides.
      {"cos(tanh(3x^3 - 2y))", pool.func("cos", {pool.func("tanh", {arg})}),
       {{1.009, 1.509}, {-1.95, 0.05}}, 60},
      {"x*y - x", pool.add({pool.mul({x, y}), pool.mul({I(-1), x})}), {{-1, 2}, {0, 1}}, 2048},
      {"log(x*y)", pool.func("log", {pool.mul({x, y})}), {{0, 1}, {0.5, 1}}, 40},
      {"exp(-sin(x^3 + y - 2))",
       pool.func("exp", {pool.mul({I(-1), pool.func("sin", {pool.add({pw(x, 3), y, I(-2)})})})}),
       {{0.099, 1.099}, {-0.839, -0.829}}, 80},
  };
  for (const Case& c : cases) {
    bounds::EnclosureConfig config;
    config.max_subdivisions = c.subdivisions;
    const bounds::BoxTriple triples[] = {{x, c.box[0][0], c.box[0][1]},
                                         {y, c.box[1][0], c.box[1][1]}};
    const bounds::Box box = bounds::to_box(triples, config.prec);
    auto joint = bounds::enclosure_search(c.expr, pool, box, config);
    // The first flag selects the side: false searches for the lower end, true for the upper. Both
    // single runs get the same box and configuration as the joint one.
    auto lo = bounds::best_first_search(c.expr, pool, box, config, false, false);
    auto hi = bounds::best_first_search(c.expr, pool, box, config, true, false);
    // The joint search must fail if either side does. When both fail, the lower side's error is
    // the one expected, in kind and in message.
    if (!lo || !hi) {
      ASSERT_FALSE(joint.has_value()) << c.name;
      const auto& first = !lo ? lo.error() : hi.error();
      EXPECT_EQ(joint.error().kind, first.kind) << c.name;
      EXPECT_EQ(joint.error().message(), first.message()) << c.name;
      continue;
    }
    ASSERT_TRUE(joint.has_value()) << c.name << ": " << joint.error().message();
    // The ball is rebuilt from the two separate ends at the same precision, so its midpoint and
    // radius can be compared exactly with the joint ones.
    const ArbBall alone = ArbBall::from_endpoints(lo->bound.inner(), hi->bound.inner(), config.prec);
    EXPECT_TRUE(same_bits(joint->ball.mid().inner(), alone.mid().inner())) << c.name;
    EXPECT_TRUE(same_bits(joint->ball.rad().inner(), alone.rad().inner())) << c.name;
    // Sharing an enclosure must not change the count: a piece split on both sides counts once for
    // each. Two sides using 60 subdivisions each must give 120, although max_subdivisions is 60.
    EXPECT_EQ(joint->subdivisions, lo->subdivisions + hi->subdivisions) << c.name;
    EXPECT_EQ(joint->budget_exhausted, lo->exhausted || hi->exhausted) << c.name;
  }
}

}  // namespace
}  // namespace vortanix
