/*
 * Checks how constant numbers and predicates are decided and how folding simplifies expressions
 * with those decisions. Numbers are converted to doubles or compared exactly, a predicate comes
 * out as true, false or unknown, and folding replaces decided predicates and piecewise branches
 * while rebuilding the nodes around them. Results are mostly compared as node ids, which works
 * because the pool gives equal expressions the same id. The last part runs a recursive version of
 * the folding rules on random expressions in a second, identically built pool and expects the same
 * ids.
 */
#include "core/eval/eval_const.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/kernel/display.hpp"

namespace vortanix {
namespace {

// Each test gets its own pool, declared first because the nodes below are interned into it during
// construction.
class EvalConst : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId one = pool.integer(1);
  ExprId two = pool.integer(2);
  ExprId nan = pool.float_(std::numeric_limits<double>::quiet_NaN(), 53);
  ExprId yes = pool.pred_true();
  ExprId no = pool.pred_false();

  // The parse result is dereferenced unchecked, so the text must be a valid decimal integer.
  ExprId big(const std::string& decimal) { return pool.integer_big(*BigInt::parse(decimal)); }
  ExprId pow10(unsigned e) { return pool.integer_big(BigInt(10).pow(e)); }
  Truth truth(ExprId p) { return eval_const::eval_predicate_node(pool, p); }
};

TEST_F(EvalConst, NumberToF64) {
  // EXPECT_DOUBLE_EQ allows 4 units in the last place. That leaves room for truncation, which can
  // end one unit below the nearest double.
  EXPECT_DOUBLE_EQ(*eval_const::number_to_f64(pool, pool.rational(1, 3)), 1.0 / 3.0);
  EXPECT_EQ(*eval_const::number_to_f64(pool, pool.integer(-7)), -7.0);
  EXPECT_EQ(*eval_const::number_to_f64(pool, pool.float_(0.1, 53)), 0.1);
  // Symbols and compound expressions give an empty result, even where part of them is a number.
  EXPECT_FALSE(eval_const::number_to_f64(pool, x).has_value());
  EXPECT_FALSE(eval_const::number_to_f64(pool, pool.add({x, one})).has_value());
  // Truncation toward zero: 2^53 + 1 is not a double and goes down.
  EXPECT_EQ(*eval_const::number_to_f64(pool, big("9007199254740993")), 9007199254740992.0);
  // Numerator and denominator beyond the double range still give the quotient.
  const BigInt p = BigInt(10).pow(400);
  const ExprId q = pool.rational_big(p * BigInt(3), p * BigInt(2));
  EXPECT_DOUBLE_EQ(*eval_const::number_to_f64(pool, q), 1.5);
  // Consecutive integers share no factor, so this fraction cannot be reduced and both parts really
  // stay out of range.
  const ExprId q2 = pool.rational_big(p + BigInt(1), p);
  EXPECT_DOUBLE_EQ(*eval_const::number_to_f64(pool, q2), 1.0);
}

TEST_F(EvalConst, RelationsBetweenNumbers) {
  const ExprId half = pool.rational(1, 2);
  const ExprId third = pool.rational(1, 3);
  // The double nearest to 1/3 is (2^54 - 1)/(3 * 2^54), slightly below the exact third. An exact
  // comparison therefore has to find 1/3 greater.
  const ExprId f_third = pool.float_(1.0 / 3.0, 53);
  const ExprId two53 = big("9007199254740992");
  // As a double this would become 2^53, equal to the number above, so only an exact comparison
  // tells the two apart.
  const ExprId two53p1 = big("9007199254740993");
  // The value is 2^53 again but stored with 200 bits: the comparison must depend on the value and
  // not on the precision.
  const ExprId f_two53 = pool.float_(9007199254740992.0, 200);
  const ExprId inf = pool.float_(std::numeric_limits<double>::infinity(), 53);
  struct Case {
    ExprId pred;
    Truth expected;
    const char* what;
  };
  const Case cases[] = {
      {pool.pred_lt(one, two), Truth::True, "1 < 2"},
      {pool.pred_lt(two, one), Truth::False, "2 < 1"},
      {pool.pred_le(one, one), Truth::True, "1 <= 1"},
      {pool.pred_ge(half, third), Truth::True, "1/2 >= 1/3"},
      {pool.pred_gt(third, half), Truth::False, "1/3 > 1/2"},
      {pool.pred_eq(pool.rational(2, 4), half), Truth::True, "2/4 = 1/2"},
      {pool.pred_ne(two, pool.rational(4, 2)), Truth::False, "2 != 4/2"},
      {pool.pred_eq(pool.float_(0.5, 53), half), Truth::True, "0.5 = 1/2"},
      {pool.pred_lt(one, x), Truth::Unknown, "1 < x"},
      {pool.pred_lt(x, one), Truth::Unknown, "x < 1"},
      // Exact comparisons where doubles would round the operands together.
      {pool.pred_eq(two53p1, two53), Truth::False, "2^53+1 = 2^53"},
      {pool.pred_gt(two53p1, two53), Truth::True, "2^53+1 > 2^53"},
      {pool.pred_eq(pow10(400), pow10(401)), Truth::False, "10^400 = 10^401"},
      {pool.pred_lt(pow10(400), pow10(401)), Truth::True, "10^400 < 10^401"},
      {pool.pred_ne(f_two53, two53p1), Truth::True, "2^53 (200-bit float) != 2^53+1"},
      {pool.pred_gt(third, f_third), Truth::True, "1/3 > double(1/3)"},
      // Floats that are not finite doubles leave the relation undecided.
      {pool.pred_eq(nan, nan), Truth::Unknown, "NaN = NaN"},
      {pool.pred_ne(nan, nan), Truth::Unknown, "NaN != NaN"},
      {pool.pred_lt(nan, one), Truth::Unknown, "NaN < 1"},
      {pool.pred_eq(inf, inf), Truth::Unknown, "inf = inf"},
      {pool.pred_gt(inf, pow10(400)), Truth::Unknown, "inf > 10^400"},
  };
  for (const auto& c : cases) EXPECT_EQ(truth(c.pred), c.expected) << c.what;
}

TEST_F(EvalConst, FloatBeyondDoubleRangeIsUndecided) {
  // 2^2000 is an ordinary MPFR value but overflows a double.
  mpfr_t v;
  // mpfr_init2 allocates, so it needs the mpfr_clear below. Setting 1 * 2^2000 is exact at this
  // precision, while doubles end just below 2^1024.
  mpfr_init2(v, 53);
  mpfr_set_ui_2exp(v, 1, 2000, MPFR_RNDN);
  const ExprId huge = pool.intern(node::Float{BigFloat(v, 53)});
  mpfr_clear(v);
  EXPECT_EQ(truth(pool.pred_gt(huge, one)), Truth::Unknown);
  // Even a node compared with itself stays undecided, because being finite as a double is required
  // before the relation is looked at.
  EXPECT_EQ(truth(pool.pred_eq(huge, huge)), Truth::Unknown);
}

TEST_F(EvalConst, Connectives) {
  const ExprId undecided = pool.pred_lt(one, x);
  struct Case {
    ExprId pred;
    Truth expected;
    const char* what;
  };
  // Operands are taken from left to right, and the first one that is undecided makes the result
  // Unknown. So And(True, 1<x, False) is Unknown although a False follows, while And(False, 1<x)
  // is False because the False comes first. The empty And is True and the empty Or is False. A
  // relation reads its first two arguments and ignores extra ones, as Lt(1, 2, x) shows.
  const Case cases[] = {
      {pool.pred_and({yes, undecided, no}), Truth::Unknown, "And(True, 1<x, False)"},
      {pool.pred_and({no, undecided}), Truth::False, "And(False, 1<x)"},
      {pool.pred_and({yes, yes}), Truth::True, "And(True, True)"},
      {pool.pred_or({undecided, yes}), Truth::Unknown, "Or(1<x, True)"},
      {pool.pred_or({no, yes}), Truth::True, "Or(False, True)"},
      {pool.pred_or({no, no}), Truth::False, "Or(False, False)"},
      {pool.pred_and({}), Truth::True, "And()"},
      {pool.pred_or({}), Truth::False, "Or()"},
      {pool.pred_not(pool.pred_lt(two, one)), Truth::True, "Not(2<1)"},
      {pool.pred_not(yes), Truth::False, "Not(True)"},
      {pool.pred_not(x), Truth::Unknown, "Not(x)"},
      {pool.pred_and({yes, x}), Truth::Unknown, "And(True, x)"},
      {pool.pred_not(undecided), Truth::Unknown, "Not(1<x)"},
      // Shapes only direct interning builds: undecided, never a failure.
      {pool.predicate(PredicateKind::Lt, {one}), Truth::Unknown, "Lt(1)"},
      {pool.predicate(PredicateKind::Lt, {}), Truth::Unknown, "Lt()"},
      {pool.predicate(PredicateKind::Not, {}), Truth::Unknown, "Not()"},
      {pool.predicate(PredicateKind::Lt, {one, two, x}), Truth::True, "Lt(1, 2, x)"},
      {pool.predicate(PredicateKind::True, {x}), Truth::True, "True(x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(truth(c.pred), c.expected) << c.what;
  EXPECT_EQ(truth(x), Truth::Unknown);
  // eval_predicate takes a kind and an argument list, so a predicate can be decided without
  // interning a node for it. Here 1 >= 2 is False.
  const ExprId args[] = {one, two};
  EXPECT_EQ(eval_const::eval_predicate(pool, PredicateKind::Ge, args), Truth::False);
  // The second entry works out as Not(Or(False, 1 > 2)) = Not(False) = True, so the list is True,
  // True.
  const ExprId nested[] = {yes, pool.pred_not(pool.pred_or({no, pool.pred_gt(one, two)}))};
  EXPECT_EQ(eval_const::eval_predicate(pool, PredicateKind::And, nested), Truth::True);
  EXPECT_EQ(eval_const::eval_predicate(pool, PredicateKind::Or, nested), Truth::True);
  // Not looks at its first argument only, hence False in spite of the second entry.
  EXPECT_EQ(eval_const::eval_predicate(pool, PredicateKind::Not, nested), Truth::False);
  EXPECT_EQ(eval_const::eval_predicate(pool, PredicateKind::Not, {}), Truth::Unknown);
}

TEST_F(EvalConst, FoldPiecewise) {
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  const ExprId c = pool.symbol("c", Domain::Real);
  const ExprId x_neg = pool.pred_lt(x, pool.integer(0));
  // A True condition wins even behind an undecided one.
  EXPECT_EQ(eval_const::fold(pool, pool.piecewise({{x_neg, a}, {yes, b}}, c)), b);
  EXPECT_EQ(eval_const::fold(pool, pool.piecewise({{no, a}}, c)), c);
  // Only the False branch is dropped; the undecided one keeps its place and the default stays. The
  // comparison of ids holds because an equal piecewise interns to the same node.
  EXPECT_EQ(eval_const::fold(pool, pool.piecewise({{no, a}, {x_neg, b}}, c)),
            pool.piecewise({{x_neg, b}}, c));
  // Conditions decided by folding their own relations.
  EXPECT_EQ(
      eval_const::fold(
          pool, pool.piecewise({{pool.pred_gt(one, two), a}, {pool.pred_le(one, two), b}}, c)),
      b);
  // The chosen value and the default are folded too.
  const ExprId inner = pool.piecewise({{pool.pred_eq(one, one), a}}, b);
  // The outer condition picks inner, whose own condition 1 = 1 then picks a. In the next line the
  // same happens through the default.
  EXPECT_EQ(eval_const::fold(pool, pool.piecewise({{yes, inner}}, c)), a);
  EXPECT_EQ(eval_const::fold(pool, pool.piecewise({{no, a}}, inner)), a);
}

TEST_F(EvalConst, FoldRebuildsAndLeavesQuantifiers) {
  EXPECT_EQ(eval_const::fold(pool, pool.pred_lt(one, two)), yes);
  EXPECT_EQ(eval_const::fold(pool, pool.pred_lt(two, one)), no);
  const ExprId undecided = pool.pred_lt(x, two);
  EXPECT_EQ(eval_const::fold(pool, undecided), undecided);
  // The body 1 < 2 could be decided, yet the quantifier comes back with the same id: folding does
  // not enter it. RootSum and BigO below behave alike, although each holds a piecewise that would
  // fold to x.
  const ExprId quantified = pool.forall(x, pool.pred_lt(one, two));
  EXPECT_EQ(eval_const::fold(pool, quantified), quantified);
  const ExprId rs = pool.root_sum(pool.add({pool.pow(x, two), pool.integer(-2)}), x,
                                  pool.piecewise({{yes, x}}, y));
  EXPECT_EQ(eval_const::fold(pool, rs), rs);
  const ExprId bo = pool.big_o(pool.piecewise({{yes, x}}, y));
  EXPECT_EQ(eval_const::fold(pool, bo), bo);

  // Decided predicates inside sums, products, powers and function arguments.
  const ExprId pw = pool.piecewise({{pool.pred_ge(two, one), x}}, y);
  const ExprId expr =
      pool.add({one, pool.mul({two, pw}), pool.pow(pw, two),
                pool.func("f", {pw, pool.pred_and({yes, pool.pred_ne(one, two)})})});
  const ExprId expected =
      pool.add({one, pool.mul({two, x}), pool.pow(x, two), pool.func("f", {x, yes})});
  EXPECT_EQ(eval_const::fold(pool, expr), expected);
  // Undecided connectives keep their folded arguments.
  EXPECT_EQ(eval_const::fold(pool, pool.pred_and({pool.pred_lt(one, two), undecided})),
            pool.pred_and({yes, undecided}));
}

TEST_F(EvalConst, FoldDecidesLargeNumbersExactly) {
  const ExprId two53 = big("9007199254740992");
  const ExprId two53p1 = big("9007199254740993");
  EXPECT_EQ(eval_const::fold(pool, pool.pred_eq(two53p1, two53)), no);
  EXPECT_EQ(eval_const::fold(pool, pool.pred_eq(pow10(400), pow10(401))), no);
  EXPECT_EQ(eval_const::fold(pool, pool.pred_ge(pow10(401), pow10(400))), yes);
  // The quotient is 10 + 10^-400. A double would round it to 10 and make the relation false.
  const ExprId huge_q = pool.rational_big(BigInt(10).pow(401) + BigInt(1), BigInt(10).pow(400));
  EXPECT_EQ(eval_const::fold(pool, pool.pred_gt(huge_q, pool.integer(10))), yes);
  // Not finite as doubles: the relation stays as it is.
  const ExprId nan_eq = pool.pred_eq(nan, nan);
  EXPECT_EQ(eval_const::fold(pool, nan_eq), nan_eq);
  const ExprId pw = pool.piecewise({{pool.pred_eq(two53p1, two53), x}}, y);
  EXPECT_EQ(eval_const::fold(pool, pw), y);
}

TEST_F(EvalConst, DeepNestingNeedsNoNativeStack) {
  // Far beyond what recursion over the native stack would survive.
  constexpr int kLevels = 300000;
  // The innermost relation is True. 300000 negations are an even number and give True again; one
  // more gives False.
  ExprId negations = pool.pred_lt(one, two);
  for (int i = 0; i < kLevels; ++i) negations = pool.pred_not(negations);
  EXPECT_EQ(eval_const::eval_predicate_node(pool, negations), Truth::True);  // even count
  EXPECT_EQ(eval_const::eval_predicate_node(pool, pool.pred_not(negations)), Truth::False);
  EXPECT_EQ(eval_const::fold(pool, negations), yes);

  // And(Or(And(Or(... Lt(1, x) ...)))) stays undecided and is rebuilt unchanged.
  ExprId mixed = pool.pred_lt(one, x);
  // True is neutral in And and False in Or, so the undecided relation at the bottom passes through
  // each level. Since no operand changes, rebuilding must end at the same id.
  for (int i = 0; i < kLevels; ++i)
    mixed = i % 2 == 0 ? pool.pred_and({yes, mixed}) : pool.pred_or({no, mixed});
  EXPECT_EQ(eval_const::eval_predicate_node(pool, mixed), Truth::Unknown);
  EXPECT_EQ(eval_const::fold(pool, mixed), mixed);

  // A deep sum (as substitution can produce) with a decidable piecewise at
  // the bottom: the whole chain is rebuilt around the chosen branch.
  ExprId chain = pool.piecewise({{pool.pred_le(one, two), y}}, x);
  ExprId expected = y;
  // The bottom changes from a piecewise to y, so each wrapper above it has to be rebuilt. The
  // expected chain is built alongside, and comparing one id covers the full depth.
  for (int i = 0; i < kLevels; ++i) {
    chain = pool.func("f", {chain});
    expected = pool.func("f", {expected});
  }
  EXPECT_EQ(eval_const::fold(pool, chain), expected);
}

TEST_F(EvalConst, ChosenValueIsFoldedAgain) {
  // The chosen value folds to a new node, which is itself folded once more.
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  // On its own this folds to a + b, a sum that is created only during folding.
  const ExprId inner = pool.add({pool.piecewise({{pool.pred_lt(one, two), a}}, x), b});
  EXPECT_EQ(eval_const::fold(pool, pool.piecewise({{yes, inner}}, y)), pool.add({a, b}));
  const ExprId nested = pool.piecewise({{pool.pred_ge(two, one), pool.pow(inner, two)}}, y);
  EXPECT_EQ(eval_const::fold(pool, pool.mul({nested, x})),
            pool.mul({pool.pow(pool.add({a, b}), two), x}));
}

TEST_F(EvalConst, FoldSharedGraphIsCheap) {
  // 64 levels of doubling sharing: the tree has ~2^64 paths.
  ExprId e = pool.piecewise({{pool.pred_lt(one, two), x}}, y);
  // A level adds only a product and a sum but uses e twice. Folding therefore has to remember the
  // result for each node; following the paths one by one would not finish.
  for (int i = 0; i < 64; ++i) e = pool.add({e, pool.mul({e, two})});
  ExprId expected = x;
  for (int i = 0; i < 64; ++i) expected = pool.add({expected, pool.mul({expected, two})});
  EXPECT_EQ(eval_const::fold(pool, e), expected);
}

}  // namespace
}  // namespace vortanix

namespace vortanix {
namespace {

// The folding rules written out recursively, without a memo, as the oracle
// for the explicit-stack pass on random expressions with shared parts.
ExprId reference_fold(const ExprPool& pool, ExprId id) {
  // The loop folds children strictly from left to right. That order decides in which order new
  // nodes are interned, and the test compares it through the ids.
  auto all = [&](std::span<const ExprId> ids) {
    std::vector<ExprId> out;
    for (ExprId c : ids) out.push_back(reference_fold(pool, c));
    return out;
  };
  if (const auto a = pool.as_add(id)) return pool.add(all(*a));
  if (const auto m = pool.as_mul(id)) return pool.mul(all(*m));
  if (const auto p = pool.as_pow(id)) {
    // The base is folded in a statement of its own because C++ leaves the evaluation order of
    // function arguments open. Inside one call the exponent could be interned first and the ids
    // would shift.
    const ExprId base = reference_fold(pool, p->first);
    return pool.pow(base, reference_fold(pool, p->second));
  }
  if (const auto f = pool.func_view(id)) return pool.func(f->head, all(f->args));
  if (const auto pr = pool.predicate_view(id)) {
    // The arguments are folded before the predicate is decided. If it stays unknown, the node is
    // rebuilt with the folded arguments and not with the original ones.
    std::vector<ExprId> args = all(pr->args);
    switch (eval_const::eval_predicate(pool, pr->kind, args)) {
      case Truth::True:
        return pool.pred_true();
      case Truth::False:
        return pool.pred_false();
      case Truth::Unknown:
        return pool.predicate(pr->kind, std::move(args));
    }
  }
  if (const auto pw = pool.piecewise_view(id)) {
    std::vector<node::Branch> branches;
    for (const auto& [c, v] : pw->branches) {
      // Condition first, then value, branch by branch, and the default last. Values that end up
      // discarded are folded as well, since the nodes they create take up ids.
      const ExprId fc = reference_fold(pool, c);
      branches.emplace_back(fc, reference_fold(pool, v));
    }
    const ExprId dflt = reference_fold(pool, pw->default_value);
    // The first True condition wins, even behind undecided ones, and its already folded value is
    // folded a second time. This has to come before the False branches are removed.
    for (const auto& [c, v] : branches)
      if (c == pool.pred_true()) return reference_fold(pool, v);
    std::erase_if(branches, [&](const node::Branch& b) { return b.first == pool.pred_false(); });
    if (branches.empty()) return dflt;
    return pool.piecewise(std::move(branches), dflt);
  }
  // Symbols, numbers and other nodes that matched none of the views above are returned as they
  // are.
  return id;
}

// Random expressions over a few atoms, reusing earlier nodes as operands.
ExprId random_expression(const ExprPool& pool, std::uint32_t seed) {
  // The seed alone drives the choices, so two calls in one build perform the same pool operations
  // in the same order. The test depends on that to get equal ids from two pools.
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const ExprId x = pool.symbol("x", Domain::Real);
  // Numbers, symbols and truth values share one list, so operands are drawn without regard to
  // type. Sums of predicates and connectives over numbers occur too.
  std::vector<ExprId> made = {x,
                              pool.symbol("y", Domain::Real),
                              pool.integer(1),
                              pool.integer(2),
                              pool.rational(1, 2),
                              pool.float_(0.5, 53),
                              pool.pred_true(),
                              pool.pred_false()};
  for (int step = 0; step < 40; ++step) {
    auto any = [&] { return made[pick(made.size())]; };
    ExprId e = x;
    switch (pick(10)) {
      case 0:
        e = pool.add({any(), any()});
        break;
      case 1:
        e = pool.mul({any(), any(), any()});
        break;
      case 2:
        e = pool.pow(any(), any());
        break;
      case 3:
        e = pool.func("f", {any()});
        break;
      case 4:
        // The cast picks the kinds with values 0 to 5, so reordering the enum would change which
        // predicates are generated here.
        e = pool.predicate(static_cast<PredicateKind>(pick(6)), {any(), any()});
        break;
      case 5:
        e = pool.pred_and({any(), any()});
        break;
      case 6:
        e = pool.pred_or({any(), any(), any()});
        break;
      case 7:
        e = pool.pred_not(any());
        break;
      case 8:
        e = pool.piecewise({{any(), any()}}, any());
        break;
      default:
        e = pool.piecewise({{any(), any()}, {any(), any()}}, any());
        break;
    }
    made.push_back(e);
  }
  return made.back();
}

TEST(EvalConstFold, AgreesWithRecursiveRulesOnRandomExpressions) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    // Two pools built alike: equal ids afterwards mean the new nodes were
    // interned in the same order, not merely that the results are equal.
    ExprPool a, b;
    const ExprId ea = random_expression(a, seed);
    const ExprId eb = random_expression(b, seed);
    // Equal starting ids are the precondition for comparing ids afterwards, so the test stops if
    // the pools already differ.
    ASSERT_EQ(ea, eb);
    const ExprId fa = eval_const::fold(a, ea);
    // This must run in the second pool. In the first one the nodes created by fold would already
    // be there, and a different interning order would go unnoticed.
    const ExprId fb = reference_fold(b, eb);
    EXPECT_EQ(fa, fb) << "seed " << seed;
    // An id has meaning only within its pool, so the printed text confirms that equal ids also
    // stand for equal expressions.
    EXPECT_EQ(plain_text(a, fa), plain_text(b, fb)) << "seed " << seed;
    // What direct evaluation decides, folding decides alike.
    if (const Truth t = eval_const::eval_predicate_node(a, ea); t != Truth::Unknown) {
      EXPECT_EQ(fa, t == Truth::True ? a.pred_true() : a.pred_false()) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace vortanix
