// Conditional rules, the colored rebuild that applies them under facts, and
// simplification under an assumption context.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/satisfiable.hpp"
#include "core/logic/sign_facts.hpp"
#include "core/simplify/assume.hpp"
#include "core/simplify/colored_rebuild.hpp"
#include "core/simplify/cond_rules.hpp"
#include "core/simplify/cond_union_find.hpp"
#include "core/simplify/simplify.hpp"

using namespace vortanix;

namespace {

using SC = SideCondition;

// Every test leaves the budget stack empty and the cancellation flag clear.
struct Cond : ::testing::Test {
  // Declared first because the symbols below are created in it during member initialisation. The
  // symbols px and nx carry their sign in their domain, so they supply facts without any
  // refinement, while x, y and z are merely real.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId px = pool.symbol("px", Domain::Positive);
  ExprId nx = pool.symbol("nx", Domain::NonZero);

  void SetUp() override { reset_budget(); }
  void TearDown() override { reset_budget(); }
  // Budgets are stacked, so every level is popped, not just the top one. Running this both before
  // and after each test keeps a test that ends early from leaving a budget or a cancellation to
  // the next one.
  static void reset_budget() {
    while (budget::is_active()) budget::pop();
    budget::clear_cancel();
  }

  ExprId i(long v) const { return pool.integer_i64(v); }
  ExprId f(std::string_view name, std::vector<ExprId> args) const {
    return pool.func(name, std::move(args));
  }
  ExprId log(ExprId a) const { return f("log", {a}); }
  ExprId sq(ExprId a) const { return pool.pow(a, i(2)); }
  ExprId inv(ExprId a) const { return pool.pow(a, i(-1)); }
  std::string text(ExprId id) const { return plain_text(pool, id); }

  // An independent numeric reading of an expression at a point.
  double eval(ExprId id, const std::map<ExprId, double>& at) const {
    // The table is consulted before the structure, so a point can assign a value to any
    // subexpression, not just to a symbol. Everything missing from it is computed from its
    // operands by recursion, which makes this fit only for shallow expressions.
    if (auto it = at.find(id); it != at.end()) return it->second;
    if (const BigInt* n = pool.integer_view(id)) return n->to_double();
    if (const BigRat* r = pool.rational_view(id)) return r->to_double();
    if (auto t = pool.as_add(id)) {
      double s = 0;
      for (ExprId a : *t) s += eval(a, at);
      return s;
    }
    if (auto t = pool.as_mul(id)) {
      double p = 1;
      for (ExprId a : *t) p *= eval(a, at);
      return p;
    }
    if (auto p = pool.as_pow(id)) return std::pow(eval(p->first, at), eval(p->second, at));
    if (auto fv = pool.func_view(id)) {
      // The function g has no rewrite rule and stands for an arbitrary function around the
      // rewritten part. Its value here lies between 1 and 3, so it can be evaluated at every point
      // and still reacts to a changed argument.
      static const std::map<std::string, double (*)(double), std::less<>> unary{
          {"sqrt", [](double v) { return std::sqrt(v); }},
          {"abs", [](double v) { return std::fabs(v); }},
          {"log", [](double v) { return std::log(v); }},
          {"exp", [](double v) { return std::exp(v); }},
          {"g", [](double v) { return std::sin(v) + 2; }},
      };
      if (fv->args.size() == 1)
        if (auto u = unary.find(fv->head.name()); u != unary.end())
          return u->second(eval(fv->args[0], at));
    }
    // Reached for an unknown function, a call with more than one argument or a symbol without a
    // value. The NaN returned also makes any comparison within a tolerance fail, so a missing case
    // cannot pass as agreement.
    ADD_FAILURE() << "no numeric reading of " << text(id);
    return NAN;
  }
};

// --- the rules ---------------------------------------------------------------

TEST_F(Cond, TableOrderAndNames) {
  const std::vector<std::string_view> names{
      "sqrt_of_square_positive", "abs_of_positive", "log_of_product_positive",
      "exp_of_log",              "sum_of_logs",     "log_of_pow",
      "log_of_quotient",         "pow_zero_nonzero", "mul_inverse_nonzero"};
  // Compared position by position, so reordering the table fails as well as renaming a rule. The
  // size is asserted first because the loop indexes the table by the length of the expected list.
  ASSERT_EQ(rules::CONDITIONAL_RULES.size(), names.size());
  for (std::size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(rules::CONDITIONAL_RULES[k].name, names[k]) << k;
}

// Each rule is called directly, with no facts in play. A rule only matches a shape and names the
// conditions it needs; whether they hold is decided elsewhere, by facts_entail or the FactIndex.
TEST_F(Cond, EachRuleMatchesItsShapeAndNamesItsFacts) {
  struct Case {
    const char* what;
    rules::ConditionalApply rule;
    ExprId input;
    std::optional<rules::ConditionalFiring> expected;
  };
  const ExprId xy = pool.mul({x, y});
  const ExprId y2 = pool.pow(y, i(2));
  const ExprId z3 = pool.pow(z, i(-3));
  const ExprId abs_x = f("abs", {x});
  const ExprId one = i(1);
  using rules::ConditionalFiring;
  // Matching is by exact structure: an exponent must be an Integer node, so 2.0 and the rational
  // 4/2 do not count as 2, and the argument count and function name must agree. For
  // log(x*y^2*z^-3) each base is taken out with its exponent, giving log(x) + 2*log(y) - 3*log(z),
  // with one positivity condition per base.
  const std::vector<Case> cases{
      {"sqrt(x^2)", rules::sqrt_of_square_positive, f("sqrt", {sq(x)}),
       ConditionalFiring{x, {SC::positive(x)}}},
      {"sqrt(x^4)", rules::sqrt_of_square_positive, f("sqrt", {pool.pow(x, i(4))}), std::nullopt},
      {"sqrt(x^2.0)", rules::sqrt_of_square_positive, f("sqrt", {pool.pow(x, pool.float_(2, 53))}),
       std::nullopt},
      {"sqrt(x^(4/2)) is no Integer 2", rules::sqrt_of_square_positive,
       f("sqrt", {pool.pow(x, pool.rational(4, 2))}), std::nullopt},
      {"two-argument sqrt", rules::sqrt_of_square_positive, f("sqrt", {sq(x), y}), std::nullopt},
      {"abs(x)", rules::abs_of_positive, abs_x, ConditionalFiring{x, {SC::positive(x)}}},
      {"abs(abs(x))", rules::abs_of_positive, f("abs", {abs_x}),
       ConditionalFiring{abs_x, {SC::positive(abs_x)}}},
      {"a symbol named abs", rules::abs_of_positive, pool.symbol("abs", Domain::Real),
       std::nullopt},
      {"log(x*y*z)", rules::log_of_product_positive, log(pool.mul({x, y, z})),
       ConditionalFiring{pool.add({log(x), log(y), log(z)}),
                         {SC::positive(x), SC::positive(y), SC::positive(z)}}},
      {"ln(x*y) is not log", rules::log_of_product_positive, f("ln", {xy}), std::nullopt},
      {"log(x*y, 2) has two arguments", rules::log_of_product_positive, f("log", {xy, i(2)}),
       std::nullopt},
      {"exp(log(x))", rules::exp_of_log, f("exp", {log(x)}),
       ConditionalFiring{x, {SC::positive(x)}}},
      {"log(exp(x)) is not this rule", rules::exp_of_log, log(f("exp", {x})), std::nullopt},
      {"log(x)+log(y)", rules::sum_of_logs, pool.add({log(x), log(y)}),
       ConditionalFiring{log(xy), {SC::positive(x), SC::positive(y)}}},
      {"log(x)+log(y)+1", rules::sum_of_logs, pool.add({log(x), log(y), one}), std::nullopt},
      {"log(x^y)", rules::log_of_pow, log(pool.pow(x, y)),
       ConditionalFiring{pool.mul({y, log(x)}), {SC::positive(x)}}},
      {"log(x*y^-1)", rules::log_of_quotient, log(pool.mul({x, inv(y)})),
       ConditionalFiring{pool.add({log(x), pool.mul({i(-1), log(y)})}),
                         {SC::positive(x), SC::positive(y)}}},
      {"log(x*y^2*z^-3)", rules::log_of_quotient, log(pool.mul({x, y2, z3})),
       ConditionalFiring{pool.add({log(x), pool.mul({i(2), log(y)}), pool.mul({i(-3), log(z)})}),
                         {SC::positive(x), SC::positive(y), SC::positive(z)}}},
      {"log(x*y^2) has no reciprocal", rules::log_of_quotient, log(pool.mul({x, y2})),
       std::nullopt},
      {"x^0", rules::pow_zero_nonzero, pool.pow(x, i(0)),
       ConditionalFiring{one, {SC::non_zero(x)}}},
      {"0^0 names the fact that decides it", rules::pow_zero_nonzero, pool.pow(i(0), i(0)),
       ConditionalFiring{one, {SC::non_zero(i(0))}}},
      {"x^0.0", rules::pow_zero_nonzero, pool.pow(x, pool.float_(0, 53)), std::nullopt},
      {"x*x^-1", rules::mul_inverse_nonzero, pool.mul({x, inv(x)}),
       ConditionalFiring{one, {SC::non_zero(x)}}},
      {"x*y*x^-1 has three factors", rules::mul_inverse_nonzero, pool.mul({x, y, inv(x)}),
       std::nullopt},
      {"x*x^-2", rules::mul_inverse_nonzero, pool.mul({x, pool.pow(x, i(-2))}), std::nullopt},
      {"y*x^-1", rules::mul_inverse_nonzero, pool.mul({y, inv(x)}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.input, pool), c.expected) << c.what;
}

// Covers both orders, A times its inverse and the inverse times A. In each the condition must name
// the base A, not the power.
TEST_F(Cond, MulInverseReadsTheStoredFactorOrder) {
  // Non-commutative factors keep the order given, which picks the case.
  const ExprId a = pool.symbol("A", Domain::Real, false);
  const ExprId a_inv = inv(a);
  const ExprId left = pool.mul({a, a_inv});
  const ExprId right = pool.mul({a_inv, a});
  ASSERT_NE(left, right);
  for (ExprId m : {left, right}) {
    const auto hit = rules::mul_inverse_nonzero(m, pool);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->conditions, std::vector<SC>{SC::non_zero(a)});
  }
}

TEST_F(Cond, IntegerEqualsAndUnaryMatch) {
  EXPECT_TRUE(rules::integer_equals(i(-1), -1, pool));
  // The lowest 64-bit value is a boundary case: its absolute value does not fit the type, so a
  // comparison that goes through negation would go wrong here.
  EXPECT_TRUE(rules::integer_equals(i(INT64_MIN), INT64_MIN, pool));
  // The kind of node decides, not the numeric value: neither a rational 2/1 nor a float 2 is the
  // Integer 2.
  EXPECT_FALSE(rules::integer_equals(pool.rational(2, 1), 2, pool));
  EXPECT_FALSE(rules::integer_equals(pool.float_(2, 53), 2, pool));
  // 2^64 lies outside the 64-bit range, whatever its low bits are.
  const ExprId big = pool.integer_big(BigInt(1).pow(1) * BigInt(2).pow(64));
  EXPECT_FALSE(rules::integer_equals(big, 0, pool));
  EXPECT_EQ(rules::match_unary_func("log", log(x), pool), x);
  // The name must match in full, so a prefix of it finds nothing. A symbol that happens to be
  // called log is refused on the next line because it is no function call.
  EXPECT_EQ(rules::match_unary_func("lo", log(x), pool), std::nullopt);
  EXPECT_EQ(rules::match_unary_func("log", pool.symbol("log", Domain::Real), pool), std::nullopt);
}

TEST_F(Cond, FactsEntailByTheTable) {
  using D = Domain;
  struct Case {
    SC condition;
    SC fact;
    bool entailed;
  };
  // Entailment follows a fixed table, not mathematics. Positive gives NonZero for the same
  // expression, but the InDomain conditions form a separate family: a Positive fact and membership
  // in the Positive domain do not imply each other. Within that family a narrower domain gives a
  // wider one, so Integer gives Real and Positive gives NonNegative.
  const std::vector<Case> cases{
      {SC::non_zero(x), SC::non_zero(x), true},
      {SC::non_zero(x), SC::positive(x), true},
      {SC::positive(x), SC::non_zero(x), false},
      {SC::positive(x), SC::positive(y), false},
      {SC::positive(x), SC::in_domain(x, D::Positive), false},
      {SC::in_domain(x, D::Positive), SC::positive(x), false},
      {SC::non_zero(x), SC::in_domain(x, D::NonZero), false},
      {SC::in_domain(x, D::Real), SC::in_domain(x, D::Integer), true},
      {SC::in_domain(x, D::Real), SC::in_domain(x, D::NonZero), true},
      {SC::in_domain(x, D::Real), SC::in_domain(x, D::Complex), false},
      {SC::in_domain(x, D::Complex), SC::in_domain(x, D::Real), false},
      {SC::in_domain(x, D::Integer), SC::in_domain(x, D::Positive), false},
      {SC::in_domain(x, D::NonNegative), SC::in_domain(x, D::Positive), true},
      {SC::in_domain(x, D::NonZero), SC::in_domain(x, D::Positive), true},
      {SC::in_domain(x, D::NonZero), SC::in_domain(x, D::NonNegative), false},
      {SC::in_domain(x, D::Positive), SC::in_domain(x, D::Positive), true},
  };
  // The scan and the index give the same answers.
  auto both_ways = [](std::span<const SC> conditions, std::span<const SC> facts) {
    // Both implementations are asked on every call, so a change to the table in one of them alone
    // is caught by any row it affects.
    const bool scanned = rules::facts_entail(conditions, facts);
    EXPECT_EQ(rules::FactIndex(facts).entail(conditions), scanned);
    return scanned;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(both_ways(std::vector{c.condition}, std::vector{c.fact}), c.entailed)
        << side_condition_text(pool, c.condition) << " from " << side_condition_text(pool, c.fact);
  }
  // No conditions are entailed by no facts, so a rule that asks for nothing could fire anywhere.
  EXPECT_TRUE(both_ways({}, {}));
  const std::vector<SC> both{SC::positive(x), SC::non_zero(y)};
  // The order of the facts does not matter, but every condition must be met: with the fact about y
  // gone, the next check fails even though x > 0 is still known.
  EXPECT_TRUE(both_ways(both, std::vector{SC::positive(y), SC::positive(x)}));
  EXPECT_FALSE(both_ways(both, std::vector{SC::positive(x)}));
  // A domain fact's domain matters only for InDomain.
  EXPECT_TRUE(both_ways(std::vector{SC::non_zero(x)},
                        std::vector{SC{SideConditionKind::Positive, Domain::Integer, x}}));
}

// --- the rebuild -------------------------------------------------------------

TEST_F(Cond, RebuildUnderFacts) {
  // Lists the weaker fact next to the stronger one, which must not lead to a second step.
  const std::vector<SC> pos_x{SC::positive(x), SC::non_zero(x)};
  const std::vector<SC> pos_xy{SC::positive(x), SC::positive(y)};
  struct Case {
    const char* what;
    ExprId input;
    std::vector<SC> facts;
    ExprId value;
    std::vector<RewriteStep> steps;
  };
  // These expressions serve as inputs and again as the before and after sides of the expected
  // steps, so the log is compared by id with the very nodes that were rewritten.
  const ExprId sqrt_x2 = f("sqrt", {sq(x)});
  const ExprId log_xy = log(pool.mul({x, y}));
  const ExprId log_sum = pool.add({log(x), log(y)});
  const ExprId quotient = log(pool.mul({x, inv(y)}));
  const ExprId quotient_value = pool.add({log(x), pool.mul({i(-1), log(y)})});
  const ExprId x0 = pool.pow(x, i(0));
  // A step records the condition the rule asked for, not the fact that met it: x^0 under x > 0 is
  // logged with x ≠ 0. Where nothing fires, the value is the input's own id and the log is empty.
  const std::vector<Case> cases{
      {"sqrt(x^2), x > 0", sqrt_x2, pos_x, x,
       {{{SC::positive(x)}, "sqrt_of_square_positive", sqrt_x2, x}}},
      {"sqrt(x^2), x ≠ 0 only", sqrt_x2, {SC::non_zero(x)}, sqrt_x2, {}},
      {"x^0 from x > 0", x0, {SC::positive(x)}, i(1),
       {{{SC::non_zero(x)}, "pow_zero_nonzero", x0, i(1)}}},
      // The second sweep turns the sum back into log(x*y), already in the
      // class: no second step, and the first rewrite's form stays.
      {"log(x*y)", log_xy, pos_xy, log_sum,
       {{{SC::positive(x), SC::positive(y)}, "log_of_product_positive", log_xy, log_sum}}},
      // log_of_product_positive would need y^-1 > 0.
      {"log(x*y^-1)", quotient, pos_xy, quotient_value,
       {{{SC::positive(x), SC::positive(y)}, "log_of_quotient", quotient, quotient_value}}},
      {"nothing fires", pool.add({x, y}), pos_xy, pool.add({x, y}), {}},
      {"no facts", sqrt_x2, {}, sqrt_x2, {}},
  };
  for (const Case& c : cases) {
    const Derivation d = rules::colored_rebuild(c.input, pool, c.facts);
    EXPECT_EQ(d.value, c.value) << c.what << ": " << text(d.value);
    EXPECT_EQ(d.steps, c.steps) << c.what << ": " << step_log_text(pool, d.steps);
  }
}

// Checks three things for each input: the rules that fired and their order, that each step's
// conditions follow from the given facts, and that the value agrees numerically with the input.
TEST_F(Cond, RewritesInsideLargerExpressionsAreSoundAtPointsOfTheFacts) {
  // Each input, the facts it is rebuilt under, and the rules expected to fire.
  struct Case {
    ExprId input;
    std::vector<SC> facts;
    std::vector<std::string> rules;
  };
  const std::vector<Case> cases{
      {pool.add({f("sqrt", {sq(x)}), f("abs", {y}), z}),
       {SC::positive(x), SC::positive(y)},
       {"sqrt_of_square_positive", "abs_of_positive"}},
      {f("g", {pool.add({f("exp", {log(x)}), pool.mul({y, inv(y)})})}),
       {SC::positive(x), SC::non_zero(y)},
       {"exp_of_log", "mul_inverse_nonzero"}},
      {pool.add({log(pool.pow(x, y)), log(pool.mul({x, z}))}),
       {SC::positive(x), SC::positive(z)},
       {"log_of_pow", "log_of_product_positive"}},
  };
  // Both points give x, y and z positive values, so they satisfy the facts of all three cases. A
  // point outside the facts could differ rightly, since sqrt(x^2) equals x only when x is not
  // negative.
  const std::vector<std::map<ExprId, double>> points{
      {{x, 0.5}, {y, 1.75}, {z, 3.0}}, {{x, 3.0}, {y, 0.25}, {z, 2.5}}};
  for (const Case& c : cases) {
    const Derivation d = rules::colored_rebuild(c.input, pool, c.facts);
    std::vector<std::string> fired;
    for (const RewriteStep& s : d.steps) {
      fired.push_back(s.rule);
      EXPECT_TRUE(rules::facts_entail(s.side_conditions, c.facts)) << s.rule;
    }
    EXPECT_EQ(fired, c.rules) << text(c.input) << " -> " << text(d.value);
    // Without this, a rebuild that returned its input would pass the numeric comparison trivially.
    EXPECT_NE(d.value, c.input);
    for (const auto& at : points)
      EXPECT_NEAR(eval(d.value, at), eval(c.input, at), 1e-9) << text(d.value);
  }
}

// The original nodes stay in the classes after a rewrite, so the same rule matches again in a
// later sweep. Merging two expressions that are already equal adds no step, hence exactly two
// steps for two rewrites.
TEST_F(Cond, RuleFiringEverySweepIsRecordedOnce) {
  const ExprId e = pool.add({f("abs", {x}), f("sqrt", {sq(y)})});
  const Derivation d =
      rules::colored_rebuild(e, pool, std::vector{SC::positive(x), SC::positive(y)});
  EXPECT_EQ(d.value, pool.add({x, y}));
  EXPECT_EQ(d.steps.size(), 2u) << step_log_text(pool, d.steps);
}

TEST_F(Cond, AOneOperandSumIsReadOffAsItsOperand) {
  const ExprId lone = pool.add({y});
  // The case depends on the pool keeping a sum of one operand as an Add node. If it returned y
  // directly, there would be nothing to unwrap and the check below would mean nothing.
  ASSERT_EQ(pool.kind(lone), NodeKind::Add);
  const Derivation d = rules::colored_rebuild(lone, pool, std::vector{SC::positive(x)});
  EXPECT_EQ(d.value, y);
  // No conditional rule fired, yet the value differs from the input, so the change is logged under
  // the rebuild's own name. The step has no side conditions, as a sum of one operand equals that
  // operand under any facts.
  EXPECT_EQ(d.steps, (std::vector<RewriteStep>{{{}, "colored_rebuild", lone, y}}));
}

// Under x > 0 abs(x) would normally become x, but here it occurs only in the body of the root sum.
// The whole node comes back with its id unchanged.
TEST_F(Cond, NodesOnlyInsideARootSumAreNotRewritten) {
  const ExprId body = f("abs", {x});
  const ExprId rs = pool.root_sum(pool.add({sq(y), i(-2)}), y, body);
  const Derivation d = rules::colored_rebuild(rs, pool, std::vector{SC::positive(x)});
  EXPECT_EQ(d.value, rs);
  EXPECT_TRUE(d.steps.empty());
}

// One rewrite in each place a piecewise node can hold an expression: abs(x) inside the comparison,
// sqrt(x^2) in the branch and x^0 in the default. That makes three steps, and the predicate is
// rebuilt around its new argument.
TEST_F(Cond, PiecewiseBranchesAndPredicateArgumentsAreRewritten) {
  const ExprId cond = pool.pred_gt(f("abs", {x}), i(1));
  const ExprId pw = pool.piecewise({{cond, f("sqrt", {sq(x)})}}, pool.pow(x, i(0)));
  const Derivation d = rules::colored_rebuild(pw, pool, std::vector{SC::positive(x)});
  EXPECT_EQ(d.value, pool.piecewise({{pool.pred_gt(x, i(1)), x}}, i(1)));
  EXPECT_EQ(d.steps.size(), 3u) << step_log_text(pool, d.steps);
}

TEST_F(Cond, CongruenceCarriesARewriteUpAChain) {
  // Only the innermost level's base is a fact's expression; every level
  // above becomes equal to the one below by congruence.
  ExprId e = px;
  // Each round wraps e in a square and a root. Once sqrt(px^2) equals px, the next level up has
  // the same shape over equal arguments and joins the same class, so one logged step is enough to
  // reduce all 40 levels.
  for (int k = 0; k < 40; ++k) e = f("sqrt", {sq(e)});
  const Derivation d = rules::colored_rebuild(e, pool, std::vector{SC::positive(px)});
  EXPECT_EQ(d.value, px) << text(d.value);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].before, f("sqrt", {sq(px)}));
}

// With two hundred thousand nested calls, a walk using one stack frame per level would risk
// exhausting the stack. The result is checked by peeling off one g at a time in a loop, and for
// the same reason it is not printed.
TEST_F(Cond, VeryDeepInputIsRebuiltWithoutRecursion) {
  constexpr int kDepth = 200'000;
  ExprId e = f("sqrt", {sq(px)});
  const ExprId inner = e;
  for (int k = 0; k < kDepth; ++k) e = f("g", {e});
  const Derivation d = rules::colored_rebuild(e, pool, std::vector{SC::positive(px)});
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].before, inner);
  ExprId walk = d.value;
  for (int k = 0; k < kDepth; ++k) {
    // Each level must still be a call of g with one argument. The assertion ends the loop at the
    // first level that is not, before the missing argument is read.
    const auto arg = rules::match_unary_func("g", walk, pool);
    ASSERT_TRUE(arg) << k;
    walk = *arg;
  }
  EXPECT_EQ(walk, px);
}

TEST_F(Cond, HeavilySharedInputIsRebuiltOncePerClass) {
  // 2^64 paths through 64 distinct nodes: extraction must not follow paths.
  ExprId e = f("abs", {x});
  ExprId expected = x;
  for (int k = 0; k < 64; ++k) {
    // Both arguments are the same id, so each round adds one node but doubles the number of paths.
    // The expected value is built the same way and shares its nodes likewise.
    e = f("h", {e, e});
    expected = f("h", {expected, expected});
  }
  const Derivation d = rules::colored_rebuild(e, pool, std::vector{SC::positive(x)});
  EXPECT_EQ(d.value, expected);
  EXPECT_EQ(d.steps.size(), 1u);
}

// Many independent rewrites: enough work to reach the polls.
struct WideInput {
  // A sum of sqrt(w_k^2) terms, each over its own symbol.
  ExprId sum;
  // One positivity fact per symbol, in term order, so every term can be rewritten and the number
  // of steps equals the number of terms.
  std::vector<SC> facts;
};
// Builds n rewrites that do not depend on one another. The terms share no symbol, so no rewrite
// can make another one needless, and a complete rebuild logs exactly n steps.
WideInput wide_input(const ExprPool& pool, int n) {
  std::vector<ExprId> terms;
  WideInput w;
  for (int k = 0; k < n; ++k) {
    const ExprId s = pool.symbol("w" + std::to_string(k), Domain::Real);
    terms.push_back(pool.func("sqrt", {pool.pow(s, pool.integer(2))}));
    w.facts.push_back(SC::positive(s));
  }
  w.sum = pool.add(std::move(terms));
  return w;
}

TEST_F(Cond, CancelledOrOverBudgetRebuildStopsWithTheInput) {
  const WideInput w = wide_input(pool, 3000);
  // The request is made before the call, so the rebuild is stopped at one of its polls. It must
  // then give back the input with an empty log, not a sum in which only some terms are rewritten.
  budget::request_cancel();
  Derivation d = rules::colored_rebuild(w.sum, pool, w.facts);
  EXPECT_EQ(d.value, w.sum);
  EXPECT_TRUE(d.steps.empty());
  budget::clear_cancel();

  {
    // A cap of two steps is far too small for 3000 terms and must have the same outcome as the
    // cancellation: the input, with no steps.
    budget::Guard g({.max_steps = 2});
    d = rules::colored_rebuild(w.sum, pool, w.facts);
    EXPECT_EQ(d.value, w.sum);
    EXPECT_TRUE(d.steps.empty());
  }

  // The same input, now without limits, is rewritten completely. This shows that the two stops
  // above held back real work.
  d = rules::colored_rebuild(w.sum, pool, w.facts);
  EXPECT_EQ(d.steps.size(), 3000u);
  EXPECT_EQ(pool.as_add(d.value)->size(), 3000u);
}

TEST_F(Cond, ABudgetSpentMidwayKeepsTheLastWholeSweep) {
  // A step cap that lets the first sweep and its read-off finish but not the
  // second sweep: the value and steps are those of the first.
  const WideInput w = wide_input(pool, 300);
  // The reference result, computed with no budget in force. Every capped run below must equal it
  // or leave the input untouched.
  const Derivation full = rules::colored_rebuild(w.sum, pool, w.facts);
  int untouched = 0;
  int whole = 0;
  // Trying every cap from 1 to 199 puts the stop at many different points of the work without
  // having to know what each stage costs. A value with only some of its steps at any cap would
  // fail.
  for (std::uint64_t cap = 1; cap < 200; ++cap) {
    budget::Guard g({.max_steps = cap});
    const Derivation d = rules::colored_rebuild(w.sum, pool, w.facts);
    untouched += d.value == w.sum && d.steps.empty();
    whole += d == full;
    EXPECT_TRUE((d.value == w.sum && d.steps.empty()) || d == full)
        << cap << ": " << d.steps.size() << " steps";
  }
  // Both outcomes must occur within the range of caps. If they do not, the sweep no longer crosses
  // the point where the first result becomes available, and the range needs adjusting.
  EXPECT_GT(untouched, 0);
  EXPECT_GT(whole, 0);
}

// Layer 0 holds the equalities that are true in general, and layer 1 adds those that hold only
// under the facts. A merge in the base shows in layer 1 as well, but an assumed merge must not
// reach the base.
TEST_F(Cond, UnionFindLayers) {
  rules::RebuildPoll poll;
  const ExprId e = f("h", {f("abs", {x}), y});
  rules::ColoredUnionFind uf(e, pool, poll);
  EXPECT_EQ(uf.nodes().size(), 4u);  // h(..), abs(x), x, y
  uf.union_assumed(x, f("abs", {x}));
  EXPECT_TRUE(uf.same_class(1, f("abs", {x}), x));
  EXPECT_FALSE(uf.same_class(0, f("abs", {x}), x));
  // The class is led by the root of the first argument, so the order in union_assumed matters: x
  // was passed first and represents abs(x).
  EXPECT_EQ(uf.find(f("abs", {x}), 1), x);  // the first argument's root leads
  uf.union_base(z, y);
  EXPECT_TRUE(uf.same_class(0, y, z));
  EXPECT_TRUE(uf.same_class(1, y, z));
  // The base merge of z and y is not visible through a layer that does not exist. Such a lookup
  // returns the id itself and does not fall back to layer 0.
  EXPECT_EQ(uf.find(y, 7), y);  // no such layer: every id alone
  // Congruence in layer 1 only: h(abs(x), y) ~ h(x, z) needs both merges above.
  const ExprId other = f("h", {x, z});
  // This call was not part of the expression the structure was built from, so it is added by hand
  // for the closure to compare it with the others.
  uf.nodes().insert(other);
  // In the base only y and z are equal, while abs(x) and x are not, so the two calls of h must
  // stay apart. In layer 1 both pairs of arguments are equal, and the calls merge.
  ASSERT_TRUE(uf.congruence_closure(pool, 0, poll));
  EXPECT_FALSE(uf.same_class(0, e, other));
  ASSERT_TRUE(uf.congruence_closure(pool, 1, poll));
  EXPECT_TRUE(uf.same_class(1, e, other));
}

// --- assumption contexts -----------------------------------------------------

using Assume = Cond;

// A fact comes only from a comparison with zero that states positivity or non-zeroness, written
// either way round, and the members of nested conjunctions are read one by one. The rational 0/1
// counts as zero. nx >= 0, the constant true, 0 > z and the plain sum x + y are accepted and
// listed but give no fact.
TEST_F(Assume, RefineReadsPositiveAndNonZeroFacts) {
  assumptions::Context ctx(pool);
  EXPECT_TRUE(ctx.predicates().empty());
  const ExprId zero_q = pool.rational(0, 1);
  const std::vector<ExprId> preds{
      pool.pred_gt(x, i(0)),       pool.pred_lt(i(0), y),  pool.pred_ne(z, i(0)),
      pool.pred_ne(zero_q, px),    pool.pred_ge(nx, i(0)), pool.pred_gt(x, i(0)),
      pool.pred_and(
          {pool.pred_gt(pool.add({x, y}), i(0)), pool.pred_and({pool.pred_ne(nx, i(0))})}),
      pool.pred_true(),            pool.add({x, y}),       pool.pred_gt(i(0), z)};
  for (ExprId p : preds) ASSERT_TRUE(assumptions::refine(ctx, p, pool)) << text(p);
  // Every predicate is listed, repeats too; each fact once, in order.
  EXPECT_EQ(std::vector<ExprId>(ctx.predicates().begin(), ctx.predicates().end()), preds);
  const std::vector<SC> facts{SC::positive(x), SC::positive(y), SC::non_zero(z),
                              SC::non_zero(px), SC::positive(pool.add({x, y})),
                              SC::non_zero(nx)};
  EXPECT_EQ(std::vector<SC>(ctx.facts().begin(), ctx.facts().end()), facts);
}

// A refused refinement must leave the context as it was, so the caller can carry on with it. The
// list of predicates and the list of facts are both checked, because an update of just one would
// leave them out of step.
TEST_F(Assume, AContradictingRefinementIsRefusedAndChangesNothing) {
  assumptions::Context ctx(pool);
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_gt(x, i(0)), pool));
  const auto refused = assumptions::refine(ctx, pool.pred_lt(x, i(0)), pool);
  ASSERT_FALSE(refused);
  const ErrorReport r = make_report(refused.error());
  EXPECT_EQ(r.code, "E-SIMPLIFY-001");
  EXPECT_EQ(r.message, "assumption contradicts the current context");
  EXPECT_EQ(r.remediation,
            "remove the conflicting refinement or create a separate AssumptionContext");
  EXPECT_EQ(exception_kind(refused.error()), ExceptionKind::AssumptionError);
  EXPECT_EQ(ctx.predicates().size(), 1u);
  EXPECT_EQ(ctx.facts().size(), 1u);
  // A Positive symbol contradicts being at most 0 from the start.
  EXPECT_FALSE(assumptions::refine(ctx, pool.pred_le(px, i(0)), pool));
  // Facts about other expressions still go in.
  EXPECT_TRUE(assumptions::refine(ctx, pool.pred_lt(y, i(0)), pool));
  // Of the four predicates offered, only x > 0 and y < 0 were accepted.
  EXPECT_EQ(ctx.predicates().size(), 2u);
}

// Positivity is known only from a recorded fact or from the symbol's own domain. The sum of the
// positive px and x is not recognised as positive, and neither weak bounds nor non-zero facts are
// enough.
TEST_F(Assume, IsPositiveDerivesNothing) {
  assumptions::Context ctx(pool);
  const ExprId q = pool.symbol("q", Domain::NonNegative);
  EXPECT_TRUE(assumptions::is_positive(ctx, px, pool));
  EXPECT_FALSE(assumptions::is_positive(ctx, x, pool));
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_lt(i(0), x), pool));
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_ge(y, i(0)), pool));
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_ne(z, i(0)), pool));
  EXPECT_TRUE(assumptions::is_positive(ctx, x, pool));
  for (ExprId e : {y, z, q, nx, pool.add({px, x}), pool.mul({x, x})})
    EXPECT_FALSE(assumptions::is_positive(ctx, e, pool)) << text(e);
}

// An id has meaning only within the pool that made it, so a context refuses to work with another
// one. This is reported by an exception, unlike a contradictory assumption, which comes back as an
// error value.
TEST_F(Assume, AnotherPoolIsAnInternalFault) {
  ExprPool other;
  assumptions::Context ctx(pool);
  EXPECT_THROW((void)assumptions::refine(ctx, other.pred_true(), other), InternalFault);
  EXPECT_THROW((void)assumptions::is_positive(ctx, other.integer(1), other), InternalFault);
}

TEST_F(Assume, SimplifyUnderTheContextsFacts) {
  // The conditional rewrites alone: no other rules run.
  const RuleList none;
  const ExprId sqrt_x2 = f("sqrt", {sq(x)});
  const ExprId x0 = pool.pow(x, i(0));
  const ExprId x_over_x = pool.mul({x, inv(x)});
  struct Case {
    ExprId predicate;
    ExprId input;
    ExprId value;
  };
  // Each rule needs its own strength of fact: x ≠ 0 is enough for x^0 and x*x^-1, but not for
  // sqrt, abs or exp(log(x)). A bound x >= 0 still allows zero, so it does not even permit x^0.
  const std::vector<Case> cases{
      {pool.pred_gt(x, i(0)), sqrt_x2, x},
      {pool.pred_ne(x, i(0)), sqrt_x2, sqrt_x2},
      {pool.pred_ne(x, i(0)), f("abs", {x}), f("abs", {x})},
      {pool.pred_ne(x, i(0)), f("exp", {log(x)}), f("exp", {log(x)})},
      {pool.pred_ne(x, i(0)), x0, i(1)},
      {pool.pred_ne(x, i(0)), x_over_x, i(1)},
      {pool.pred_ge(x, i(0)), x0, x0},
      // A Positive symbol needs no refinement.
      {pool.pred_true(), f("sqrt", {sq(px)}), px},
      {pool.pred_true(), pool.mul({nx, inv(nx)}), i(1)},
  };
  for (const Case& c : cases) {
    assumptions::Context ctx(pool);
    ASSERT_TRUE(assumptions::refine(ctx, c.predicate, pool));
    // A copy is needed because the context returns a view of its own list. The comparison after
    // the call shows that simplifying does not write facts back, including those taken from the
    // domains of px and nx.
    const std::vector<SC> before(ctx.facts().begin(), ctx.facts().end());
    const Derivation d = assumptions::simplify_under_with(ctx, c.input, pool, none);
    EXPECT_EQ(d.value, c.value) << text(c.predicate) << ": " << text(c.input) << " -> "
                                << text(d.value);
    EXPECT_EQ(std::vector<SC>(ctx.facts().begin(), ctx.facts().end()), before);
    // Each logged step must name what it relied on, since none of these rewrites holds without a
    // condition.
    for (const RewriteStep& s : d.steps) EXPECT_FALSE(s.side_conditions.empty()) << s.rule;
  }
  assumptions::Context ctx(pool);
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_gt(x, i(0)), pool));
  const Derivation d = assumptions::simplify_under_with(ctx, sqrt_x2, pool, none);
  EXPECT_EQ(d.steps, (std::vector<RewriteStep>{
                         {{SC::positive(x)}, "sqrt_of_square_positive", sqrt_x2, x}}));
}

TEST_F(Assume, DeepOrCancelledSimplificationUnderAContext) {
  const RuleList none;
  assumptions::Context ctx(pool);
  ExprId e = f("sqrt", {sq(px)});
  ExprId expected = px;
  // Only the innermost call can be rewritten, so the new value has to be carried up through twenty
  // thousand levels of g.
  for (int k = 0; k < 20'000; ++k) {
    e = f("g", {e});
    expected = f("g", {expected});
  }
  EXPECT_EQ(assumptions::simplify_under_with(ctx, e, pool, none).value, expected);

  const WideInput w = wide_input(pool, 3000);
  // The context from the deep case is used again and gains one fact for each of the 3000 symbols.
  for (const SC& fact : w.facts)
    ASSERT_TRUE(assumptions::refine(ctx, pool.pred_gt(fact.expr, i(0)), pool));
  budget::request_cancel();
  const Derivation stopped = assumptions::simplify_under_with(ctx, w.sum, pool, none);
  EXPECT_EQ(stopped.value, w.sum);
  EXPECT_TRUE(stopped.steps.empty());
  // Cleared before the last call, which repeats the stopped work in the same context. It logs all
  // 3000 steps, so the stop left the context usable.
  budget::clear_cancel();
  EXPECT_EQ(assumptions::simplify_under_with(ctx, w.sum, pool, none).steps.size(), 3000u);
}

TEST_F(Assume, DefaultSimplificationUnderAContext) {
  const ExprId sqrt_x2 = f("sqrt", {sq(x)});
  const ExprId gt0 = pool.pred_gt(x, i(0));
  struct Case {
    std::vector<ExprId> predicates;
    ExprId input;
    ExprId value;
  };
  // The rebuild ends the simplification: what it produces is not simplified
  // again (x + x + x stays a sum of three).
  const std::vector<Case> cases{
      {{gt0}, sqrt_x2, x},
      {{pool.pred_ne(x, i(0))}, sqrt_x2, sqrt_x2},
      {{gt0, pool.pred_gt(y, i(0))}, log(pool.mul({x, y})), pool.add({log(x), log(y)})},
      {{pool.pred_lt(i(0), x)}, pool.add({f("exp", {log(x)}), f("abs", {x}), x}),
       pool.add({x, x, x})},
      {{}, pool.add({f("sqrt", {sq(px)}), log(pool.pow(px, y))}),
       pool.add({px, pool.mul({y, log(px)})})},
      // Only 0 < x and x > 0 give a positivity fact.
      {{pool.pred_gt(x, i(2))}, f("abs", {x}), f("abs", {x})},
  };
  // The points satisfy the assumptions of every case at once, including x > 2, so the numeric
  // comparison below is valid for all of them.
  const std::vector<std::map<ExprId, double>> points{{{x, 2.75}, {y, 2.5}, {px, 1.5}},
                                                     {{x, 4.0}, {y, 0.5}, {px, 0.25}}};
  // Tells the conditional rules apart by name. The default simplifier logs its own steps in the
  // same derivation, and the entailment check below is meant only for the conditional ones.
  auto conditional = [](const std::string& rule) {
    for (const auto& r : rules::CONDITIONAL_RULES)
      if (r.name == rule) return true;
    return false;
  };
  for (const Case& c : cases) {
    assumptions::Context ctx(pool);
    for (ExprId p : c.predicates) ASSERT_TRUE(assumptions::refine(ctx, p, pool));
    const Derivation d = assumptions::simplify_under(ctx, c.input, pool);
    const std::string trace = text(c.input) + " -> " + text(d.value) + "\n" +
                              step_log_text(pool, d.steps);
    EXPECT_EQ(d.value, c.value) << trace;
    std::vector<SC> known(ctx.facts().begin(), ctx.facts().end());
    // The context does not store what follows from a symbol's domain, so the fact that px is
    // positive is added by hand before testing whether the steps are covered.
    known.push_back(SC::positive(px));
    for (const RewriteStep& s : d.steps) {
      if (conditional(s.rule)) {
        EXPECT_TRUE(rules::facts_entail(s.side_conditions, known)) << trace;
      }
    }
    for (const auto& at : points)
      EXPECT_NEAR(eval(d.value, at), eval(c.input, at), 1e-9) << trace;
  }
  // No facts and no signed symbols: the default simplification, no rebuild.
  const assumptions::Context empty(pool);
  const ExprId plain = pool.add({x, x, pool.mul({i(2), y}), i(0)});
  // Whole derivations are compared, so the log has to match as well as the value: the call must
  // add no step of its own when there is no fact to use.
  EXPECT_EQ(assumptions::simplify_under(empty, plain, pool), simplify::simplify(plain, pool));
}

}  // namespace

// Refinement reads each predicate once. Against the test over the whole
// conjunction: everything it refuses is refused, and anything refused besides
// is refused by the bound search over the members it can read.
TEST_F(Assume, IncrementalRefinementAgainstTheWholeConjunction) {
  const ExprId n = pool.symbol("n", Domain::Integer);
  // Three symbols, five constants and three comparisons give 45 simple bounds. The six entries
  // after them are products, disjunctions, a negation and the constant false, some of which the
  // bound search may be unable to read.
  std::vector<ExprId> table;
  for (ExprId v : {x, n, px})
    for (int c : {-2, 0, 1, 2, 3}) {
      table.push_back(pool.pred_gt(v, i(c)));
      table.push_back(pool.pred_le(v, i(c)));
      table.push_back(pool.pred_ne(v, i(c)));
    }
  table.push_back(pool.pred_gt(pool.mul({x, y}), i(0)));
  table.push_back(pool.pred_lt(pool.mul({x, y}), i(0)));
  table.push_back(pool.pred_or({pool.pred_lt(x, i(-1)), pool.pred_gt(x, i(5))}));
  table.push_back(pool.pred_or({pool.pred_lt(y, i(0)), pool.pred_gt(n, i(1))}));
  table.push_back(pool.pred_not(pool.pred_ge(y, i(1))));
  table.push_back(pool.pred_false());
  // A fixed seed makes each run draw the same sequence. The unsigned multiplication wraps by
  // definition, and the draw uses the upper bits because the lowest bits of such a generator
  // repeat after short periods.
  std::uint64_t seed = 12345;
  auto draw = [&](std::size_t k) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % k);
  };
  int refused = 0;
  for (int round = 0; round < 40; ++round) {
    assumptions::Context ctx(pool);
    for (int step = 0; step < 12; ++step) {
      const ExprId p = table[draw(table.size())];
      // Holds what the context accepted so far plus the candidate, copied before refine is called
      // because an accepted predicate joins the context's own list.
      std::vector<ExprId> all(ctx.predicates().begin(), ctx.predicates().end());
      all.push_back(p);
      const ExprId conj = all.size() == 1 ? p : pool.pred_and(all);
      // The reference answer: the conjunction as a whole is refuted either by the satisfiability
      // test or by the sign reasoning. Whatever it refutes, refine must refuse.
      const bool whole =
          logic::satisfiable_kind(pool, conj) == logic::SatKind::Unsat ||
          logic::conjunction_contradicts(pool, all) == logic::SignVerdict::Contradiction;
      // One unsupported member makes the satisfiability test give up on a whole conjunction.
      // Keeping only the members it can read one at a time leaves a set on which it can still find
      // a contradiction.
      std::vector<ExprId> readable;
      for (ExprId q : all)
        if (logic::satisfiable_kind(pool, q) != logic::SatKind::Unsupported) readable.push_back(q);
      // An empty set cannot contradict itself, and a single member is passed as it is, without a
      // conjunction around it.
      const bool by_bounds =
          !readable.empty() &&
          logic::satisfiable_kind(pool,
                                  readable.size() == 1 ? readable[0] : pool.pred_and(readable)) ==
              logic::SatKind::Unsat;
      const std::size_t before = ctx.predicates().size();
      const bool accepted = assumptions::refine(ctx, p, pool).has_value();
      EXPECT_EQ(ctx.predicates().size(), before + (accepted ? 1 : 0));
      if (whole) {
        EXPECT_FALSE(accepted) << text(conj);
      }
      // The reverse direction is looser: refine may refuse more than the reference does, but only
      // when the readable members already contradict each other.
      if (!accepted && !whole) {
        EXPECT_TRUE(by_bounds) << text(conj);
      }
      refused += !accepted;
    }
  }
  EXPECT_GT(refused, 40);  // the table contradicts itself often enough to test
  // A member outside the bound fragment no longer hides later bounds.
  assumptions::Context ctx(pool);
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_gt(pool.mul({x, y}), i(0)), pool));
  ASSERT_TRUE(assumptions::refine(ctx, pool.pred_gt(n, i(1)), pool));
  // No integer lies strictly between 1 and 2, so n > 1 and n < 2 cannot both hold, although a real
  // number could satisfy them. The earlier predicate about x*y must not keep this from being
  // noticed.
  EXPECT_FALSE(assumptions::refine(ctx, pool.pred_lt(n, i(2)), pool));
}
