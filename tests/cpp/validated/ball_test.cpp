// Balls and their kernels: every ball must hold the true value. Expected
// values come from mpmath (data/ball_oracle.py writes data/ball_oracle.inc).
#include "core/validated/ball.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/validated/interval_eval.hpp"
#include "core/validated/lambert_w.hpp"
#include "fault_text.hpp"

namespace vortanix {
namespace {

// Numbers are kept as decimal text so that they can be read at a chosen precision without passing
// through a double first.
struct OraclePoint {
  // Handed unchanged to ball::eval_function, so it must be a function name that call knows.
  const char* name;
  const char* x;
  const char* value;
};
// The value belongs to one point within centre +/- radius. The point itself is not recorded, so a
// row supports a containment check but says nothing about how tight the result should be.
struct OracleWide {
  const char* name;
  const char* centre;
  const char* radius;
  const char* value;
};
#include "data/ball_oracle.inc"

// A decimal read at `prec` bits (exact for the oracle's dyadic points).
BigFloat parse(const char* text, std::uint32_t prec) {
  // The constructor fixes the precision and the string is then rounded to it. mpfr_set_str returns
  // 0 when the whole text is a valid number, so the check catches a malformed row but not a
  // rounded one.
  BigFloat v(0.0, prec);
  EXPECT_EQ(mpfr_set_str(v.inner(), text, 10, MPFR_RNDN), 0) << text;
  return v;
}

// Used for failure messages; no expectation compares this text.
std::string show(const ArbBall& b) {
  return b.mid().to_decimal_string() + " +/- " + b.rad().to_decimal_string();
}

// The mpmath value (120 digits, read at 420 bits) lies in the ball.
void expect_holds(const std::optional<ArbBall>& b, const char* value, const std::string& what) {
  // ASSERT leaves just this helper, not the calling test. The caller goes on to its next row and
  // must check the optional again before it dereferences it.
  ASSERT_TRUE(b.has_value()) << what;
  // 120 decimal digits need about 120 * 3.322 = 399 bits, so 420 bits keep them all and the
  // reference is far finer than the balls under test.
  const BigFloat v = parse(value, 420);
  EXPECT_TRUE(b->contains(v.inner())) << what << ": " << show(*b) << " misses " << value;
}

// Radius within 2^k ulps of the value, for a ball from an exact argument.
void expect_tight(const ArbBall& b, int k, const std::string& what) {
  // Starts from an upper bound on the magnitude of the ball and scales it by 2^(k - prec). For 1/3
  // at 53 bits with k = 1 this gives about 0.333 * 2^-52, or 1.33 * 2^-54, where one ulp of 1/3 is
  // 2^-54.
  BigFloat bound = b.mag_upper();
  // The precision is cast to a signed type because the exponent is normally negative; unsigned
  // arithmetic would wrap to a huge positive shift. Rounding up keeps the bound from falling below
  // its exact value.
  mpfr_mul_2si(bound.inner(), bound.inner(), k - static_cast<long>(b.prec()), MPFR_RNDU);
  EXPECT_LE(mpfr_cmp(b.rad().inner(), bound.inner()), 0) << what << ": " << show(b);
}

TEST(BallOracle, ExactArgumentsGiveTightBallsAroundTheTrueValue) {
  for (std::uint32_t prec : {170u, 64u, 30u}) {
    for (const OraclePoint& row : kOraclePoints) {
      // The point is read at 200 bits and then rounded to the working precision. If it does not
      // fit, for instance at 30 bits, the argument ball gets a radius, and the tightness check
      // below is skipped because the result also carries the spread of the argument.
      const ArbBall x = ArbBall::from_float(parse(row.x, 200), prec);
      const std::string what = std::string(row.name) + "(" + row.x + ") at " + std::to_string(prec);
      const ArbBall args[] = {x};
      const auto b = ball::eval_function(std::string_view(row.name), args);
      expect_holds(b, row.value, what);
      // lambert_w certifies with a few ulps of slack; the rest round once.
      if (b && x.is_exact())
        expect_tight(*b, std::string_view(row.name) == "lambert_w" ? 6 : 1, what);
    }
  }
}

// Checks containment alone, at two precisions. The width of the result is not limited here.
TEST(BallOracle, WideBallsHoldTheValueAtEverySampledPoint) {
  for (std::uint32_t prec : {170u, 53u}) {
    for (const OracleWide& row : kOracleWide) {
      const BigFloat c = parse(row.centre, 200);
      const BigFloat r = parse(row.radius, 200);
      const ArbBall x(BigFloat(c.inner(), prec), BigFloat(r.inner(), prec), prec);
      // An infinite argument would make the result so wide that containment proves little, so the
      // row has to start from a finite ball.
      ASSERT_TRUE(x.is_finite());
      const ArbBall args[] = {x};
      expect_holds(ball::eval_function(std::string_view(row.name), args), row.value,
                   std::string(row.name) + " over " + row.centre + " +/- " + row.radius + " at " +
                       std::to_string(prec));
    }
  }
}

TEST(BallArithmetic, RoundedResultsCarryTheirError) {
  // 1/3 is no double and no 1100-bit number: both quotients need a radius,
  // and the 1100-bit one must not lose it to a double underflow.
  for (std::uint32_t prec : {53u, 1100u, 4000u}) {
    const auto q = ArbBall::div(ArbBall::from_f64(1.0, prec), ArbBall::from_f64(3.0, prec));
    ASSERT_TRUE(q);
    // The error of the 1100-bit quotient is near 2^-1101, while the smallest positive double is
    // 2^-1074. A radius kept as a double would become 0 and the ball would claim to be exact.
    EXPECT_FALSE(q->is_exact()) << prec;
    // Multiplying back must give a ball that holds 1, which tests that mul carries the radius of
    // the quotient along.
    const ArbBall three = ArbBall::from_integer(BigInt(3), prec);
    EXPECT_TRUE(ArbBall::mul(*q, three).contains_f64(1.0)) << prec;
    // The reference has 200 more bits than the ball, so its own rounding error is negligible
    // beside the radius being tested.
    BigFloat third(0.0, prec + 200);
    mpfr_set_ui(third.inner(), 1, MPFR_RNDN);
    mpfr_div_ui(third.inner(), third.inner(), 3, MPFR_RNDN);
    EXPECT_TRUE(q->contains(third.inner())) << prec;
    // One ulp covers the rounding of the quotient.
    expect_tight(*q, 1, "1/3");
  }
  // Exact results stay exact.
  const auto half = ArbBall::div(ArbBall::from_f64(1.0, 53), ArbBall::from_f64(2.0, 53));
  // 1/2 and 2 + 1 are representable at these precisions, so no error arises and the radius must be
  // exactly zero.
  EXPECT_TRUE(half->is_exact());
  EXPECT_TRUE(ArbBall::add(ArbBall::from_f64(2.0, 128), ArbBall::from_f64(1.0, 128)).is_exact());
  // 1 + 2^-100 at 53 bits rounds to 1 and keeps 1 + 2^-100 inside.
  BigFloat tiny(0.0, 53);
  mpfr_set_ui_2exp(tiny.inner(), 1, -100, MPFR_RNDN);
  const ArbBall sum = ArbBall::add(ArbBall::from_f64(1.0, 53), ArbBall::from_float(tiny, 53));
  // 1 + 2^-100 needs 101 bits, so the addition at 200 bits is exact and the reference is the true
  // sum.
  BigFloat exact(0.0, 200);
  mpfr_set_ui(exact.inner(), 1, MPFR_RNDN);
  mpfr_add(exact.inner(), exact.inner(), tiny.inner(), MPFR_RNDN);
  EXPECT_TRUE(sum.contains(exact.inner())) << show(sum);
}

TEST(BallArithmetic, InPlaceSumsAndProductsAreTheAllocatingOnes) {
  // Exact and rounded balls, a huge radius, an unbounded one, a negative
  // midpoint, a zero, and a mix of precisions (the larger one wins).
  const ArbBall balls[] = {ArbBall::from_f64(0.1, 170),
                           ArbBall::make(-3.25, 1e-30, 170),
                           ArbBall::make(1e300, 1e290, 170),
                           ArbBall::unbounded(170),
                           ArbBall::zero(170),
                           *ArbBall::div(ArbBall::from_f64(1.0, 64), ArbBall::from_f64(3.0, 64)),
                           ArbBall::make(2.0, 0.5, 300)};
  // Compares for identity, not containment: precision, midpoint and radius must all agree.
  // mpfr_equal_p is false when either side is NaN, which is why products need a branch of their
  // own below.
  auto same = [](const ArbBall& a, const ArbBall& b) {
    return a.prec() == b.prec() && mpfr_equal_p(a.mid().inner(), b.mid().inner()) &&
           mpfr_equal_p(a.rad().inner(), b.rad().inner());
  };
  for (const ArbBall& a : balls)
    for (const ArbBall& b : balls) {
      // The in-place calls overwrite their left side, so they work on copies and leave the array
      // intact for the remaining pairs. All 49 ordered pairs run, including a ball with an equal
      // one.
      ArbBall s = a, p = a;
      s.add_assign(b);
      p.mul_assign(b);
      // Sums have no NaN branch, so this line also requires that adding the unbounded ball leaves
      // no NaN in the midpoint or radius.
      EXPECT_TRUE(same(s, ArbBall::add(a, b))) << show(a) << " + " << show(b);
      const ArbBall want = ArbBall::mul(a, b);
      // NaN radii compare unequal: both must be the unbounded ball then.
      if (mpfr_nan_p(want.mid().inner()))
        EXPECT_TRUE(mpfr_nan_p(p.mid().inner()) && mpfr_inf_p(p.rad().inner()));
      else
        EXPECT_TRUE(same(p, want)) << show(a) << " * " << show(b);
    }
}

TEST(BallArithmetic, ExactNumeratorOverABallHoldsEveryQuotient) {
  // x / [lo, hi] for one-signed divisors of both signs: the quotients at the
  // ends and the middle, at 600 bits, lie inside, and the width is the
  // quotient's own spread plus rounding.
  for (double x : {1.0, -7.0, 1e-300}) {
    // The divisors are [2.5, 3.5], [-3.5, -0.5] and [1e10 - 1, 1e10 + 1]. Their ends are exact
    // doubles, so mid - rad and mid + rad below introduce no error.
    for (auto [mid, rad] : {std::pair{3.0, 0.5}, std::pair{-2.0, 1.5}, std::pair{1e10, 1.0}}) {
      const ArbBall num = ArbBall::from_f64(x, 170);
      const ArbBall den = ArbBall::make(mid, rad, 170);
      const auto q = ArbBall::div(num, den);
      ASSERT_TRUE(q);
      BigFloat t(0.0, 600), y(0.0, 600), lo(0.0, 600), hi(0.0, 600);
      for (double at : {mid - rad, mid, mid + rad}) {
        mpfr_set_d(t.inner(), x, MPFR_RNDN);
        // 600 bits against the 170 of the ball, so the reference quotient is as good as exact
        // here.
        mpfr_div_d(y.inner(), t.inner(), at, MPFR_RNDN);
        EXPECT_TRUE(q->contains(y.inner())) << x << " / " << at;
      }
      mpfr_set_d(t.inner(), x, MPFR_RNDN);
      // x / y is monotone while y keeps its sign, so the two ends of the divisor give the extreme
      // quotients.
      mpfr_div_d(lo.inner(), t.inner(), mid - rad, MPFR_RNDN);
      mpfr_div_d(hi.inner(), t.inner(), mid + rad, MPFR_RNDN);
      mpfr_sub(y.inner(), hi.inner(), lo.inner(), MPFR_RNDN);
      // Which end gives the larger quotient depends on the signs. For 1 / [2.5, 3.5] the values
      // are 0.4 and 0.2857, so hi - lo is -0.1143 and the true spread is its absolute value.
      mpfr_abs(y.inner(), y.inner(), MPFR_RNDN);
      const BigFloat w = q->width_upper();
      // At most a few ulps of the larger end past the true spread.
      BigFloat slack = q->mag_upper();
      // The ball works at 170 bits, so 2^-160 of its magnitude leaves a factor of about 2^10 over
      // its last place for rounding.
      mpfr_mul_2si(slack.inner(), slack.inner(), -160, MPFR_RNDU);
      mpfr_add(y.inner(), y.inner(), slack.inner(), MPFR_RNDU);
      EXPECT_LE(mpfr_cmp(w.inner(), y.inner()), 0) << x << " / " << mid;
    }
  }
}

TEST(BallArithmetic, NarrowDivisorsHoldEveryCornerQuotient) {
  // Inexact over narrow inexact balls of both signs (the midpoint-radius
  // path): the four corner quotients at 600 bits lie inside, and the width
  // stays within second order of their spread.
  for (auto [xm, xr] : {std::pair{1.0, 1e-20}, std::pair{-7.5, 1e-3}, std::pair{0.0, 1e-10}}) {
    for (auto [ym, yr] : {std::pair{3.0, 1e-25}, std::pair{-2.0, 1e-6}, std::pair{1e10, 1.0}}) {
      const auto q = ArbBall::div(ArbBall::make(xm, xr, 170), ArbBall::make(ym, yr, 170));
      ASSERT_TRUE(q);
      BigFloat t(0.0, 600), u(0.0, 600), y(0.0, 600), lo(0.0, 600), hi(0.0, 600);
      // Starting from +infinity and -infinity makes the first corner replace both, with no special
      // case for it.
      mpfr_set_inf(lo.inner(), 1);
      mpfr_set_inf(hi.inner(), -1);
      // The divisor does not reach zero, so the quotient takes its least and greatest values at
      // corners of the rectangle, and four evaluations give the true range.
      for (double sx : {-1.0, 1.0})
        for (double sy : {-1.0, 1.0}) {
          // The corners exactly: xm ± xr and ym ± yr are no doubles.
          mpfr_set_d(t.inner(), xr, MPFR_RNDN);
          // Worked out at 600 bits because a double cannot hold it: 1 + 1e-20 would round back to
          // 1 and the corner would fall together with the midpoint.
          mpfr_mul_d(t.inner(), t.inner(), sx, MPFR_RNDN);
          mpfr_add_d(t.inner(), t.inner(), xm, MPFR_RNDN);
          mpfr_set_d(u.inner(), yr, MPFR_RNDN);
          mpfr_mul_d(u.inner(), u.inner(), sy, MPFR_RNDN);
          mpfr_add_d(u.inner(), u.inner(), ym, MPFR_RNDN);
          mpfr_div(y.inner(), t.inner(), u.inner(), MPFR_RNDN);
          EXPECT_TRUE(q->contains(y.inner())) << xm << " / " << ym;
          mpfr_min(lo.inner(), lo.inner(), y.inner(), MPFR_RNDN);
          mpfr_max(hi.inner(), hi.inner(), y.inner(), MPFR_RNDN);
        }
      // From here the limit is rounded up, so rounding in the test itself cannot reject a correct
      // width.
      mpfr_sub(y.inner(), hi.inner(), lo.inner(), MPFR_RNDU);
      // Midpoint-radius division overshoots by a share of about yr / |ym|. The largest such ratio
      // here is 1e-6 / 2 = 5e-7, well below the 2^-12, about 2.4e-4, allowed by this factor.
      mpfr_mul_d(y.inner(), y.inner(), 1.0 + 0x1p-12, MPFR_RNDU);
      BigFloat slack = q->mag_upper();
      mpfr_mul_2si(slack.inner(), slack.inner(), -160, MPFR_RNDU);
      mpfr_add(y.inner(), y.inner(), slack.inner(), MPFR_RNDU);
      EXPECT_LE(mpfr_cmp(q->width_upper().inner(), y.inner()), 0) << xm << " / " << ym;
    }
  }
}

TEST(BallArithmetic, ConstructorsThatRoundCoverTheirInput) {
  // Doubles, integers and rationals that do not fit the precision.
  for (std::uint32_t prec : {1u, 2u, 10u, 30u}) {
    for (double x : {0.1, -1.0 / 3.0, 12345.678, 1e300}) {
      // The radius passed in is zero, so whatever width the ball has comes from rounding the
      // midpoint. At 1 bit only powers of two are available; the neighbours of 0.1 are 0.0625 and
      // 0.125, so the radius must be at least 0.025.
      const ArbBall b = ArbBall::make(x, 0.0, prec);
      EXPECT_TRUE(b.contains_f64(x)) << x << " at " << prec;
      EXPECT_LE(b.lo_f64(), x);
      EXPECT_GE(b.hi_f64(), x);
    }
  }
  // The product occupies bits 62 to 81 and the added 1 sets bit 0, so the integer needs 82 bits:
  // too many for the 24-bit ball and few enough for the exact 200-bit reference.
  const BigInt big = BigInt(std::int64_t{1} << 62) * BigInt(1000003) + BigInt(1);
  BigFloat exact_big(0.0, 200);
  mpfr_set_z(exact_big.inner(), big.raw(), MPFR_RNDN);
  EXPECT_TRUE(ArbBall::from_integer(big, 24).contains(exact_big.inner()));
  EXPECT_FALSE(ArbBall::from_integer(big, 24).is_exact());
  // 12 is binary 1100, with two significant bits, so the size of an integer alone does not make
  // its ball inexact.
  EXPECT_TRUE(ArbBall::from_integer(BigInt(12), 24).is_exact());
  const BigRat third(BigInt(1), BigInt(3));
  // 1/3 has no finite binary expansion and needs a radius at whatever precision, while 1/2 takes a
  // single bit.
  EXPECT_FALSE(ArbBall::from_rational(third, 53).is_exact());
  EXPECT_TRUE(ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), 5).is_exact());
}

TEST(BallArithmetic, HoldingZeroIsReadFromTheEndPoints) {
  // contains_zero against the end points themselves (lo <= 0 <= hi), on
  // balls that touch 0, miss it by an ulp, straddle it or carry no number.
  const double eps = std::ldexp(1.0, -200);
  BigFloat huge(1.0, 64), inf(0.0, 64), nan(0.0, 64);
  // 2^1048576 is far outside the range of doubles, so a test for zero that went through double end
  // points would see infinities here.
  mpfr_set_ui_2exp(huge.inner(), 1, 1 << 20, MPFR_RNDN);
  mpfr_set_inf(inf.inner(), 1);
  mpfr_set_nan(nan.inner());
  BigFloat above(1.0, 256), one(1.0, 256);
  // The next number above 1 at 256 bits is 1 + 2^-255. With radius 1 the lower end is 2^-255, just
  // past zero, so this ball must not hold it.
  mpfr_nextabove(above.inner());
  const BigFloat zero(0.0, 64);
  // The order must match the table of answers below. The entry with infinite midpoint and infinite
  // radius is expected to hold zero, so its lower end must come out as a number at or below 0, not
  // as the NaN that infinity minus infinity would give.
  std::vector<ArbBall> balls = {
      ArbBall::zero(64),
      ArbBall::make(1.0, 1.0, 64),
      ArbBall::make(-1.0, 1.0, 64),
      ArbBall::make(1.0, 0.5, 64),
      ArbBall::make(-3.0, 2.0, 64),
      ArbBall::make(eps, eps / 2, 300),
      ArbBall::make(-eps, 2 * eps, 300),
      ArbBall(above, one, 256),
      ArbBall(huge, huge, 64),
      ArbBall(huge, zero, 64),
      ArbBall::unbounded(64),
      ArbBall(inf, zero, 64),
      ArbBall(inf, inf, 64),
      ArbBall(nan, zero, 64),
      ArbBall(zero, nan, 64),
  };
  const std::vector<bool> want = {true, true,  true,  false, false, false, true, false,
                                  true, false, true,  false, true,  false, false};
  // The loop indexes both lists with the same counter, so a length mismatch has to stop the test
  // first.
  ASSERT_EQ(balls.size(), want.size());
  for (std::size_t i = 0; i < balls.size(); ++i) {
    const BigFloat lo = balls[i].lo(), hi = balls[i].hi();
    // The NaN checks are needed because mpfr_sgn returns 0 for NaN, which would satisfy both
    // comparisons and count the ball as holding zero.
    const bool by_ends = !mpfr_nan_p(lo.inner()) && !mpfr_nan_p(hi.inner()) &&
                         mpfr_sgn(lo.inner()) <= 0 && mpfr_sgn(hi.inner()) >= 0;
    EXPECT_EQ(balls[i].contains_zero(), by_ends) << "ball " << i;
    // The table is a second witness: if lo() and hi() shared a mistake with contains_zero(), the
    // comparison above would still pass.
    EXPECT_EQ(balls[i].contains_zero(), want[i]) << "ball " << i;
  }
}

TEST(BallArithmetic, DoubleReadingsRoundOutward) {
  // A ball whose ends and radius are no doubles.
  const ArbBall b = *ArbBall::div(ArbBall::make(1.0, 1e-30, 200), ArbBall::from_f64(3.0, 200));
  const BigFloat lo = b.lo(), hi = b.hi();
  // Each double must lie on the outer side of the end it stands for: at or below the lower end, at
  // or above the upper one. The radius likewise may only grow.
  EXPECT_GE(mpfr_cmp_d(lo.inner(), b.lo_f64()), 0);
  EXPECT_LE(mpfr_cmp_d(hi.inner(), b.hi_f64()), 0);
  EXPECT_LE(mpfr_cmp_d(b.rad().inner(), b.rad_f64()), 0);
  // The ball is about 1/3 +/- 3e-31, while doubles near 1/3 are 2^-54, about 5.6e-17, apart. Both
  // ends lie between the same two doubles, so strict inequality shows that they were rounded in
  // opposite directions.
  EXPECT_LT(b.lo_f64(), b.hi_f64());
}

TEST(BallArithmetic, DivisionRefusesDivisorsReachingZero) {
  const ArbBall one = ArbBall::from_f64(1.0, 64);
  // 1 +/- 1 is [0, 2] and 0.5 +/- 0.5 is [0, 1]. Zero as a mere end point is enough for a refusal;
  // it need not lie inside.
  EXPECT_FALSE(ArbBall::div(one, ArbBall::make(1.0, 1.0, 64)));
  EXPECT_FALSE(ArbBall::div(one, ArbBall::make(0.5, 0.5, 64)));
  EXPECT_FALSE(ArbBall::div(one, ArbBall::zero(64)));
  EXPECT_FALSE(ArbBall::div(one, ArbBall::unbounded(64)));
  const auto q = ArbBall::div(one, ArbBall::make(2.0, 1.0, 64));  // [1/3, 1]
  ASSERT_TRUE(q);
  EXPECT_LE(q->lo_f64(), 1.0 / 3.0);
  EXPECT_GE(q->hi_f64(), 1.0);
  // Keeps the lower end close to 1/3, since a uselessly wide ball would pass the two checks above.
  EXPECT_GT(q->lo_f64(), 0.33);
}

TEST(BallArithmetic, PrecisionsOutsideTheLayerAreFaults) {
  // Zero and 2^31 fail with different texts. The second is one more than the largest signed 32-bit
  // integer and is reported as an overflow, not as a precision out of range.
  EXPECT_EQ(fault_text([] { ArbBall::from_f64(1.0, 0); }), "precision out of range");
  EXPECT_EQ(fault_text([] { ArbBall::from_f64(1.0, 0x80000000u); }), "overflow");
  EXPECT_EQ(fault_text([] { interval_eval::Context c(kMaxBallPrec + 1); }),
            "precision out of range");
  // The upper limit is inclusive: kMaxBallPrec itself is accepted, while one more is refused by
  // the context above.
  EXPECT_TRUE(ball_prec_ok(kMaxBallPrec));
  EXPECT_FALSE(ball_prec_ok(0));
}

TEST(BallKernels, MonotoneKernelsRoundTheirEndsOutward) {
  // atan over [-1, 1] must reach past -pi/4 and pi/4.
  for (std::uint32_t prec : {53u, 170u}) {
    const auto a = ball::atan(ArbBall::make(0.0, 1.0, prec));
    ASSERT_TRUE(a);
    BigFloat quarter_pi(0.0, prec + 100);
    // Rounded up, so the point tested lies slightly beyond the true pi/4. Dividing by 4 changes
    // just the exponent and adds no error.
    mpfr_const_pi(quarter_pi.inner(), MPFR_RNDU);
    mpfr_div_2ui(quarter_pi.inner(), quarter_pi.inner(), 2, MPFR_RNDU);
    EXPECT_TRUE(a->contains(quarter_pi.inner())) << show(*a);
    // Negation is exact, so the same number tests the lower end by symmetry.
    mpfr_neg(quarter_pi.inner(), quarter_pi.inner(), MPFR_RNDN);
    EXPECT_TRUE(a->contains(quarter_pi.inner())) << show(*a);
  }
}

TEST(BallKernels, DomainsAndPolesAreRefused) {
  struct Case {
    const char* name;
    double mid, rad;
    // Whether a result is expected at all; the values themselves are covered by the oracle tests.
    bool gives_ball;
  };
  // The rows sit close to a boundary on either side. sqrt accepts [0, 2] but log refuses it. tan
  // accepts [0, 1.5] and [2, 4], which avoid pi/2 = 1.5708 and 3pi/2 = 4.7124, but refuses [1.5,
  // 1.6]. digamma accepts [-1.7, -1.2], between the poles at -2 and -1, and refuses [-2.1, -0.9].
  // lambert_w refuses [-0.4, -0.2], which reaches below -1/e = -0.3679. gamma accepts [0.96,
  // 1.96], where it has its minimum and is not monotone.
  const Case cases[] = {
      {"log", 1.0, 1.0, false},       {"log", 1.0, 0.999, true},
      {"sqrt", 1.0, 1.0, true},       {"sqrt", 1.0, 1.001, false},
      {"atanh", 0.5, 0.5, false},     {"asin", 0.5, 0.5, true},
      {"acos", -0.5, 0.51, false},    {"acosh", 1.5, 0.5, true},
      {"acosh", 1.5, 0.51, false},    {"tan", 1.65, 1.65, false},
      {"tan", 1.55, 0.05, false},     {"tan", 0.75, 0.75, true},
      {"tan", 3.0, 1.0, true},        {"tan", 4.71238898, 1e-6, false},
      {"digamma", -1.45, 0.25, true}, {"digamma", -1.0, 0.0, false},
      {"digamma", -1.5, 0.6, false},  {"digamma", 0.5, 0.5, false},
      {"gamma", 0.5, 0.5, false},     {"gamma", 1.46, 0.5, true},
      {"trigamma", 0.1, 0.2, false},  {"lambert_w", -0.3, 0.1, false},
      {"lambert_w", -0.2, 0.1, true},
  };
  for (const Case& c : cases) {
    const ArbBall args[] = {ArbBall::make(c.mid, c.rad, 64)};
    EXPECT_EQ(ball::eval_function(std::string_view(c.name), args).has_value(), c.gives_ball)
        << c.name << "(" << c.mid << " +/- " << c.rad << ")";
  }
  // A wrong number of arguments gives no ball either, and neither does "sign", here called with
  // the first element of the pair alone.
  const ArbBall two[] = {ArbBall::from_f64(1.0, 64), ArbBall::from_f64(1.0, 64)};
  EXPECT_FALSE(ball::eval_function(std::string_view("exp"), two));
  EXPECT_FALSE(ball::eval_function(std::string_view("sign"), std::span(two, 1)));
}

TEST(BallKernels, EvenRangesTouchTheirMinimum) {
  // x^2 over [-1, 2] is [0, 4]; cosh over [-1, 2] starts at 1; |x| at 0.
  const ArbBall x = ArbBall::make(0.5, 1.5, 64);
  // The ends of [-1, 2] square to 1 and 4, so using the ends alone would miss the minimum 0 that
  // is reached inside.
  const auto sq = ball::powi(x, 2);
  EXPECT_EQ(sq->lo_f64(), 0.0);
  EXPECT_GE(sq->hi_f64(), 4.0);
  EXPECT_LT(sq->hi_f64(), 4.0 + 1e-15);
  // An exponent that is an exact integer ball must be treated like the integer power. A route
  // through exp and log would fail on the negative part of x.
  const auto via_pow = ball::pow(x, ArbBall::from_f64(2.0, 64));
  EXPECT_EQ(via_pow->lo_f64(), 0.0);
  const auto ch = ball::cosh(x);
  EXPECT_LE(ch->lo_f64(), 1.0);
  EXPECT_GT(ch->lo_f64(), 1.0 - 1e-15);
  // The ball is [-3, 2], so the largest absolute value comes from the left end, and 3 is
  // representable and must come out exactly.
  const auto a = ball::abs(ArbBall::make(-0.5, 2.5, 64));
  EXPECT_EQ(a->lo_f64(), 0.0);
  EXPECT_EQ(a->hi_f64(), 3.0);
  // [-1, 2] contains zero, so the reciprocal is unbounded; the square root on the next line fails
  // because the base goes negative.
  EXPECT_FALSE(ball::powi(x, -1));
  EXPECT_FALSE(ball::pow(x, ArbBall::from_f64(0.5, 64)));
  // An odd power is monotone, so here the two ends do give the range.
  const auto cube = ball::powi(x, 3);  // [-1, 8]
  EXPECT_LE(cube->lo_f64(), -1.0);
  EXPECT_GE(cube->hi_f64(), 8.0);
  // The zeroth power gives an exact result without regard to the base, even a NaN midpoint.
  EXPECT_TRUE(ball::powi(ArbBall::make(NAN, 0.0, 64), 0)->is_exact());
}

TEST(LambertW, PointEnclosuresBracketTheBranch) {
  // W(0) is exactly 0, so the enclosure has to collapse to a single point.
  const auto zero = lambert_w::point_enclosure(BigFloat(0.0, 64).inner(), 64);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->first.is_zero() && zero->second.is_zero());
  // Just above -1/e the branch point -1 is the lower end; below, nothing.
  const auto near = lambert_w::point_enclosure(BigFloat(-0.36787944117144, 64).inner(), 64);
  ASSERT_TRUE(near);
  EXPECT_GE(mpfr_cmp_si(near->first.inner(), -1), 0);
  // The argument is about 2.3e-15 above -1/e. W rises there like a square root, to about -1 +
  // 1.1e-7, so an upper end above -0.99 would be a very loose enclosure.
  EXPECT_LT(mpfr_cmp_d(near->second.inner(), -0.99), 0);
  // -0.3679 is below -1/e = -0.367879..., where W has no real value. Infinity is refused as well.
  EXPECT_FALSE(lambert_w::point_enclosure(BigFloat(-0.3679, 64).inner(), 64));
  EXPECT_FALSE(lambert_w::point_enclosure(BigFloat(INFINITY, 64).inner(), 64));
  // 10^400 lies past the doubles.
  BigFloat huge(0.0, 200);
  mpfr_set_str(huge.inner(), "1e400", 10, MPFR_RNDN);
  const auto w = lambert_w::point_enclosure(huge.inner(), 128);
  ASSERT_TRUE(w);
  // The value can be checked by hand, since W + ln W = ln z: 914.216 + 6.818 = 921.034, which is
  // 400 * ln 10.
  EXPECT_NEAR(w->first.to_double(), 914.21597036265, 1e-9);  // mpmath
  EXPECT_LE(mpfr_cmp(w->first.inner(), w->second.inner()), 0);
}

// --- interval evaluation -----------------------------------------------------

TEST(IntervalEval, EnclosesExpressionsOverBoundBalls) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  interval_eval::Context ctx(128);
  // x ranges over [-1, 2] for the expressions below, so it takes negative values, zero and
  // positive values.
  ctx.bind(x, ArbBall::make(0.5, 1.5, 128));
  auto eval = [&](ExprId e) { return interval_eval::eval(ctx, e, pool); };
  const auto sq = eval(pool.pow(x, pool.integer(2)));
  EXPECT_EQ(sq->lo_f64(), 0.0);
  // The failures that follow each have their own cause: a reciprocal over zero, an exponent of
  // 2^70 that fits no 64-bit integer, a logarithm of negative values, an unknown function, min,
  // which gives no ball here, and a symbol without a binding.
  EXPECT_FALSE(eval(pool.pow(x, pool.integer(-1))));
  BigInt huge = BigInt(1);
  for (int i = 0; i < 70; ++i) huge *= BigInt(2);
  EXPECT_FALSE(eval(pool.pow(x, pool.integer_big(huge))));
  EXPECT_FALSE(eval(pool.func("log", {x})));
  EXPECT_FALSE(eval(pool.func("no_such_function", {x})));
  EXPECT_FALSE(eval(pool.func("min", {x, x})));
  EXPECT_FALSE(eval(pool.symbol("y", Domain::Real)));
  ctx.bind(x, ArbBall::from_f64(2.0, 128));  // the later binding wins
  // With x now the point 2 this is exp(3) = 20.0855..., compared against a reference with more
  // digits than 128 bits can hold.
  const auto e = eval(pool.func("exp", {pool.add({x, pool.integer(1)})}));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->contains(parse("20.0855369231876677409285296545817178969879", 420).inner()));
}

TEST(IntervalEval, FloatConstantsKeepTheirFullPrecision) {
  ExprPool pool;
  // 0.1 at 200 bits is not the double 0.1; at 200 bits the ball is exact.
  BigFloat tenth(0.0, 200);
  mpfr_set_str(tenth.inner(), "0.1", 10, MPFR_RNDN);
  // Interned as a node that holds the BigFloat itself, since building the constant from a double
  // would lose the bits this test is about.
  const ExprId f = pool.intern(node::Float{tenth});
  interval_eval::Context wide(200), narrow(20);
  const auto b = interval_eval::eval(wide, f, pool);
  EXPECT_TRUE(b->is_exact());
  EXPECT_TRUE(b->contains(tenth.inner()));
  // The ball has radius zero, so it holds one number. The double 0.1 differs from it by about
  // 5.6e-18 and must be outside.
  EXPECT_FALSE(b->contains_f64(0.1));
  // 20 bits cannot hold the constant, so the narrow context has to round it and widen the ball
  // until the original is inside.
  EXPECT_TRUE(interval_eval::eval(narrow, f, pool)->contains(tenth.inner()));
}

TEST(IntervalEval, DecidesRelationsInThreeValues) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  using D = interval_eval::Decision;
  // Midpoint and radius of a and of b, the pool method that builds the relation, and the answer
  // expected.
  struct Case {
    double am, ar, bm, br;
    ExprId (ExprPool::*rel)(ExprId, ExprId) const;
    D expected;
  };
  // An answer needs the balls to settle it for all pairs of points. 1 +/- 0.1 and 2 +/- 0.1 give
  // 1.1 < 1.9, which is true throughout. With radius 0.6 the ranges [0.4, 1.6] and [1.4, 2.6]
  // overlap, so the order stays open. Two equal balls with a radius do not prove equality; two
  // equal points do.
  const Case cases[] = {
      {1, 0, 1, 0, &ExprPool::pred_eq, D::True},
      {1, 0.1, 1, 0.1, &ExprPool::pred_eq, D::Undecided},
      {1, 0, 1, 0, &ExprPool::pred_ne, D::False},
      {1, 0, 1, 0, &ExprPool::pred_lt, D::False},
      {1, 0, 1, 0, &ExprPool::pred_le, D::True},
      {1, 0.1, 2, 0.1, &ExprPool::pred_lt, D::True},
      {1, 0.6, 2, 0.6, &ExprPool::pred_gt, D::Undecided},
      {3, 0.1, 2, 0.1, &ExprPool::pred_ge, D::True},
  };
  for (const Case& c : cases) {
    // A new context per row, so no binding carries over from the previous one.
    interval_eval::Context ctx(64);
    ctx.bind(a, ArbBall::make(c.am, c.ar, 64));
    ctx.bind(b, ArbBall::make(c.bm, c.br, 64));
    EXPECT_EQ(interval_eval::decide(ctx, (pool.*c.rel)(a, b), pool), c.expected)
        << c.am << "+/-" << c.ar << " vs " << c.bm << "+/-" << c.br;
  }
  interval_eval::Context ctx(64);
  // a is [0.5, 1.5] and b is the point 1, so a < b holds for some values of a and fails for
  // others.
  ctx.bind(a, ArbBall::make(1, 0.5, 64));
  ctx.bind(b, ArbBall::make(1, 0, 64));
  const ExprId undecided = pool.pred_lt(a, b);
  // The connectives do not use the other operand to settle the result: and with a false operand
  // stays undecided, as does or with a true one below. Callers must not expect full three-valued
  // logic here.
  EXPECT_EQ(interval_eval::decide(ctx, pool.pred_and({undecided, pool.pred_false()}), pool),
            D::Undecided);
  EXPECT_EQ(interval_eval::decide(ctx, pool.pred_or({undecided, pool.pred_true()}), pool),
            D::Undecided);
  EXPECT_EQ(interval_eval::decide(ctx, pool.pred_not(undecided), pool), D::Undecided);
  // A comparison with three operands is answered with Undecided.
  EXPECT_EQ(interval_eval::decide(ctx, pool.predicate(PredicateKind::Lt, {a, b, b}), pool),
            D::Undecided);
  // A piecewise whose first condition is undecided gives no ball.
  const ExprId pw = pool.piecewise({{undecided, a}, {pool.pred_true(), b}}, b);
  // The second condition is true, but the first might hold as well and select a, so taking b could
  // miss the true value.
  EXPECT_FALSE(interval_eval::eval(ctx, pw, pool));
}

TEST(IntervalEval, TooDeepExpressionsReportTheDepthLimit) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  ExprId e = x;
  // Builds 2100 nested calls, one level of depth per step, to go past the evaluator's limit.
  for (int i = 0; i < 2100; ++i) e = pool.func("sin", {e});
  interval_eval::Context ctx(64);
  ctx.bind(x, ArbBall::from_f64(0.5, 64));
  // evaluate() says why it failed, while eval() at the end turns the same failure into an empty
  // result.
  const auto r = interval_eval::evaluate(ctx, e, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-DEPTH-001");
  EXPECT_FALSE(interval_eval::eval(ctx, e, pool));
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// Moves hand the numbers over; the ball left behind takes assignments (copy
// or move, at another precision too) and is destroyed cleanly, and copies
// share nothing with their source.
TEST(BallStorage, MovedFromBallsTakeAssignmentsAndCopiesAreIndependent) {
  ArbBall a = ArbBall::make(1.25, 0.5, 200);
  ArbBall b = std::move(a);
  // The ball is [0.75, 1.75], so 1.7 and 1.8 lie on either side of its upper end.
  EXPECT_TRUE(b.contains_f64(1.7) && !b.contains_f64(1.8));
  a = ArbBall::make(-3.0, 0.0, 64);  // move assignment into the moved-from ball
  // Assignment takes over the precision of the source; the 200 bits the ball had before do not
  // persist.
  EXPECT_EQ(a.prec(), 64u);
  EXPECT_TRUE(a.is_exact() && a.contains_f64(-3.0));
  ArbBall c = std::move(a);
  a = b;  // copy assignment into the moved-from ball
  EXPECT_TRUE(a.contains_f64(0.75) && a.contains_f64(1.75) && !a.contains_f64(1.76));
  // Adds the exact -3 to [0.75, 1.75], which gives [-2.25, -1.25]: -1.5 is now inside and 0.75 is
  // not. b must still hold 0.75, which would fail if the copy above shared its storage.
  a.add_assign(c);  // a's own numbers, not b's
  EXPECT_TRUE(a.contains_f64(-1.5) && !a.contains_f64(0.75));
  EXPECT_TRUE(b.contains_f64(0.75));
  a = a;  // NOLINT: self-assignment keeps the value
  EXPECT_TRUE(a.contains_f64(-1.5));
  std::vector<ArbBall> v;
  // The vector reallocates as it grows and relocates the balls it already has. Each has its own
  // precision, 96 to 195 bits, so a mix-up of numbers or precisions would show in the loop after
  // it.
  for (int i = 0; i < 100; ++i) v.push_back(ArbBall::from_f64(i, 96 + i));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(v[i].is_exact() && v[i].contains_f64(i)) << i;
  // The parts from BigFloats, given up or copied.
  BigFloat m(2.5, 80), r(0.25, 80);
  // The copying construction has to come first, because the next line gives m and r away. Both
  // balls are [2.25, 2.75].
  const ArbBall d(m, r, 80);
  const ArbBall e(std::move(m), std::move(r), 80);
  EXPECT_TRUE(d.contains_f64(2.75) && e.contains_f64(2.25) && !e.contains_f64(2.8));
  // Copies the midpoint out of the ball to show that the moved-in value can still be read through
  // it.
  EXPECT_EQ(BigFloat(e.mid()).to_double(), 2.5);
}

}  // namespace
}  // namespace vortanix
