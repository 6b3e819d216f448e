// Point values through a one-point Taylor model: the midpoint carries the
// working precision (not a double's), and refusals give nothing.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix {
namespace {

TEST(ValueAt, MidpointAtTheWorkingPrecision) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.mul({pool.func("sin", {x}), pool.func("exp", {x})});
  constexpr std::uint32_t prec = 200;
  const BigFloat one(1.0, prec);
  const auto v = taylor::value_at(e, pool, x, one, 4, prec);
  ASSERT_TRUE(v.has_value());
  BigFloat want(0.0, prec + 40), t(0.0, prec + 40), diff(0.0, prec + 40);
  mpfr_set_ui(t.inner(), 1, MPFR_RNDN);
  mpfr_sin(want.inner(), t.inner(), MPFR_RNDN);
  mpfr_exp(t.inner(), t.inner(), MPFR_RNDN);
  mpfr_mul(want.inner(), want.inner(), t.inner(), MPFR_RNDN);
  mpfr_sub(diff.inner(), v->inner(), want.inner(), MPFR_RNDN);
  mpfr_abs(diff.inner(), diff.inner(), MPFR_RNDN);
  // Far below a double's 2^-53: the value is usable for Newton steps at prec.
  EXPECT_LT(mpfr_cmp_d(diff.inner(), 0x1p-180), 0);
  EXPECT_GT(mpfr_get_prec(v->inner()), 53);

  EXPECT_FALSE(taylor::value_at(pool.func("log", {x}), pool, x, BigFloat(-1.0, prec), 4, prec));
  EXPECT_FALSE(taylor::value_at(pool.func("no_such_function", {x}), pool, x, one, 4, prec));
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_FALSE(taylor::value_at(y, pool, x, one, 4, prec));  // unbound symbol
}

}  // namespace
}  // namespace vortanix
