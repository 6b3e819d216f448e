// Point boxes through one ball evaluation: never wider than the one-point
// Taylor model they replace, and declined wherever a rule might refuse or a
// function meets a rounded argument.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix {
namespace {

using Build = std::function<ExprId(ExprPool&, ExprId)>;

ExprId fn(const ExprPool& p, const char* name, ExprId a) { return p.func(name, {a}); }

// The Taylor model of expr at the point, as a ball.
std::optional<ArbBall> model_at(ExprId expr, const ExprPool& pool, const bounds::Box& box,
                                std::uint32_t prec) {
  // Order 1 is passed here, while the test asks enclose() for 6. At a point box the two must not
  // differ, because the test compares the midpoints for exact equality.
  auto ctx = TaylorContext::create(pool, box, 1, prec);
  if (!ctx) return std::nullopt;
  auto m = ctx->model_of(expr);
  if (!m) return std::nullopt;
  // The polynomial's range alone does not enclose the function, since the truncation error sits in
  // the remainder. Without that term the reference ball would be too narrow and the containment
  // check below would be too strict.
  return ArbBall::add(m->range_bound(), m->remainder);
}

struct Case {
  std::string label;
  Build build;
  // The flag works one way: true demands a ball from enclose_point(), while false lets the test
  // accept either a ball or a decline.
  bool direct;  // every function and power takes x itself: the ball path applies
};

TEST(PointEnclosure, InsideTheModelOfThePoint) {
  const auto f1 = [](const char* name) {
    // The inner lambda outlives this call, so it copies the pointer. That is enough because every
    // name passed in is a string literal.
    return Build([name](ExprPool& p, ExprId x) { return fn(p, name, x); });
  };
  const std::vector<Case> cases = {
      {"sqrt", f1("sqrt"), true},
      {"gamma", f1("gamma"), true},
      {"dilog", f1("dilog"), true},
      {"lambert_w", f1("lambert_w"), true},
      {"erf + x^3",
       [](ExprPool& p, ExprId x) {
         return p.add({fn(p, "erf", x), p.pow(x, p.integer(3))});
       },
       true},
      {"J0·cosh",
       [](ExprPool& p, ExprId x) {
         return p.mul({fn(p, "bessel_j0", x), fn(p, "cosh", x)});
       },
       true},
      {"log·atan",
       [](ExprPool& p, ExprId x) {
         return p.mul({fn(p, "log", x), fn(p, "atan", x)});
       },
       true},
      {"digamma - trigamma",
       [](ExprPool& p, ExprId x) {
         return p.add({fn(p, "digamma", x), p.mul({p.integer(-1), fn(p, "trigamma", x)})});
       },
       true},
      // Rounded arguments: the model decides.
      {"exp(sin x)·x",
       [](ExprPool& p, ExprId x) {
         return p.mul({fn(p, "exp", fn(p, "sin", x)), x});
       },
       false},
      {"x^(1/3)", [](ExprPool& p, ExprId x) { return p.pow(x, p.rational(1, 3)); }, false},
      {"1/(1+x^2)",
       [](ExprPool& p, ExprId x) {
         return p.pow(p.add({p.integer(1), p.pow(x, p.integer(2))}), p.integer(-1));
       },
       false},
      {"J0(5x)",
       [](ExprPool& p, ExprId x) {
         return fn(p, "bessel_j0", p.mul({p.integer(5), x}));
       },
       false},
  };
  for (const Case& c : cases) {
    // All four points are positive, so log, sqrt and gamma are defined at each. 2.5 and 17.25 are
    // exact even at 24 bits, while 0.3 and 0.7 have no finite binary expansion.
    for (double t : {0.3, 0.7, 2.5, 17.25}) {
      for (std::uint32_t prec : {24u, 53u, 170u, 400u}) {
        // The real dilogarithm ends at x = 1, so 2.5 and 17.25 are left out and 0.3 and 0.7 remain
        // for it.
        if (c.label == "dilog" && t > 1) continue;
        // Expression ids belong to the pool that made them, so x and the expression are built anew
        // along with it in each round.
        ExprPool pool;
        const ExprId x = pool.symbol("x", Domain::Real);
        const ExprId e = c.build(pool, x);
        // Both ends come from the same conversion at the same precision. Whatever rounding t
        // suffers, they stay equal and the box stays a point.
        const bounds::Box box{BoxEntry{x, BigFloat(t, prec), BigFloat(t, prec)}};
        const auto fast = bounds::enclose_point(e, pool, box, prec);
        const auto model = model_at(e, pool, box, prec);
        const std::string what =
            c.label + " at " + std::to_string(t) + ", " + std::to_string(prec) + " bits";
        // The fatal form is needed because the model is dereferenced further down, in both
        // branches.
        ASSERT_TRUE(model.has_value()) << what;
        if (c.direct) {
          ASSERT_TRUE(fast.has_value()) << what;
        }
        const auto via = bounds::enclose(e, pool, box, 6, prec);
        ASSERT_TRUE(via.has_value()) << what;
        // With no ball, enclose() has to fall back on the model, so its midpoint must match the
        // reference one. Radii are not compared.
        if (!fast) {
          // enclose() built the model.
          EXPECT_TRUE(mpfr_equal_p(via->mid().inner(), model->mid().inner())) << what;
          continue;
        }
        // The ball must lie inside the model's interval: mlo <= flo and fhi <= mhi. Equal ends
        // pass, and a NaN end fails because MPFR's ordered comparisons are false for NaN.
        const BigFloat flo = fast->lo(), fhi = fast->hi(), mlo = model->lo(), mhi = model->hi();
        EXPECT_TRUE(mpfr_lessequal_p(mlo.inner(), flo.inner()) &&
                    mpfr_lessequal_p(fhi.inner(), mhi.inner()))
            << what;
        // enclose() takes the ball.
        EXPECT_TRUE(mpfr_equal_p(via->mid().inner(), fast->mid().inner())) << what;
      }
    }
  }
}

TEST(PointEnclosure, DeclinedWhereARuleMightRefuse) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  // Several entries have a perfectly good value at their point and must still be declined: sqrt at
  // 0, gamma at -0.5, floor and tan at 0.5. The others fail by shape or edge: x*y uses a symbol
  // the box does not bind, x^x has no constant exponent, and lambert_w sits at its branch point
  // near -1/e. The huge exponent 2^40 is shifted in 64 bits because a 32-bit int could not hold
  // it.
  const std::vector<std::pair<ExprId, double>> cases = {
      {fn(pool, "sqrt", x), 0.0},
      {fn(pool, "log", x), 0.0},
      {pool.pow(x, pool.integer(-1)), 0.0},
      {pool.pow(x, pool.rational(1, 2)), 0.0},
      {fn(pool, "gamma", x), -0.5},
      {fn(pool, "dilog", x), 1.0},
      {fn(pool, "lambert_w", x), -0.36787944117144233},
      {fn(pool, "floor", x), 0.5},
      {fn(pool, "tan", x), 0.5},
      {pool.mul({x, y}), 0.5},
      {pool.pow(x, pool.integer_i64(std::int64_t{1} << 40)), 0.5},
      {pool.pow(x, x), 0.5},
  };
  for (const auto& [e, t] : cases) {
    // A double has 53 significant bits, so 128 bits hold each t exactly and the edge points are
    // not moved by rounding.
    const bounds::Box box{BoxEntry{x, BigFloat(t, 128), BigFloat(t, 128)}};
    EXPECT_FALSE(bounds::enclose_point(e, pool, box, 128)) << t;
  }
  // Not a point box, or a precision out of range.
  const ExprId s = fn(pool, "sin", x);
  // sin is defined on the whole real line, so the box of width 0.25 is the only reason to decline
  // here.
  EXPECT_FALSE(bounds::enclose_point(
      s, pool, bounds::Box{BoxEntry{x, BigFloat(0.5, 64), BigFloat(0.75, 64)}}, 64));
  // The box is now a valid point at 64 bits, which leaves the precision argument of 0 as the sole
  // cause.
  EXPECT_FALSE(bounds::enclose_point(
      s, pool, bounds::Box{BoxEntry{x, BigFloat(0.5, 64), BigFloat(0.5, 64)}}, 0));
}

}  // namespace
}  // namespace vortanix
