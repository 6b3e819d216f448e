// Integration by parts called directly: its chains, the cyclic case, the
// re-entry guard, the candidate ranking and the rewriters its forms use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/integrate/heuristics/by_parts/by_parts.hpp"
#include "core/integrate/heuristics/by_parts/rebuild.hpp"
#include "core/integrate/engine.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::by_parts {
namespace {

// Tests integration by parts both as a whole and through the helpers it is built from. Finished
// antiderivatives are differentiated and compared with the integrand at sample points, so a
// different but equivalent form or another constant of integration still passes. The helpers are
// held to exact nodes or printed text, since later steps depend on the form they return. The entry
// points share the driver `in`, which carries the re-entry guard, so each call has to leave that
// guard released.
struct ByParts : ::testing::Test {
  const engine::Driver in;
  // Declared ahead of x and y because their initialisers use it; members are initialised in
  // declaration order.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(long v) const { return p.integer_i64(v); }
  ExprId fn(const char* n, ExprId a) const { return p.func(n, {a}); }
  ExprId mul(std::vector<ExprId> f) const { return p.mul(std::move(f)); }
  ExprId add(std::vector<ExprId> t) const { return p.add(std::move(t)); }
  ExprId pw(ExprId b, long e) const { return p.pow(b, i(e)); }
  ExprId sq(ExprId a) const { return fn("sqrt", {a}); }
  std::string text(ExprId e) const { return plain_text(p, e); }
  ExprId simp(ExprId e) const { return simplify::simplify(e, p).value; }
  // F' − f at a few points, in double precision: an independent check of the answer.
  void expect_antiderivative(ExprId F, ExprId f) {
    auto d = diff::diff(F, x, p);
    ASSERT_TRUE(d.has_value());
    int checked = 0;
    // The points are all positive, so log x and √x are defined at each of them.
    for (double t : {0.37, 0.81, 1.29, 2.07}) {
      jit::sampler::Bindings b{{x, t}};
      auto a = jit::sampler::eval_at(d->value, b, p);
      auto w = jit::sampler::eval_at(f, b, p);
      // A point where either side has no value is skipped and not counted.
      if (!a || !w) continue;
      EXPECT_NEAR(*a, *w, 1e-9 * (1 + std::abs(*w))) << text(F) << " at " << t;
      ++checked;
    }
    // Without this minimum, an answer that evaluates nowhere would pass with nothing compared.
    EXPECT_GE(checked, 3);
  }
};

TEST_F(ByParts, XTimesExpTakesOneStep) {
  const ExprId f = mul({x, fn("exp", x)});
  auto r = integrate_by_parts_result(in, f, x, p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->steps.size(), 1u);
  EXPECT_EQ(r->steps[0].rule, "int_by_parts");
  EXPECT_EQ(r->steps[0].before, f);
  // Adding −x·exp(x) + exp(x) has to cancel the answer completely, so it is x·exp(x) − exp(x) with
  // no constant added.
  EXPECT_EQ(simp(add({r->value, mul({i(-1), x, fn("exp", x)}), fn("exp", x)})), i(0))
      << text(r->value);
}

TEST_F(ByParts, ChainsCloseOrCycle) {
  // Some of these end when a polynomial factor is used up, others return to themselves. For
  // exp(x)·sin(x) two steps give I = exp(x)·(sin x − cos x) − I, solved as half the bracketed
  // product. For exp(2x)·cos(3x) the integral returns with factor −9/4, so the rest is divided by
  // 13/4.
  const ExprId cases[] = {
      fn("log", x),
      mul({fn("exp", x), fn("sin", x)}),
      mul({fn("exp", mul({i(2), x})), fn("cos", mul({i(3), x}))}),
      mul({pw(x, 2), fn("cos", x)}),
      fn("sin", fn("log", x)),
      mul({x, fn("exp", x), fn("sin", x)}),
      mul({pw(x, 3), fn("log", x)}),
  };
  for (ExprId f : cases) {
    auto F = integrate_by_parts_value(in, f, x, p);
    ASSERT_TRUE(F.has_value()) << text(f) << ": " << F.error();
    expect_antiderivative(*F, f);
  }
}

TEST_F(ByParts, NothingForXOrAConstantOrWhileActive) {
  std::vector<RewriteStep> steps;
  EXPECT_FALSE(integrate_by_parts(in, x, x, p, steps));
  EXPECT_FALSE(integrate_by_parts(in, mul({i(3), y}), x, p, steps));
  // A power the cancellations of the forms would expand densely.
  EXPECT_FALSE(integrate_by_parts(in, p.pow(add({p.pow(x, p.integer_i64(4294967295)), i(1)}), i(-1)),
                                  x, p, steps));
  // A refusal leaves the caller's step list untouched, so the steps of a failed attempt cannot end
  // up in another route's answer.
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(active(in));
  // The value form reports the bare reason as a string; the result form below puts "integrate: not
  // implemented: " in front of it.
  EXPECT_EQ(integrate_by_parts_value(in, fn("exp", pw(x, 2)), x, p).error(),
            "∫ " + text(fn("exp", pw(x, 2))) +
                " — no integration-by-parts split closed the integral");
  EXPECT_EQ(integrate_by_parts_result(in, x, x, p).error().message(),
            "integrate: not implemented: ∫ x — no integration-by-parts split closed the integral");
  // The guard is released after failures too. If it stayed set, later calls on this driver would
  // be refused as re-entries.
  EXPECT_FALSE(active(in));
}

TEST_F(ByParts, CandidatesFollowLiate) {
  // Lists the u of each candidate in ranked order, with "!" marking a candidate whose u is the
  // whole integrand.
  auto us = [&](ExprId f) {
    std::vector<std::string> out;
    for (const auto& c : candidate_pairs(f, x, p))
      out.push_back(text(c.u) + (c.whole_integrand ? "!" : ""));
    return out;
  };
  EXPECT_EQ(us(mul({x, fn("exp", x)})), (std::vector<std::string>{"x", "exp(x)"}));
  EXPECT_EQ(us(mul({x, fn("log", x), fn("exp", x)})),
            (std::vector<std::string>{"log(x)", "x", "exp(x)"}));
  // With a single factor depending on x there is nothing to split, so the whole integrand is
  // offered as u, constant included.
  EXPECT_EQ(us(mul({i(3), fn("exp", x)})), (std::vector<std::string>{text(mul({i(3), fn("exp", x)})) + "!"}));
  auto three = candidate_pairs(mul({i(3), x, fn("sin", x)}), x, p);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].u, x);
  // The constant 3 is no candidate of its own; it travels with dv, so three factors give two
  // candidates.
  EXPECT_EQ(three[0].dv, mul({i(3), fn("sin", x)}));
  EXPECT_EQ(liate_class(sq(add({pw(x, 2), i(1)})), x, p), LiateClass::Algebraic);
  // A square root takes the class of what is under it: sin(x) makes it trigonometric, a polynomial
  // algebraic.
  EXPECT_EQ(liate_class(sq(fn("sin", x)), x, p), LiateClass::Trigonometric);
  EXPECT_EQ(liate_class(p.pow(i(2), x), x, p), LiateClass::Exponential);
  // Only a constant base makes a power exponential; x^x has x in the base as well.
  EXPECT_EQ(liate_class(p.pow(x, x), x, p), LiateClass::Algebraic);
  EXPECT_EQ(liate_class(fn("sech", x), x, p), LiateClass::Other);
  // A piecewise does not count as constant, even though its only value, y, is free of x.
  EXPECT_FALSE(is_constant_in(p.piecewise({}, y), x, p));
}

TEST_F(ByParts, LikeTermsAndNumberTests) {
  EXPECT_EQ(text(combine_like_terms(p.add_unnested({mul({i(2), x}), mul({i(3), x})}), p)),
            text(mul({i(5), x})));
  EXPECT_EQ(combine_like_terms(p.add_unnested({x, mul({i(-1), x})}), p), i(0));
  const ExprId half_sin = mul({p.rational_i64(1, 2), fn("sin", x)});
  // ½ + ½ = 1, and a coefficient of 1 is dropped, leaving bare sin(x).
  EXPECT_EQ(combine_like_terms(p.add_unnested({half_sin, half_sin}), p), fn("sin", x));
  const ExprId sum = p.add_unnested({mul({p.float_(2.0, 53), x}), mul({i(3), x})});
  // A floating coefficient is not merged with an exact one, so both terms remain.
  EXPECT_EQ(p.as_add(combine_like_terms(sum, p))->size(), 2u);
  // Negative zero counts as zero, but there is no tolerance: 10⁻³⁰⁰ is not zero.
  EXPECT_TRUE(integrate::is_zero_number(p.float_(-0.0, 53), p));
  EXPECT_FALSE(integrate::is_zero_number(p.float_(1e-300, 53), p));
  EXPECT_FALSE(integrate::is_zero_number(x, p));
}

TEST_F(ByParts, PowerAndRootRewriters) {
  const ExprId r = sq(add({x, i(1)}));
  EXPECT_EQ(normalize_powers(p.pow(r, i(4)), p), pw(add({x, i(1)}), 2));
  EXPECT_EQ(normalize_powers(p.pow(mul({x, y}), i(3)), p), mul({pw(x, 3), pw(y, 3)}));
  EXPECT_EQ(simp(normalize_powers(pw(pw(x, 2), 3), p)), pw(x, 6));
  // 1/(1 + √x) → (1 − √x)/(1 − x).
  const ExprId rat = rationalize_denominators(p.pow(add({i(1), sq(x)}), i(-1)), p);
  EXPECT_FALSE(contains_subterm(simp(p.pow(rat, i(-1))), p.pow(add({i(1), sq(x)}), i(-1)), p));
  jit::sampler::Bindings b{{x, 0.3}};
  EXPECT_NEAR(*jit::sampler::eval_at(rat, b, p), 1 / (1 + std::sqrt(0.3)), 1e-12);
  const ExprId two_roots = p.pow(add({sq(x), sq(y)}), i(-1));
  // A denominator with two different roots is left alone, down to the same node.
  EXPECT_EQ(rationalize_denominators(two_roots, p), two_roots);
  auto merged = merge_square_roots(mul({sq(x), sq(add({pw(x, 3), x}))}), x, p);
  ASSERT_TRUE(merged.has_value());
  // √x·√(x³ + x) = √(x⁴ + x²) = x·√(x² + 1). No |x| is needed because √x already requires x ≥ 0.
  EXPECT_EQ(*merged, simp(mul({x, sq(add({pw(x, 2), i(1)}))})));
  // One root alone leaves nothing to merge, so the result is empty.
  EXPECT_FALSE(merge_square_roots(mul({sq(x), x}), x, p).has_value());
  auto ab = split_square_factor(add({pw(x, 3), pw(x, 2)}), x, p);
  ASSERT_TRUE(ab.has_value());
  // x³ + x² = x²·(x + 1): the pair holds the factor that leaves the root and what stays under it.
  EXPECT_EQ(ab->first, x);
  EXPECT_EQ(ab->second, simp(add({x, i(1)})));
  // 2(x + 1) and x² + 1 contain no square factor in x, so there is no split.
  EXPECT_FALSE(split_square_factor(add({mul({i(2), x}), i(2)}), x, p).has_value());
  EXPECT_FALSE(split_square_factor(add({pw(x, 2), i(1)}), x, p).has_value());
  std::vector<ExprId> all, var;
  const ExprId nested = sq(add({i(1), sq(x)}));
  collect_sqrt_atoms(nested, p, all);
  collect_var_sqrt_atoms(nested, x, p, var);
  // The general collector stops at the outermost root, while the variable one goes on inside and
  // lists the outer root before the inner one.
  EXPECT_EQ(all, std::vector<ExprId>{nested});
  EXPECT_EQ(var, (std::vector<ExprId>{nested, sq(x)}));
  const ExprId split = split_sqrt_fraction(sq(p.pow(x, i(-1))), x, p);
  EXPECT_EQ(split, mul({sq(i(1)), p.pow(sq(x), i(-1))}));
}

// e <- sin(e)·cos(e)/2 + √x from x + 1: 5k + 4 distinct nodes, a tree of
// about 2^k. The rewriters of the forms visit each node once, so they answer
// at once where a walk of the tree would not end; what they answer has the
// input's values.
TEST_F(ByParts, TheRewritersVisitEachSharedNodeOnce) {
  // Each round uses e twice, under sin and under cos, so a walk without memory doubles its work
  // per level.
  const auto dag = [&](int k) {
    ExprId e = add({x, i(1)});
    for (int j = 0; j < k; ++j)
      e = add({mul({p.rational_i64(1, 2), fn("sin", e), fn("cos", e)}), sq(x)});
    return e;
  };
  std::size_t calls = 0;
  const ExprId e20 = dag(20);
  EXPECT_EQ(rebuild(e20, p, [&](ExprId n) { ++calls; return n; }), e20);
  // At most 104 calls for 20 levels, where a walk of the tree would make around a million. The
  // identity callback must also give back the very same node.
  EXPECT_LE(calls, std::size_t{5 * 20 + 4});
  const ExprId e40 = dag(40);
  const ExprId rewritten[] = {combine_like_terms(e40, p), rationalize_denominators(e40, p),
                              merge_square_roots_deep(e40, x, p),
                              extract_square_factors(e40, x, p), split_sqrt_fraction(e40, x, p)};
  for (double t : {0.3, 0.7}) {
    jit::sampler::Bindings b{{x, t}};
    const auto want = jit::sampler::eval_at(e40, b, p);
    ASSERT_TRUE(want.has_value());
    // The rewriters may change the form but not the value, so each result is compared with the
    // unrewritten e40.
    for (const ExprId r : rewritten) {
      const auto got = jit::sampler::eval_at(r, b, p);
      ASSERT_TRUE(got.has_value()) << text(r).substr(0, 80);
      EXPECT_NEAR(*got, *want, 1e-12 * (1 + std::abs(*want)));
    }
  }
}

TEST_F(ByParts, TheDriverReachesByPartsLast) {
  // Not answered by the rule table, rational integration, u-substitution or
  // Risch–Norman (sin is outside its ring).
  const ExprId f = fn("sin", fn("log", x));
  auto r = engine::integrate(f, x, p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_FALSE(r->steps.empty());
  // The first recorded rule shows which route answered; the sampled derivative then checks the
  // answer itself.
  EXPECT_EQ(r->steps[0].rule, "int_by_parts");
  expect_antiderivative(r->value, f);
}

}  // namespace
}  // namespace vortanix::by_parts
