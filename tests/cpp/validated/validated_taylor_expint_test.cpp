// Taylor models of the exponential-integral family: enclosure of the true
// function over boxes, shrinking remainders, the series' coefficients, the
// refusals, and the capability the registry derives from the rules.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/primitive/registry.hpp"
#include "core/validated/interval_eval.hpp"
#include "core/validated/taylor_context.hpp"
#include "core/validated/taylor_expint.hpp"

namespace vortanix {
namespace {

// Checks the Taylor model rules for Ei, li, Si, Ci, Shi and Chi in three ways: containment of
// high-precision ball values across whole boxes, agreement with decimal reference values at box
// centres, and exact series coefficients. Most tests go through TaylorContext, which maps each box
// to normalised variables t in [-1, 1], and evaluate the resulting model with value_at. Others
// call the taylor:: rules directly on a model of the argument, which shows the bare series before
// any logarithm is added. The rest pin the refusal messages and the capability that the registry
// reports.
constexpr std::uint32_t kPrec = 128;
// The oracle runs well above the model's 128 bits, so its own radius does not spoil the
// containment checks.
constexpr std::uint32_t kOraclePrec = 320;

BoxEntry entry(ExprId s, double lo, double hi) { return {s, BigFloat(lo, 53), BigFloat(hi, 53)}; }

// The model's value (polynomial plus remainder) at the normalised point t.
ArbBall value_at(const TaylorModel& m, const std::vector<ArbBall>& t) {
  // The remainder belongs to the value: without it the truncated polynomial could miss the
  // function.
  ArbBall sum = m.remainder;
  for (const auto& [e, c] : m.terms) {
    ArbBall term = c;
    // Each exponent vector has one entry per variable, so t must have at least as many points as
    // the model has variables.
    for (std::size_t i = 0; i < e.size(); ++i)
      term = ArbBall::mul(term, *ball::powi(t[i], static_cast<std::int64_t>(e[i])));
    sum = ArbBall::add(sum, term);
  }
  return sum;
}

// Tests containment of the closed balls, not overlap, so the order of the arguments matters. Equal
// endpoints count as inside.
bool inside(const ArbBall& inner, const ArbBall& outer) {
  const BigFloat il = inner.lo(), ih = inner.hi(), ol = outer.lo(), oh = outer.hi();
  return mpfr_lessequal_p(ol.inner(), il.inner()) && mpfr_lessequal_p(ih.inner(), oh.inner());
}

std::string message_of(const std::expected<TaylorModel, TaylorFailure>& m) {
  if (m) return "<model>";
  // std::get throws if the failure is not an EnclosureError, so this suits only failures of that
  // kind.
  return std::get<EnclosureError>(m.error()).message();
}

struct ExpInt : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);

  ExprId fn(std::string_view name, ExprId arg) { return pool.func(name, {arg}); }

  std::expected<TaylorModel, TaylorFailure> model(ExprId e, std::vector<BoxEntry> box,
                                                  std::uint64_t order) {
    auto ctx = TaylorContext::create(pool, box, order, kPrec);
    EXPECT_TRUE(ctx);
    return ctx->model_of(e);
  }

  // The ball kernels at a point of the box, at far higher precision.
  std::optional<ArbBall> oracle(ExprId e, const TaylorContext& ctx,
                                const std::vector<BoxEntry>& box, const std::vector<ArbBall>& t) {
    // Binds each symbol to mid + rad·t. The context must be the one that produced the model,
    // because its mid and rad define what t means.
    interval_eval::Context ic(kOraclePrec);
    for (std::size_t i = 0; i < box.size(); ++i)
      ic.bind(box[i].symbol,
              ArbBall::add(ArbBall::from_float(ctx.mid(i), kOraclePrec),
                           ArbBall::mul(ArbBall::from_float(ctx.rad(i), kOraclePrec), t[i])));
    return interval_eval::eval(ic, e, pool);
  }
};

// Wide boxes on purpose: there the logarithm's remainder makes Ei, Ci and
// Chi loose, and soundness is what is checked; tightness is checked on the
// narrow boxes of the reference values below.
TEST_F(ExpInt, ModelsEncloseTheFunctionsOverTheirBoxes) {
  struct Case {
    const char* what;
    ExprId e;
    std::vector<BoxEntry> box;
  };
  const ExprId one = pool.integer(1);
  // Arguments that meet a logarithm keep clear of its singularity: x^2 + 1 lies in [1, 2], x + y
  // in [1.25, 2.75], and the li boxes stay on one side of 1. Si and Shi are entire, so their boxes
  // may cross 0.
  const std::vector<Case> cases = {
      {"Ei(x), x > 0", fn("Ei", x), {entry(x, 0.5, 1.5)}},
      {"Ei(x), x < 0", fn("Ei", x), {entry(x, -2.5, -0.25)}},
      {"Ei(x^2 + 1)", fn("Ei", pool.add({pool.pow(x, pool.integer(2)), one})), {entry(x, -1, 1)}},
      {"li(x) below 1", fn("li", x), {entry(x, 0.3, 0.6)}},
      {"li(x) above 1", fn("li", x), {entry(x, 1.5, 4)}},
      {"Si(x) across 0", fn("Si", x), {entry(x, -3, 3)}},
      {"Ci(x)", fn("Ci", x), {entry(x, 0.5, 4)}},
      {"Shi(x) across 0", fn("Shi", x), {entry(x, -2, 2)}},
      {"Chi(x)", fn("Chi", x), {entry(x, 0.3, 2)}},
      {"Si(x*y)", fn("Si", pool.mul({x, y})), {entry(x, -1, 2), entry(y, 0.5, 1.5)}},
      {"Chi(x + y) * Shi(x)",
       pool.mul({fn("Chi", pool.add({x, y})), fn("Shi", x)}),
       {entry(x, 0.25, 0.75), entry(y, 1, 2)}},
  };
  // Multiples of 1/8 are exact in binary. Both ends are included, and the inner points are not
  // symmetric, so an error in the sign of an odd term cannot hide.
  const double ts[] = {-1.0, -0.625, -0.25, 0.0, 0.375, 0.75, 1.0};
  for (const Case& c : cases) {
    for (std::uint64_t order : {2u, 6u, 12u}) {
      auto ctx = TaylorContext::create(pool, c.box, order, kPrec);
      ASSERT_TRUE(ctx);
      const auto m = ctx->model_of(c.e);
      ASSERT_TRUE(m) << c.what << " order " << order << ": " << message_of(m);
      // Without this an infinite remainder would satisfy every containment check below.
      ASSERT_TRUE(m->enclosure().is_finite()) << c.what;
      for (double t0 : ts) {
        for (double t1 : ts) {
          std::vector<ArbBall> t{ArbBall::from_f64(t0, kOraclePrec)};
          if (c.box.size() == 2) t.push_back(ArbBall::from_f64(t1, kOraclePrec));
          const auto truth = oracle(c.e, *ctx, c.box, t);
          ASSERT_TRUE(truth) << c.what;
          const ArbBall v = value_at(*m, t);
          EXPECT_TRUE(inside(*truth, v))
              << c.what << " order " << order << " at t = " << t0 << ", " << t1;
          // With one variable t1 is unused, so further passes would repeat the same point. A
          // one-variable box gets 7 samples and a two-variable box 49.
          if (c.box.size() == 1) break;
        }
      }
    }
  }
}

// Independent reference values, computed with mpmath at 30 digits
// (mpmath.ei, si, ci, shi, chi, li) at the centre of each box, t = 0.
TEST_F(ExpInt, CentreValuesAgreeWithReferenceValues) {
  struct Ref {
    const char* name;
    double at;
    const char* value;
  };
  const Ref refs[] = {
      {"Ei", 1.25, "2.58104797435547581971161557412"},
      {"Ei", -1.5, "-0.100019582406632651901909339912"},
      {"Si", 2.5, "1.77852017344382664210031198174"},
      {"Ci", 0.75, "0.152163600980330236553095431749"},
      {"Shi", -1.75, "-2.07657117184079807723153787298"},
      {"Chi", 1.5, "1.60063293336158259302775098811"},
      {"li", 3.0, "2.16358859466719197287692236735"},
      {"li", 0.5, "-0.378671043061087976727207184637"},
  };
  for (const Ref& r : refs) {
    // The box reaches 0.125 to each side of the reference point, so that point is the midpoint and
    // corresponds to t = 0.
    const auto m = model(fn(r.name, x), {entry(x, r.at - 0.125, r.at + 0.125)}, 10);
    ASSERT_TRUE(m) << r.name << ": " << message_of(m);
    // At t = 0 every term but the constant one vanishes, so this compares the constant coefficient
    // plus the remainder.
    const ArbBall v = value_at(*m, {ArbBall::from_f64(0.0, kPrec)});
    BigFloat want(0.0, 128);
    mpfr_set_str(want.inner(), r.value, 10, MPFR_RNDN);
    // The reference carries 30 digits; allow its last one.
    const ArbBall ref(want, BigFloat(1e-29, 53), 128);
    const BigFloat lo = v.lo(), hi = v.hi(), rlo = ref.lo(), rhi = ref.hi();
    // Overlap is enough here, unlike in the sampled test: the reference is itself a ball of radius
    // 1e-29, and the model's ball may be narrower than that.
    EXPECT_TRUE(mpfr_lessequal_p(lo.inner(), rhi.inner()) &&
                mpfr_lessequal_p(rlo.inner(), hi.inner()))
        << r.name << "(" << r.at << ")";
    // And the model says something there, not merely something sound.
    EXPECT_LT(v.rad_f64(), 1e-3) << r.name << "(" << r.at << ")";
  }
}

TEST_F(ExpInt, RemaindersShrinkWithTheOrder) {
  // Odd orders, so that an odd series gains a degree each time. li is Ei of
  // a logarithm, whose own remainder shrinks only where the box
  // stays well away from log's singularity relative to its width.
  struct Case {
    ExprId e;
    double lo, hi;
  };
  // Each box is narrow compared with its distance from the singularity. For li on [4, 6] the
  // midpoint is 5 and the radius 1, so the terms of the logarithm shrink by about 1/5 per degree.
  const Case cases[] = {{fn("Ei", x), 1.25, 2.25},  {fn("Si", x), -1, 1},
                        {fn("Ci", x), 1.25, 2.25},  {fn("Shi", x), 1.25, 2.25},
                        {fn("Chi", x), 1.25, 2.25}, {fn("li", x), 4, 6}};
  for (const Case& c : cases) {
    // Starting at infinity lets the first order pass with any finite radius. After that each order
    // must strictly improve on the one before.
    double previous = std::numeric_limits<double>::infinity();
    for (std::uint64_t order : {1u, 3u, 7u, 15u}) {
      const auto m = model(c.e, {entry(x, c.lo, c.hi)}, order);
      ASSERT_TRUE(m) << message_of(m);
      const double r = m->remainder.rad_f64();
      EXPECT_LT(r, previous) << "node " << c.e << " order " << order;
      previous = r;
    }
    EXPECT_LT(previous, 1e-7) << "node " << c.e;
  }
}

TEST_F(ExpInt, SeriesCoefficientsOfTheUnitVariable) {
  // u = t over [-1, 1]: the model's coefficients are the series' own.
  const TaylorModel u = *model(x, {entry(x, -1, 1)}, 6);
  struct Coefficient {
    ExpIntKind kind;
    std::uint32_t degree;
    double value;
  };
  // The coefficient of degree n has size 1/(n·n!): degree 3 gives 1/(3·6) = 1/18, degree 5 gives
  // 1/(5·120) = 1/600 and degree 6 gives 1/(6·720) = 1/4320. The signs alternate for Si and Ci but
  // not for Ei, Shi and Chi.
  const Coefficient cs[] = {
      {ExpIntKind::Si, 1, 1.0},         {ExpIntKind::Si, 2, 0.0},  {ExpIntKind::Si, 3, -1.0 / 18},
      {ExpIntKind::Si, 5, 1.0 / 600},   {ExpIntKind::Ci, 1, 0.0},  {ExpIntKind::Ci, 2, -0.25},
      {ExpIntKind::Ci, 4, 1.0 / 96},    {ExpIntKind::Ei, 2, 0.25}, {ExpIntKind::Shi, 3, 1.0 / 18},
      {ExpIntKind::Chi, 6, 1.0 / 4320},
  };
  for (const Coefficient& c : cs) {
    // ei_rule returns only the power series, without the logarithm and Euler's constant. That is
    // why Ei, Ci and Chi can be expanded here on a box that contains 0.
    const auto s = taylor::ei_rule(u, c.kind);
    ASSERT_TRUE(s);
    const auto it = s->terms.find(Exponents{c.degree});
    ASSERT_NE(it, s->terms.end()) << c.degree;
    EXPECT_NEAR(it->second.mid_f64(), c.value, 1e-30)
        << static_cast<int>(c.kind) << " " << c.degree;
    // A degree the series skips is still stored as a term, and it must be an exact zero: a
    // rounding radius there would widen the model for nothing.
    if (c.value == 0.0) {
      EXPECT_TRUE(it->second.is_exact() && it->second.mid().is_zero());
    }
  }
  // No constant term: the series starts at degree 1.
  const auto ei = taylor::ei_rule(u, ExpIntKind::Ei);
  ASSERT_TRUE(ei);
  // The constant term may be absent or stored as zero, and both mean the same.
  const auto c0 = ei->terms.find(Exponents{0});
  EXPECT_TRUE(c0 == ei->terms.end() || c0->second.mid().is_zero());
}

TEST_F(ExpInt, ZeroArgumentGivesAnExactZeroSeries) {
  const TaylorModel zero = TaylorModel::constant(ArbBall::from_f64(0.0, kPrec), 1, 6, kPrec);
  for (ExpIntKind k :
       {ExpIntKind::Ei, ExpIntKind::Si, ExpIntKind::Ci, ExpIntKind::Shi, ExpIntKind::Chi}) {
    const auto s = taylor::ei_rule(zero, k);
    ASSERT_TRUE(s);
    const ArbBall e = s->enclosure();
    // An exact zero enclosure requires the bound on the omitted tail to vanish too, not just the
    // polynomial.
    EXPECT_TRUE(e.is_exact() && e.mid().is_zero()) << static_cast<int>(k);
  }
}

TEST_F(ExpInt, RefusalsNameTheirCause) {
  struct Refusal {
    const char* name;
    double lo, hi;
    const char* message;
  };
  // Touching a singularity is enough for refusal: Ci on [0, 1] and Ei on [0, 1] fail at their left
  // ends, and li fails on the single point 1. For the series limit the largest |x| counts, so
  // [127, 129] is reported as magnitude 129.
  const Refusal cases[] = {
      {"Chi", -0.5, 2, "domain violation on the box: Chi(x) is complex for x ≤ 0"},
      {"Ci", 0, 1, "domain violation on the box: Ci(x) is complex for x ≤ 0"},
      {"Ei", -1, 1,
       "domain violation on the box: Ei has a logarithmic singularity the box straddles"},
      {"Ei", 0, 1,
       "domain violation on the box: Ei has a logarithmic singularity the box straddles"},
      {"li", -1, 0.5, "domain violation on the box: li(x) is complex for x < 0"},
      {"li", 0.5, 2,
       "domain violation on the box: li has a logarithmic singularity at x = 1 that the box "
       "straddles"},
      {"li", 1, 1,
       "domain violation on the box: li has a logarithmic singularity at x = 1 that the box "
       "straddles"},
      {"Si", 127, 129,
       "enclosure is not finite: exponential-integral series over an argument enclosure of "
       "magnitude 129.000: the origin-centred expansion would need more than 256 terms, and "
       "subdividing the box does not reduce |x|"},
      // A tiny box does not help: the magnitude, not the width, sets the length.
      {"Shi", 200, 200,
       "enclosure is not finite: exponential-integral series over an argument enclosure of "
       "magnitude 200.000: the origin-centred expansion would need more than 256 terms, and "
       "subdividing the box does not reduce |x|"},
  };
  for (const Refusal& r : cases)
    EXPECT_EQ(message_of(model(fn(r.name, x), {entry(x, r.lo, r.hi)}, 4)), r.message)
        << r.name << " on [" << r.lo << ", " << r.hi << "]";
  // The same upper end as the refused [-0.5, 2], but with a positive lower end, so the logarithm
  // is defined over the whole box.
  EXPECT_EQ(message_of(model(fn("Chi", x), {entry(x, 0.5, 2)}, 4)), "<model>");
  // Magnitude 90 is large but still within the 256-term limit that 129 exceeds.
  EXPECT_EQ(message_of(model(fn("Si", x), {entry(x, 80, 90)}, 4)), "<model>");
  EXPECT_EQ(message_of(model(pool.func("Si", {x, x}), {entry(x, 0, 1)}, 4)),
            "no rigorous Taylor model rule for function `Si` with 2 arguments");

  // The remainder is overwritten by hand so that the rule itself meets an argument without finite
  // bounds.
  TaylorModel unbounded = *model(x, {entry(x, 0, 1)}, 4);
  unbounded.remainder = ArbBall::unbounded(kPrec);
  const auto s = taylor::ei_rule(unbounded, ExpIntKind::Si);
  ASSERT_FALSE(s);
  // The rule's error is an EnclosureError already, not the TaylorFailure variant that model_of
  // returns, so message_of is not needed.
  EXPECT_EQ(s.error().message(), "enclosure is not finite: exponential-integral argument");
  EXPECT_FALSE(taylor::chi_rule(unbounded));
}

TEST_F(ExpInt, ShiRuleIsTheShiSeries) {
  // The box [-0.5, 1.5] crosses 0 and has midpoint 0.5, so even and odd powers of t both appear.
  const TaylorModel u = *model(x, {entry(x, -0.5, 1.5)}, 8);
  const auto a = taylor::shi_rule(u), b = taylor::ei_rule(u, ExpIntKind::Shi);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->terms.size(), b->terms.size());
  // at() throws on a missing exponent. Together with the equal sizes this proves that both models
  // hold the same set of terms, and the midpoints must then agree exactly.
  for (const auto& [e, c] : a->terms)
    EXPECT_TRUE(mpfr_equal_p(c.mid().inner(), b->terms.at(e).mid().inner()));
}

TEST(ExpIntCapability, RegistryReportsTaylorModelsForTheFamily) {
  // The rule table and the registry are asked side by side, so a rule added to one without the
  // other shows up here. exp and log stand in for functions outside the family.
  for (const char* name : {"Ei", "li", "Si", "Ci", "Shi", "Chi", "exp", "log"}) {
    EXPECT_TRUE(taylor_model_supported(name, 1)) << name;
    EXPECT_FALSE(taylor_model_supported(name, 2)) << name;
    EXPECT_TRUE(plain_default_registry().capabilities(name).contains(Capabilities::TAYLOR_MODEL))
        << name;
  }
  // Support depends on the argument count as well as the name, so a known name with 0 or 4
  // arguments is still unsupported.
  EXPECT_FALSE(taylor_model_supported("Ei", 0));
  EXPECT_FALSE(taylor_model_supported("Ei", 4));
  EXPECT_FALSE(taylor_model_supported("heaviside", 1));
  // The probed registry is used here instead of the plain one, and it too must report no Taylor
  // model for a function without a rule.
  EXPECT_FALSE(
      probed_default_registry().capabilities("heaviside").contains(Capabilities::TAYLOR_MODEL));
}

}  // namespace
}  // namespace vortanix
