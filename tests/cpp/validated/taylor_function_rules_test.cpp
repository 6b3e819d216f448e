// The function rules' Taylor coefficients at known expansion points, against
// closed forms: each coefficient ball must contain the exact value, and be
// narrow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "core/validated/taylor_model.hpp"
#include "core/validated/taylor_shape.hpp"
#include "core/validated/taylor_trig.hpp"

namespace vortanix {
namespace {

// At 128 bits the coefficient balls can be far narrower than a double's spacing, which the width
// limit of 1e-20 in the first test depends on.
constexpr std::uint32_t kPrec = 128;

// The model mid + rad·t of one variable at order n.
TaylorModel var_model(double mid, double rad, std::uint64_t n) {
  // Both doubles fit exactly into 128 bits, so the model covers exactly [mid - rad, mid + rad] as
  // t runs over [-1, 1].
  const BigFloat m(mid, kPrec), r(rad, kPrec);
  return TaylorModel::variable(0, m.inner(), r.inner(), 1, n, kPrec);
}

ArbBall coefficient(const TaylorModel& m, std::uint32_t k) {
  // A power without an entry counts as an exact zero. Such a coefficient passes the width check on
  // its own, so only the comparison with the expected value can catch a term that was wrongly
  // dropped.
  const auto it = m.terms.find(Exponents{k});
  return it == m.terms.end() ? ArbBall::zero(kPrec) : it->second;
}

TEST(TaylorFunctionRules, CoefficientsAtKnownPoints) {
  const double pi = std::numbers::pi, sp = std::sqrt(pi), g = std::numbers::egamma;
  using Rule = std::function<std::expected<TaylorModel, EnclosureError>(const TaylorModel&)>;
  struct Case {
    const char* name;
    Rule rule;
    double mid, rad;
    std::vector<double> want;  // coefficients in t
  };
  // Coefficients are in t, not x, so entry k is the k-th derivative at mid divided by k! and
  // multiplied by rad^k. For asin at 0 with rad 0.5, the x^3/6 term becomes 0.125/6 = 1/48. For
  // sqrt at 4 with rad 1 the scaling vanishes and the plain series 2, 1/4, -1/64, 1/512 remains.
  const Case cases[] = {
      {"sin", taylor::sin_rule, 0, 1, {0, 1, 0, -1.0 / 6, 0, 1.0 / 120}},
      {"cos", taylor::cos_rule, 0, 1, {1, 0, -0.5, 0, 1.0 / 24, 0}},
      {"cosh", taylor::cosh_rule, 0, 1, {1, 0, 0.5, 0, 1.0 / 24}},
      {"sqrt", taylor::sqrt_rule, 4, 1, {2, 0.25, -1.0 / 64, 1.0 / 512}},
      {"atan", taylor::atan_rule, 0, 1, {0, 1, 0, -1.0 / 3, 0, 0.2}},
      {"asin", taylor::asin_rule, 0, 0.5, {0, 0.5, 0, 1.0 / 48}},
      {"erf", taylor::erf_rule, 0, 1, {0, 2 / sp, 0, -2 / (3 * sp)}},
      {"asinh", taylor::asinh_rule, 0, 1, {0, 1, 0, -1.0 / 6}},
      {"atanh", taylor::atanh_rule, 0, 0.5, {0, 0.5, 0, 1.0 / 24}},
      {"bessel_j0", taylor::bessel_j0_rule, 0, 1, {1, 0, -0.25, 0, 1.0 / 64}},
      {"bessel_j1", taylor::bessel_j1_rule, 0, 1, {0, 0.5, 0, -1.0 / 16}},
      {"lambert_w", taylor::lambert_w_rule, 0, 0.25, {0, 0.25, -1.0 / 16, 1.5 / 64}},
      {"fresnelc", taylor::fresnelc_rule, 0, 1, {0, 1, 0, 0, 0, -pi * pi / 40}},
      {"fresnels", taylor::fresnels_rule, 0, 1, {0, 0, 0, pi / 6, 0, 0}},
      {"gamma", taylor::gamma_rule, 1, 0.5, {1, -g * 0.5, (g * g + pi * pi / 6) / 2 * 0.25}},
      {"digamma",
       taylor::digamma_rule,
       1,
       0.5,
       {-g, pi * pi / 6 * 0.5, -1.2020569031595942 * 0.25}},
      {"trigamma", taylor::trigamma_rule, 1, 0.5, {pi * pi / 6, -2 * 1.2020569031595942 * 0.5}},
      {"dilog", taylor::dilog_rule, 0, 0.5, {0, 0.5, 0.25 / 4, 0.125 / 9, 0.0625 / 16}},
      // Expansion point 0.5 takes the forward recurrence: Li2' = -log(1-x)/x, Li2'' at 1/2.
      {"dilog",
       taylor::dilog_rule,
       0.5,
       0.25,
       {pi * pi / 12 - std::log(2.0) * std::log(2.0) / 2, 2 * std::log(2.0) * 0.25,
        4 * (1 - std::log(2.0)) / 2 * 0.0625}},
  };
  for (const Case& c : cases) {
    // The order follows from the list length: six expected values ask for order 5, three ask for
    // order 2. Adding a value to a case therefore also raises the order its rule is run at.
    const auto m = c.rule(var_model(c.mid, c.rad, c.want.size() - 1));
    ASSERT_TRUE(m) << c.name << ": " << m.error().text;
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      const ArbBall b = coefficient(*m, static_cast<std::uint32_t>(k));
      // The double of the closed form is within 1e-15 relative of it.
      const double w = c.want[k];
      // The ball is usually narrower than the rounding error of w, so strict containment of w
      // could fail for a correct rule. Each end gets a slack of 1e-15 * (1 + |w|), which stays at
      // 1e-15 when w is 0 and is 2e-15 when w is 1.
      const double lo = b.lo_f64(), hi = b.hi_f64();
      EXPECT_LE(lo, w + 1e-15 * (1 + std::fabs(w))) << c.name << " c" << k;
      EXPECT_GE(hi, w - 1e-15 * (1 + std::fabs(w))) << c.name << " c" << k;
      // The two checks above would accept an arbitrarily wide ball. This limit, far below their
      // slack, turns them into a real test of the coefficient's value.
      EXPECT_LT(b.width_upper().to_double(), 1e-20) << c.name << " c" << k;
    }
    // Only finiteness is required of the remainder; its size is not tested here.
    EXPECT_TRUE(m->remainder.is_finite()) << c.name;
  }
}

TEST(TaylorFunctionRules, DomainEdgesAreRefused) {
  struct Case {
    const char* name;
    std::expected<TaylorModel, EnclosureError> (*rule)(const TaylorModel&);
    double mid, rad;
  };
  // Each interval mid ± rad touches or crosses an edge of the domain. acosh gets [1, 2], which
  // only touches 1, and gamma gets [0, 1], which touches the pole at 0. lambert_w gets [-0.5, 1],
  // which passes below -1/e, about -0.368, and tan gets [1.4, 1.6], which contains pi/2, about
  // 1.571.
  const Case cases[] = {
      {"sqrt", taylor::sqrt_rule, 0, 1},
      {"asin", taylor::asin_rule, 0, 1},
      {"atanh", taylor::atanh_rule, 0, 1},
      {"acosh", taylor::acosh_rule, 1.5, 0.5},
      {"lambert_w", taylor::lambert_w_rule, 0.25, 0.75},
      {"gamma", taylor::gamma_rule, 0.5, 0.5},
      {"digamma", taylor::digamma_rule, 0.5, 0.5},
      {"trigamma", taylor::trigamma_rule, 0.5, 0.5},
      {"tan", taylor::tan_rule, 1.5, 0.1},
  };
  for (const Case& c : cases) {
    const auto m = c.rule(var_model(c.mid, c.rad, 4));
    ASSERT_FALSE(m) << c.name;
    // Failing is not enough: the kind must be a domain violation, so a rule that gives up for
    // another reason does not pass.
    EXPECT_EQ(m.error().kind, EnclosureKind::DomainViolation) << c.name << ": " << m.error().text;
  }
  const auto z = taylor::hurwitz_zeta_values(ArbBall::from_f64(1.0, kPrec), 3, kPrec);
  // The result is tested before its size is read. The two entries are zeta(2) and zeta(3), in that
  // order, because the shift is 1.
  ASSERT_TRUE(z && z->size() == 2);
  EXPECT_NEAR((*z)[0].mid().to_double(), std::numbers::pi * std::numbers::pi / 6, 1e-15);
  EXPECT_NEAR((*z)[1].mid().to_double(), 1.2020569031595942, 1e-15);
}

TEST(TaylorFunctionRules, TailBoundOverK) {
  const auto b = [](double v) { return BigFloat(v, kPrec); };
  // x/R = 1/2, k = 3: (1/2)^3 / (3 / 2) = 1/12, rounded up by a few ulps.
  const auto t = taylor::tail_bound_over_k(b(1), b(2), 3, kPrec);
  ASSERT_TRUE(t.has_value());
  // The result must be a true upper bound, so it may not fall below 1/12, yet it may exceed it by
  // less than 1e-15.
  EXPECT_GE(mpfr_get_d(t->inner(), MPFR_RNDU), 1.0 / 12);
  EXPECT_LT(mpfr_get_d(t->inner(), MPFR_RNDU), 1.0 / 12 + 1e-15);
  // The formula divides by 1 - x/R, which is 0 here and negative for 3/2 on the next line. A zero
  // R, an infinite x and a NaN R must give no bound either, rather than an infinite or NaN one.
  EXPECT_FALSE(taylor::tail_bound_over_k(b(2), b(2), 3, kPrec));  // ratio reaches 1
  EXPECT_FALSE(taylor::tail_bound_over_k(b(3), b(2), 3, kPrec));
  EXPECT_FALSE(taylor::tail_bound_over_k(b(1), b(0), 3, kPrec));
  EXPECT_FALSE(taylor::tail_bound_over_k(b(INFINITY), b(2), 3, kPrec));
  EXPECT_FALSE(taylor::tail_bound_over_k(b(1), b(NAN), 3, kPrec));
  // |M| q^k / (1 - q) with M = [-3, 3], q = 1/2, k = 2: 3/4 / (1/2) = 3/2.
  const auto g = taylor::geometric_tail_bound(ArbBall::make(0, 3, kPrec), b(1), b(2), 2, kPrec);
  ASSERT_TRUE(g.has_value());
  EXPECT_GE(mpfr_get_d(g->inner(), MPFR_RNDU), 1.5);
  EXPECT_LT(mpfr_get_d(g->inner(), MPFR_RNDU), 1.5 + 1e-15);
  // M is the exact value 1, so the ratio of 1 alone forces the refusal. The next line reverses
  // this: the ratio is a valid 1/2, but M is unbounded.
  EXPECT_FALSE(taylor::geometric_tail_bound(ArbBall::make(1, 0, kPrec), b(2), b(2), 2, kPrec));
  EXPECT_FALSE(taylor::geometric_tail_bound(ArbBall::unbounded(kPrec), b(1), b(2), 2, kPrec));
  const auto m = [&](double a, std::optional<double> o) {
    return mpfr_get_d(
        taylor::min_optional(b(a), o ? std::optional<BigFloat>(b(*o)) : std::nullopt).inner(),
        MPFR_RNDN);
  };
  EXPECT_EQ(m(2, std::nullopt), 2);
  EXPECT_EQ(m(2, 1), 1);
  EXPECT_EQ(m(2, 3), 2);
  // A NaN candidate must be ignored like an absent one, so the first argument survives instead of
  // the NaN spreading into the bound.
  EXPECT_EQ(m(2, NAN), 2);
}

}  // namespace
}  // namespace vortanix
