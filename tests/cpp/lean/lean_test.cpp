// The Lean 4 writers: term printer, step chains and their tactics, and the
// derivative, limit, definite-integral, sum and product certificates, against
// their fixed texts; refusals of names that could change a statement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/lean/certificate.hpp"
#include "core/lean/closures.hpp"
#include "core/lean/integral.hpp"
#include "core/lean/sum.hpp"
#include "core/lean/term.hpp"

using namespace vortanix;
using namespace vortanix::lean;

namespace {

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The test framework builds a new fixture for each test, so pools are not shared and ids start
// afresh. The pool must be declared before x, because x is made from it during construction. That
// also makes x the first node, which the stored order of later sums and products follows.
struct Lean : ::testing::Test {
  ExprPool pool;
  ExprId x = sym("x");

  ExprId sym(std::string_view name, Domain d = Domain::Real) { return pool.symbol(name, d); }
  ExprId num(std::int64_t v) { return pool.integer_i64(v); }
  ExprId pw(ExprId b, std::int64_t n) { return pool.pow(b, num(n)); }
  ExprId fn(std::string_view name, ExprId arg) { return pool.func(name, {arg}); }
  std::string lean(ExprId e) { return expr_to_lean(pool, e, false); }
  static RewriteStep step(std::string rule, ExprId before, ExprId after,
                          std::vector<SideCondition> conditions = {}) {
    RewriteStep s;
    s.rule = std::move(rule);
    s.before = before;
    s.after = after;
    s.side_conditions = std::move(conditions);
    return s;
  }
};

// ------------------------------------------------------------------ headers

TEST_F(Lean, HeadersHaveTheirFixedLengths) {
  // These sizes count bytes, so an edit to a header that changes its length shows up here even
  // where other tests build their expected text from the same constant.
  EXPECT_EQ(kSimplificationHeader.size(), 238u);
  EXPECT_EQ(kDerivativeHeader.size(), 594u);
  EXPECT_EQ(kLimitHeader.size(), 358u);
  EXPECT_EQ(kIntegralHeader.size(), 364u);
  EXPECT_EQ(kLogIntegralHeader.size(), 403u);
  EXPECT_EQ(sum_header().size(), 131u);
  // Lean accepts imports only at the top of a file, so a header has to come first. The closing
  // blank line lets a writer append its first block directly.
  for (std::string_view h : {kSimplificationHeader, kDerivativeHeader, kLimitHeader,
                             kIntegralHeader, kLogIntegralHeader, sum_header()})
    EXPECT_TRUE(h.starts_with("import Mathlib.Tactic\n") && h.ends_with("\n\n")) << h;
  // The logarithm header is the general one without ArctanDeriv, plus two imports.
  EXPECT_FALSE(has(std::string(kLogIntegralHeader), "ArctanDeriv"));
  EXPECT_TRUE(has(std::string(kLogIntegralHeader), "Log.NegMulLog\n\nopen Real\n\n"));
}

// ------------------------------------------------------------- term printer

TEST_F(Lean, TermTexts) {
  const ExprId y = sym("y"), half = pool.rational(1, 2);
  // The exponent picks the form: 5 becomes a power with an ℕ literal, −1 an inverse, −3 the
  // inverse raised to 3, and 1/2 a power with a real exponent. Names that are not plain, or are
  // keywords such as fun, are put in «».
  struct Case {
    ExprId e;
    std::string text;
  } cases[] = {
      {x, "(x : ℝ)"},
      {num(-7), "(-7 : ℝ)"},
      {pool.rational(-3, 4), "(-3 / 4 : ℝ)"},
      {pw(x, -1), "((x : ℝ))⁻¹"},
      {pw(x, -3), "((x : ℝ))⁻¹ ^ (3 : ℕ)"},
      {pw(x, 5), "((x : ℝ)) ^ (5 : ℕ)"},
      {pool.pow(x, half), "((x : ℝ)) ^ (1 / 2 : ℝ)"},
      {fn("atan", x), "Real.arctan ((x : ℝ))"},
      {fn("gamma", y), "Real.Gamma ((y : ℝ))"},
      {pool.func("f", {x, y}), "f ((x : ℝ), (y : ℝ))"},
      {sym("a b"), "(«a b» : ℝ)"},
      {sym("α₁"), "(«α₁» : ℝ)"},
      {sym("β'"), "(β' : ℝ)"},
      {sym("fun"), "(«fun» : ℝ)"},
      // Exact at any size: 2^100 and 2^-70 keep every digit.
      {pool.integer_big(BigInt(2).pow(100)), "(1267650600228229401496703205376 : ℝ)"},
      {pool.pow(x, pool.integer_big(BigInt(2).pow(70))),
       "((x : ℝ)) ^ (1180591620717411303424 : ℕ)"},
  };
  for (const Case& c : cases) EXPECT_EQ(lean(c.e), c.text);
  // 2^70·x keeps 2^70 whatever the factor order.
  const std::string scaled = lean(pool.mul({pool.integer_big(BigInt(2).pow(70)), x}));
  EXPECT_TRUE(scaled == "((1180591620717411303424 : ℝ) * (x : ℝ))" ||
              scaled == "((x : ℝ) * (1180591620717411303424 : ℝ))")
      << scaled;
  // With the last argument true, a product with −1 is printed as a negation and not as a
  // multiplication by (-1 : ℝ).
  EXPECT_EQ(expr_to_lean(pool, pool.mul({num(-1), x}), true), "(-(x : ℝ))");
  EXPECT_EQ(expr_to_lean_plain(pool, num(0)), "(0 : ℝ)");
}

// Whatever cannot be written safely becomes "sorry", which every writer refuses.
TEST_F(Lean, UnwritableTermsBecomeSorry) {
  // Each of these lacks a faithful text for its own reason. A line break or tab would split the
  // line or the token, a « or » would upset the quoting, NaN is not a real number, and x > 0 is a
  // proposition and not a real term.
  const ExprId nan = pool.float_(std::nan(""), 53);
  for (ExprId e : {sym("a\nb"), sym("a«b"), sym("x»"), sym("tab\there"), nan,
                   pool.pred_gt(x, num(0)), pool.func("bad\nname", {x})})
    EXPECT_EQ(lean(e), "sorry");
  ExprId deep = x;
  // The loop runs kMaxDepth + 1 times because of the <=, which puts the nesting just past the
  // limit.
  for (std::uint32_t i = 0; i <= kMaxDepth; ++i) deep = fn("sin", deep);
  EXPECT_EQ(lean(deep), "sorry");
}

TEST_F(Lean, IdentifiersQuoteOrRefuse) {
  for (std::string_view plain : {"x", "x1", "x'", "α", "_y"})
    EXPECT_TRUE(is_plain_identifier(plain)) << plain;
  // A lone _ is a hole in Lean, and λ, by and sorry are keywords, so none of them can name a
  // variable without quoting, though they are made of letters or an underscore.
  for (std::string_view not_plain : {"", "_", "1x", "x)", "a:=b", "x--", "by", "sorry", "λ", "a b"})
    EXPECT_FALSE(is_plain_identifier(not_plain)) << not_plain;
  // Inside «» a ")", ":=" or "--" is part of the one identifier.
  EXPECT_EQ(identifier_text("x) (h : False"), "«x) (h : False»");
  EXPECT_EQ(identifier_text("a := b"), "«a := b»");
  EXPECT_EQ(identifier_text("x -- y"), "«x -- y»");
  // Quoting cannot help with these: the quote marks would end or nest the identifier, line breaks
  // and U+2028 would split it, and the byte 0xFF is not valid UTF-8. The result is then empty.
  for (std::string_view bad : {"a\nb", "a\rb", "a«", "b»", "\xff", "a\u2028b"})
    EXPECT_FALSE(identifier_text(bad)) << bad;
}

// Names Lean would read as its own constants (or, with the certificates'
// `open Real`, as real functions) are written with a prefix, as is a name
// already carrying it, so that no two names meet.
TEST_F(Lean, NamesOfConstantsAreRenamed) {
  // The last two entries show that the whole name is compared, with its case: e is renamed, while
  // e1 and E stay. Since vx_e itself gets a second prefix, e and vx_e still print differently.
  for (auto [name, text] : {std::pair{"true", "(vx_true : ℝ)"},
                            {"Real", "(vx_Real : ℝ)"},
                            {"Float", "(vx_Float : ℝ)"},
                            {"assert", "(vx_assert : ℝ)"},
                            {"e", "(vx_e : ℝ)"},
                            {"I", "(vx_I : ℝ)"},
                            {"exp", "(vx_exp : ℝ)"},
                            {"π", "(vx_π : ℝ)"},
                            {"vx_e", "(vx_vx_e : ℝ)"},
                            {"e1", "(e1 : ℝ)"},
                            {"E", "(E : ℝ)"}})
    EXPECT_EQ(lean(sym(name)), text) << name;
  // A call's head names Lean's function and stays.
  EXPECT_TRUE(lean(fn("abs", sym("e"))).starts_with("abs (")) << lean(fn("abs", sym("e")));
  // The argument inside the call is a variable, so it is renamed although the head abs is not.
  EXPECT_TRUE(has(lean(fn("abs", sym("e"))), "(vx_e : ℝ)"));
  // Binders and uses agree in every writer.
  const ExprId e = sym("e"), i = sym("I");
  // The trace must end in the claimed derivative, so its value and the after side of its one step
  // are both cos(e).
  const Derivation trace{fn("cos", e), {step("diff_sin", fn("sin", e), fn("cos", e))}};
  const std::string d = derivative_certificate(fn("sin", e), fn("cos", e), e, trace, pool);
  EXPECT_TRUE(has(d,
                  "deriv (fun (vx_e : ℝ) => Real.sin ((vx_e : ℝ))) vx_e = Real.cos ((vx_e : "
                  "ℝ))"))
      << d;
  const std::string l = limit_certificate(fn("exp", i), i, pool.pos_infinity(), pool);
  EXPECT_TRUE(has(l, "(fun (vx_I : ℝ) => Real.exp ((vx_I : ℝ)))")) << l;
  // Logarithm bounds have to be positive. For symbols this becomes a hypothesis per bound, so a
  // renamed bound appears in its binder, in its hypothesis and in the integral, and all three must
  // agree.
  const std::string g = definite_integral_certificate(fn("log", x), x, e, i, pool);
  EXPECT_TRUE(has(g,
                  "example (vx_e : ℝ) (vx_I : ℝ) (ha : 0 < vx_e) (hb : 0 < vx_I) : ∫ x in "
                  "((vx_e : ℝ))..((vx_I : ℝ)),"))
      << g;
  // Looks for leftovers of the old names. A renamed binder with a bare e in the body would still
  // read as Lean, but it would speak of another e.
  for (const std::string& text : {d, l, g})
    EXPECT_FALSE(has(text, "(e : ℝ)") || has(text, "(I : ℝ)") || has(text, "fun (e ") ||
                 has(text, "fun (I "))
        << text;
}

TEST_F(Lean, RelativeTermTexts) {
  const ExprId k = sym("k");
  // The third argument is the expression to be replaced and the fourth the name written in its
  // place, so k prints as t.
  EXPECT_EQ(child_text(pool, k, k, "t"), "(t : ℝ)");
  EXPECT_EQ(to_lean_term(pool, pool.add({pw(k, 2), num(1)}), k, "t"),
            "(((t : ℝ)) ^ (2 : ℕ) + (1 : ℝ))");
  // In an exponent the variable is written bare, without a cast to ℝ. With k bound in ℕ the power
  // therefore stays a natural one, which pow_succ can rewrite.
  EXPECT_EQ(to_lean_term(pool, pool.pow(num(2), k), k, "k"), "((2 : ℝ)) ^ k");
  // An empty result means the term cannot be written this way: sin is not among the supported
  // forms, and in the next line the replacement name is not an identifier.
  EXPECT_FALSE(to_lean_term(pool, fn("sin", k), k, "k"));
  EXPECT_FALSE(to_lean_term(pool, k, k, "t)"));
}

// ---------------------------------------------------------------- closures

TEST_F(Lean, ProofTextClosures) {
  // The number is the exponent of the result, so 3 stands for t³/3, the antiderivative of t².
  EXPECT_EQ(power_text_closure(3)->call("t"), "(t) ^ (3 : ℕ) / (3)");
  // Left and right scaling are kept apart so that the text can follow the stored order of the
  // factors. The derivative proof then matches without a commutativity step.
  EXPECT_EQ(scaled_left_closure("2", sin_text_closure())->call("x"), "(2) * (Real.sin (x))");
  EXPECT_EQ(scaled_right_closure("2", neg_cos_text_closure())->call("x"), "(-Real.cos (x)) * (2)");
  // Both closures receive the same argument, and the second text is placed in parentheses after
  // the first, as Lean writes application.
  EXPECT_EQ(apply_text_closure(exp_text_closure(), arctan_text_closure())->call("u"),
            "Real.exp (u) (Real.arctan (u))");
  EXPECT_EQ(sum_text_closure(sin_text_closure(), power_text_closure(2))->call("b"),
            "(Real.sin (b)) + ((b) ^ (2 : ℕ) / (2))");
  // Numbers in decimal at full width.
  EXPECT_EQ(power_text_closure(UINT64_MAX)->call("x"),
            "(x) ^ (18446744073709551615 : ℕ) / (18446744073709551615)");
  auto nested =
      scaled_left_closure("c", apply_text_closure(sin_text_closure(), exp_text_closure()));
  const std::string by_reference = nested->call("x");
  // The plain call leaves the nested closure usable. The consuming call takes ownership of it and
  // must give the same text, after which the moved pointer is null.
  EXPECT_EQ(call_consuming(std::move(nested), "x"), by_reference);
  EXPECT_EQ(nested, nullptr);
}

TEST_F(Lean, NlinarithHintSkipsTheNonzeroFactor) {
  // The hint lists a square for each factor. The factor at the given index is known to be
  // non-zero, so its square is strictly positive through the hypothesis, and its weaker sq_nonneg
  // entry is left out.
  const std::vector<std::string> one{"x"};
  // With a single factor, or none as in the next line, the positivity fact stands alone and no
  // stray comma is written.
  EXPECT_EQ(sos::nlinarith_hint(one, 0, "hx"), "nlinarith [sq_pos_of_ne_zero hx]");
  EXPECT_EQ(sos::nlinarith_hint({}, 0, "h"), "nlinarith [sq_pos_of_ne_zero h]");
  const std::vector<std::string> three{"x", "y", "(x + y)"};
  EXPECT_EQ(sos::nlinarith_hint(three, 0, "h0"),
            "nlinarith [sq_pos_of_ne_zero h0, sq_nonneg y, sq_nonneg (x + y)]");
  EXPECT_EQ(sos::nlinarith_hint(three, 1, "hz'"),
            "nlinarith [sq_pos_of_ne_zero hz', sq_nonneg x, sq_nonneg (x + y)]");
  EXPECT_EQ(sos::nlinarith_hint(three, 2, "h"),
            "nlinarith [sq_pos_of_ne_zero h, sq_nonneg x, sq_nonneg y]");
  // An index past the list leaves every factor in.
  EXPECT_EQ(sos::nlinarith_hint(one, 1, "h"), "nlinarith [sq_pos_of_ne_zero h, sq_nonneg x]");
}

// ------------------------------------------------------------- step chains

TEST_F(Lean, EmptyChainRestatesTheValue) {
  Derivation d;
  d.value = pool.add({x, num(1)});
  const std::string v = lean(d.value);
  // Without steps there is nothing to derive, so the value is set equal to itself and rfl closes
  // the goal.
  EXPECT_EQ(steps_to_lean_plain(d, pool), std::string(kSimplificationHeader) +
                                              "-- No rewrite steps recorded.\nexample : " + v +
                                              " = " + v + " :=\n  rfl\n");
}

TEST_F(Lean, SimplificationChainTexts) {
  const ExprId y = sym("y");
  const ExprId before = pool.add({x, num(0)});
  Derivation d{x, {step("add_zero", before, x)}};
  // One step gives a comment with its number and rule, an example that states before = after, its
  // tactic and a blank line. The blocks can then simply be joined.
  EXPECT_EQ(steps_to_lean_plain(d, pool), std::string(kSimplificationHeader) +
                                              "-- Step 1: add_zero\nexample : " + lean(before) +
                                              " = (x : ℝ) :=\n  by simp [add_zero]\n\n");

  // Two steps: blocks separated by one blank line; side conditions in stored order.
  d.steps.push_back(step("mul_one", pool.mul({x, num(1)}), x,
                         {SideCondition::non_zero(x), SideCondition::positive(y)}));
  const std::string two = steps_to_lean_plain(d, pool);
  EXPECT_TRUE(has(two, "by simp [add_zero]\n\n-- Step 2: mul_one\n")) << two;
  // Side conditions are printed as a comment, so they tell the reader what was assumed and are not
  // hypotheses of the example.
  EXPECT_TRUE(two.ends_with("  by simp [mul_one]\n  -- Side conditions: x ≠ 0, y > 0\n\n")) << two;

  // Any refused step refuses the whole chain.
  d.steps.push_back(step("int_sin", fn("sin", x), fn("cos", x)));
  // The first two steps were written without trouble above, so the empty text comes from the third
  // one alone.
  EXPECT_EQ(steps_to_lean_plain(d, pool), "");
  for (std::string_view rule : {"risch_log", "gosper_indefinite", "log_rule",
                                "fundamental_theorem_of_calculus", "exp_of_log"}) {
    Derivation one{x, {step(std::string(rule), before, x)}};
    // The same before and after were accepted under add_zero, so here the rule's name decides the
    // refusal.
    EXPECT_FALSE(step_is_certifiable(one.steps[0], 0, x, pool)) << rule;
    EXPECT_EQ(steps_to_lean_plain(one, pool), "") << rule;
  }
}

TEST_F(Lean, ChainRefusals) {
  const ExprId before = pool.add({x, num(0)});
  // A symbol whose name holds the word sorry, or a rule name that would leave its comment line.
  const ExprId s = sym("sorry_x");
  // The finished text is searched for the word, so a symbol that merely contains it is enough to
  // refuse the chain.
  EXPECT_EQ(steps_to_lean_plain(Derivation{s, {step("add_zero", pool.add({s, num(0)}), s)}}, pool),
            "");
  // The rule name is printed in a comment that ends at the line break. What follows the break
  // would be read as a Lean declaration of its own.
  EXPECT_EQ(steps_to_lean_plain(
                Derivation{x, {step("add_zero\nexample : 1 = 1 := rfl", before, x)}}, pool),
            "");
  // Side conditions are printed in a comment as well, so a line break in one of their symbols has
  // the same effect as one in a rule name.
  const ExprId bad = sym("y\n-- x");
  EXPECT_EQ(steps_to_lean_plain(
                Derivation{x, {step("add_zero", before, x, {SideCondition::non_zero(bad)})}}, pool),
            "");
  // The search is for substrings and covers comments: "admitted" contains "admit" and counts as a
  // hit.
  EXPECT_TRUE(contains_sorry_or_admit("-- admitted"));
  EXPECT_FALSE(contains_sorry_or_admit("by simp"));
}

TEST_F(Lean, DerivativeChainTexts) {
  const ExprId five = num(5);
  Derivation d{num(0), {step("diff_const", five, num(0))}};
  const std::string text = steps_to_lean(d, pool, 1, x);
  // The constant 5 does not use the variable, so the function binds _x, while the derivative is
  // still taken at x.
  EXPECT_EQ(text, std::string(kDerivativeHeader) +
                      "-- Step 1: diff_const\nexample : deriv (fun (_x : ℝ) => (5 : ℝ)) x = (0 : "
                      "ℝ) :=\n  by simp [deriv_const]\n\n");
  // A variable that is not a Symbol is written x; one whose name is not a plain identifier refuses.
  EXPECT_TRUE(has(steps_to_lean(d, pool, 1, num(7)), "(fun (_x : ℝ) => (5 : ℝ)) x"));
  EXPECT_EQ(steps_to_lean(d, pool, 1, sym("x) (h : False")), "");
  // Here the body uses the variable, so the binder carries its name and not _x.
  EXPECT_EQ(deriv_step_statement(fn("sin", x), fn("cos", x), x, pool),
            "deriv (fun (x : ℝ) => Real.sin ((x : ℝ))) x = Real.cos ((x : ℝ))");
  EXPECT_TRUE(is_derivative_rule("diff_x") && is_derivative_rule("power_rule_n0"));
  // The bare prefix is not a rule: something has to follow diff_.
  EXPECT_FALSE(is_derivative_rule("diff_") || is_derivative_rule("add_zero"));
}

TEST_F(Lean, RuleAndDerivativeTactics) {
  struct Case {
    std::string rule;
    // No proof means the step is refused. exp(log x) = x and log a + log b = log(a·b) need
    // conditions on the sign of their arguments, so no unconditional tactic is offered, whereas an
    // unknown rule gets the general one.
    std::optional<std::string> proof;
  } cases[] = {
      {"add_zero", "by simp [add_zero]"}, {"sin_neg", "by simp [Real.sin_neg]"},
      {"canonical_order", "by ring"},     {"some_new_rule", "by ring_nf; simp"},
      {"exp_of_log", std::nullopt},       {"sum_of_logs", std::nullopt},
  };
  const ExprId before = pool.add({x, sym("y")});
  for (const Case& c : cases) {
    // Before and after are the same expression in each case, so the tactic found depends on the
    // rule's name.
    auto t = rule_step_tactic(step(c.rule, before, before), pool);
    EXPECT_EQ(t ? std::optional(t->proof) : std::nullopt, c.proof) << c.rule;
  }
  // x·x^-1 → 1 cancels only with x ≠ 0, so the tactic binds it.
  auto cancel =
      rule_step_tactic(step("collect_mul_factors", pool.mul({x, pw(x, -1)}), num(1)), pool);
  ASSERT_TRUE(cancel && cancel->binders);
  EXPECT_TRUE(has(*cancel->binders, "x ≠ 0")) << *cancel->binders;

  // A rule without a known tactic, such as the one for gamma in the next line, gives no value
  // instead of a guess.
  EXPECT_EQ(derivative_rule_tactic("diff_sin"), "by simp [Real.deriv_sin, one_mul, mul_one]");
  EXPECT_FALSE(derivative_rule_tactic("diff_gamma"));
  auto sqrt = derivative_step_tactic(step("diff_sqrt", fn("sqrt", x), x), x, pool);
  ASSERT_TRUE(sqrt && sqrt->binders);
  // The square root has no derivative at 0, so the example takes 0 < x as a hypothesis. The last
  // check of this test shows that the argument must be the variable itself: for sqrt(x²) no tactic
  // is returned.
  EXPECT_EQ(*sqrt->binders, "(x : ℝ) (hx : 0 < x)");
  EXPECT_FALSE(derivative_step_tactic(step("diff_sqrt", fn("sqrt", pw(x, 2)), x), x, pool));
}

TEST_F(Lean, DerivativeCertificate) {
  const ExprId f = fn("sin", x), df = fn("cos", x);
  const Derivation trace{df, {step("diff_sin", f, df)}};
  const std::string text = derivative_certificate(f, df, x, trace, pool);
  // The integral is given in the comment, but what Lean checks is the other direction:
  // differentiating the antiderivative sin(x) must give cos(x).
  EXPECT_EQ(text, std::string(kDerivativeHeader) +
                      "-- ∫ Real.cos ((x : ℝ)) dx = Real.sin ((x : ℝ))\n-- certified via the FTC "
                      "derivative relation: deriv (fun x => Real.sin ((x : ℝ))) x = Real.cos ((x "
                      ": ℝ))\n-- Step 1: diff_sin\nexample : deriv (fun (x : ℝ) => Real.sin ((x : "
                      "ℝ))) x = Real.cos ((x : ℝ)) :=\n  by simp [Real.deriv_sin, one_mul, "
                      "mul_one]\n\n");
  // A claim other than what the differentiation produced, or an unprovable shape, is refused.
  EXPECT_EQ(derivative_certificate(f, f, x, trace, pool), "");
  // The trace still speaks of sin(x), so it offers no proof for a statement about tan(x).
  EXPECT_EQ(derivative_certificate(fn("tan", x), df, x, trace, pool), "");
}

// ------------------------------------------------------------------ limits

TEST_F(Lean, LimitCertificates) {
  const ExprId t = sym("t"), inf = pool.pos_infinity();
  // The third argument is the limit's value and not the point approached. The point follows from
  // the shape of the expression: +∞ for the powers and exponentials in this test, 0 for sin(x)/x.
  const std::string e = limit_certificate(fn("exp", t), t, inf, pool);
  EXPECT_EQ(e, std::string(kLimitHeader) +
                   "-- Filter.Tendsto certificate: lim_{x→+∞} f(x) = +∞\nexample : Filter.Tendsto "
                   "(fun (t : ℝ) => Real.exp ((t : ℝ))) Filter.atTop Filter.atTop :=\n  "
                   "tendsto_exp_atTop\n");
  // The lemma wants a proof that the exponent is not zero. For 3 it is written as the successor of
  // 2, hence the 2 in the text.
  EXPECT_TRUE(
      has(limit_certificate(pw(x, 3), x, inf, pool), "tendsto_pow_atTop (Nat.succ_ne_zero 2)"));
  // x²·e^(−x) tends to 0, and the exponent 2 is handed to the lemma as its argument.
  const ExprId decay = pool.mul({pw(x, 2), fn("exp", pool.mul({num(-1), x}))});
  const std::string d = limit_certificate(decay, x, num(0), pool);
  EXPECT_TRUE(has(d, "tendsto_pow_mul_exp_neg_atTop_nhds_zero 2")) << d;
  // A value text that starts with a parenthesis is not wrapped twice.
  EXPECT_TRUE(has(d, "Filter.atTop (nhds (0 : ℝ)) :=")) << d;
  const std::string s = limit_certificate(pool.mul({fn("sin", x), pw(x, -1)}), x, num(1), pool);
  EXPECT_TRUE(has(s, "lim_{x→0} f(x) = (1 : ℝ)\n")) << s;
  // The filter leaves out the point 0 itself, where Lean takes 0⁻¹ as 0 and the quotient would be
  // 0 instead of 1.
  EXPECT_TRUE(has(s, "(nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ) (nhds (1 : ℝ))")) << s;
  // (1 + 2/x)^x tends to e². The numerator 2 has to match the exponent of the claimed value, so
  // the same expression with e³ is refused below.
  const ExprId compound = pool.pow(pool.add({num(1), pool.mul({num(2), pw(x, -1)})}), x);
  EXPECT_TRUE(has(limit_certificate(compound, x, fn("exp", num(2)), pool),
                  "tendsto_one_plus_div_rpow_exp (2 : ℝ)"));
  EXPECT_EQ(limit_certificate(compound, x, fn("exp", num(3)), pool), "");
  EXPECT_TRUE(has(limit_certificate(compound, x, fn("exp", num(2)), pool),
                  "Filter.atTop (nhds (Real.exp ((2 : ℝ)))) :="));
  // An empty text means that no proof is offered, and not that the limit is false: log x does tend
  // to +∞.
  for (ExprId f : {pw(x, -1), fn("log", x)}) EXPECT_EQ(limit_certificate(f, x, inf, pool), "");
  EXPECT_EQ(limit_certificate(pw(x, 2), x, pool.rational(0, 1), pool), "");
  EXPECT_EQ(limit_certificate(fn("exp", sym("x)")), sym("x)"), inf, pool), "");
}

// ------------------------------------------------------- definite integrals

TEST_F(Lean, IntegralOfCosFromZeroToOne) {
  const std::string text = definite_integral_certificate(fn("cos", x), x, num(0), num(1), pool);
  // The proof has three parts: the derivative of F on the interval (hderiv), the integrability of
  // f (hint) and the theorem that joins them into F(1) − F(0). Set.uIcc is the interval between
  // two points in either order, so no proof that the lower bound is the smaller one is needed.
  EXPECT_EQ(
      text,
      std::string(kIntegralHeader) +
          "-- ∫ x in (0 : ℝ)..(1 : ℝ), Real.cos ((x : ℝ)) = F (1 : ℝ) - F (0 : ℝ)   (F = fun x => "
          "Real.sin (x))\n-- certified via the second FTC for interval integrals:\n--   "
          "intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) "
          "(IntervalIntegrable f)\nexample : ∫ x in ((0 : ℝ))..((1 : ℝ)), Real.cos ((x : ℝ)) = "
          "(Real.sin ((1 : ℝ))) - (Real.sin ((0 : ℝ))) := by\n  have hderiv : ∀ x ∈ Set.uIcc ((0 "
          ": ℝ)) ((1 : ℝ)),\n      HasDerivAt (fun (x : ℝ) => Real.sin (x)) (Real.cos ((x : ℝ))) "
          "x := by\n    intro x _\n    simpa using Real.hasDerivAt_sin x\n  have hint : "
          "IntervalIntegrable (fun (x : ℝ) => Real.cos ((x : ℝ))) MeasureTheory.volume ((0 : ℝ)) "
          "((1 : ℝ)) :=\n    Real.continuous_cos.intervalIntegrable _ _\n  exact "
          "intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n");
}

TEST_F(Lean, IntegrandPartsByClass) {
  // u = 2x + 1 tests a linear inner term. Its slope goes into a final division, so sin(u) gives
  // −cos(u)/2, while x + 3, with slope 1, gets no division.
  const ExprId u = pool.add({pool.mul({num(2), x}), num(1)});
  struct Case {
    ExprId f;
    // at_t is the antiderivative called with t. It shows that the variable is also replaced inside
    // the inner term, as in the cosine of t·2 + 1.
    std::string at_t, deriv, integrable;
  } cases[] = {
      {fn("sin", x), "-Real.cos (t)", "(Real.hasDerivAt_cos x).neg",
       "Real.continuous_sin.intervalIntegrable _ _"},
      {fn("exp", x), "Real.exp (t)", "Real.hasDerivAt_exp x",
       "Real.continuous_exp.intervalIntegrable _ _"},
      {pw(x, 2), "(t) ^ (3 : ℕ) / (3)", "(hasDerivAt_pow 3 x).div_const 3",
       "(continuous_pow 2).intervalIntegrable _ _"},
      {x, "(t) ^ (2 : ℕ) / (2)", "(hasDerivAt_pow 2 x).div_const 2",
       "continuous_id.intervalIntegrable _ _"},
      // x was made before 2, so the product stores x first.
      {fn("sin", u), "(-Real.cos ((((t) * (2 : ℝ)) + (1 : ℝ)))) / ((2 : ℝ))",
       "(((((hasDerivAt_id' x).mul_const (2 : ℝ)).add_const (1 : ℝ)).cos).neg).div_const ((2 : "
       "ℝ))",
       "((by continuity) : Continuous _).intervalIntegrable _ _"},
      {fn("exp", pool.add({x, num(3)})), "Real.exp (((t) + (3 : ℝ)))",
       "((hasDerivAt_id' x).add_const (3 : ℝ)).exp",
       "((by continuity) : Continuous _).intervalIntegrable _ _"},
  };
  for (const Case& c : cases) {
    auto p = integral_proof_parts(pool, c.f, x, "x");
    ASSERT_TRUE(p) << lean(c.f);
    EXPECT_EQ(p->antiderivative->call("t"), c.at_t);
    EXPECT_EQ(p->deriv_proof, c.deriv);
    EXPECT_EQ(p->integrable_proof, c.integrable);
  }
  // At its own variable the inner text is kept as written.
  auto lin = integral_proof_parts(pool, fn("cos", pool.add({x, num(3)})), x, "x");
  ASSERT_TRUE(lin);
  EXPECT_EQ(lin->antiderivative->call("x"), "Real.sin (((x : ℝ) + (3 : ℝ)))");
  // One term without a rule is enough to refuse a whole sum. A non-linear inner term such as x²
  // and a product of two factors that both hold x are refused as well.
  for (ExprId f : {fn("tan", x), pool.add({fn("sin", x), fn("tan", x)}), fn("sin", pw(x, 2)),
                   pool.mul({x, fn("sin", x)})})
    EXPECT_FALSE(integral_proof_parts(pool, f, x, "x")) << lean(f);
}

TEST_F(Lean, IntegralOfScaledTermsAndSums) {
  // 3·sin(x) is stored before exp(x) (ids in creation order), so its proofs come first.
  const ExprId three_sin = pool.mul({num(3), fn("sin", x)});
  const ExprId f = pool.add({three_sin, fn("exp", x)});
  // The expected texts below rest on this order, so the test stops here if the pool stores the sum
  // differently.
  ASSERT_EQ((*pool.as_add(f))[0], three_sin);
  auto p = integral_proof_parts(pool, f, x, "x");
  ASSERT_TRUE(p);
  const std::string c = lean(num(3));
  // Equal numbers share one id in the pool, so comparing ids tells whether 3 is the first factor.
  // const_mul proves a statement about c·f and mul_const one about f·c, so the stored order
  // decides which of them fits.
  const bool first = (*pool.as_mul(three_sin))[0] == num(3);
  const std::string scale = first ? ".const_mul (" + c + ")" : ".mul_const (" + c + ")";
  EXPECT_EQ(p->deriv_proof,
            "(((Real.hasDerivAt_cos x).neg)" + scale + ").add (Real.hasDerivAt_exp x)");
  EXPECT_EQ(p->integrable_proof, "((Real.continuous_sin.intervalIntegrable _ _)" + scale +
                                     ").add (Real.continuous_exp.intervalIntegrable _ _)");
  EXPECT_EQ(p->antiderivative->call("b"), first
                                              ? "((" + c + ") * (-Real.cos (b))) + (Real.exp (b))"
                                              : "((-Real.cos (b)) * (" + c + ")) + (Real.exp (b))");
  // A big constant keeps its digits in both proofs and the value.
  const ExprId big = pool.integer_big(BigInt(2).pow(70));
  const std::string text =
      definite_integral_certificate(pool.mul({big, fn("cos", x)}), x, num(0), num(1), pool);
  EXPECT_TRUE(has(text, "(1180591620717411303424 : ℝ)) * (Real.sin ((1 : ℝ)))") ||
              has(text, "(Real.sin ((1 : ℝ))) * ((1180591620717411303424 : ℝ))"))
      << text;
}

// The stored order of 1 + x² follows creation order; each order has its own proofs.
TEST(LeanArctan, BothOrders) {
  // Each pass has its own pool. In a shared one, 1 and x² would keep the ids from the first pass
  // and the second order could not arise.
  for (bool one_first : {true, false}) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    ExprId one = 0, sq = 0;
    if (one_first) {
      one = pool.integer(1);
      sq = pool.pow(x, pool.integer(2));
    } else {
      sq = pool.pow(x, pool.integer(2));
      one = pool.integer(1);
    }
    const ExprId f = pool.pow(pool.add({one, sq}), pool.integer(-1));
    // Confirms that creation order really gave the order this pass is meant to test, before any
    // text is compared.
    ASSERT_EQ((*pool.as_add(pool.as_pow(f)->first))[0], one_first ? one : sq);
    auto p = integral_proof_parts(pool, f, x, "x");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->antiderivative->call("t"), "Real.arctan (t)");
    if (one_first) {
      // Mathlib states the derivative of arctan with 1 + x² in the denominator, so with 1 stored
      // first the lemma fits as it is.
      EXPECT_EQ(p->deriv_proof, "Real.hasDerivAt_arctan' x");
      // Inverting a continuous function needs a denominator that is never zero. 1 + t² is positive
      // as a positive number plus a non-negative one, and in the other branch the lemma for the
      // opposite order is used.
      EXPECT_EQ(
          p->integrable_proof,
          "((continuous_const.add (continuous_pow 2)).inv₀ (fun t => "
          "(add_pos_of_pos_of_nonneg zero_lt_one (sq_nonneg t)).ne')).intervalIntegrable _ _");
    } else {
      // For x² + 1 the goal is first stated in the stored order and then reduced to the library's
      // form with add_comm.
      EXPECT_EQ(p->deriv_proof,
                "(show HasDerivAt Real.arctan ((((x : ℝ)) ^ (2 : ℕ) + (1 : ℝ)))⁻¹ x by simpa "
                "[add_comm] using Real.hasDerivAt_arctan' x)");
      EXPECT_EQ(
          p->integrable_proof,
          "(((continuous_pow 2).add continuous_const).inv₀ (fun t => "
          "(add_pos_of_nonneg_of_pos (sq_nonneg t) zero_lt_one).ne')).intervalIntegrable _ _");
    }
    // Scaled, the arctan keeps its order and wraps both proofs.
    auto scaled = integral_proof_parts(pool, pool.mul({f, pool.integer(5)}), x, "x");
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(scaled->deriv_proof.ends_with(".const_mul ((5 : ℝ))") ||
                scaled->deriv_proof.ends_with(".mul_const ((5 : ℝ))"))
        << scaled->deriv_proof;
  }
}

TEST_F(Lean, LogarithmIntegrals) {
  const ExprId log = fn("log", x), p = sym("p"), q = sym("q");
  const std::string numeric = definite_integral_certificate(log, x, num(1), num(2), pool);
  EXPECT_TRUE(numeric.starts_with(kLogIntegralHeader));
  // The antiderivative is x·log x − x. Both bounds must be positive, and for numbers this is
  // proved on the spot by norm_num, before the derivative part needs it.
  EXPECT_TRUE(has(numeric,
                  "example : ∫ x in ((1 : ℝ))..((2 : ℝ)), Real.log ((x : ℝ)) = (((2 : "
                  "ℝ)) * Real.log ((2 : ℝ)) - ((2 : ℝ))) - (((1 : ℝ)) * Real.log ((1 : "
                  "ℝ)) - ((1 : ℝ))) := by\n  have ha : (0 : ℝ) < (1 : ℝ) := by norm_num\n "
                  " have hb : (0 : ℝ) < (2 : ℝ) := by norm_num\n  have hderiv"))
      << numeric;
  // A point of the interval is at least the smaller bound, which ha and hb make positive, so the
  // logarithm can be differentiated there. The next check covers integrability, for which 0 must
  // lie outside the interval.
  EXPECT_TRUE(has(numeric, "lt_of_lt_of_le (lt_min ha hb) hx.1"));
  EXPECT_TRUE(has(numeric, "(Set.not_mem_uIcc_of_lt ha hb)"));
  EXPECT_TRUE(has(numeric, "HasDerivAt (fun (x : ℝ) => (x) * Real.log (x) - (x))"));
  EXPECT_TRUE(has(definite_integral_certificate(log, x, p, q, pool),
                  "example (p : ℝ) (q : ℝ) (ha : 0 < p) (hb : 0 < q) : ∫ x in ((p : ℝ))..((q : "
                  "ℝ)),"));
  // With the same symbol at both ends there is one binder and one hypothesis, and ha takes the
  // place of hb wherever two proofs are asked for.
  const std::string same = definite_integral_certificate(log, x, p, p, pool);
  EXPECT_TRUE(has(same, "example (p : ℝ) (ha : 0 < p) : ∫")) << same;
  EXPECT_TRUE(has(same, "(lt_min ha ha)") && has(same, "(Set.not_mem_uIcc_of_lt ha ha)"));
  // Mixed, non-positive or unsafe bounds, and bounds named like the variable, are refused.
  const ExprId x_named = sym("x", Domain::Positive);
  for (auto [a, b] : {std::pair{num(1), p},
                      {num(0), num(2)},
                      {pool.rational(-1, 2), num(2)},
                      {x_named, q},
                      {p, sym("q) (hq : False")},
                      {p, sym("q := 0")}})
    EXPECT_EQ(definite_integral_certificate(log, x, a, b, pool), "") << lean(a) << " " << lean(b);
  EXPECT_TRUE(has(definite_integral_certificate(log, x, pool.rational(1, 2), num(2), pool),
                  "have ha : (0 : ℝ) < (1 / 2 : ℝ) := by norm_num"));
}

TEST_F(Lean, IntegralRefusals) {
  const ExprId inf = pool.pos_infinity();
  const ExprId cos = fn("cos", x);
  EXPECT_EQ(definite_integral_certificate(cos, x, num(0), inf, pool), "");
  // Infinity is also found inside a larger bound: 2·∞ is refused just like ∞ itself.
  EXPECT_EQ(definite_integral_certificate(cos, x, pool.mul({num(2), inf}), num(0), pool), "");
  EXPECT_EQ(definite_integral_certificate(fn("tan", x), x, num(0), num(1), pool), "");
  // A bound in the variable would be captured by the proof's binders.
  EXPECT_EQ(definite_integral_certificate(cos, x, num(0), pool.add({x, num(1)}), pool), "");
  // The variable's name is written bare: anything that could end a binder is refused.
  for (std::string_view name : {"x)", "x := 1", "x--", "x\ny", "by"}) {
    const ExprId v = sym(name);
    EXPECT_EQ(definite_integral_certificate(fn("cos", v), v, num(0), num(1), pool), "") << name;
  }
  // Other symbols go through the printer's quoting; a newline or "sorry" refuses.
  EXPECT_EQ(definite_integral_certificate(cos, x, num(0), sym("b\n-- note"), pool), "");
  EXPECT_EQ(definite_integral_certificate(cos, x, num(0), sym("sorry"), pool), "");
  // Quoted, the whole name is a single identifier, so the characters inside it cannot close the
  // binder and the certificate is written.
  const std::string quoted = definite_integral_certificate(cos, x, num(0), sym("b) := 0"), pool);
  EXPECT_TRUE(has(quoted, "Real.sin ((«b) := 0» : ℝ))")) << quoted;
}

// -------------------------------------------------------------------- sums

struct LeanSum : Lean {
  // The symbols are real in the pool, while the certificates bind them in ℕ. In the texts of this
  // group, (k : ℝ) is therefore a cast of a natural number.
  ExprId k = sym("k");
  ExprId n = sym("n");
  ExprId half = pool.rational(1, 2);
  // Σ k: G(t) = (t² − t)/2, and Σ_{k=lo}^{n} k = n(n+1)/2.
  ExprId g_linear = pool.mul({half, pool.add({pw(k, 2), pool.mul({num(-1), k})})});
  // For n = 10 this gives 10·11/2 = 55, the same as G(11) − G(1) = 55 − 0.
  ExprId v_linear = pool.mul({half, n, pool.add({n, num(1)})});

  // Reads the result without a test, so the expression must be one the printer can write.
  std::string text_of(ExprId e, ExprId var, std::string_view name) {
    return *child_text(pool, e, var, name);
  }
  // An empty g or v stands for a summation routine that returned nothing, which the writer must
  // refuse.
  std::string definite(ExprId f, ExprId lo, ExprId hi, std::optional<ExprId> g,
                       std::optional<ExprId> v) {
    return sum_certificate(f, k, SumRange{lo, hi}, SumResults{g, v}, pool);
  }
};

TEST_F(LeanSum, SumOfKToSymbolicN) {
  const std::string g = text_of(g_linear, k, "t"), v = text_of(v_linear, n, "n");
  // The proof goes in three steps: hΔ shows that G(k+1) − G(k) is the summand, htel telescopes the
  // differences to G(n+1) − G(1), and the calc block joins the two and simplifies to the closed
  // value.
  EXPECT_EQ(definite(k, num(1), n, g_linear, v_linear),
            std::string(sum_header()) +
                "-- Σ_{k=1..n} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum "
                "telescope)\nexample (n : ℕ) :\n    ∑ k ∈ Icc (1 : ℕ) n, (k : ℝ) = " +
                v + " := by\n  let G : ℕ → ℝ := fun t => " + g +
                "\n  have hΔ : ∀ k : ℕ, G (k + 1) - G k = (k : ℝ) := by\n    intro k\n    simp "
                "[G]\n    ring\n  have htel : ∑ k ∈ Icc (1 : ℕ) n, (G (k + 1) - G k) = G (n + 1) "
                "- G 1 := by\n    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n    try simp "
                "only [Nat.succ_sub_one]\n    convert sum_range_sub (fun i => G (i + 1)) n using "
                "1\n    try simp [add_assoc, add_comm, add_left_comm]\n  calc\n    ∑ k ∈ Icc (1 : "
                "ℕ) n, (k : ℝ)\n        = ∑ k ∈ Icc (1 : ℕ) n, (G (k + 1) - G k) := sum_congr rfl "
                "fun k _ => (hΔ k).symm\n    _ = G (n + 1) - G 1 := htel\n    _ = " +
                v +
                " := by\n        simp [G]\n        try simp [pow_zero]\n        try field_simp\n  "
                "      try ring\n        try norm_num\n");
  // The body of G is written in its own variable t. A k left in it would be outside the scope of
  // any binder.
  EXPECT_TRUE(has(g, "(t : ℝ)") && !has(g, "(k : ℝ)")) << g;
}

TEST_F(LeanSum, RenamedBoundIsOneNameThroughout) {
  const ExprId e = sym("e");
  const ExprId v = pool.mul({half, e, pool.add({e, num(1)})});
  const std::string text = definite(k, num(1), e, g_linear, v);
  EXPECT_TRUE(has(text, "example (vx_e : ℕ) :\n    ∑ k ∈ Icc (1 : ℕ) vx_e, (k : ℝ)")) << text;
  EXPECT_TRUE(has(text, "G (vx_e + 1) - G 1")) << text;
  // The patterns cover a binder, a bound and a successor, the places where the name e could have
  // stayed behind unrenamed.
  EXPECT_FALSE(has(text, "(e : ") || has(text, " e,") || has(text, "(e + 1)")) << text;
}

TEST_F(LeanSum, NumericRangesPickTheirTelescopingLines) {
  // With G(t) = (t² − t)/2, the sum from 0 to 10 is G(11) − G(0) = 55, and the sum from 2 to 10 is
  // G(11) − G(2) = 55 − 1 = 54.
  const ExprId v55 = num(55), v54 = num(54);
  const std::string from0 = definite(k, num(0), num(10), g_linear, v55);
  EXPECT_TRUE(from0.starts_with(std::string(sum_header()) + "-- Σ_{k=0..10}")) << from0;
  EXPECT_TRUE(has(from0, "\nexample :\n    ∑ k ∈ Icc (0 : ℕ) 10, (k : ℝ) = (55 : ℝ) := by"));
  // A range from 0 is already of the form the library telescopes, so no shift of the index is
  // needed. The 11 is the number of terms from 0 to 10.
  EXPECT_TRUE(has(from0,
                  "= G 11 - G 0 := by\n    rw [← Nat.Ico_succ_right, Nat.Ico_zero_eq_range]\n"
                  "    exact sum_range_sub G (11)\n  calc"))
      << from0;
  const std::string from2 = definite(k, num(2), num(10), g_linear, v54);
  // A range from 2 is shifted to start at 0, so the function becomes G(2 + i) and the count is 10
  // + 1 − 2 = 9.
  EXPECT_TRUE(has(from2, "convert sum_range_sub (fun i => G (2 + i)) 9 using 1\n")) << from2;
  EXPECT_TRUE(has(from2, "= G 11 - G 2 := by"));
  // One term: hi = lo.
  EXPECT_TRUE(has(definite(k, num(7), num(7), g_linear, num(7)), "(fun i => G (7 + i)) 1 using 1"));
  // Big bounds stay exact; past 64 bits a bound has no literal.
  const ExprId top = pool.integer_big(BigInt(2).pow(64) - BigInt(1));
  const std::string wide = definite(k, num(2), top, g_linear, num(1));
  EXPECT_TRUE(has(wide, "G 18446744073709551616 - G 2")) << wide;
  EXPECT_TRUE(has(wide, "(fun i => G (2 + i)) 18446744073709551614 using 1"));
  EXPECT_EQ(definite(k, num(2), pool.integer_big(BigInt(2).pow(64)), g_linear, num(1)), "");
}

TEST_F(LeanSum, RangeRefusals) {
  const ExprId inf = pool.pos_infinity();
  // The first case shows why the lower bound matters with a symbolic n. For n = 0 the sum from 2
  // is empty and so 0, but G(1) − G(2) = 0 − 1 = −1, and the telescoped form would be false. From
  // 1 the same n gives G(1) − G(1) = 0, which agrees.
  struct Case {
    ExprId lo, hi;
    const char* why;
  } cases[] = {
      {num(2), n, "lo >= 2 with a symbolic hi"},
      {num(5), num(4), "hi < lo"},
      {n, num(4), "symbolic lo"},
      {num(1), inf, "infinite hi"},
      {num(1), pool.add({n, inf}), "hi containing infinity"},
      {num(1), k, "hi is the index"},
      {num(-1), num(4), "negative lo"},
      {num(1), sym("pi"), "pi as a bound"},
      {num(1), pool.add({n, num(1)}), "hi not an atom"},
      {num(1), sym("n) (h : False"), "hi name ending the binder"},
      {num(1), sym("n := 0"), "hi name with :="},
      {num(1), sym("n--"), "hi name opening a comment"},
      {num(1), sym("n\nexample"), "hi name with a line break"},
      {num(1), sym("t"), "hi named like the antidifference's variable"},
  };
  for (const Case& c : cases) EXPECT_EQ(definite(k, c.lo, c.hi, g_linear, v_linear), "") << c.why;
  // A failed summation routine, or a closed value that is not constant in k, refuses.
  EXPECT_EQ(definite(k, num(1), n, std::nullopt, v_linear), "");
  EXPECT_EQ(definite(k, num(1), n, g_linear, std::nullopt), "");
  // The closed value stands outside the sum, where k is no longer bound.
  EXPECT_EQ(definite(k, num(1), n, g_linear, pool.add({n, k})), "");
  EXPECT_EQ(definite(k, num(1), n, g_linear, k), "");
  // The statement binds the upper bound n and nothing else, so m would be a free name in it.
  EXPECT_EQ(definite(k, num(1), n, g_linear, pool.add({n, sym("m")})), "");
  // A summand or antidifference outside the rational functions of k.
  EXPECT_EQ(definite(fn("sin", k), num(1), n, g_linear, v_linear), "");
  EXPECT_EQ(definite(k, num(1), n, fn("sin", k), v_linear), "");
  // The index has to be a symbol. A number in its place cannot be bound.
  EXPECT_EQ(sum_certificate(k, num(3), SumRange{num(1), n}, {g_linear, v_linear}, pool), "");
}

TEST_F(LeanSum, DenominatorsNeedTheRangeFact) {
  // F = 1/(k(k+1)) = 1/k − 1/(k+1), G(t) = −1/t, Σ_{k=1}^{n} = 1 − 1/(n+1).
  const ExprId f = pw(pool.mul({k, pool.add({k, num(1)})}), -1);
  const ExprId g = pool.mul({num(-1), pw(k, -1)});
  const ExprId v = pool.add({num(1), pool.mul({num(-1), pw(pool.add({n, num(1)}), -1)})});
  const std::string text = definite(f, num(1), n, g, v);
  const std::string tf = text_of(f, k, "k");
  // In Lean 0⁻¹ is 0, so at k = 0 the difference G(1) − G(0) is −1 while F(0) is 0. The identity
  // is therefore stated for k in the range alone, and membership gives k ≠ 0, which field_simp
  // needs to clear the denominators.
  EXPECT_TRUE(has(text, "have hΔ : ∀ k ∈ Icc (1 : ℕ) n, G (k + 1) - G k = " + tf +
                            " := by\n    intro k hk\n    have hk0 : k ≠ 0 := by\n      rw "
                            "[mem_Icc] at hk\n      omega\n    simp [G]\n    field_simp [hk0]\n "
                            "   ring\n"))
      << text;
  // The congruence step has to pass the membership proof hk on, because hΔ now asks for it.
  EXPECT_TRUE(has(text, ":= sum_congr rfl fun k hk => (hΔ k hk).symm\n"));
  // A range that starts at 0 contains the index where the identity fails. The indefinite form in
  // the next line sums over range n, which starts at 0 too, and is refused for the same reason.
  EXPECT_EQ(definite(f, num(0), n, g, v), "");
  EXPECT_EQ(sum_certificate(f, k, std::nullopt, {g, std::nullopt}, pool), "");
}

TEST_F(LeanSum, ExponentialTerms) {
  // Σ 2^k: G = 2^k, Σ_{k=1}^{n} 2^k = 2^(n+1) − 2.
  const ExprId f = pool.pow(num(2), k);
  const ExprId v = pool.add({pool.pow(num(2), pool.add({n, num(1)})), num(-2)});
  const std::string text = definite(f, num(1), n, f, v);
  // ring needs help with a variable exponent, so pow_succ first splits 2^(k+1) into 2^k·2.
  EXPECT_TRUE(has(text, "    intro k\n    simp [G, pow_succ]\n    ring\n")) << text;
  const std::string indefinite = sum_certificate(f, k, std::nullopt, {f, std::nullopt}, pool);
  EXPECT_TRUE(has(indefinite, " := by\n  simp\n  try rw [pow_succ]\n  ring\n")) << indefinite;
  EXPECT_TRUE(has(indefinite, "    intro k\n    simp [G, pow_succ]\n    ring\n"));
  // Bases 1 and −1 and symbolic bases are refused, in the summand or the antidifference.
  for (ExprId base : {num(1), num(-1), sym("q")}) {
    const ExprId bad = pool.pow(base, k);
    EXPECT_EQ(definite(bad, num(1), n, bad, v), "") << lean(base);
    // The summand is in order here and the bad base sits in the antidifference alone, so both
    // expressions have to be checked.
    EXPECT_EQ(definite(f, num(1), n, pool.add({f, bad}), v), "") << lean(base);
  }
  // A negative base is fine as long as it is not −1.
  EXPECT_TRUE(has(definite(pool.pow(num(-3), k), num(1), n, pool.pow(num(-3), k), v), "pow_succ"));
}

TEST_F(LeanSum, IndefiniteSumOfK) {
  const std::string g = text_of(g_linear, k, "t");
  // Without a range two statements are written: the difference identity for each k, and the
  // telescoped sum over range n. That range runs from 0 to n − 1, so the result is G(n) − G(0) and
  // not G(n+1) − G(0).
  EXPECT_EQ(sum_certificate(k, k, std::nullopt, {g_linear, std::nullopt}, pool),
            std::string(sum_header()) +
                "-- Gosper antidifference: G(k+1) − G(k) = F(k)\nexample (k : ℕ) :\n    (fun t : ℕ "
                "=> " +
                g + ") (k + 1) - (fun t : ℕ => " + g +
                ") k = (k : ℝ) := by\n  simp\n  ring\n\n-- The difference telescopes on "
                "Finset.range.\nexample (n : ℕ) :\n    ∑ k ∈ range n, (k : ℝ) = (fun t : ℕ => " +
                g + ") n - (fun t : ℕ => " + g + ") 0 := by\n  let G : ℕ → ℝ := fun t => " + g +
                "\n  have hΔ : ∀ k : ℕ, G (k + 1) - G k = (k : ℝ) := by\n    intro k\n    simp "
                "[G]\n    ring\n  calc\n    ∑ k ∈ range n, (k : ℝ)\n        = ∑ k ∈ range n, (G (k "
                "+ 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm\n    _ = G n - G 0 := "
                "sum_range_sub G n\n    _ = (fun t : ℕ => " +
                g + ") n - (fun t : ℕ => " + g + ") 0 := by simp [G]\n");
  // A summand without the index binds "_k".
  const std::string constant =
      sum_certificate(num(3), k, std::nullopt, {pool.mul({num(3), k}), std::nullopt}, pool);
  EXPECT_TRUE(has(constant, "∑ _k ∈ range n, (3 : ℝ)")) << constant;
}

TEST_F(LeanSum, FactorialProducts) {
  // The product is stated in ℕ, so no casts appear. It needs no condition on n: for n = 0 the
  // range is empty and its product is 1 = 0!.
  EXPECT_EQ(factorial_product_certificate(k, k, num(1), n, pool),
            std::string(sum_header()) +
                "-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\nexample (n : ℕ) "
                ": ∏ k ∈ Icc (1 : ℕ) n, k = Nat.factorial n := by\n  rw [← "
                "Nat.Ico_succ_right]\n  exact prod_Ico_id_eq_factorial n\n");
  // Counts bytes: the ∏ takes three in UTF-8, so 65 characters, line break included, give 67.
  EXPECT_EQ(
      std::string_view("-- ∏_{k=1}^{n} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n").size(),
      67u);
  // With a numeric upper bound there is nothing to bind, and the example has no parameter.
  EXPECT_TRUE(has(factorial_product_certificate(k, k, num(1), num(5), pool),
                  "\nexample : ∏ k ∈ Icc (1 : ℕ) 5, k = Nat.factorial 5 := by\n"));
  const ExprId inf = pool.pos_infinity();
  // Most refusals go by form and not by value. 1/1 equals 1, yet as a rational it is not taken as
  // the lower bound.
  struct Case {
    ExprId term, lo, hi;
    const char* why;
  } cases[] = {
      {k, num(2), num(5), "lo is not 1"},
      {pw(k, 2), num(1), num(5), "term is not the index"},
      {k, num(1), num(0), "empty range"},
      {k, num(1), inf, "to infinity"},
      {k, num(1), k, "hi is the index"},
      {k, pool.rational(1, 1), num(5), "lo as a rational"},
      {k, num(1), sym("n)"), "hi name ending the binder"},
      {k, num(1), sym("n\n"), "hi name with a line break"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(factorial_product_certificate(c.term, k, c.lo, c.hi, pool), "") << c.why;
}

TEST_F(LeanSum, BoundLiterals) {
  EXPECT_EQ(bound_literal(num(0), k, pool), "0");
  // The literal is a bare ℕ term without a cast, because it is placed inside Icc.
  EXPECT_EQ(bound_literal(n, k, pool), "n");
  EXPECT_EQ(bound_literal(sym("e"), k, pool), "vx_e");
  // The largest literal is 2^64 − 1, so 2^64 is the first integer refused for its size. Negative
  // numbers and fractions have no ℕ literal, and the index cannot bound itself.
  for (ExprId b : {k, pool.pos_infinity(), sym("pi"), num(-1), pool.rational(1, 2),
                   pool.integer_big(BigInt(2).pow(64))})
    EXPECT_FALSE(bound_literal(b, k, pool)) << lean(b);
  EXPECT_TRUE(is_infinite_bound(pool.add({n, pool.pos_infinity()}), pool));
  EXPECT_FALSE(is_infinite_bound(n, pool));
}

TEST(LeanRationalLiteral, IntegersAndFractions) {
  // A denominator of 1 is dropped and zero prints like any other integer, so neither of them gets
  // a division.
  EXPECT_EQ(rational_literal(BigRat(BigInt(3))), "(3 : ℝ)");
  EXPECT_EQ(rational_literal(BigRat()), "(0 : ℝ)");
  EXPECT_EQ(rational_literal(BigRat::from_i64_pair(-1, 2)), "((-1 : ℝ) / (2 : ℝ))");
  // 6/−4 is reduced by 2 and its sign moves to the numerator, so equal fractions print alike.
  EXPECT_EQ(rational_literal(BigRat::from_i64_pair(6, -4)), "((-3 : ℝ) / (2 : ℝ))");
}

}  // namespace
