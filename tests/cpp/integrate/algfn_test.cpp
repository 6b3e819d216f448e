// Algebraic-function integration below the Python surface: RootSum
// expansion against numeric root sums, exact discriminant signs, the
// substitution context on every exit, the walkers' exact exponents, the
// power pullback's pulled-back forms and the A + B·√P split.
#include "core/integrate/algebraic/algfn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/genus0.hpp"
#include "core/integrate/algebraic/rootsum.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rules.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {
namespace {

// Checks the pieces of algebraic integration one at a time, each against a reference worked out
// independently: a numeric value, an exact rational or a hand-derived form. Expressions live in
// the fixture's pool and are compared as ids where the exact form is fixed, by printed text where
// only its shape counts, and by sampling at a point where several forms would do. Most tests call
// the helper functions directly; those that go through the driver `in` also watch the root-sum
// policy in its state, which decides whether an answer may contain a RootSum and has to be back at
// Allow after every call.
struct AlgFn : ::testing::Test {
  const engine::Driver in;
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId t = p.symbol("t", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
  BigRat q(long n, long d = 1) const { return BigRat(BigInt(n), BigInt(d)); }
  // Coefficients are constant first throughout, so {q(-2), q(0), q(1)} is t² − 2.
  ExprId poly_t(std::vector<BigRat> c) const { return poly_rde::to_expr(c, t, p); }
  // Σ α·log(x − α) over the roots α of the polynomial in t.
  ExprId log_sum(std::vector<BigRat> c) const {
    // t is the bound variable of the sum: it stands for the root α both in the polynomial and in
    // the body t·log(x − t).
    return p.root_sum(poly_t(std::move(c)), t,
                      p.mul({t, p.func("log", {p.add({x, p.mul({i(-1), t})})})}));
  }
  std::string text(ExprId e) const { return plain_text(p, e); }
  // A plain substring search in the printed form, so it finds the name at whatever depth it
  // occurs.
  bool has_func(ExprId e, std::string_view name) const {
    return text(e).find(name) != std::string::npos;
  }
  // A failed evaluation becomes NaN, which fails every EXPECT_NEAR, so an expression that cannot
  // be evaluated never passes as a match.
  double at(ExprId e, double v) const {
    auto r = jit::sampler::eval_at(e, {{x, v}}, p);
    return r ? *r : NAN;
  }
};

TEST_F(AlgFn, RootSumExpansionAgreesWithTheNumericRootSum) {
  // (polynomial in t, constant first): linear, real and complex quadratic,
  // a double root, rational roots of a cubic, biquadratics of both kinds.
  const std::vector<std::vector<BigRat>> polys = {
      {q(-3), q(2)},
      {q(-2), q(0), q(1)},
      {q(1), q(0), q(1)},
      {q(1), q(1), q(1)},
      {q(-6), q(11), q(-6), q(1)},
      {q(1), q(0), q(0), q(0), q(1)},
      {q(1), q(0), q(-3), q(0), q(1)},
      {q(-1), q(0), q(-1), q(0), q(1)},
      {q(4), q(0), q(-5), q(0), q(1)},
  };
  for (const auto& c : polys) {
    const ExprId rs = log_sum(c);
    auto e = rootsum_expand::expand_rootsums(rs, p);
    ASSERT_TRUE(e.has_value()) << text(rs);
    // A fresh set for each polynomial, so that nothing recorded for the previous expansion carries
    // over into this search.
    std::unordered_set<ExprId> seen;
    EXPECT_FALSE(algebraic::contains_rootsum(*e, p, seen)) << text(*e);
    // Complex roots come in conjugate pairs and have to be combined into real terms. For t² + 1
    // the roots ±i give i·log(x − i) − i·log(x + i) = 2·atan(1/x), with no imaginary unit left.
    EXPECT_FALSE(p.occurs(*e, p.imaginary_unit())) << text(*e);
    // The real parts agree where every log argument is positive.
    for (double v : {6.5, 9.25}) {
      // Both points lie beyond 3, the largest real root in the list, so x − α is positive for each
      // real α.
      const double want = at(rs, v), got = at(*e, v);
      // The reference is checked first; a NaN here would say nothing about the expansion.
      ASSERT_TRUE(std::isfinite(want)) << text(rs);
      // The 1 + |want| factor makes the tolerance relative for large values and absolute for
      // values near zero.
      EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << text(*e) << " at " << v;
    }
  }
}

TEST_F(AlgFn, UnwritableRootsFailTheWholeExpansion) {
  // These are t³ − 2 and t⁴ + t + 1. Neither has a rational root, and the linear term keeps the
  // quartic from being biquadratic.
  for (const auto& c : std::vector<std::vector<BigRat>>{{q(-2), q(0), q(0), q(1)},
                                                        {q(1), q(1), q(0), q(0), q(1)}}) {
    // The extra x needs no expansion, yet no partial result comes back: one root sum that cannot
    // be written out makes the whole answer empty.
    EXPECT_FALSE(rootsum_expand::expand_rootsums(p.add({x, log_sum(c)}), p).has_value());
    EXPECT_FALSE(rootsum_expand::from_rationals(c, p));
  }
  EXPECT_TRUE(rootsum_expand::from_rationals(std::vector<BigRat>{q(1), q(0), q(1)}, p));
  // A list without a nonzero coefficient, empty or not, counts as writable.
  EXPECT_TRUE(rootsum_expand::from_rationals(std::vector<BigRat>{}, p));
  EXPECT_TRUE(rootsum_expand::from_rationals(std::vector<BigRat>{q(0), q(0)}, p));
  const ExprId plain = p.add({x, p.func("log", {x})});
  // Without a root sum the input comes back as the same node, not as a rebuilt copy.
  EXPECT_EQ(*rootsum_expand::expand_rootsums(plain, p), plain);
}

TEST_F(AlgFn, ATinyDiscriminantIsTwoRootsNotADoubleRoot) {
  // t² + t + c with 1 − 4c = ±10⁻¹⁵: decided exactly, so the real case
  // keeps √(10⁻¹⁵) and the complex case gives an arctangent.
  const BigRat eps = BigRat(BigInt(1), BigInt(10).pow(15));
  // A floating tolerance such as 10⁻¹² would take both signs for the double root t = −1/2 and lose
  // the square root or the arctangent.
  for (int sign : {1, -1}) {
    const BigRat c = (q(1) - (sign > 0 ? eps : -eps)) / q(4);
    auto e = rootsum_expand::expand_rootsums(log_sum({c, q(1), q(1)}), p);
    ASSERT_TRUE(e.has_value());
    if (sign > 0)
      EXPECT_TRUE(has_func(*e, "sqrt")) << text(*e);
    else
      EXPECT_TRUE(has_func(*e, "atan")) << text(*e);
  }
  // Exactly zero is the double root: twice the body at t = 1.
  auto d = rootsum_expand::expand_rootsums(log_sum({q(1), q(-2), q(1)}), p);
  ASSERT_TRUE(d.has_value());
  // (t − 1)² has the root 1 twice, so the sum at x = 3 is 2·1·log(3 − 1) = 2·log 2. Counting the
  // root once would give half of that.
  EXPECT_NEAR(at(*d, 3.0), 2 * std::log(2.0), 1e-12);
}

TEST_F(AlgFn, SurdSignsAreExact) {
  using rootsum_expand::Surd;
  // √2 cut off after 15 decimals. It falls short of √2 by about 5·10⁻¹⁷, less than the spacing of
  // doubles near 1.4, so floating arithmetic could not settle the sign of big − √2.
  const BigRat big = BigRat(BigInt(1414213562373095L), BigInt(1000000000000000L));
  struct Case {
    Surd s;
    int sign;
  };
  // Each triple {u, v, d} stands for u + v·√d. With u and v of opposite sign the squares decide: 3
  // − 2√2 is positive because 9 > 8, and 2 − √4 is exactly zero because 4 = 4.
  const std::vector<Case> cases = {
      {{q(1), q(1), q(2)}, 1},   {{q(-1), q(-1), q(2)}, -1}, {{q(3), q(-2), q(2)}, 1},
      {{q(-3), q(2), q(2)}, -1}, {{big, q(-1), q(2)}, -1},   {{-big, q(1), q(2)}, 1},
      {{q(2), q(-1), q(4)}, 0},  {{q(0), q(0), q(1)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.s.sign(), c.sign) << c.s.u.to_string();
}

TEST_F(AlgFn, BiquadraticFactorsOfXToTheFourPlusOne) {
  auto g = rootsum_expand::root_groups({q(1), q(0), q(0), q(0), q(1)}, p);
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->size(), 2u);
  // x⁴ + 1 = (x² + √2·x + 1)(x² − √2·x + 1). Each factor has discriminant 2 − 4 = −2, and the
  // absolute value of b leaves open which factor comes first.
  for (const auto& grp : *g) {
    EXPECT_EQ(grp.tag, rootsum_expand::RootGroup::Tag::Quadratic);
    EXPECT_LT(grp.disc_value.sign(), 0);
    EXPECT_NEAR(std::fabs(jit::sampler::eval_at(grp.b, {}, p).value()), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(jit::sampler::eval_at(grp.disc, {}, p).value(), -2.0, 1e-15);
  }
  // x⁴ − 5x² + 4 goes through its rational roots, the first found last.
  auto r = rootsum_expand::root_groups({q(4), q(0), q(-5), q(0), q(1)}, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->back().root, i(1));
}

TEST_F(AlgFn, SquareRootsOfRationals) {
  // 12 = 2²·3, so the square factor moves out and gives 2·√3.
  EXPECT_EQ(text(rootsum_expand::sqrt_rational(q(12), p)),
            text(p.mul({i(2), p.func("sqrt", {i(3)})})));
  EXPECT_EQ(rootsum_expand::sqrt_rational(q(4, 9), p), p.rational(2, 3));
  // A negative argument stays under the root as it is; no imaginary unit is introduced.
  EXPECT_EQ(rootsum_expand::sqrt_rational(q(-3), p), p.func("sqrt", {i(-3)}));
  // A square factor above 10000² stays under the root.
  const ExprId big = rootsum_expand::sqrt_rational(q(2 * 10007L * 10007L), p);
  // 2·10007² = 200280098, printed whole because the factor 10007 was not pulled out.
  EXPECT_TRUE(text(big).find("200280098") != std::string::npos) << text(big);
  // The coefficients of x add up to 5 and the constants cancel, so no zero term may be left in the
  // sum.
  EXPECT_EQ(text(rootsum_expand::combine_like_terms(
                p.add({p.mul({i(2), x}), p.mul({i(3), x}), i(1), i(-1)}), p)),
            text(p.mul({i(5), x})));
}

TEST_F(AlgFn, TheSubstitutionContextIsRestoredOnEveryExit) {
  ASSERT_EQ(in.state().policy, RootSumPolicy::Allow);
  // The fault leaves the block by an exception, so only the destructor of c, run while the stack
  // unwinds, can put the policy back.
  EXPECT_THROW(
      {
        const parametrize::SubstitutionContext c(in);
        EXPECT_EQ(in.state().policy, RootSumPolicy::ExpandableOnly);
        internal_fault("a route fails");
      },
      InternalFault);
  EXPECT_EQ(in.state().policy, RootSumPolicy::Allow);
  // Budget stops at every depth of the Euler route.
  const ExprId f =
      p.pow(p.mul({p.add({p.pow(x, i(2)), i(1)}), p.func("sqrt", {p.add({p.pow(x, i(2)), i(2)})})}),
            i(-1));
  // Growing limits stop the route at different points, with different scopes open. Whether it
  // answers within a limit is deliberately ignored; only the policy afterwards counts.
  for (std::uint64_t steps : {1u, 5u, 20u, 80u, 300u, 1000u}) {
    // push and pop have to stay paired. catch_stop ends a budget stop inside the call, so control
    // reaches pop and the next round starts without this limit.
    budget::push(Budget{.max_steps = steps});
    (void)budget::catch_stop([&] { return parametrize::euler_rational(in, f, x, p).answered(); });
    budget::pop();
    EXPECT_EQ(in.state().policy, RootSumPolicy::Allow) << steps;
  }
}

TEST_F(AlgFn, ExpandableOnlyAdmitsExactlyTheRootSumsThatExpand) {
  const ExprId cubic = p.pow(p.add({p.pow(x, i(3)), x, i(1)}), i(-1));  // roots unwritable
  const ExprId quartic = p.pow(p.add({p.pow(x, i(4)), i(1)}), i(-1));   // biquadratic
  struct Case {
    ExprId f;
    RootSumPolicy policy;
    bool answered;
  };
  // The cubic is answered under Allow, which shows that its refusal under ExpandableOnly comes
  // from the policy and not from the integrand. The quartic does the same for Forbid.
  for (const Case& c : std::vector<Case>{{cubic, RootSumPolicy::Allow, true},
                                         {cubic, RootSumPolicy::ExpandableOnly, false},
                                         {quartic, RootSumPolicy::ExpandableOnly, true},
                                         {quartic, RootSumPolicy::Forbid, false}}) {
    // Declared inside the loop so that each case's policy ends with its iteration and does not
    // leak into the next one.
    const integrate::RootSumPolicyScope scope(in, c.policy);
    EXPECT_EQ(in.integrate_rational(c.f, x, p).has_value(), c.answered)
        << text(c.f) << " " << static_cast<int>(c.policy);
  }
}

TEST_F(AlgFn, LargeExponentsAreExactOrDeclined) {
  const ExprId w = p.symbol("w", Domain::Real);
  // A power of 10¹² is not multiplied out term by term.
  EXPECT_FALSE(parametrize::coefficient_map(p.pow(p.add({w, i(1)}), i(1000000000000L)), w, p));
  // (w + 1)³ = 1 + 3w + 3w² + w³ has four coefficients.
  EXPECT_EQ(parametrize::coefficient_map(p.pow(p.add({w, i(1)}), i(3)), w, p)->size(), 4u);
  // A 2⁴⁰-th root keeps its index.
  const BigInt two40 = BigInt(2).pow(40);
  const ExprId root = p.pow(x, p.rational_big(BigInt(1), two40));
  auto r = parametrize::single_radical(root, x, p);
  ASSERT_TRUE(r.has_value());
  // The index needs 64 bits: cut to 32 bits, 2⁴⁰ would become 0.
  EXPECT_EQ(r->index, std::uint64_t{1} << 40);
  // Its image under the parametrisation's walker is s itself.
  const ExprId s = p.symbol("s", Domain::Real);
  // x is replaced by s^(2⁴⁰). Since that exponent is even, a general simplifier would need |s| for
  // the root; the walker takes the branch s.
  auto img = parametrize::substitute_parameter(
      root, x, {q(0), q(1)}, {q(1)}, std::uint64_t{1} << 40, s, p.pow(s, p.integer_big(two40)), p);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(simplify::simplify(*img, p).value, s);
  // Exponent products beyond 64 bits are exact.
  const ExprId d = parametrize::distribute_power(p.pow(x, p.integer_big(two40)), 1L << 40, p);
  // 2⁴⁰·2⁴⁰ = 2⁸⁰, which would wrap to 0 in 64-bit arithmetic.
  EXPECT_EQ(*p.integer_view(p.as_pow(d)->second), two40 * two40);
}

TEST_F(AlgFn, PulledBackForms) {
  const ExprId u = p.symbol("u", Domain::Real);
  // x²·cbrt(x³ + 1): nothing for n = 4, cbrt(u + 1) with k = 2 for n = 3.
  const ExprId f = p.mul({p.pow(x, i(2)), p.func("cbrt", {p.add({p.pow(x, i(3)), i(1)})})});
  // The pullback writes f as x^k·g(u) with u = xⁿ. For n = 4 the x³ under the root is no whole
  // power of u, so there is no such g.
  EXPECT_FALSE(pullback::pull_back_power(f, x, u, 4, p));
  auto g = pullback::pull_back_power(f, x, u, 3, p);
  ASSERT_TRUE(g.has_value());
  // k = 2 is n − 1, the case that makes the substitution work: x²·dx = du/3 uses up the outer
  // power of x.
  EXPECT_EQ(g->second, 2);
  EXPECT_EQ(simplify::simplify(g->first, p).value, p.func("cbrt", {p.add({u, i(1)})}));
  // 1/x for n = 3: the quotient is floored, −1 = 3·(−1) + 2.
  auto inv = pullback::pull_back_power(p.pow(x, i(-1)), x, u, 3, p);
  ASSERT_TRUE(inv.has_value());
  // With u = x³, 1/x = x²·u⁻¹. Division rounding towards zero would give quotient 0 and remainder
  // −1 instead, and k would not be n − 1.
  EXPECT_EQ(inv->second, 2);
  EXPECT_TRUE(p.occurs(inv->first, p.pow(u, i(-1))));
  auto d = pullback::power_pullback(in, f, x, p);
  ASSERT_TRUE(d.has_value()) << text(
      engine::integrate(simplify::simplify(g->first, p).value, u, p).value().value);
  // The rule name of the last step shows which route produced the answer.
  EXPECT_EQ(d->steps.back().rule, "alg_power_pullback");
}

TEST_F(AlgFn, ThePullbackRunsOnlyOnRadicalsOfTheVariable) {
  const ExprId sq = p.func("sqrt", {p.add({p.pow(x, i(2)), i(1)})});
  struct Case {
    ExprId e;
    bool radical;
  };
  // A radical counts only if x occurs under it: √2 does not, while the search does look inside
  // sin. A fractional power such as 3/2 counts as a radical, the integer power x³ does not.
  for (const Case& k : std::vector<Case>{
           {p.mul({x, sq}), true},
           {p.pow(p.add({x, i(1)}), p.rational(3, 2)), true},
           {p.mul({x, p.func("sqrt", {i(2)})}), false},
           {p.pow(x, i(3)), false},
           {p.func("sin", {sq}), true},
       })
    EXPECT_EQ(pullback::has_radical(k.e, x, p), k.radical) << text(k.e);
  // x·√(x² + 1) pulls back through n = 2 only.
  const ExprId u = p.symbol("u", Domain::Real);
  // For n ≥ 3 the x² under the root is no whole power of xⁿ. With n = 2 the integrand is x·√(u +
  // 1), and k = 1 is again n − 1.
  for (std::int64_t n = 12; n >= 3; --n)
    EXPECT_FALSE(pullback::pull_back_power(p.mul({x, sq}), x, u, n, p).has_value()) << n;
  EXPECT_TRUE(pullback::pull_back_power(p.mul({x, sq}), x, u, 2, p).has_value());
  // An integration variable that is the pullback's own symbol switches it off.
  const ExprId w = p.symbol("$pullback_u$", Domain::Real);
  EXPECT_FALSE(pullback::power_pullback(
      in, p.mul({w, p.func("sqrt", {p.add({p.pow(w, i(2)), i(1)})})}), w, p));
  // The same integrand in x is answered, so the refusal above comes from the symbol's name alone.
  EXPECT_TRUE(pullback::power_pullback(in, p.mul({x, sq}), x, p).has_value());
}

TEST_F(AlgFn, CubeRootsAreFoundWhereTheDriverLooks) {
  const ExprId c = p.func("cbrt", {x});
  struct Case {
    ExprId e;
    bool found;
  };
  // The search goes through the base of a power and the argument of sin, but finds nothing in the
  // arguments of atan2 or in an exponent. cbrt(5) is passed over because it is free of x.
  for (const Case& k : std::vector<Case>{
           {p.func("cbrt", {i(5)}), false},
           {p.func("atan2", {c, x}), false},
           {p.pow(x, c), false},
           {p.func("sin", {p.func("cbrt", {p.add({x, i(1)})})}), true},
           {p.pow(c, i(2)), true},
       })
    EXPECT_EQ(algebraic::contains_cbrt_of(k.e, x, p), k.found) << text(k.e);
}

TEST_F(AlgFn, SplittingAPlusBSqrtP) {
  const ExprId P = p.add({x, i(1)});
  const ExprId g = p.func("sqrt", {P});
  auto cube = algebraic::split_a_plus_b_sqrt(p.pow(g, i(3)), g, P, p);
  ASSERT_TRUE(cube.has_value());
  // g² = P, so g³ = P·g: no rational part, and P as the factor of the root.
  EXPECT_EQ(cube->first, i(0));
  EXPECT_EQ(cube->second, P);
  auto fourth = algebraic::split_a_plus_b_sqrt(p.pow(g, i(4)), g, P, p);
  EXPECT_EQ(fourth->first, p.pow(P, i(2)));
  // sin(√P) is not of the form A + B·√P with A and B free of the root, so there is no split.
  EXPECT_FALSE(algebraic::split_a_plus_b_sqrt(p.func("sin", {g}), g, P, p));
  // (1 + √P)⁻¹ = (1 − √P)/(1 − P): check the two parts at a point.
  auto r = algebraic::split_a_plus_b_sqrt(p.pow(p.add({i(1), g}), i(-1)), g, P, p);
  ASSERT_TRUE(r.has_value());
  // At x = 3, P = 4 and √P = 2, so A = −1/3 and B = 1/3. Together A + 2B = 1/3, which is 1/(1 +
  // 2).
  EXPECT_NEAR(at(r->first, 3.0), 1.0 / (1 - 4.0), 1e-15);
  EXPECT_NEAR(at(r->second, 3.0), -1.0 / (1 - 4.0), 1e-15);
}

TEST_F(AlgFn, RewritingIntoAPlusBSqrtP) {
  const ExprId P = p.add({p.pow(x, i(2)), i(1)});
  const ExprId S = p.func("sqrt", {P});
  const ExprId F = p.pow(p.add({x, S}), i(-1));
  const ExprId r = simplify::simplify(genus0::rewrite_helper(F, P, x, p), p).value;
  // Multiplying by the conjugate gives (x − S)/(x² − P), and x² − P = −1. The result is S − x,
  // with no reciprocal left.
  EXPECT_FALSE(text(r).find("^-1") != std::string::npos) << text(r);
  EXPECT_NEAR(at(r, 0.7), 1 / (0.7 + std::sqrt(1.49)), 1e-14);
  // An exponent past 32 is left as a power.
  const ExprId high = genus0::rewrite_helper(p.pow(p.add({x, S}), i(40)), P, x, p);
  EXPECT_TRUE(p.as_pow(high).has_value());
  // Not a polynomial radicand: unchanged.
  EXPECT_EQ(genus0::rewrite_helper(F, p.pow(x, i(-1)), x, p), F);
}

TEST_F(AlgFn, PlaceholderSymbolsAreMarked) {
  // Names are matched by how they begin: "$param" alone is enough, "$eule" is one letter short,
  // and the pullback's own symbol is not marked in spite of its dollar signs.
  for (auto [name, marked] : std::vector<std::pair<const char*, bool>>{{"$euler_t$", true},
                                                                       {"$param_s$", true},
                                                                       {"$param", true},
                                                                       {"$eule", false},
                                                                       {"$pullback_u$", false}})
    EXPECT_EQ(algebraic::contains_placeholder(p.add({x, p.symbol(name, Domain::Real)}), p), marked)
        << name;
}

TEST_F(AlgFn, RationalPointsOnTheConic) {
  EXPECT_EQ(*parametrize::rational_sqrt(q(9, 4)), q(3, 2));
  EXPECT_FALSE(parametrize::rational_sqrt(q(2)));
  // A negative rational has no rational root and gives an empty result, just as 2 does.
  EXPECT_FALSE(parametrize::rational_sqrt(q(-4)));
  // 3 − 2x − x²: D = 16, the root x = −3.
  auto r = parametrize::conic_rational_point(q(-1), q(-2), q(3), q(16));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, q(-3));
  EXPECT_EQ(r->second, q(0));
  // −x² − 1 is negative everywhere.
  EXPECT_FALSE(parametrize::conic_rational_point(q(-1), q(0), q(-1), q(-4)));
  // 2x² + 1 has the point (0, 1)... and others; the one found lies on it.
  auto s = parametrize::conic_rational_point(q(2), q(0), q(1), q(-8));
  ASSERT_TRUE(s.has_value());
  // The equation y² = 2x² + 1 is tested in exact rationals and the choice of point is left open,
  // so a different search order would still pass.
  EXPECT_EQ(s->second * s->second, q(2) * s->first * s->first + q(1));
}

}  // namespace
}  // namespace vortanix
