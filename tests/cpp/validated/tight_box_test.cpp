// Range enclosures on boxes far narrower than the working precision's reach,
// where the model order drops to what the width needs: still enclosures at
// full precision, and no wider than the function's own change across the box.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix {
namespace {

constexpr std::uint32_t kPrec = 170;
constexpr mpfr_prec_t kRef = 400;

using Ref = std::function<void(mpfr_ptr, mpfr_srcptr)>;

// The principal W by Newton's method from 0.5 (x near 0.7 here).
void lambert_w_ref(mpfr_ptr w, mpfr_srcptr x) {
  BigFloat e(0.0, kRef), f(0.0, kRef), d(0.0, kRef);
  mpfr_set_d(w, 0.5, MPFR_RNDN);
  for (int i = 0; i < 40; ++i) {
    mpfr_exp(e.inner(), w, MPFR_RNDN);
    mpfr_mul(f.inner(), w, e.inner(), MPFR_RNDN);
    mpfr_sub(f.inner(), f.inner(), x, MPFR_RNDN);
    mpfr_add_ui(d.inner(), w, 1, MPFR_RNDN);
    mpfr_mul(d.inner(), d.inner(), e.inner(), MPFR_RNDN);
    mpfr_div(f.inner(), f.inner(), d.inner(), MPFR_RNDN);
    mpfr_sub(w, w, f.inner(), MPFR_RNDN);
  }
}

TEST(TightBoxes, EnclosuresHoldAtFullPrecisionAndStayAsNarrowAsTheBox) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto f = [&](const char* name) { return pool.func(name, {x}); };
  struct Case {
    ExprId expr;
    Ref ref;
  };
  const Case cases[] = {
      {f("gamma"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_gamma(y, t, MPFR_RNDN); }},
      {f("erf"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_erf(y, t, MPFR_RNDN); }},
      {f("lambert_w"), lambert_w_ref},
      {f("bessel_j0"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_j0(y, t, MPFR_RNDN); }},
      {f("dilog"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_li2(y, t, MPFR_RNDN); }},
      {f("sqrt"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_sqrt(y, t, MPFR_RNDN); }},
      {f("sinh"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_sinh(y, t, MPFR_RNDN); }},
      {f("atan"), [](mpfr_ptr y, mpfr_srcptr t) { mpfr_atan(y, t, MPFR_RNDN); }},
      {pool.mul({x, pool.func("exp", {f("sin")})}),
       [](mpfr_ptr y, mpfr_srcptr t) {
         mpfr_sin(y, t, MPFR_RNDN);
         mpfr_exp(y, y, MPFR_RNDN);
         mpfr_mul(y, y, t, MPFR_RNDN);
       }},
  };
  // Half-widths 2^-134 (a point at 170 bits), 2^-60 and 0: orders 1, 3 and 1.
  for (long shift : {133L, 59L, -1L}) {
    BigFloat lo(0.7, kPrec), hi(0.7, kPrec);
    if (shift >= 0) mpfr_add_d(hi.inner(), lo.inner(), std::ldexp(1.0, -shift), MPFR_RNDU);
    const bounds::Box box{BoxEntry{x, lo, hi}};
    bounds::EnclosureConfig config;
    config.prec = kPrec;
    config.tol = 1e-45;
    for (const Case& c : cases) {
      auto r = bounds::enclosure_search(c.expr, pool, box, config);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      const BigFloat blo = r->ball.lo(), bhi = r->ball.hi();
      BigFloat ya(0.0, kRef), t(0.0, kRef), width(0.0, kRef);
      for (mpfr_srcptr at : {lo.inner(), hi.inner()}) {
        mpfr_set(t.inner(), at, MPFR_RNDN);
        c.ref(ya.inner(), t.inner());
        EXPECT_LE(mpfr_cmp(blo.inner(), ya.inner()), 0) << shift;
        EXPECT_GE(mpfr_cmp(bhi.inner(), ya.inner()), 0) << shift;
      }
      // No wider than the change across the box (|f'| < 4 here) plus a few
      // thousand ulps of rounding.
      mpfr_sub(width.inner(), bhi.inner(), blo.inner(), MPFR_RNDU);
      mpfr_sub(t.inner(), hi.inner(), lo.inner(), MPFR_RNDU);
      mpfr_mul_ui(t.inner(), t.inner(), 4, MPFR_RNDU);
      mpfr_add_d(t.inner(), t.inner(), std::ldexp(1.0, -(static_cast<int>(kPrec) - 12)), MPFR_RNDU);
      EXPECT_LE(mpfr_cmp(width.inner(), t.inner()), 0) << shift;
    }
  }
}

}  // namespace
}  // namespace vortanix
