// Plain-text display and the diagnostic node form.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"

using namespace vortanix;

namespace {

struct Display : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  // Created between x and y on purpose of order: operands print by id, so a product of 2 and y
  // reads "2 * y" and a sum of x and 2 reads "x + 2".
  ExprId two = pool.integer(2);
  ExprId y = pool.symbol("y", Domain::Real);

  std::string text(ExprId id) { return ExprDisplay{pool, id}.to_string(); }
  // e^e over `levels` levels from x: a node per level, 2^(levels+1) - 1 printed.
  ExprId tower(int levels) {
    // Both operands are the same id, so the pool grows by one node per level while the printed
    // tree doubles.
    ExprId e = x;
    for (int i = 0; i < levels; ++i) e = pool.pow(e, e);
    return e;
  }
};

}  // namespace

TEST_F(Display, Table) {
  const ExprId sinx = pool.func("sin", {x});
  const ExprId half = pool.rational(1, 2);
  const ExprId gt = pool.pred_gt(x, two);
  // Each row pairs a node with its full text. Brackets depend on the node kind: a sum always has
  // them, even with one or no operand, while a power gets them only as an operand, as in x^(y^2).
  const struct {
    ExprId id;
    const char* text;
  } cases[] = {
      {x, "x"},
      {pool.integer(-17), "-17"},
      {half, "1/2"},
      {pool.rational(-4, 2), "-2"},
      {pool.add({x, pool.mul({two, y})}), "(x + (2 * y))"},
      {pool.add({x}), "(x)"},
      {pool.mul({}), "()"},
      {pool.add({}), "()"},
      {pool.pow(sinx, two), "sin(x)^2"},
      {pool.pow(pool.integer(-2), pool.integer(3)), "-2^3"},
      {pool.pow(half, x), "(1/2)^x"},
      {pool.pow(x, pool.pow(y, two)), "x^(y^2)"},
      {pool.pow(pool.add({x, y}), two), "(x + y)^2"},
      {pool.func("f", {}), "f()"},
      {pool.func("atan2", {y, x}), "atan2(y, x)"},
      {gt, "(x > 2)"},
      {pool.pred_le(x, y), "(x \u2264 y)"},
      {pool.pred_ge(x, y), "(x \u2265 y)"},
      {pool.pred_ne(x, y), "(x \u2260 y)"},
      {pool.pred_eq(x, y), "(x = y)"},
      {pool.pred_lt(x, y), "(x < y)"},
      {pool.predicate(PredicateKind::Lt, {x, y, two}), "(x < y)"},
      {pool.pred_and({gt, pool.pred_lt(x, y)}), "((x > 2) \u2227 (x < y))"},
      {pool.pred_or({x, y, two}), "(x \u2228 y \u2228 2)"},
      {pool.pred_or({}), "()"},
      {pool.pred_not(gt), "\u00AC((x > 2))"},
      {pool.pred_true(), "True"},
      {pool.predicate(PredicateKind::False, {x}), "False"},
      {pool.piecewise({{gt, x}, {pool.pred_true(), y}}, two),
       "Piecewise(((x > 2), x), (True, y); default=2)"},
      {pool.piecewise({}, two), "Piecewise(; default=2)"},
      {pool.forall(x, gt), "\u2200 x . (x > 2)"},
      {pool.exists(x, gt), "\u2203 x . (x > 2)"},
      {pool.pow(pool.forall(x, gt), two), "(\u2200 x . (x > 2))^2"},
      {pool.big_o(pool.pow(x, two)), "O(x^2)"},
      {pool.root_sum(pool.add({pool.pow(x, two), two}), x, pool.func("log", {x})),
       "RootSum((2 + x^2), x . log(x))"},
      {pool.float_(1.5, 53), "1.5000000000000000"},
      {pool.float_(0.1, 10), "9.9976e-2"},
      {pool.mul({pool.float_(-0.5, 53), x}), "(x * -5.0000000000000000e-1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.id), c.text);
}

TEST_F(Display, RelationsWithMissingArgumentsShowAPlaceholder) {
  // Missing sides of a relation print as "?", so a malformed node can still be shown; a negation
  // without an argument just has empty brackets.
  EXPECT_EQ(text(pool.predicate(PredicateKind::Lt, {x})), "(x < ?)");
  EXPECT_EQ(text(pool.predicate(PredicateKind::Eq, {})), "(? = ?)");
  EXPECT_EQ(text(pool.predicate(PredicateKind::Not, {})), "\u00AC()");
}

TEST_F(Display, OperandTextAndFormatter) {
  const struct {
    ExprId id;
    const char* text;
  } cases[] = {
      {x, "x"},
      {pool.rational(1, 3), "(1/3)"},
      {pool.rational(6, 3), "(2)"},
      {pool.pow(x, two), "(x^2)"},
      {pool.add({x, y}), "(x + y)"},
      {pool.func("g", {x}), "g(x)"},
      {pool.pred_true(), "(True)"},
      {pool.big_o(x), "(O(x))"},
  };
  // Operand text adds brackets where the node's own text could be misread. Sums already carry
  // theirs and get no second pair, and 6/3 prints as "(2)" because it is still a Rational node.
  for (const auto& c : cases) EXPECT_EQ(ExprDisplay::operand_text(pool, c.id), c.text);
  const ExprDisplay d{pool, pool.add({x, two})};
  EXPECT_EQ(fmt::format("[{}]", d), "[(x + 2)]");
  // Formatting must also work through a const reference.
  const ExprDisplay& ref = d;
  EXPECT_EQ(fmt::format("{}", ref), "(x + 2)");
}

TEST_F(Display, VeryDeepExpressionRendersWithoutRecursion) {
  ExprId e = x;
  // Recursion at this depth could exhaust the call stack.
  for (int i = 0; i < 200000; ++i) e = pool.func("f", {e});
  const std::string t = text(e);
  // Each level adds three characters, "f", "(" and ")", and x adds one.
  EXPECT_EQ(t.size(), 200000u * 3 + 1);
  EXPECT_EQ(t.substr(0, 6), "f(f(f(");
  // 200,000 openings of two characters come before x; from the next position on there are only
  // closing brackets.
  EXPECT_EQ(t.find('x'), 400000u);
  EXPECT_EQ(t.find_first_not_of(')', 400001), std::string::npos);
}

TEST_F(Display, SharedTowerIsRefusedBeforeRendering) {
  const ExprId e = tower(40);
  const auto r = checked_plain_text(pool, e);
  // Must be an assertion that stops the test, since the lines below read the error, which exists
  // only on failure.
  ASSERT_FALSE(r.has_value());
  // 40 levels print 2^41 - 1 nodes, although the pool holds only about 40 for them.
  const std::uint64_t size = (std::uint64_t{1} << 41) - 1;
  EXPECT_EQ(r.error(), (DisplayTooLarge{size, kMaxDisplayTreeSize}));
  EXPECT_EQ(r.error().code(), "E-DEPTH-001");
  EXPECT_EQ(r.error().message(),
            "expression too large to display: its printed tree has 2199023255551 nodes, more "
            "than the limit of 16777216");
  EXPECT_FALSE(r.error().remediation().empty());
  // Texts embedded elsewhere (step logs, fmt) say so instead of rendering.
  const std::string placeholder = "<expression too large to render: 2199023255551 nodes>";
  EXPECT_EQ(text(e), placeholder);
  EXPECT_EQ(ExprDisplay::operand_text(pool, e), placeholder);
  std::string out = "a ";
  // Rendering appends to the string and keeps what was there, in the refusal case too.
  render_plain(pool, e, out);
  EXPECT_EQ(out, "a " + placeholder);
  // The count saturates instead of wrapping.
  EXPECT_EQ(check_display_size(pool, tower(70)).error().tree_size, UINT64_MAX);
}

TEST_F(Display, SizeBoundCountsWhatIsPrinted) {
  // The limit is 2^24, so one enclosing node brings this tower exactly to it and any further
  // printed node goes over.
  const ExprId t23 = tower(23);  // 2^24 - 1 printed nodes
  const struct {
    ExprId id;
    bool fits;
    const char* what;
  } cases[] = {
      {pool.add({t23}), true, "exactly the limit"},
      {pool.add({t23, x}), false, "one past the limit"},
      {pool.func("f", {t23, t23}), false, "a shared argument counts twice"},
      {pool.pred_lt(x, y), true, "small relation"},
      // A relation prints its first two arguments and Not its first only.
      {pool.predicate(PredicateKind::Lt, {x, y, t23, t23}), true, "unprinted relation arguments"},
      {pool.predicate(PredicateKind::Not, {x, t23, t23}), true, "unprinted negation arguments"},
      {pool.predicate(PredicateKind::And, {t23, t23}), false, "connective arguments"},
      {pool.piecewise({{x, t23}}, t23), false, "piecewise value and default"},
      {pool.root_sum(t23, x, t23), false, "root sum polynomial and body"},
      {pool.forall(t23, t23), false, "quantifier variable and body"},
      {pool.big_o(pool.add({t23, x})), false, "O(...)"},
  };
  // Only the size check runs here, so the rows at the limit don't build their huge texts.
  for (const auto& c : cases)
    EXPECT_EQ(check_display_size(pool, c.id).has_value(), c.fits) << c.what;
  // The third argument isn't printed, which is why the size count may ignore it.
  EXPECT_EQ(text(pool.predicate(PredicateKind::Lt, {x, y, t23})), "(x < y)");
}

TEST(DisplayHelpers, I64ToString) {
  EXPECT_EQ(display::i64_to_string(0), "0");
  EXPECT_EQ(display::i64_to_string(-42), "-42");
  // The minimum has no positive counterpart in 64 bits, so a conversion that negates first would
  // overflow.
  EXPECT_EQ(display::i64_to_string(std::numeric_limits<std::int64_t>::min()),
            "-9223372036854775808");
  EXPECT_EQ(display::i64_to_string(std::numeric_limits<std::int64_t>::max()),
            "9223372036854775807");
}

TEST(DisplayHelpers, DomainAndKindNames) {
  EXPECT_EQ(domain_name(Domain::Real), "Real");
  EXPECT_EQ(domain_name(Domain::NonNegative), "NonNegative");
  EXPECT_EQ(domain_name(Domain::NonZero), "NonZero");
  EXPECT_EQ(predicate_kind_name(PredicateKind::Ge), "Ge");
  EXPECT_EQ(predicate_kind_name(PredicateKind::False), "False");
  EXPECT_EQ(node_kind_name(NodeKind::RootSum), "RootSum");
}

TEST(DisplayHelpers, DiagnosticForm) {
  // The nodes are built without a pool: this form prints child ids as plain numbers and never
  // looks them up, so ids such as 7 needn't exist.
  const struct {
    ExprData node;
    const char* text;
  } cases[] = {
      {node::Symbol{"x\"\\\n", Domain::Positive, false},
       "Symbol { name: \"x\\\"\\\\\\n\", domain: Positive, commutative: false }"},
      {node::Integer{BigInt(-5)}, "Integer(BigInt(-5))"},
      {node::Rational{BigRat(BigInt(-1), BigInt(2))}, "Rational(BigRat(-1/2))"},
      {node::Float{BigFloat(1.5, 53)}, "Float(BigFloat { inner: 1.5000000000000000, prec: 53 })"},
      {node::Add{{1, 2}}, "Add([ExprId(1), ExprId(2)])"},
      {node::Mul{{}}, "Mul([])"},
      {node::Pow{0, 1}, "Pow { base: ExprId(0), exp: ExprId(1) }"},
      {node::Func{FunctionId("sin"), {3}}, "Func { name: \"sin\", args: [ExprId(3)] }"},
      {node::Piecewise{{{1, 2}, {3, 4}}, 5},
       "Piecewise { branches: [(ExprId(1), ExprId(2)), (ExprId(3), ExprId(4))], default: ExprId(5) "
       "}"},
      {node::Predicate{PredicateKind::Ne, {0, 1}},
       "Predicate { kind: Ne, args: [ExprId(0), ExprId(1)] }"},
      {node::Forall{0, 1}, "Forall { var: ExprId(0), body: ExprId(1) }"},
      {node::Exists{0, 1}, "Exists { var: ExprId(0), body: ExprId(1) }"},
      {node::BigO{4}, "BigO(ExprId(4))"},
      {node::RootSum{1, 2, 3}, "RootSum { poly: ExprId(1), var: ExprId(2), body: ExprId(3) }"},
  };
  // The symbol row shows that quotes, backslashes and line feeds in names are escaped, which keeps
  // the output on one line.
  for (const auto& c : cases) EXPECT_EQ(display::debug(c.node), c.text);
  EXPECT_EQ(display::debug_id(7), "ExprId(7)");
}
