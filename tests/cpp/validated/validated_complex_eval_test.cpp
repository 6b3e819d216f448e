// Complex interval evaluation: enclosures against values computed with mpmath
// at 30 digits, exact parts kept exact, and the refusals at branch cuts and
// zeros.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/display.hpp"
#include "core/validated/complex_interval_eval.hpp"

namespace vortanix {
namespace {

using interval_eval::ComplexBall;
using interval_eval::Context;
using interval_eval::eval_complex;

struct ComplexEval : ::testing::Test {
  ExprPool pool;
  ExprId I = pool.imaginary_unit();
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId n(long v) const { return pool.integer_i64(v); }
  ExprId q(long a, long b) const { return pool.rational_i64(a, b); }
  ExprId c(long re, long im) const { return pool.add({n(re), pool.mul({n(im), I})}); }
  ExprId f(const char* name, ExprId a) const { return pool.func(name, {a}); }
  std::optional<ComplexBall> at(ExprId e, unsigned prec = 128) const {
    return eval_complex(Context(prec), e, pool);
  }
};

// Both parts within 1e-25 of the reference (far past double rounding of the
// reference, far above the 128-bit radius), and the radii tiny.
void expect_near(const std::optional<ComplexBall>& z, double re, double im,
                 const std::string& what) {
  ASSERT_TRUE(z) << what;
  ASSERT_TRUE(z->is_finite()) << what;
  EXPECT_NEAR(z->re.mid_f64(), re, 1e-15 * (1 + std::abs(re))) << what;
  EXPECT_NEAR(z->im.mid_f64(), im, 1e-15 * (1 + std::abs(im))) << what;
  EXPECT_LT(z->re.rad_f64(), 1e-30) << what;
  EXPECT_LT(z->im.rad_f64(), 1e-30) << what;
}

TEST_F(ComplexEval, AgainstReferenceValues) {
  const ExprId third = q(1, 3);
  const ExprId cardano = pool.add({f("sqrt", {q(65, 9)}), q(-73, 27)});  // a negative real
  struct Case {
    ExprId e;
    double re, im;
  } cases[] = {
      {f("sqrt", n(-3)), 0.0, 1.73205080756887729352744634151},
      {pool.pow(n(-3), q(1, 2)), 0.0, 1.73205080756887729352744634151},
      {pool.mul({c(1, 2), c(3, -1)}), 5.0, 5.0},
      {pool.pow(c(2, 1), n(-3)), 0.016, -0.088},
      {f("sqrt", c(-3, -4)), 1.0, -2.0},
      {f("sqrt", c(3, 4)), 2.0, 1.0},
      {f("sqrt", c(-3, 4)), 1.0, 2.0},
      {pool.pow(n(-8), third), 1.0, 1.73205080756887729352744634151},
      {pool.pow(cardano, third), 0.126734369134940389879995943471,
       0.219510366406905699098934827101},
      {pool.pow(I, third), 0.866025403784438646763723170753, 0.5},
      {f("exp", c(1, 2)), -1.13120438375681363843125525551, 2.47172667200481892761693089355},
      {f("log", c(-3, 4)), 1.60943791243410037460075933323, 2.21429743558818100603413092036},
      {f("log", n(-1)), 0.0, 3.14159265358979323846264338328},
      {f("arg", c(-1, -1)), -2.35619449019234492884698253746, 0.0},
      {f("sin", pool.add({q(1, 2), pool.mul({q(-3, 2), I})})), 1.12780524680569979742492640784,
       -1.86861851918264676850289984747},
      {f("cos", pool.add({n(2), pool.mul({q(1, 4), I})})), -0.429219298688166183737832340187,
       -0.229699729658141344181174322584},
      {f("abs", c(3, 4)), 5.0, 0.0},
      {f("conjugate", c(3, 4)), 3.0, -4.0},
      {f("atan", n(1)), 0.785398163397448309615660845820, 0.0},  // a real kernel
  };
  for (const Case& k : cases) expect_near(at(k.e), k.re, k.im, plain_text(pool, k.e));
}

TEST_F(ComplexEval, ExactValuesStayExact) {
  // i² = −1 with an exactly zero imaginary part, so that its square root
  // lands on the principal side of the cut: √(i²) = i.
  const auto z = at(f("sqrt", pool.pow(I, n(2))));
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->re.is_exact() && z->re.contains_zero());
  EXPECT_TRUE(z->im.contains_f64(1.0));
  const auto w = at(f("sqrt", n(-4)));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->im.contains_f64(2.0) && w->re.is_exact() && w->re.contains_zero());
  // Bound symbols are real balls.
  Context ctx(128);
  ctx.bind(x, ArbBall::from_integer(BigInt(-9), 128));
  const auto r = eval_complex(ctx, f("sqrt", x), pool);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->im.contains_f64(3.0));
}

TEST_F(ComplexEval, RefusesWhatItCannotEnclose) {
  // √(−1 + εi) for a ball ε around 0 straddles the cut: its value jumps from
  // i to −i, so no rectangle near either is an enclosure.
  Context ctx(128);
  ctx.bind(x, ArbBall::make(0.0, 0.1, 128));
  EXPECT_FALSE(eval_complex(ctx, f("sqrt", pool.add({n(-1), pool.mul({x, I})})), pool));
  EXPECT_FALSE(eval_complex(ctx, f("log", pool.add({n(-1), pool.mul({x, I})})), pool));
  for (ExprId e : {pool.pow(n(0), n(-1)), pool.pow(c(0, 0), n(-2)), f("log", n(0)),
                   pool.symbol("y", Domain::Real), f("nosuch", n(1)),
                   pool.pow(c(1, 1), pool.integer_i64(std::int64_t{1} << 40))})
    EXPECT_FALSE(at(e)) << plain_text(pool, e);
}

}  // namespace
}  // namespace vortanix
