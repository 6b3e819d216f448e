// Internals of definite integration: the residue route's closed forms,
// Routh test and enclosure, and the numeric searches of the fundamental
// theorem at their thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/budget/budget.hpp"
#include "core/integrate/definite/definite.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix {
namespace {

using ResidueList = residue_theorem::RatUniPoly;

ResidueList poly(std::initializer_list<long> c) {
  ResidueList out;
  for (long v : c) out.push_back(BigRat(BigInt(v)));
  return out;
}

ResidueList scaled(ResidueList p, std::size_t i, long den) {
  p[i] = p[i] / BigRat(BigInt(den));
  return p;
}

ResidueList power(const ResidueList& p, int k) {
  ResidueList out = poly({1});
  for (int i = 0; i < k; ++i) out = poly_rde::mul(out, p);
  return out;
}

struct Definite : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  std::string text(ExprId e) const { return plain_text(p, e); }
};

TEST_F(Definite, ExactSquareRoots) {
  auto t = [&](long n, long d) {
    auto r = residue_theorem::exact_sqrt(BigRat::from_i64_pair(n, d), p);
    return r ? text(*r) : std::string("none");
  };
  EXPECT_EQ(t(1, 1), "1");
  EXPECT_EQ(t(16, 1), "4");
  EXPECT_EQ(t(12, 1), text(p.mul({p.integer(2), p.pow(p.integer(3), p.rational(1, 2))})));
  EXPECT_EQ(t(1, 2), text(p.mul({p.rational(1, 2), p.pow(p.integer(2), p.rational(1, 2))})));
  EXPECT_EQ(t(0, 1), "none");
  EXPECT_EQ(t(-4, 1), "none");
  // 100003 is a prime above the trial-division limit: its square stays under the root.
  auto big = residue_theorem::exact_sqrt(BigRat(BigInt(100003L * 100003L)), p);
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(p.as_pow(*big).has_value());
}

TEST_F(Definite, PolynomialHelpers) {
  EXPECT_TRUE(residue_theorem::is_even_poly(poly({1, 0, 3})));
  EXPECT_TRUE(residue_theorem::is_even_poly({}));
  EXPECT_FALSE(residue_theorem::is_even_poly(poly({1, 2})));
  EXPECT_EQ(residue_theorem::reflect(poly({1, 2, 3, 4})), poly({1, -2, 3, -4}));
  EXPECT_EQ(residue_theorem::even_part(poly({1, 2, 3, 4})), poly({1, 0, 3}));
  EXPECT_EQ(residue_theorem::shift_up(poly({1, 2}), 2), poly({0, 0, 1, 2}));
}

TEST_F(Definite, RouthTest) {
  EXPECT_TRUE(residue_theorem::is_hurwitz(poly({1, 1})));         // s + 1
  EXPECT_TRUE(residue_theorem::is_hurwitz(poly({1, 1, 1})));      // s² + s + 1
  EXPECT_TRUE(residue_theorem::is_hurwitz(poly({6, 11, 6, 1})));  // (s+1)(s+2)(s+3)
  EXPECT_FALSE(residue_theorem::is_hurwitz(poly({-1, 1})));       // s − 1
  EXPECT_FALSE(residue_theorem::is_hurwitz(poly({1, -1, 1})));
  EXPECT_FALSE(residue_theorem::is_hurwitz(poly({2, 0, 0, 0, 0, 0, -1})));
  EXPECT_FALSE(residue_theorem::is_hurwitz({}));
  EXPECT_TRUE(residue_theorem::is_hurwitz(poly({5})));
}

TEST_F(Definite, ClosedFormsAndSpectralValues) {
  const ExprId pi = residue_theorem::pi_symbol(p);
  auto val = [&](ExprId e) { return *residue_theorem::eval_with_pi(e, p); };
  EXPECT_EQ(residue_theorem::quadratic_value(poly({1}), poly({1, 0, 1}), p), pi);
  EXPECT_NEAR(val(residue_theorem::quadratic_value(poly({3}), poly({8, 0, 2}), p)), 3 * M_PI / 4,
              1e-15);
  EXPECT_NEAR(val(residue_theorem::quartic_value(poly({1}), poly({1, 0, 0, 0, 1}), p)),
              M_PI / std::sqrt(2.0), 1e-15);
  // The radical branch: K = 2 is no square.
  EXPECT_NEAR(val(residue_theorem::quartic_value(poly({1}), poly({2, 0, 2, 0, 1}), p)),
              M_PI / (std::sqrt(2.0) * std::sqrt(2 + 2 * std::sqrt(2.0))), 1e-14);
  EXPECT_NEAR(val(residue_theorem::quartic_value(poly({0, 0, 1}), poly({4, 0, 5, 0, 1}), p)),
              M_PI / 3, 1e-15);
  auto six = residue_theorem::spectral_value(poly({1}), poly({1, 0, 0, 0, 0, 0, 1}), 3, x, p);
  ASSERT_TRUE(six.has_value()) << six.error();
  EXPECT_NEAR(val(*six), 2 * M_PI / 3, 1e-15);
  auto two = residue_theorem::spectral_value(poly({1}), poly({2, 0, 0, 0, 0, 0, 1}), 3, x, p);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error(),
            "the spectral factorisation of the rotated denominator is not rational: the "
            "irreducible factor of degree 6 has roots in both half-planes, so the Hurwitz factor "
            "needs an algebraic extension (deg ≤ 4 denominators are handled in radicals instead; "
            "this one is degree 6)");
}

TEST_F(Definite, EnclosuresContainTheValue) {
  struct Case {
    ResidueList n, d;
    double value;
  } cases[] = {
      {poly({1}), poly({1, 0, 1}), M_PI},
      {poly({1}), poly({1, 0, 0, 0, 1}), M_PI / std::sqrt(2.0)},
      {poly({0, 1}), poly({1, 0, 2, 0, 1}), 0.0},
      {poly({1}), poly({2, 2, 1}), M_PI},
      // (x − 10)² + 10⁻⁴: a spike of height 10⁴ inside the right tail.
      {poly({1}), scaled(poly({1000001, -20, 1}), 0, 10000), 100 * M_PI},
      {poly({1}), scaled(poly({1, 0, 1}), 0, 1000000), 1000 * M_PI},
      // 1/(x² + 1)¹²: π·C(22, 11)/4¹¹, denominator degree 24.
      {poly({1}), power(poly({1, 0, 1}), 12), M_PI * 705432.0 / 4194304.0},
      {poly({}), poly({1, 0, 1}), 0.0},
      // x² + 10⁻¹⁶: a value of 10⁸·π, held to the cross-check's relative width.
      {poly({1}), scaled(poly({1, 0, 1}), 0, 10000000000000000), 1e8 * M_PI},
      {poly({-2, 0, 1}), poly({1, 0, 0, 0, 1}), -M_PI / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    auto e = residue_theorem::rigorous_enclosure(c.n, c.d, x, p);
    ASSERT_TRUE(e.has_value());
    EXPECT_LE(e->first, c.value);
    EXPECT_GE(e->second, c.value);
    EXPECT_LT(e->second - e->first, 1e-9 * (1 + std::abs(c.value)));
  }
  EXPECT_FALSE(residue_theorem::rigorous_enclosure(poly({0, 1}), poly({1, 0, 1}), x, p));
}

TEST_F(Definite, EnclosureEndsAreSummedOutward) {
  // 1 + 1e-17 rounds to 1 in double precision: a sum that rounds to nearest
  // would put the upper end below the true sum.
  const std::pair<double, double> pieces[] = {{1.0, 1.0}, {1e-17, 1e-17}};
  const auto [lo, hi] = residue_theorem::outward_sum(pieces);
  EXPECT_GT(hi, 1.0);
  EXPECT_LE(lo, 1.0);
  const std::pair<double, double> neg[] = {{-1.0, -1.0}, {-1e-17, -1e-17}};
  EXPECT_LT(residue_theorem::outward_sum(neg).first, -1.0);
}

TEST_F(Definite, BlowUpSearchThresholds) {
  const ExprId zero = p.integer(0), one = p.integer(1);
  auto blow = [&](ExprId f) { return engine::blow_up_point(f, x, zero, one, {}, p); };
  auto e = [&](long k) { return p.func("exp", {p.mul({p.integer_i64(k), x})}); };
  EXPECT_FALSE(blow(e(20)));
  EXPECT_FALSE(blow(e(30)));
  EXPECT_FALSE(blow(p.pow(x, p.integer(-1))));  // the end point is outside the inset
  auto half = blow(p.pow(p.add({x, p.float_(-0.5, 53)}), p.integer(-1)));
  ASSERT_TRUE(half.has_value());
  EXPECT_NE(half->find("blows up at x ≈ 0.4999"), std::string::npos) << *half;
  EXPECT_FALSE(blow(p.float_(1e14, 53)));
}

TEST_F(Definite, StretchAndJumpSearches) {
  const ExprId log_x = p.func("log", {x});
  auto stretch = engine::undefined_stretch(log_x, p.pow(x, p.integer(-1)), x, -2, -1, {}, p);
  ASSERT_TRUE(stretch.has_value());
  EXPECT_NE(stretch->find("is undefined across [-2, -1.9961089494163424] ⊆ [-2, -1]"),
            std::string::npos)
      << *stretch;
  // atan(tan(x)) jumps at π/2 by π; its derivative is 1.
  const ExprId F = p.func("atan", {p.func("tan", {x})});
  auto jump = engine::jump_search(F, p.integer(1), x, 0, 3, {}, p);
  ASSERT_TRUE(jump.has_value());
  EXPECT_NE(jump->find("is discontinuous at x ≈ 1.57079"), std::string::npos) << *jump;
  EXPECT_FALSE(engine::jump_search(x, p.integer(1), x, 0, 3, {}, p));
  EXPECT_EQ(engine::exponent_form(1e13), "1e13");
  EXPECT_EQ(engine::exponent_form(3e-7), "3e-7");
  EXPECT_EQ(engine::exponent_form(1.25e6, 3), "1.250e6");
}

// The searches evaluate through a flattened form of each expression; its
// values must be the tree sampler's, shared subtrees, parameters, squares,
// reciprocals and the nodes it hands back to the tree included.
TEST_F(Definite, SearchesSampleAsTheTreeSamplerDoes) {
  const ExprId c = p.symbol("c", Domain::Real), pi = residue_theorem::pi_symbol(p);
  const ExprId sq = p.pow(p.add({x, p.rational(-1, 3)}), p.integer(2));
  const ExprId recip = p.pow(p.add({x, p.integer(-1)}), p.integer(-1));
  const ExprId step = p.piecewise({{p.predicate(PredicateKind::Lt, {x, p.integer(1)}), x}},
                                  p.add({x, p.integer(2)}));
  struct Case {
    ExprId F, f;
  };
  const Case cases[] = {
      {p.func("atan", {p.mul({c, recip})}),
       p.mul({p.integer(-1), c,
              p.pow(p.add({p.pow(p.add({x, p.integer(-1)}), p.integer(2)), p.mul({c, c})}),
                    p.integer(-1))})},
      {p.mul({sq, sq, p.func("sin", {sq})}), p.add({sq, p.pow(sq, p.rational(3, 2))})},
      {p.func("exp", {p.mul({p.integer(-1), sq, pi})}), p.pow(sq, p.integer(-2))},
      {step, p.integer(1)},
  };
  const engine::NumericBindings bind{{c, 2.5}};
  for (const Case& k : cases)
    for (auto [lo, hi] : {std::pair{0.0, 0.5}, {0.9, 1.1}, {0.3, 0.34}, {1.0, 2.0}}) {
      jit::sampler::Bindings b{{c, 2.5}, {pi, M_PI}};
      auto at = [&](ExprId e, double t) {
        b[x] = t;
        return jit::sampler::eval_at(e, b, p);
      };
      std::optional<std::pair<double, double>> want;
      auto Fl = at(k.F, lo), Fh = at(k.F, hi);
      std::optional<double> B;
      for (int i = 0; i <= 8; ++i)
        if (auto v = at(k.f, lo + i * (hi - lo) * 0.125); v && std::isfinite(*v))
          B = std::max(B.value_or(0.0), std::abs(*v));
      if (Fl && Fh && std::isfinite(*Fl) && std::isfinite(*Fh) && B && *B > 0)
        want = std::pair{std::abs(*Fh - *Fl) / ((hi - lo) * *B), std::abs(*Fh - *Fl)};
      auto got = engine::jump_ratio(k.F, k.f, x, lo, hi, bind, p);
      SCOPED_TRACE(text(k.F) + " on " + std::to_string(lo) + ".." + std::to_string(hi));
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!want) continue;
      EXPECT_NEAR(got->first, want->first, 1e-13 * want->first);
      EXPECT_NEAR(got->second, want->second, 1e-13 * want->second);
    }
  // An unbound parameter leaves the antiderivative without a value.
  EXPECT_FALSE(engine::jump_ratio(p.mul({c, x}), p.integer(1), x, 0, 1, {}, p));
  // The jump of atan(c/(x - 1)) at 1 is found with c bound, and of the
  // piecewise step through the tree sampler.
  auto jump = engine::jump_search(cases[0].F, cases[0].f, x, 0, 3, bind, p);
  ASSERT_TRUE(jump.has_value());
  EXPECT_NE(jump->find("is discontinuous at x ≈ 1"), std::string::npos) << *jump;
  auto piece = engine::jump_search(step, p.integer(1), x, 0, 3, {}, p);
  ASSERT_TRUE(piece.has_value());
  EXPECT_NE(piece->find("is discontinuous at x ≈ 1"), std::string::npos) << *piece;
}

TEST_F(Definite, InfiniteBounds) {
  const ExprId inf = p.pos_infinity();
  EXPECT_TRUE(engine::is_infinite(inf, p));
  EXPECT_TRUE(engine::is_infinite(p.mul({p.integer(-1), inf}), p));
  EXPECT_FALSE(engine::is_infinite(p.mul({p.integer(-2), inf}), p));
  EXPECT_EQ(engine::bound_value(p.mul({p.integer(-1), inf}), p), -INFINITY);
  EXPECT_NEAR(*engine::finite_value(p.mul({p.integer(2), residue_theorem::pi_symbol(p)}), p),
              2 * M_PI, 1e-15);
  std::vector<ExprId> params;
  const ExprId c = p.symbol("c", Domain::Real);
  engine::collect_parameters(p.add({c, x, residue_theorem::pi_symbol(p), inf}), x, p, params);
  EXPECT_EQ(params, std::vector<ExprId>{c});
}

// Over the whole line a non-rational integrand passes the residue route by
// (with a reason) to the fundamental theorem. Wherever the step cap falls,
// in its own checks or in the indefinite integral under it, the stop comes
// out as the step-limit error of the cap, once, and never as a failure of
// the theorem that the residue route's reason is added to.
TEST_F(Definite, AStopUnderTheFundamentalTheoremIsTheBudgetError) {
  const ExprId inf = p.pos_infinity();
  const ExprId f = p.mul({p.pow(x, p.integer(2)),
                          p.func("exp", {p.mul({p.integer(-1), p.pow(x, p.integer(2))})})});
  int stopped = 0;
  for (std::uint64_t cap = 1; cap <= 60'000; cap = cap * 3 / 2 + 1) {
    const budget::Guard g(Budget{std::nullopt, cap, std::nullopt});
    auto r = engine::integrate_definite(f, x, p.mul({p.integer(-1), inf}), inf, p);
    if (r || r.error().code() != "E-BUDGET-002") continue;
    ++stopped;
    const std::string m = r.error().message();
    EXPECT_TRUE(r.error().is_budget()) << m;
    EXPECT_EQ(m.rfind("integrate: [E-BUDGET-002] budget exceeded: step limit " +
                          std::to_string(cap) + " reached (",
                      0),
              0u)
        << m;
    EXPECT_TRUE(m.ends_with(" steps taken)")) << m;
  }
  EXPECT_GT(stopped, 0);
}

// The exact check for singularities that enter the range for some values of
// a parameter reads the parameter's domain: each row is the integrand over
// its range, the domain, and the text the refusal holds (empty: none).
TEST_F(Definite, ParameterSingularitiesFollowTheDomain) {
  struct Row {
    const char* name;
    Domain domain;
    long lo, hi;
    const char* want;
  };
  const Row rows[] = {
      {"(x-c)^-2", Domain::Positive, 0, 1, "for c = 0.5 at x = 0.5"},
      {"(x+c)^-2", Domain::Positive, 0, 1, ""},
      {"(x+c)^-2", Domain::NonNegative, 0, 1, "for c = 0 at x = 0"},
      {"(x+c)^-2", Domain::Complex, 0, 1, "may vanish"},
      {"(cx+1)^-1", Domain::NonNegative, 0, 1, ""},
      {"(cx+1)^-1", Domain::Real, 0, 1, "vanishes inside the interval for some values of c"},
      {"(x-c^2+2)^-2", Domain::Real, 0, 1, "vanishes inside the interval for some values of c"},
      {"(x-c^2-2)^-2", Domain::Real, -1, 1, ""},
      {"(x^2+c^2)^-1", Domain::NonZero, 0, 1, ""},
      {"(x^2+c^2)^-1", Domain::Real, 0, 1, "was not shown free of zeros"},
      {"x^c", Domain::Positive, 0, 1, ""},
      {"x^c", Domain::Real, 0, 1, "may not be integrable where its base x vanishes"},
      {"tan(x+c)", Domain::Real, 0, 1, "may have a pole inside the interval"},
  };
  for (const Row& row : rows) {
    const ExprId c = p.symbol(std::string("c"), row.domain);
    const ExprId two = p.integer(2), m1 = p.integer(-1), m2 = p.integer(-2);
    const std::string n = row.name;
    auto neg = [&](ExprId e) { return p.mul({m1, e}); };
    ExprId f = x;
    if (n == "(x-c)^-2") f = p.pow(p.add({x, neg(c)}), m2);
    if (n == "(x+c)^-2") f = p.pow(p.add({x, c}), m2);
    if (n == "(cx+1)^-1") f = p.pow(p.add({p.mul({c, x}), p.integer(1)}), m1);
    if (n == "(x-c^2+2)^-2") f = p.pow(p.add({x, neg(p.pow(c, two)), two}), m2);
    if (n == "(x-c^2-2)^-2") f = p.pow(p.add({x, neg(p.pow(c, two)), m2}), m2);
    if (n == "(x^2+c^2)^-1") f = p.pow(p.add({p.pow(x, two), p.pow(c, two)}), m1);
    if (n == "x^c") f = p.pow(x, c);
    if (n == "tan(x+c)") f = p.func("tan", {p.add({x, c})});
    auto r = engine::parameter_singularity(f, x, p.integer(row.lo), p.integer(row.hi),
                                           double(row.lo), double(row.hi), p);
    const std::string want = row.want;
    if (want.empty()) {
      EXPECT_FALSE(r.has_value()) << n << " " << *r;
    } else {
      ASSERT_TRUE(r.has_value()) << n;
      EXPECT_NE(r->find(want), std::string::npos) << n << ": " << *r;
    }
  }
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// The exit check of integrate_definite, fed candidates by hand: a wrong
// one must be refused with the engine's not-implemented code and a reason
// naming the check, a right one recorded as checked, and one that cannot
// be judged (no numeric value) passed through unchanged.
struct DefiniteNet : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId pi = residue_theorem::pi_symbol(p);
  ExprId inf = p.pos_infinity();
  ExprId neg_inf = p.mul({p.integer(-1), p.pos_infinity()});
  ExprId half(ExprId e) { return p.mul({p.rational(1, 2), e}); }
  auto check(ExprId f, ExprId a, ExprId b, ExprId v) {
    RewriteStep s;
    s.rule = "fundamental_theorem_of_calculus";
    s.before = f;
    s.after = v;
    return engine::check_definite_value(f, x, a, b, Derivation{v, {s}}, p);
  }
};

TEST_F(DefiniteNet, WrongCandidatesAreDeclinedAndRightOnesChecked) {
  const ExprId sqrt_x = p.pow(x, p.rational(1, 2));
  const ExprId one_plus_x2 = p.add({p.integer(1), p.pow(x, p.integer(2))});
  struct Case {
    ExprId f, a, b, right, wrong;
  };
  const Case cases[] = {
      // ∫₀^∞ √x/(1 + x²) = π/√2, the value the jump hid was 0
      {p.mul({sqrt_x, p.pow(one_plus_x2, p.integer(-1))}), p.integer(0), inf,
       p.mul({pi, p.pow(p.integer(2), p.rational(-1, 2))}), p.integer(0)},
      // ∫₀^π sin = 2; a value off by a part in 10^8 is still refused
      {p.func("sin", {x}), p.integer(0), pi, p.integer(2), p.rational(200000001, 100000000)},
      // over the whole line and with the bounds reversed
      {p.func("exp", {p.mul({p.integer(-1), p.pow(x, p.integer(2))})}), neg_inf, inf,
       p.pow(pi, p.rational(1, 2)), pi},
      {p.pow(one_plus_x2, p.integer(-1)), inf, p.integer(0), p.mul({p.rational(-1, 2), pi}),
       half(pi)},
      // an integrable singularity at an end: ∫₀¹ x^(-1/2) = 2
      {p.pow(x, p.rational(-1, 2)), p.integer(0), p.integer(1), p.integer(2), p.integer(1)},
  };
  for (const Case& c : cases) {
    auto good = check(c.f, c.a, c.b, c.right);
    ASSERT_TRUE(good.has_value()) << plain_text(p, c.f) << ": " << good.error().message();
    EXPECT_TRUE(good->numerically_checked) << plain_text(p, c.f);
    EXPECT_EQ(good->derivation.value, c.right);
    auto bad = check(c.f, c.a, c.b, c.wrong);
    ASSERT_FALSE(bad.has_value()) << plain_text(p, c.f);
    EXPECT_EQ(bad.error().code(), "E-INT-001");
    EXPECT_NE(bad.error().message().find("the numeric check of the value failed"),
              std::string::npos)
        << bad.error().message();
  }
}

TEST_F(DefiniteNet, ParametersAreSampledByDomain) {
  // ∫₀^∞ exp(−a·x) = 1/a for a > 0; 1/(a + 1) is refuted at the samples.
  const ExprId a = p.symbol("a", Domain::Positive);
  const ExprId f = p.func("exp", {p.mul({p.integer(-1), a, x})});
  auto good = check(f, p.integer(0), inf, p.pow(a, p.integer(-1)));
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(good->numerically_checked);
  auto bad = check(f, p.integer(0), inf, p.pow(p.add({a, p.integer(1)}), p.integer(-1)));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find(" at a = "), std::string::npos) << bad.error().message();
}

TEST_F(DefiniteNet, WhatCannotBeJudgedPassesUnchanged) {
  // A divergent oscillation gives the quadrature nothing to converge to, and
  // an unknown function has no value at all: neither changes the answer.
  const ExprId f = p.func("sin", {x});
  auto r = check(f, p.integer(0), inf, p.integer(7));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->numerically_checked);
  const ExprId g = p.func("mystery_fn", {x});
  auto s = check(g, p.integer(0), p.integer(1), p.integer(3));
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->numerically_checked);
}

TEST_F(DefiniteNet, AValueAtAFunctionsPoleIsNoValue) {
  // ∫_π^{4π} (1 + 2 sin x)/(5 + 4 sin x) = −atan(4/3); the half-angle form
  // substituted at x = π gives atan(tan(π/2)), which doubles read as π/2.
  const ExprId s = p.func("sin", {x});
  const ExprId f = p.mul({p.add({p.integer(1), p.mul({p.integer(2), s})}),
                          p.pow(p.add({p.integer(5), p.mul({p.integer(4), s})}), p.integer(-1))});
  const ExprId a = pi, b = p.mul({p.integer(4), pi});
  const ExprId tan_half_pi = p.func("tan", {half(pi)});
  for (ExprId wrong : {p.add({p.mul({p.integer(-1), p.func("atan", {p.rational(4, 3)})}),
                              p.mul({p.integer(-1), p.func("atan", {tan_half_pi})}), p.func("atan", {tan_half_pi})}),
                       p.func("cot", {p.mul({p.integer(3), pi})}),
                       p.func("log", {p.integer(0)}),
                       // 0·tan(π/2) beside the right value: doubles read tan(π/2) as finite
                       p.add({p.mul({p.integer(-1), p.func("atan", {p.rational(4, 3)})}),
                              p.mul({p.integer(0), tan_half_pi})})}) {
    auto bad = check(f, a, b, wrong);
    ASSERT_FALSE(bad.has_value()) << plain_text(p, wrong);
    EXPECT_NE(bad.error().message().find("at a point where it is infinite"), std::string::npos)
        << bad.error().message();
  }
  auto good = check(f, a, b, p.mul({p.integer(-1), p.func("atan", {p.rational(4, 3)})}));
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(good->numerically_checked);
  // tan at a multiple of π is 0, not a pole
  EXPECT_FALSE(engine::holds_function_at_its_pole(p.func("tan", {p.mul({p.integer(3), pi})}), p));
  EXPECT_TRUE(engine::holds_function_at_its_pole(p.func("sec", {p.mul({p.rational(-3, 2), pi})}), p));
}

TEST_F(DefiniteNet, QuadratureReachesThirtyDigits) {
  // ∫₀¹ 4/(1 + x²) = π at 128 bits, and the error estimate is honest.
  const ExprId f = p.mul({p.integer(4), p.pow(p.add({p.integer(1), p.pow(x, p.integer(2))}),
                                              p.integer(-1))});
  auto q = engine::de_quadrature(f, x, p.integer(0), p.integer(1), {}, p);
  ASSERT_TRUE(q.has_value());
  BigFloat pi_mp(0.0, 128);
  mpfr_const_pi(pi_mp.inner(), MPFR_RNDN);
  mpfr_sub(pi_mp.inner(), pi_mp.inner(), q->value.inner(), MPFR_RNDN);
  EXPECT_LT(std::abs(pi_mp.to_double()), 1e-30);
  EXPECT_LT(q->error, 1e-24);
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

TEST_F(Definite, ConstantSubtermsFoldExactly) {
  const ExprId pi = walk::pi(p);
  const ExprId a = p.symbol("a", Domain::Real);
  const ExprId half = p.rational(1, 2);
  const ExprId sqrt2 = p.pow(p.integer(2), half);
  auto pw = [&](ExprId b, int n) { return p.pow(b, p.integer(n)); };
  struct Case {
    ExprId value;
    std::string folded;  // empty: nothing folds
    std::string rule;
  };
  const std::vector<Case> cases = {
      {p.add({p.mul({p.rational(-1, 4), pw(half, 2)}), p.mul({p.func("log", {half}), pw(half, 3)})}),
       "(-1/16 + (log(1/2) * 1/8))", "const_fold"},
      {p.mul({p.integer(-2), pw(p.rational(-2, 5), -1)}), "5", "const_fold"},
      {pw(p.mul({half, sqrt2}), 2), "1/2", "fold_exact_constants"},
      {pw(p.func("sqrt", {p.integer(3)}), 4), "9", "fold_exact_constants"},
      {p.add({p.integer(1), p.mul({p.integer(-1), p.func("cos", {p.mul({pi, p.integer(2)})})})}), "0",
       "fold_exact_constants"},
      {p.func("sin", {p.mul({pi, p.rational(-3, 2)})}), "1", "fold_exact_constants"},
      {p.mul({a, p.func("sign", {p.integer(-1)})}), "(a * -1)", "fold_exact_constants"},
      // rational powers and square roots of perfect powers
      {p.add({p.mul({p.integer(2), p.pow(p.integer(1), half)}), p.mul({p.integer(2), p.pow(p.integer(1), half)})}),
       "4", "fold_exact_constants"},
      {p.pow(p.rational(4, 9), p.rational(3, 2)), "8/27", "fold_exact_constants"},
      {p.pow(p.rational(1, 8), p.rational(-2, 3)), "4", "fold_exact_constants"},
      {p.func("sqrt", {p.rational(9, 4)}), "3/2", "fold_exact_constants"},
      // the functions at 0 and a zero factor beside finite constants
      {p.add({p.mul({pi, p.integer(4), pw(p.func("sqrt", {p.integer(12)}), -1)}),
              p.func("atan", {p.mul({p.integer(2), p.integer(0), pw(p.func("sqrt", {p.integer(12)}), -1)})})}),
       "(pi * 4 * sqrt(12)^-1)", "fold_exact_constants"},
      {p.add({p.func("cos", {p.integer(0)}), p.func("log", {p.integer(1)})}), "1", "fold_exact_constants"},
      {p.mul({p.integer(0), a}), "", ""},
      // a parameter's power and a rational power left as they are
      {p.pow(p.rational(1, 32), half), "", ""},
      {p.pow(p.integer(-8), p.rational(1, 3)), "", ""},
      {pw(a, 2), "", ""},
      {p.mul({pi, pw(sqrt2, -1)}), "", ""},
      // 0 times an infinity is not folded to 0, nor 0 times a pole or a
      // quotient by zero that doubles read as large numbers
      {p.mul({p.integer(0), p.pos_infinity()}), "", ""},
      {p.mul({p.integer(0), p.func("tan", {p.mul({half, pi})})}), "", ""},
      {p.mul({p.integer(0), pw(p.add({p.mul({p.func("sqrt", {p.integer(2)}), p.func("sqrt", {p.integer(2)})}),
                                       p.integer(-2)}),
                               -1)}),
       "", ""},
  };
  for (const Case& c : cases) {
    auto step = engine::fold_constant_subterms(c.value, p);
    if (c.folded.empty()) {
      EXPECT_FALSE(step) << text(c.value);
      continue;
    }
    ASSERT_TRUE(step) << text(c.value);
    EXPECT_EQ(text(step->after), c.folded) << text(c.value);
    EXPECT_EQ(step->rule, c.rule) << text(c.value);
    EXPECT_EQ(step->before, c.value);
    // the same number, to the doubles' rounding
    if (auto before = engine::finite_value(c.value, p)) {
      auto after = engine::finite_value(step->after, p);
      ASSERT_TRUE(after);
      EXPECT_NEAR(*before, *after, 1e-12 * (1 + std::fabs(*before))) << text(c.value);
    }
  }
}

TEST_F(DefiniteNet, TheFoldedValueIsTheOneCheckedAndReturned) {
  // ∫_∞^0 1/(1 + x²) = −π/2, given as −1·(π/2)
  const ExprId f = p.pow(p.add({p.integer(1), p.pow(x, p.integer(2))}), p.integer(-1));
  const ExprId given = p.mul({p.integer(-1), half(pi)});
  auto r = check(f, inf, p.integer(0), given);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->numerically_checked);
  EXPECT_EQ(r->derivation.value, p.mul({p.rational(-1, 2), pi}));
  ASSERT_EQ(r->derivation.steps.size(), 2u);
  EXPECT_EQ(r->derivation.steps.back().rule, "const_fold");
  EXPECT_EQ(r->derivation.steps.back().before, given);
  // a folded value the quadrature refutes is still refused: 2·(1/2)^2 for π/2
  auto bad = check(f, p.integer(0), inf, p.mul({p.integer(2), p.pow(p.rational(1, 2), p.integer(2))}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("1/2"), std::string::npos) << bad.error().message();
}

}  // namespace
}  // namespace vortanix
