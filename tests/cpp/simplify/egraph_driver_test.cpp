// The e-graph simplification driver: the program it writes, the term text
// and its read-back, the passes, and the driver's gates and guards.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/egraph/driver.hpp"
#include "core/simplify/egraph/post_passes.hpp"
#include "core/simplify/egraph/read_back.hpp"
#include "core/simplify/egraph/term_heads.hpp"
#include "core/simplify/egraph/term_writer.hpp"
#include "core/simplify/simplify.hpp"
#include "trellune/engine/egraph.hpp"

namespace vortanix {
namespace {

using simplify::egraph::EgraphConfig;
namespace eg = simplify::egraph;

// ------------------------------------------------------------ program text

constexpr std::string_view kDatatype =
    "(datatype Expr\n"
    "  (Num i64)\n"
    "  (Var String)\n"
    "  (Add Expr Expr)\n"
    "  (Mul Expr Expr)\n"
    "  (Pow Expr Expr)\n"
    "  (Sin Expr)\n"
    "  (Cos Expr)\n"
    "  (Exp Expr)\n"
    "  (Log Expr)\n"
    "  (Sqrt Expr)\n"
    "  (Fn String Expr))\n";

// Both operand orders are written out, and both spellings of a square (a product with itself, and
// a power of 2), because the expected program holds no commutativity rule that would derive one
// from another. The text ends without a newline; disjoint_rulesets adds the line breaks after it,
// so they remain when the trig rules are left out.
constexpr std::string_view kTrigExploreTrig =
    "(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset "
    "explore-trig)\n"
    "(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset "
    "explore-trig)\n"
    "(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore-trig)\n"
    "(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore-trig)";

// Shared by both schedules: its opening newline ends the ruleset text before it, and its last line
// is the schedule heading, which the combined program carries as well. Only sums and products of
// two Num terms fold here; powers of integers are left to post_fold_powers_and_sqrt.
constexpr std::string_view kConstFold =
    "\n; ── constant folding ──────────────────────────────────────────────────────────\n"
    "(ruleset const-fold)\n"
    "(rule ((= e (Add (Num ?a) (Num ?b))))\n"
    "      ((union e (Num (+ ?a ?b))))\n"
    "      :ruleset const-fold)\n"
    "(rule ((= e (Mul (Num ?a) (Num ?b))))\n"
    "      ((union e (Num (* ?a ?b))))\n"
    "      :ruleset const-fold)\n"
    "; integer powers are folded after extraction: the engine's i64 ^ is exclusive or\n"
    "\n"
    "; ── phased schedule ───────────────────────────────────────────────────────────\n";

// Builds the ruleset text for the phased schedule. The trig flag removes only the rewrites:
// explore-trig is still declared, and explore-log is declared with no rules in either case. A run
// command naming either group therefore has a declaration to refer to.
std::string disjoint_rulesets(bool trig) {
  return std::string(
             "\n; ── match-disjoint shrink groups (distinct LHS root symbols) ────────────────\n"
             "(ruleset shrink-add)\n"
             "(rewrite (Add ?x (Num 0)) ?x :ruleset shrink-add)\n"
             "(rewrite (Add (Num 0) ?x) ?x :ruleset shrink-add)\n"
             "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink-add)\n"
             "(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink-add)\n"
             "\n"
             "(ruleset shrink-mul)\n"
             "(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink-mul)\n"
             "(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink-mul)\n"
             "(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink-mul)\n"
             "(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink-mul)\n"
             "(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink-mul)\n"
             "(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink-mul)\n"
             "\n"
             "(ruleset shrink-pow)\n"
             "(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink-pow)\n"
             "(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink-pow)\n"
             "\n"
             "(ruleset explore-trig)\n") +
         std::string(trig ? kTrigExploreTrig : "") +
         "\n\n(ruleset explore-log)\n"
         "\n\n(ruleset explore-mul)\n"
         "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore-mul)";
}

// Pins the default iteration counts, 5 for the shrink groups and 3 for folding and exploring, and
// the order of the phases. Shrinking and folding come again after exploring, since an explore
// rewrite can expose a new zero or one. The comparison is byte for byte, so a changed blank line
// fails too.
TEST(EgraphProgram, PhasedScheduleIsExact) {
  const std::string expected = "\n" + std::string(kDatatype) + disjoint_rulesets(true) +
                               std::string(kConstFold) +
                               "(let __expr (Var \"a0\"))\n"
                               "(run shrink-add 5)\n"
                               "(run shrink-mul 5)\n"
                               "(run shrink-pow 5)\n"
                               "(run const-fold 3)\n"
                               "(run explore-trig 3)\n"
                               "(run explore-log 3)\n"
                               "(run explore-mul 3)\n"
                               "(run shrink-add 5)\n"
                               "(run shrink-mul 5)\n"
                               "(run shrink-pow 5)\n"
                               "(run const-fold 3)\n"
                               "(extract __expr)\n";
  EXPECT_EQ(eg::build_program_text("(Var \"a0\")", EgraphConfig{}), expected);
}

// The iteration limit becomes an option line ahead of the datatype. Switching a rule family off
// removes its run command but not its ruleset declaration, whereas an iteration count of zero
// still prints its run command with a 0.
TEST(EgraphProgram, PhasedScheduleWithoutTrigOrLogAndWithIterLimit) {
  EgraphConfig c;
  c.include_trig_rules = false;
  c.include_log_exp_rules = false;
  c.iter_limit = 7;
  c.shrink_iters = 0;
  c.explore_iters = 0;
  c.const_fold_iters = 0;
  const std::string expected = "\n(set-option iteration_limit 7)\n" + std::string(kDatatype) +
                               disjoint_rulesets(false) + std::string(kConstFold) +
                               "(let __expr (Num 2))\n"
                               "(run shrink-add 0)\n"
                               "(run shrink-mul 0)\n"
                               "(run shrink-pow 0)\n"
                               "(run const-fold 0)\n"
                               "(run explore-mul 0)\n"
                               "(run shrink-add 0)\n"
                               "(run shrink-mul 0)\n"
                               "(run shrink-pow 0)\n"
                               "(run const-fold 0)\n"
                               "(extract __expr)\n";
  EXPECT_EQ(eg::build_program_text("(Num 2)", c), expected);
}

// The combined schedule puts the same twelve shrink rewrites into one ruleset, with the
// cancellation rules listed last instead of grouped by root symbol. Because the program is
// compared as text, that order matters here even though the rules themselves match those in
// disjoint_rulesets.
std::string default_rulesets(bool trig) {
  std::string out =
      "\n; ── shrink ruleset: identity / absorption / cancellation ─────────────────────\n"
      "(ruleset shrink)\n"
      "(rewrite (Add ?x (Num 0)) ?x :ruleset shrink)\n"
      "(rewrite (Add (Num 0) ?x) ?x :ruleset shrink)\n"
      "(rewrite (Mul ?x (Num 1)) ?x :ruleset shrink)\n"
      "(rewrite (Mul (Num 1) ?x) ?x :ruleset shrink)\n"
      "(rewrite (Mul ?x (Num 0)) (Num 0) :ruleset shrink)\n"
      "(rewrite (Mul (Num 0) ?x) (Num 0) :ruleset shrink)\n"
      "(rewrite (Pow ?x (Num 1)) ?x :ruleset shrink)\n"
      "(rewrite (Pow ?x (Num 0)) (Num 1) :ruleset shrink)\n"
      "(rewrite (Add ?x (Mul (Num -1) ?x)) (Num 0) :ruleset shrink)\n"
      "(rewrite (Add (Mul (Num -1) ?x) ?x) (Num 0) :ruleset shrink)\n"
      "(rewrite (Mul ?x (Pow ?x (Num -1))) (Num 1) :ruleset shrink)\n"
      "(rewrite (Mul (Pow ?x (Num -1)) ?x) (Num 1) :ruleset shrink)\n"
      "\n"
      "; ── explore ruleset: trig and log/exp identities (default: both enabled) ──────\n"
      "(ruleset explore)\n";
  if (trig) {
    out +=
        "(rewrite (Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x))) (Num 1) :ruleset explore)\n"
        "(rewrite (Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x))) (Num 1) :ruleset explore)\n"
        "(rewrite (Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2))) (Num 1) :ruleset explore)\n"
        "(rewrite (Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2))) (Num 1) :ruleset explore)";
  }
  // The double-negation rewrite belongs to the explore ruleset whether or not the trig rules are
  // present, and the two newlines before it stay in both cases. No newline follows it, because
  // kConstFold begins with one.
  return out + "\n\n(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)";
}

TEST(EgraphProgram, CombinedScheduleIsExact) {
  for (bool trig : {true, false}) {
    // The three counts differ from one another (11, 12, 13), so a count printed on the wrong run
    // command shows up as a mismatch.
    EgraphConfig c;
    c.disjoint_schedule = false;
    c.include_trig_rules = trig;
    c.include_log_exp_rules = false;  // no effect on this schedule
    c.shrink_iters = 11;
    c.explore_iters = 12;
    c.const_fold_iters = 13;
    const std::string expected = "\n" + std::string(kDatatype) + default_rulesets(trig) +
                                 std::string(kConstFold) +
                                 "(let __expr (Num 2))\n"
                                 "(run shrink 11)\n"
                                 "(run const-fold 13)\n"
                                 "(run explore 12)\n"
                                 "(run shrink 11)\n"
                                 "(run const-fold 13)\n"
                                 "(extract __expr)\n";
    EXPECT_EQ(eg::build_program_text("(Num 2)", c), expected) << "trig " << trig;
  }
}

// ------------------------------------------------------------ term text

struct Fixture : ::testing::Test {
  // The pool must be declared ahead of x and y: members are initialised in declaration order, and
  // both symbols are created in it.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId i(std::int64_t v) { return pool.integer_i64(v); }
  // The parse result is dereferenced unchecked, so the argument has to be a well-formed decimal
  // literal.
  ExprId big(const char* dec) { return pool.integer_big(*BigInt::parse(dec)); }
  // Each call starts a new TermWriter, so leaf names restart at a0 and texts from separate calls
  // cannot be read back with one another's leaf tables. Tests that need the table keep a writer of
  // their own.
  std::string text(ExprId e) {
    eg::TermWriter w(pool);
    return eg::expr_to_term_text(w, e);
  }
};

using EgraphTerm = Fixture;

TEST_F(EgraphTerm, LeavesAndHeads) {
  eg::TermWriter w(pool);
  const ExprId sum = pool.add({x, i(1)});
  const std::string t = eg::expr_to_term_text(w, sum);
  // Either operand order is accepted, because the pool decides how a commutative sum is stored and
  // the writer follows the stored order.
  EXPECT_TRUE(t == "(Add (Var \"a0\") (Num 1))" || t == "(Add (Num 1) (Var \"a0\"))") << t;
  ASSERT_EQ(w.leaf_ids.size(), 1u);
  // The writer keeps two maps that must mirror each other: names to ids for reading back, and ids
  // to names so that a repeated leaf gets its earlier name. The x*x case below relies on the
  // second and prints a0 twice.
  EXPECT_EQ(w.leaf_ids.at("a0"), x);
  EXPECT_EQ(w.leaf_names.at(x), "a0");

  EXPECT_EQ(text(pool.mul({x, x})), "(Mul (Var \"a0\") (Var \"a0\"))");
  // Both ends of the signed 64-bit range are still written as Num. One past the top,
  // 9223372036854775808, is among the opaque cases below and becomes a named leaf, as no Num could
  // hold it.
  EXPECT_EQ(text(big("-9223372036854775808")), "(Num -9223372036854775808)");
  EXPECT_EQ(text(big("9223372036854775807")), "(Num 9223372036854775807)");
  // Whatever the term language cannot spell becomes one leaf standing for the whole subexpression:
  // non-integer numbers, calls with two arguments, and function names that are not identifiers.
  // The arguments of such a call are not written, which is why x and y do not use up names of
  // their own.
  for (ExprId opaque : {pool.rational(1, 2), pool.float_(0.5, 53), big("9223372036854775808"),
                        pool.func("atan2", {y, x}), pool.func("f'", {x}), pool.func("", {x})})
    EXPECT_EQ(text(opaque), "(Var \"a0\")");
  EXPECT_EQ(text(pool.func("f", {x})), "(Fn \"f\" (Var \"a0\"))");
  // ln is not treated as another spelling of log: it keeps its own name under Fn, so a rule about
  // Log would not see it.
  EXPECT_EQ(text(pool.func("ln", {x})), "(Fn \"ln\" (Var \"a0\"))");
  EXPECT_EQ(text(pool.func("sqrt", {pool.func("sin", {x})})), "(Sqrt (Sin (Var \"a0\")))");
  // Leaf names follow the order in which leaves are met, not the order in which symbols were
  // created. The base y is visited first and takes a0, leaving a1 for x.
  EXPECT_EQ(text(pool.pow(y, x)), "(Pow (Var \"a0\") (Var \"a1\"))");
}

// Four operands give three nested binary nodes, with the first operand innermost. The expected
// names hold whatever order the pool stores the operands in, since a0 is simply the first one
// visited.
TEST_F(EgraphTerm, SumsFoldToTheLeft) {
  const ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  const ExprId c = pool.symbol("c", Domain::Real), d = pool.symbol("d", Domain::Real);
  EXPECT_EQ(text(pool.add({a, b, c, d})),
            "(Add (Add (Add (Var \"a0\") (Var \"a1\")) (Var \"a2\")) (Var \"a3\"))");
  EXPECT_EQ(text(pool.mul({a, b, c})), "(Mul (Mul (Var \"a0\") (Var \"a1\")) (Var \"a2\"))");
}

// Bounds the nesting of the text, which a plain left fold would make as deep as the sum is wide.
// For 4096 operands the limit is 32 + 1 + ceil(log2(128)) = 40, and for 100000 it is 32 + 1 + 12 =
// 45.
TEST_F(EgraphTerm, WideSumsNestLogarithmically) {
  for (int width : {33, 4096, 100000}) {
    std::vector<ExprId> terms;
    for (int k = 0; k < width; ++k) terms.push_back(i(k + 1));
    const std::string t = text(pool.add(terms));
    int depth = 0, deepest = 0, adds = 0;
    for (char c : t) {
      // Counting parentheses gives the true depth because the operands are all integers: the text
      // holds no quoted name that could contain a parenthesis.
      if (c == '(') deepest = std::max(deepest, ++depth);
      if (c == ')') --depth;
    }
    for (std::size_t at = t.find("(Add "); at != std::string::npos; at = t.find("(Add ", at + 1))
      ++adds;
    // A binary tree over n leaves has n - 1 inner nodes, so this shows that no operand was dropped
    // or repeated when the sum was split into halves.
    EXPECT_EQ(adds, width - 1);
    // 32 operands folded to the left, then one level per halving, then Num.
    EXPECT_LE(deepest, 32 + 1 + static_cast<int>(std::ceil(std::log2(width / 32.0)))) << width;
  }
}

TEST_F(EgraphTerm, SizeSaturatesOnASharedDag) {
  // The size is that of the binary term, not of the pool's node: x + 1 counts one Add and two
  // leaves, and x + y + 1 counts two Adds and three leaves, giving 5.
  EXPECT_EQ(eg::term_size(pool, pool.add({x, i(1)}), 100), 3u);
  EXPECT_EQ(eg::term_size(pool, pool.add({x, y, i(1)}), 100), 5u);
  ExprId e = x;
  // Every round uses e twice, so the tree doubles while the pool gains only a few nodes. Counting
  // must stop once the limit is passed, and the result below is the limit plus one, 1001, rather
  // than the true size.
  for (int k = 0; k < 200; ++k) e = pool.mul({pool.add({e, i(1)}), pool.add({e, i(2)})});
  // 2^200 leaves in the tree, a few hundred distinct nodes.
  EXPECT_EQ(eg::term_size(pool, e, 1000), 1001u);
  const auto start = std::chrono::steady_clock::now();
  const Derivation d = eg::egraph_simplify(e, pool, EgraphConfig{});
  // The time bound catches a driver that writes out or walks the full tree before testing its
  // size. A steady clock is used so that an adjustment of the system time cannot disturb the
  // measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(d.value, e);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].rule, "egraph_node_limit_exceeded");
}

// ------------------------------------------------------------ read-back

using EgraphReadBack = Fixture;

TEST_F(EgraphReadBack, Table) {
  // Only a0 and a1 are known to the reader. A name outside this table, such as a9 in the cases
  // below, makes the whole read fail instead of creating a new symbol.
  const std::unordered_map<std::string, ExprId> leaves{{"a0", x}, {"a1", y}};
  struct Case {
    const char* text;
    std::optional<ExprId> want;
  };
  // The reader is strict about form: a head with too few or too many operands, an unclosed
  // parenthesis, an unquoted name or an integer outside the 64-bit range yields no expression at
  // all. It is lenient about spacing, and it takes a bare integer, with or without a plus sign,
  // wherever a term may stand.
  const Case cases[] = {
      {"(Add (Var \"a0\") (Num 1))", pool.add({x, i(1)})},
      {"  (Add (Var \"a0\")   (Num 1))  ", pool.add({x, i(1)})},
      {"(Add (Var \"a9\") (Num 1))", std::nullopt},
      {"(Num 9223372036854775808)", std::nullopt},
      {"(Num -9223372036854775808)", big("-9223372036854775808")},
      {"42", i(42)},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+7", i(7)},
      {"(Add (Num 1))", std::nullopt},
      {"(Add (Num 1) (Num 2) (Num 3))", std::nullopt},
      {"(Add (Num 1) 2)", pool.add({i(1), i(2)})},
      {"(Add (Num 1) (Num 2)", std::nullopt},
      {"(Num)", std::nullopt},
      {"(Bogus (Num 1))", std::nullopt},
      {"", std::nullopt},
      {"(Var a0)", std::nullopt},
      {"(Fn \"tan\" (Var \"a1\"))", pool.func("tan", {y})},
      {"(Sqrt (Num 4))", pool.func("sqrt", {i(4)})},
      {"(Log (Exp (Var \"a0\")))", pool.func("log", {pool.func("exp", {x})})},
      {"(Pow (Var \"a0\") (Num -1))", pool.pow(x, i(-1))},
      // Nested sums are spliced as the pool splices them.
      {"(Add (Add (Var \"a0\") (Var \"a1\")) (Add (Num 1) (Var \"a0\")))",
       pool.add({x, y, i(1), x})},
      {"(Mul (Add (Var \"a0\") (Num 1)) (Mul (Var \"a1\") (Var \"a1\")))",
       pool.mul({pool.add({x, i(1)}), y, y})},
  };
  for (const Case& c : cases) {
    const eg::ReadBack r = eg::term_text_to_expr(c.text, pool, leaves);
    EXPECT_EQ(r.ok, c.want.has_value()) << c.text;
    if (r.ok && c.want) {
      // Comparing ids is enough to compare expressions, because the pool gives equal expressions
      // the same id.
      EXPECT_EQ(r.id, *c.want) << c.text;
    }
  }
}

// The rational exponent and the twenty-digit integer have no term of their own, so they travel as
// leaf names and come back through leaf_ids. The reader must therefore get the table of the same
// writer that produced the text.
TEST_F(EgraphReadBack, WriterAndReaderAreInverse) {
  const ExprId e =
      pool.add({pool.mul({i(3), pool.func("sin", {x})}), pool.pow(y, pool.rational(1, 3)),
                pool.func("g", {pool.add({x, y, big("99999999999999999999")})})});
  eg::TermWriter w(pool);
  const std::string t = eg::expr_to_term_text(w, e);
  const eg::ReadBack r = eg::term_text_to_expr(t, pool, w.leaf_ids);
  ASSERT_TRUE(r.ok) << t;
  EXPECT_EQ(r.id, e);
}

// Twenty thousand distinct symbols make a read that rescans the remaining text, or copies the
// operands gathered so far, at every level cost about the square of the length. The limit of five
// seconds leaves ample room for a linear read.
TEST_F(EgraphReadBack, LongChainsReadInLinearTime) {
  std::vector<ExprId> terms;
  for (int k = 0; k < 20000; ++k)
    terms.push_back(pool.symbol("s" + std::to_string(k), Domain::Real));
  const ExprId e = pool.add(terms);
  eg::TermWriter w(pool);
  const std::string t = eg::expr_to_term_text(w, e);
  const auto start = std::chrono::steady_clock::now();
  const eg::ReadBack r = eg::term_text_to_expr(t, pool, w.leaf_ids);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.id, e);
}

// A token is either a whole balanced group or a bare word. Leading blanks are dropped, a
// parenthesis inside quotes does not count towards the balance, and the remainder is returned
// untouched, including its leading blank. A bare word ends before a closing parenthesis, which
// stays in the remainder for the caller.
TEST(EgraphTokens, NextToken) {
  const auto t = eg::next_token("  (a \"(\" b) rest");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first, "(a \"(\" b)");
  EXPECT_EQ(t->second, " rest");
  EXPECT_FALSE(eg::next_token("(a (b)"));
  const auto w = eg::next_token("abc) x");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->first, "abc");
  EXPECT_EQ(w->second, ") x");
}

// ------------------------------------------------------------ passes

using EgraphPasses = Fixture;

// Negative exponents fold only for bases 1 and -1, where the result is still an integer and the
// parity picks the sign: -1 to the -3 is -1, to the -4 it is 1. Other negative powers, roots that
// are not exact and sqrt(0) come back unchanged.
TEST_F(EgraphPasses, FoldPowersAndSqrt) {
  const struct {
    ExprId in, want;
  } cases[] = {
      {pool.pow(i(2), i(10)), i(1024)},
      {pool.pow(i(-1), i(7)), i(-1)},
      {pool.pow(i(-1), i(-3)), i(-1)},
      {pool.pow(i(-1), i(-4)), i(1)},
      {pool.pow(i(1), i(-5)), i(1)},
      {pool.pow(i(0), i(0)), i(1)},
      {pool.func("sqrt", {i(49)}), i(7)},
      {pool.func("sqrt", {pool.pow(i(7), i(2))}), i(7)},
      {pool.pow(i(2), i(-1)), pool.pow(i(2), i(-1))},
      {pool.pow(i(3), big("4294967296")), pool.pow(i(3), big("4294967296"))},
      {pool.func("sqrt", {i(50)}), pool.func("sqrt", {i(50)})},
      {pool.func("sqrt", {i(0)}), pool.func("sqrt", {i(0)})},
      // 2^26 bits and more are not built: 3^(2^32 - 1) and 2^(2^27) stay powers.
      {pool.pow(i(3), big("4294967295")), pool.pow(i(3), big("4294967295"))},
      {pool.pow(i(2), i(134217728)), pool.pow(i(2), i(134217728))},
  };
  for (const auto& c : cases) EXPECT_EQ(eg::post_fold_powers_and_sqrt(c.in, pool), c.want);
  // The result needs 1001 bits, far beyond 64-bit arithmetic yet well below the size at which
  // powers are left alone.
  EXPECT_EQ(eg::post_fold_powers_and_sqrt(pool.pow(i(2), i(1000)), pool),
            pool.integer_big(BigInt(2).pow(1000)));
}

TEST_F(EgraphPasses, PowerCapFollowsTheBudget) {
  const ExprId p = pool.pow(i(3), i(100));  // about 200 bits
  {
    // 3^100 has 159 bits, so it lies above a cap of 150 by exact count as well as by the rougher
    // figure of two bits per factor. The power then stays as it is. The braces end this budget
    // before the next one starts.
    budget::Guard g(Budget{.max_steps = 150});
    EXPECT_EQ(eg::post_fold_powers_and_sqrt(p, pool), p);
  }
  {
    budget::Guard g(Budget{.max_steps = 100000});
    EXPECT_EQ(eg::post_fold_powers_and_sqrt(p, pool), pool.integer_big(BigInt(3).pow(100)));
  }
}

// Terms are grouped by what remains once the integer coefficient is taken off, so 2*x*y and x stay
// apart. A group whose coefficients add up to zero vanishes, and a sum left with nothing becomes
// 0. The last case adds 2^62 twice and must reach 2^63, one past the signed 64-bit range.
TEST_F(EgraphPasses, CollectLikeTerms) {
  const ExprId sx = pool.func("sin", {x});
  const struct {
    ExprId in, want;
  } cases[] = {
      {pool.add({x, x}), pool.mul({i(2), x})},
      {pool.add({pool.mul({i(3), x}), pool.mul({i(-3), x}), y}), y},
      {pool.add({x, pool.mul({i(2), x}), sx}), pool.add({sx, pool.mul({i(3), x})})},
      {pool.add({pool.mul({i(5), x}), pool.mul({i(-5), x})}), i(0)},
      {pool.add({pool.mul({i(2), x, y}), x}), pool.add({pool.mul({i(2), x, y}), x})},
      {pool.add(
           {pool.mul({big("4611686018427387904"), x}), pool.mul({big("4611686018427387904"), x})}),
       pool.mul({big("9223372036854775808"), x})},
  };
  for (const auto& c : cases) EXPECT_EQ(eg::post_collect_like_terms(c.in, pool), c.want);
}

// A sum or product left with one operand collapses to that operand, so x + 0 gives x itself and
// not a sum of one. Integer operands are added together even when a symbol stands beside them.
TEST_F(EgraphPasses, BasicRules) {
  const struct {
    ExprId in, want;
  } cases[] = {
      {pool.add({x, i(0)}), x},
      {pool.mul({x, i(1), y}), pool.mul({x, y})},
      {pool.mul({x, i(0)}), i(0)},
      {pool.pow(x, i(0)), i(1)},
      {pool.pow(x, i(1)), x},
      {pool.add({i(0), i(0)}), i(0)},
      {pool.add({i(2), i(3), x}), pool.add({i(5), x})},
  };
  for (const auto& c : cases) EXPECT_EQ(eg::post_basic_rules(c.in, pool), c.want);
}

TEST_F(EgraphPasses, CancellationKeepsTheRest) {
  const ExprId e = pool.add({pool.pow(i(2), i(10)), x});
  budget::request_cancel();
  const ExprId out = eg::post_fold_powers_and_sqrt(e, pool);
  // The flag is shared state, so it is cleared before the result is examined and cannot reach a
  // later test. Without the cancellation 2^10 would have folded to 1024.
  budget::clear_cancel();
  EXPECT_EQ(out, e);
}

// ------------------------------------------------------------ driver

using EgraphDriver = Fixture;

Derivation run(const ExprPool& pool, ExprId e, EgraphConfig c = {}) {
  return eg::egraph_simplify(e, pool, c);
}

// A simplification is logged as one step from the input to the final value, whatever the engine
// and the passes did in between. An input that is already simplest logs nothing.
TEST_F(EgraphDriver, SimplifiesAndRecordsOneStep) {
  const ExprId e = pool.add({x, i(0)});
  const Derivation d = run(pool, e);
  EXPECT_EQ(d.value, x);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].rule, "egraph_simplify");
  EXPECT_EQ(d.steps[0].before, e);
  EXPECT_EQ(d.steps[0].after, x);
  EXPECT_TRUE(d.steps[0].side_conditions.empty());
  EXPECT_TRUE(run(pool, x).steps.empty());
}

TEST_F(EgraphDriver, EngineRulesApply) {
  // Neither pass cancels x * x^-1 or sin^2 + cos^2: only the engine does.
  const ExprId inv = pool.mul({x, pool.pow(x, i(-1))});
  EXPECT_EQ(run(pool, inv).value, i(1));
  const ExprId pyth =
      pool.add({pool.pow(pool.func("sin", {y}), i(2)), pool.pow(pool.func("cos", {y}), i(2))});
  EXPECT_EQ(run(pool, pyth).value, i(1));
  EgraphConfig no_trig;
  no_trig.include_trig_rules = false;
  // With the trig rules off the sum comes back unchanged, which confirms that the result 1 above
  // comes from those rules.
  EXPECT_EQ(run(pool, pyth, no_trig).value, pyth);
  EgraphConfig combined;
  combined.disjoint_schedule = false;
  EXPECT_EQ(run(pool, pyth, combined).value, i(1));
  // Double negation, then the shrink phase.
  const ExprId neg2 = pool.mul({i(-1), pool.mul({i(-1), pool.add({y, i(0)})})});
  EXPECT_EQ(run(pool, neg2).value, y);
}

// The limit caps the per-command counts of the default configuration. At 0 no rewrite is applied
// and the product survives; at 1 a single iteration of the shrink-mul group is already enough to
// cancel it.
TEST_F(EgraphDriver, IterLimitCapsEachRun) {
  const ExprId inv = pool.mul({x, pool.pow(x, i(-1))});
  EgraphConfig c;
  c.iter_limit = 0;
  EXPECT_EQ(run(pool, inv, c).value, inv);
  c.iter_limit = 1;
  EXPECT_EQ(run(pool, inv, c).value, i(1));
}

TEST_F(EgraphDriver, NodeLimit) {
  const ExprId e = pool.add({x, pool.mul({i(2), y})});  // 5 distinct nodes
  std::unordered_set<ExprId> nodes;
  eg::count_dag_nodes(pool, e, nodes);
  ASSERT_EQ(nodes.size(), 5u);
  EgraphConfig c;
  // The limit is inclusive: five distinct nodes (the sum, x, the product, 2 and y) pass a limit of
  // 5 and are refused at 4. A limit of 0 refuses everything here; it does not mean unlimited.
  c.node_limit = 5;
  EXPECT_TRUE(run(pool, e, c).steps.empty());
  for (std::uint64_t limit : {0u, 4u}) {
    c.node_limit = limit;
    const Derivation d = run(pool, e, c);
    EXPECT_EQ(d.value, e);
    ASSERT_EQ(d.steps.size(), 1u);
    EXPECT_EQ(d.steps[0].rule, "egraph_node_limit_exceeded");
    EXPECT_EQ(d.steps[0].before, e);
    EXPECT_EQ(d.steps[0].after, e);
  }
}

TEST_F(EgraphDriver, GatesFallBackToTheRuleSimplifier) {
  // The last argument makes the symbol non-commutative. One such symbol in the input sends the
  // whole expression to the rule simplifier, as the engine's terms carry no mark that would keep
  // its factors in order.
  const ExprId nc = pool.symbol("A", Domain::Real, false);
  const ExprId with_nc = pool.add({pool.mul({nc, i(1)}), i(0)});
  EXPECT_EQ(run(pool, with_nc), simplify::simplify(with_nc, pool));
  for (ExprId zero_base : {pool.pow(i(0), i(-1)), pool.pow(pool.float_(0.0, 53), i(-2)),
                           pool.pow(pool.add({x, pool.mul({i(-1), x})}), i(-1))}) {
    const ExprId e = pool.add({zero_base, y});
    EXPECT_EQ(run(pool, e), simplify::simplify(e, pool));
  }
  // Compound bases the zero test proves zero, which the rule simplifier does
  // not reduce to 0: b * b^-1 goes to that simplifier, not to the engine.
  const ExprId sq2 = pool.func("sqrt", {i(2)});
  // Each base equals zero only after some algebra: sqrt(8) is 2*sqrt(2), (x+1)^2 expands to x^2 +
  // 2*x + 1, and sin^2 + cos^2 is 1. The engine's rule for x times its inverse would turn each
  // product below into 1, although the base is 0.
  const ExprId zero_bases[] = {
      pool.add({pool.func("sqrt", {i(8)}), pool.mul({i(-2), sq2})}),
      pool.add({pool.pow(pool.add({x, i(1)}), i(2)), pool.mul({i(-1), pool.pow(x, i(2))}),
                pool.mul({i(-2), x}), i(-1)}),
      pool.add({pool.pow(pool.func("sin", {x}), i(2)), pool.pow(pool.func("cos", {x}), i(2)),
                i(-1)})};
  for (ExprId b : zero_bases) {
    const ExprId e = pool.mul({b, pool.pow(b, i(-1))});
    const Derivation d = run(pool, e);
    EXPECT_EQ(d, simplify::simplify(e, pool));
    for (const auto& step : d.steps) EXPECT_NE(step.rule, "egraph_simplify");
  }
  // A symbol base, a nonzero number, an undecided compound base: the engine.
  // (2^-1 comes back folded by the passes.)
  const std::pair<ExprId, ExprId> through[] = {
      {pool.pow(x, i(-1)), pool.pow(x, i(-1))},
      {pool.pow(i(2), i(-1)), pool.rational(1, 2)},
      {pool.pow(pool.add({x, y}), i(-1)), pool.pow(pool.add({x, y}), i(-1))}};
  for (const auto& [ok, want] : through) {
    // The added zero gives the driver something to remove, so a step is recorded whose name tells
    // which route was taken.
    const ExprId e = pool.add({ok, i(0)});
    const Derivation d = run(pool, e);
    EXPECT_EQ(d.value, want);
    ASSERT_EQ(d.steps.size(), 1u);
    EXPECT_EQ(d.steps[0].rule, "egraph_simplify");
  }
}

// An engine that fails part way through leaves no step of its own, in contrast to a program
// refused at the start, which logs egraph_engine_skipped. The input here is 2^63 - 1 plus 1.
TEST_F(EgraphDriver, EngineFailureLeavesThePasses) {
  // The engine's 64-bit folding overflows; the passes fold exactly.
  const ExprId e = pool.add({big("9223372036854775807"), i(1)});
  const Derivation d = run(pool, e);
  EXPECT_EQ(d.value, big("9223372036854775808"));
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].rule, "egraph_simplify");
}

// A stop before anything finished leaves the input, and says so.
void expect_stopped_at_input(const Derivation& d, ExprId e) {
  EXPECT_EQ(d.value, e);
  ASSERT_EQ(d.steps.size(), 1u);
  EXPECT_EQ(d.steps[0].rule, "egraph_budget_exceeded");
  EXPECT_EQ(d.steps[0].before, e);
  EXPECT_EQ(d.steps[0].after, e);
}

TEST_F(EgraphDriver, CancellationStopsTheWork) {
  const ExprId e = pool.add({x, i(0)});
  budget::request_cancel();
  const Derivation d = run(pool, e);
  budget::clear_cancel();
  expect_stopped_at_input(d, e);
}

TEST_F(EgraphDriver, ExhaustedBudgetLeavesTheInput) {
  const ExprId inv = pool.mul({x, pool.pow(x, i(-1))});
  // A wall-clock allowance of zero has run out before the driver starts, so even a product that
  // one engine iteration would cancel is returned as given.
  budget::Guard g(Budget{.wall_clock = BudgetDuration{}});
  expect_stopped_at_input(run(pool, inv), inv);
}

TEST_F(EgraphDriver, ARefusedProgramIsAStepAndThePassesStillRun) {
  // Deeper than the engine's reader accepts: the passes alone drop the zeros.
  ExprId e = x, want = x;
  // Each round nests two more terms, a Sin and an Add, so the text ends up more than 4200 levels
  // deep. The expected value is built alongside without the zeros.
  for (int k = 0; k < 2100; ++k) {
    e = pool.func("sin", {pool.add({e, i(0)})});
    want = pool.func("sin", {want});
  }
  const Derivation d = run(pool, e);
  EXPECT_EQ(d.value, want);
  ASSERT_EQ(d.steps.size(), 2u);
  // The refusal is logged first, with the same expression before and after, and the step of the
  // passes follows. Code that reads the log should not take the first step as proof of a change.
  EXPECT_EQ(d.steps[0].rule, "egraph_engine_skipped");
  EXPECT_EQ(d.steps[0].before, e);
  EXPECT_EQ(d.steps[0].after, e);
  EXPECT_EQ(d.steps[1].rule, "egraph_simplify");
}

TEST_F(EgraphDriver, WideSumsReachTheEngine) {
  // exp(s)*exp(s)^-1 cancels only in the engine, however wide the sum.
  const ExprId s = pool.symbol("s", Domain::Real);
  const ExprId one = pool.mul({pool.func("exp", {s}), pool.pow(pool.func("exp", {s}), i(-1))});
  // The widths lie just below, at and above 4096. The first term is the one only the engine can
  // reduce, so replacing it with 1 gives the expected sum and shows that the engine really ran at
  // each width.
  for (int width : {4095, 4096, 6000}) {
    std::vector<ExprId> terms{one};
    for (int k = 1; k < width; ++k)
      terms.push_back(pool.symbol(fmt::format("t{}", k), Domain::Real));
    const Derivation d = run(pool, pool.add(terms));
    terms[0] = i(1);
    EXPECT_EQ(d.value, pool.add(terms)) << width;
    ASSERT_EQ(d.steps.size(), 1u) << width;
    EXPECT_EQ(d.steps[0].rule, "egraph_simplify");
  }
}

TEST(EgraphInterrupt, AskedBeforeEveryIterationOfARun) {
  const std::string program = eg::build_program_text("(Mul (Var \"a0\") (Num 1))", EgraphConfig{});
  for (int stop_at : {-1, 0, 3}) {
    trellune::EGraph engine;
    int asked = 0;
    // The callback returns true on the call whose zero-based number equals stop_at. With -1 it
    // never stops the run; with 3 it stops on the fourth call, which is why the count ends at
    // stop_at + 1.
    engine.set_interrupt([&] { return asked++ == stop_at; });
    const auto out = engine.parse_and_run_program(std::nullopt, program);
    if (stop_at < 0) {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(out->back(), "(Var \"a0\")");
      // The default program holds eleven run commands: four to shrink and fold, three to explore,
      // then the first four again.
      EXPECT_GE(asked, 11);  // at least one iteration per run command
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_NE(fmt::format("{}", out.error()).find("Run interrupted"), std::string::npos);
      EXPECT_EQ(asked, stop_at + 1);
    }
  }
}

// Cost counts the nodes of the binary term. a + x + x costs 5, and a + 2*x also costs 5, so
// collecting the like terms is allowed without making the result dearer.
TEST_F(EgraphDriver, NeverCostlier) {
  const ExprId e = pool.add({pool.symbol("a", Domain::Real), x, x});
  const Derivation d = run(pool, e);
  EXPECT_LE(eg::expr_cost(pool, d.value), eg::expr_cost(pool, e));
  EXPECT_EQ(eg::expr_cost(pool, pool.add({x, y, i(1)})), 5u);
  EXPECT_EQ(eg::expr_cost(pool, pool.mul({i(2), x})), 3u);
  EXPECT_EQ(eg::expr_cost(pool, pool.func("sin", {x})), 2u);
}

TEST_F(EgraphDriver, DeepInputRunsOnALargeStack) {
  ExprId e = x;
  for (int k = 0; k < 1500; ++k) e = pool.func("sin", {pool.add({e, i(0)})});
  ExprId want = x;
  for (int k = 0; k < 1500; ++k) want = pool.func("sin", {want});
  // Only the value is checked, so this holds whether the engine or the passes removed the zeros.
  // Both the input and the expected value are built in loops, not by recursion.
  EXPECT_EQ(run(pool, e).value, want);
}

TEST(EgraphHeads, Classification) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  using namespace vortanix::egraph;
  // Only a call with one argument and an identifier as its name becomes Fn. A name with a
  // non-ASCII letter, a second argument or a plain symbol gives Opaque, matching the leaves that
  // the writer produces.
  EXPECT_TRUE(std::holds_alternative<head::Fn>(node_head(pool, pool.func("ln", {x}))));
  EXPECT_TRUE(std::holds_alternative<head::Opaque>(node_head(pool, pool.func("\u00e9", {x}))));
  EXPECT_TRUE(std::holds_alternative<head::Opaque>(node_head(pool, pool.func("atan2", {x, x}))));
  EXPECT_TRUE(std::holds_alternative<head::Opaque>(node_head(pool, x)));
  const auto u = node_head(pool, pool.func("log", {x}));
  ASSERT_TRUE(std::holds_alternative<head::Unary>(u));
  EXPECT_EQ(std::get<head::Unary>(u).head, "Log");
  // A node costs its own weight plus the costs of its children: 1 for Add, 2 for Fn and 5 for
  // Sqrt. Two children of 0.1 under Add therefore give 1.2.
  EXPECT_DOUBLE_EQ(node_cost("Add", std::vector<double>{0.1, 0.1}), 1.2);
  EXPECT_DOUBLE_EQ(node_cost("Fn", std::vector<double>{0.1}), 2.1);
  EXPECT_DOUBLE_EQ(node_cost("Sqrt", std::vector<double>{}), 5.0);
  EXPECT_FALSE(is_identifier(""));
  EXPECT_TRUE(is_identifier("f_1"));
}

}  // namespace
}  // namespace vortanix
