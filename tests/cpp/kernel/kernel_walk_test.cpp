// Structural queries, searches, substitution and the fact-walk depth gate.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "fault_text.hpp"

using namespace vortanix;

namespace {

// The pool is the first member because the initialisers below it intern into it in declaration
// order. All expected values are built in this same pool, which is what allows whole expressions
// to be compared by id.
struct Walk : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId one = pool.integer(1);
  ExprId two = pool.integer(2);
  ExprId minus_one = pool.integer(-1);
  // Interns the node directly instead of calling a constructor. Later tests use the same way to
  // get nodes that the constructors would sort or otherwise arrange, such as a sum stored as y, x.
  ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});

  std::string text(ExprId id) { return plain_text(pool, id); }
  // A chain f(f(...f(leaf))) of n applications.
  ExprId chain(ExprId leaf, int n) {
    // A chain of n applications has n + 1 distinct nodes. Building it twice over the same leaf
    // gives the same id, so a rewritten chain can be checked against a freshly built one without
    // walking either.
    for (int i = 0; i < n; ++i) leaf = pool.func("f", {leaf});
    return leaf;
  }
};

using Ids = std::vector<ExprId>;

Ids ids(std::span<const ExprId> s) { return Ids(s.begin(), s.end()); }
Ids ids(const IdList& l) { return Ids(l.begin(), l.end()); }
// Keeps a view that gives no answer apart from one that answers with no operands: the first stays
// nullopt, the second becomes an empty vector.
std::optional<Ids> ids(std::optional<std::span<const ExprId>> s) {
  if (!s) return std::nullopt;
  return ids(*s);
}

// The children a post-order value of a node is built from: all of them.
void all_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& out) {
  expr::append_all_children(pool, id, out);
}

// Ties the cancel request to a scope. The destructor withdraws it even when a failed ASSERT leaves
// the test early; otherwise the request would outlive the test and stop later work that polls the
// budget.
struct Cancelled {
  Cancelled() { budget::request_cancel(); }
  ~Cancelled() { budget::clear_cancel(); }
};

// The graph doubles its paths per level: a level is reached from the next one once through the sum
// and once through g. Starting from one path at x, forty levels give 2^40, far too many to follow
// singly, while the distinct nodes number only 1 + 2 * 40 = 81.
TEST_F(Walk, PostOrderFinishesChildrenFirstAndEachNodeOnce) {
  // A DAG of 2^40 paths but 41 distinct sums: each is combined once, after
  // its children, and first children first.
  std::vector<ExprId> levels{x};
  for (int i = 0; i < 40; ++i)
    levels.push_back(pool.add({levels.back(), pool.func("g", {levels.back()})}));
  std::vector<ExprId> order;
  walk::Memo<std::uint64_t> paths;  // root-to-leaf paths below a node
  const std::uint64_t got = walk::post_order(
      levels.back(), paths, [] {},
      [&](ExprId id, std::vector<ExprId>& out) { all_children(pool, id, out); },
      [&](ExprId id) {
        order.push_back(id);
        std::vector<ExprId> kids;
        all_children(pool, id, kids);
        // A leaf counts as one path; an inner node adds up what its children stored. The lookups
        // rely on the children being in the memo already, so a wrong order would show here as well
        // as in the recorded sequence.
        std::uint64_t n = kids.empty() ? 1 : 0;
        for (ExprId k : kids) n += paths.at(k);
        return n;
      });
  EXPECT_EQ(got, std::uint64_t{1} << 40);
  EXPECT_EQ(order.size(), 81u);  // x, then a g(...) and a sum per level
  EXPECT_EQ(order.front(), x);
  EXPECT_EQ(order.back(), levels.back());
  // A set drops repeats, so equal sizes mean that no node was combined twice.
  EXPECT_EQ(std::set<ExprId>(order.begin(), order.end()).size(), order.size());
  // A memo kept from an earlier call: nothing is combined again.
  order.clear();
  // The new root sits on an expression whose answers are all in the memo, so only the root may be
  // combined. The step returns 0 for any other node, and the recorded order would reveal such a
  // call.
  const ExprId top = pool.func("h", {levels.back()});
  walk::post_order(
      top, paths, [] {}, [&](ExprId id, std::vector<ExprId>& out) { all_children(pool, id, out); },
      [&](ExprId id) {
        order.push_back(id);
        return id == top ? paths.at(levels.back()) : 0;
      });
  EXPECT_EQ(order, Ids{top});
  EXPECT_EQ(paths.at(top), std::uint64_t{1} << 40);
}

TEST_F(Walk, PostOrderOfADeepExpressionNeedsNoStack) {
  const int n = 100000;
  const ExprId deep = chain(x, n);
  walk::Memo<int> height;
  const int got = walk::post_order(
      deep, height, [] {},
      [&](ExprId id, std::vector<ExprId>& out) { all_children(pool, id, out); },
      [&](ExprId id) {
        // A leaf has height 0 and each application adds one to the height of its only child, so
        // the root's height equals n while the memo ends up with n + 1 entries.
        const IdList kids = pool.children(id);
        return kids.empty() ? 0 : height.at(kids[0]) + 1;
      });
  EXPECT_EQ(got, n);
  EXPECT_EQ(height.size(), std::size_t(n) + 1);
  // The rebuild: x becomes y + 1 at the bottom of the chain.
  walk::Memo<ExprId> memo;
  const ExprId y1 = pool.add({y, one});
  // The step receives a node's old id and the id rebuilt over its new children, and its answer is
  // what the parents are built from. Returning the rebuilt id leaves a node as it is; answering y
  // + 1 for x changes every application above it.
  const ExprId swapped = walk::rebuild(
      pool, deep, memo, [] {}, [&](ExprId old, ExprId rebuilt) { return old == x ? y1 : rebuilt; });
  EXPECT_EQ(swapped, chain(y1, n));
}

TEST_F(Walk, RebuildGoesThroughTheConstructors) {
  // Replaced operands are flattened into the sum or product around them and
  // sorted again, as the pool's constructors build them.
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId yz = pool.add({y, z}), y_z = pool.mul({y, z});
  auto replace_x = [&](ExprId e, ExprId by) {
    // A fresh memo for each replacement: the entries record what nodes became under one particular
    // step, so reusing them with another replacement would give results of the earlier one.
    walk::Memo<ExprId> memo;
    return walk::rebuild(
        pool, e, memo, [] {}, [&](ExprId old, ExprId rebuilt) { return old == x ? by : rebuilt; });
  };
  const ExprId e = pool.func("f", {pool.add({x, z}), pool.mul({x, two}), pool.pow(x, x)});
  const ExprId got = replace_x(e, yz);
  // In x + z the replacement y + z is spliced in, giving y + z + z. In x * 2 the same sum remains
  // one factor, because a sum is flattened only into a sum. The power takes it as base and as
  // exponent.
  EXPECT_EQ(got, pool.func("f", {pool.add({y, z, z}), pool.mul({yz, two}), pool.pow(yz, yz)}))
      << text(got);
  EXPECT_EQ(replace_x(pool.mul({x, two}), y_z), pool.mul({y, z, two}));
  // The zero stays as a term: the rebuild arranges operands but does no arithmetic on them.
  EXPECT_EQ(replace_x(pool.add({x, two}), pool.integer(0)), pool.add({pool.integer(0), two}));
  // The step sees every node once, rebuilt over its children's new ids.
  std::vector<std::pair<ExprId, ExprId>> steps;
  walk::Memo<ExprId> memo;
  const ExprId p = pool.pow(x, pool.mul({y, pool.integer(3)}));
  walk::rebuild(
      pool, p, memo, [] {},
      [&](ExprId old, ExprId rebuilt) {
        steps.emplace_back(old, rebuilt);
        return old == y ? x : rebuilt;
      });
  ASSERT_EQ(steps.size(), 5u);  // x, y, 3, y*3, the power
  // The step answered x for y, so by the time the power is reached its exponent y * 3 has already
  // become x * 3. The pair holds the original id next to that rebuilt one, and the memo keeps what
  // the step returned.
  EXPECT_EQ(steps.back(), std::pair(p, pool.pow(x, pool.mul({x, pool.integer(3)}))));
  EXPECT_EQ(memo.at(p), steps.back().second);
}

TEST_F(Walk, PostOrderStopsAtTheFirstError) {
  // Errors of expand, combine and poll end the walk with that error; poll
  // runs only once kPollEvery nodes have been visited.
  const ExprId fx = pool.func("f", {x});  // before bad among the sorted terms
  const ExprId bad = pool.func("bad", {x});
  // The refused node appears twice, as a term and inside g. The walk must stop when it first gets
  // there, so it never goes on to g.
  const ExprId e = pool.add({fx, bad, pool.func("g", {bad})});
  using R = std::expected<int, std::string>;
  std::vector<ExprId> combined;
  auto expand = [&](ExprId id, std::vector<ExprId>& out) -> std::expected<void, std::string> {
    if (id == bad) return std::unexpected("refused " + text(id));
    all_children(pool, id, out);
    return {};
  };
  auto combine = [&](ExprId id) -> R {
    combined.push_back(id);
    return 0;
  };
  walk::Memo<int> memo;
  const R r = walk::post_order(
      e, memo, [] {}, expand, combine);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refused bad(x)");
  // The walk finishes f(x) with its leaf first and is then refused at bad. Neither bad nor the sum
  // is combined, since an error from expand comes before the node's own combine call.
  EXPECT_EQ(combined, (Ids{x, fx}));  // the operands in order, up to bad
  // A failed walk leaves the answers it had finished in the memo, here for x and f(x). Without
  // clearing it, the next walk would skip those nodes.
  memo.clear();
  const R c = walk::post_order(
      e, memo, [] {}, [&](ExprId id, std::vector<ExprId>& out) { all_children(pool, id, out); },
      [&](ExprId id) -> R {
        if (id == e) return std::unexpected(std::string("at the root"));
        return 1;
      });
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "at the root");
  // A combine that fails must store nothing for its node, or a later walk with the same memo would
  // take the root for finished.
  EXPECT_FALSE(memo.contains(e));

  // A wide sum: polled, and stopped by the poll.
  std::vector<ExprId> terms;
  // The names differ, so the sum has 3000 distinct leaves and the walk is long enough to reach the
  // polling interval. Equal names would collapse into one symbol.
  for (int i = 0; i < 3000; ++i) terms.push_back(pool.symbol(fmt::format("s{}", i), Domain::Real));
  const ExprId wide = pool.add(terms);
  int polls = 0;
  auto count = [&](ExprId id, std::vector<ExprId>& out) { all_children(pool, id, out); };
  auto zero = [](ExprId) { return 0; };
  memo.clear();
  walk::post_order(
      wide, memo, [&] { ++polls; }, count, zero);
  EXPECT_GE(polls, static_cast<int>(terms.size() / walk::kPollEvery));
  polls = 0;
  memo.clear();
  walk::post_order(
      terms[0], memo, [&] { ++polls; }, count, zero);
  // A single leaf is finished before the interval is reached, so a small walk does not pay for a
  // poll.
  EXPECT_EQ(polls, 0);
  memo.clear();
  const auto stopped = walk::post_order(
      wide, memo, []() -> std::expected<void, std::string> { return std::unexpected("stop"); },
      count, zero);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "stop");
  // Fewer answers than terms shows that the walk ended partway, and did not merely report the
  // error after completing its work.
  EXPECT_LT(memo.size(), terms.size());
}

TEST_F(Walk, PostOrderIsCancelledThroughTheBudget) {
  std::vector<ExprId> terms;
  // Three thousand calls over different integers give 6001 distinct nodes with the sum, enough for
  // the walk to poll and so to notice the cancel request.
  for (int i = 0; i < 3000; ++i) terms.push_back(pool.func("f", {pool.integer(i)}));
  const ExprId wide = pool.add(terms);
  auto expand = [&](ExprId id, std::vector<ExprId>& out) { all_children(pool, id, out); };
  auto zero = [](ExprId) { return 0; };
  walk::Memo<int> memo;
  // Declared after the expression and the memo are ready, so the request is pending only for the
  // two walks. It stays set for both of them and is withdrawn when the test ends.
  const Cancelled cancelled;
  // A kernel of plain values polls with budget::poll: the stop is thrown.
  const auto thrown =
      budget::catch_stop([&] { return walk::post_order(wide, memo, budget::poll, expand, zero); });
  // catch_stop turns the thrown stop into an error value, so the throwing and the returning form
  // can be checked alike. With budget::checkpoint, below, the walk's own return type carries the
  // error and nothing is caught.
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(thrown.error().variant()));
  // One that returns errors answers the budget's.
  memo.clear();
  const auto returned = walk::post_order(wide, memo, budget::checkpoint, expand, zero);
  ASSERT_FALSE(returned);
  EXPECT_TRUE(std::holds_alternative<BudgetError::Cancelled>(returned.error().variant()));
}

}  // namespace

TEST_F(Walk, ChildSets) {
  const ExprId gt = pool.pred_gt(x, two);
  const ExprId pw = pool.piecewise({{gt, x}}, y);
  const ExprId o = pool.big_o(x);
  const ExprId q = pool.forall(x, gt);
  const ExprId rs = pool.root_sum(x, y, x);
  const ExprId p = pool.pow(x, two);
  // The two lists differ only in the last row: the argument of a BigO is a child but not an
  // operand. Piecewise nodes, predicates, quantifiers and root sums give neither here; their parts
  // are reached through their views or append_all_children.
  const struct {
    ExprId id;
    Ids children, operands;
  } cases[] = {
      {x, {}, {}},
      {p, {x, two}, {x, two}},
      {pool.add({x, y}), {x, y}, {x, y}},
      {pool.func("f", {y, x}), {y, x}, {y, x}},
      {pw, {}, {}},
      {gt, {}, {}},
      {q, {}, {}},
      {rs, {}, {}},
      {o, {x}, {}},
  };
  for (const auto& c : cases) {
    const IdList children = pool.children(c.id);
    const IdList operands = pool.operands(c.id);
    const IdList walked = walk::operands(pool, c.id);
    EXPECT_EQ(ids(children), c.children) << text(c.id);
    EXPECT_EQ(ids(operands), c.operands) << text(c.id);
    EXPECT_EQ(ids(walked), c.operands) << text(c.id);
    // Storage lent by the caller for the two operands of a power. The span returned for a power
    // points into this array, so the array must live as long as the span is used.
    std::array<ExprId, 2> pair{};
    EXPECT_EQ(ids(walk::operands(pool, c.id, pair)), c.operands) << text(c.id);
    // Begins with one entry to show that the call appends. For a power it returns false and must
    // leave the list untouched, although a power does have operands.
    std::vector<ExprId> sum_or_product{one};
    const bool is_sum_or_product = pool.as_add(c.id) || pool.as_mul(c.id);
    EXPECT_EQ(walk::append_sum_or_product_operands(pool, c.id, sum_or_product), is_sum_or_product);
    Ids expected{one};
    if (is_sum_or_product) expected.insert(expected.end(), c.operands.begin(), c.operands.end());
    EXPECT_EQ(sum_or_product, expected) << text(c.id);
  }
  // The power's span is its own pair, so it outlives the node's read.
  std::array<ExprId, 2> pair{};
  const auto pow_ops = walk::operands(pool, p, pair);
  EXPECT_EQ(pow_ops.data(), pair.data());
  // A node that is not a product counts as its own single factor, so callers can loop over factors
  // without testing the kind first. The product written y, x comes back as x, y, as the
  // constructor sorts commutative factors.
  const IdList alone = pool.mul_factors(x);
  const IdList factors = pool.mul_factors(pool.mul({y, x}));
  EXPECT_EQ(ids(alone), Ids{x});
  EXPECT_EQ(ids(factors), (Ids{x, y}));
  // A copied inline list reads its own copy of the ids.
  IdList copy = pool.children(pool.pow(x, two));
  const IdList other = pool.children(pool.pow(y, one));
  EXPECT_EQ(ids(copy), (Ids{x, two}));
  copy = other;
  EXPECT_EQ(ids(copy), (Ids{y, one}));
}

TEST_F(Walk, Views) {
  const ExprId m2 = pool.mul({x, y});
  EXPECT_EQ(ids(pool.as_mul(m2)), (Ids{x, y}));
  EXPECT_FALSE(pool.as_mul(x));
  EXPECT_EQ(pool.as_binary_mul(m2), std::pair(x, y));
  // The pair form answers only for exactly two factors; three are refused, not cut down to the
  // first two.
  EXPECT_FALSE(pool.as_binary_mul(pool.mul({x, y, two})));
  EXPECT_FALSE(pool.as_sum_terms(pool.add({x})));
  EXPECT_EQ(ids(pool.as_sum_terms(pool.add({x, y}))), (Ids{x, y}));
  EXPECT_EQ(pool.as_pow(pool.pow(x, two)), std::pair(x, two));
  EXPECT_FALSE(pool.as_pow(x));

  const ExprId d = pool.symbol("d", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId recip = pool.pow(d, minus_one);
  // The products are interned directly so that both operand orders survive. The last field of the
  // quotient is the position of the numerator: 0 when a stands first, 1 when the reciprocal does.
  EXPECT_EQ(pool.as_quotient(pool.intern(node::Mul{{a, recip}})), (Quotient{a, d, 0}));
  EXPECT_EQ(pool.as_quotient(pool.intern(node::Mul{{recip, a}})), (Quotient{a, d, 1}));
  EXPECT_FALSE(pool.as_quotient(pool.mul({a, x})));
  // The exponent must be the Integer node -1. A Rational node of the same value is not recognised,
  // so d^(-1/1) does not make a quotient.
  EXPECT_FALSE(pool.as_quotient(pool.mul({a, pool.pow(d, pool.rational(-1, 1))})));

  const SqrtOrPow s = pool.sqrt_or_pow_view(pool.func("sqrt", {x}));
  EXPECT_EQ(s.kind, SqrtOrPow::Kind::Sqrt);
  EXPECT_EQ(s.arg, x);
  const SqrtOrPow p = pool.sqrt_or_pow_view(pool.pow(y, two));
  EXPECT_EQ(p.kind, SqrtOrPow::Kind::Pow);
  EXPECT_EQ(p.arg, y);
  EXPECT_EQ(p.exp, two);
  // The view goes by the number of arguments as well as the name, so a sqrt of two arguments is
  // Other and its arg must not be read as a radicand.
  EXPECT_EQ(pool.sqrt_or_pow_view(pool.func("sqrt", {x, y})).kind, SqrtOrPow::Kind::Other);

  EXPECT_EQ(pool.as_integer(two), BigInt(2));
  EXPECT_FALSE(pool.as_integer(pool.rational(2, 1)));
  // 4294967295 is 2^32 - 1, the largest value that fits. One more, or any negative number, gives
  // nothing instead of wrapping around.
  EXPECT_EQ(pool.as_u32(pool.integer_i64(4294967295LL)), 4294967295u);
  EXPECT_FALSE(pool.as_u32(pool.integer_i64(4294967296LL)));
  EXPECT_FALSE(pool.as_u32(minus_one));
  // as_rational accepts both exact kinds and reduces, so 3/6 reads as 1/2. A float is refused even
  // for 0.5, which would be exact; to_exact_rational is the function that converts floats.
  EXPECT_EQ(pool.as_rational(two)->to_string(), "2");
  EXPECT_EQ(pool.as_rational(pool.rational(3, 6))->to_string(), "1/2");
  EXPECT_FALSE(pool.as_rational(pool.float_(0.5, 53)));
  EXPECT_EQ(pool.symbol_name(x), "x");
  EXPECT_FALSE(pool.symbol_name(two));
  EXPECT_EQ(pool.noncommutative_symbol_name(A), "A");
  EXPECT_FALSE(pool.noncommutative_symbol_name(x));
}

TEST_F(Walk, NamesAndShapeTests) {
  EXPECT_EQ(walk::symbol_name_or_x(pool, y), "y");
  EXPECT_EQ(walk::symbol_name_or_x(pool, two), "x");
  // A symbol gives its own name and the number is ignored; anything else gets the letter followed
  // by the number, so 2 at position 3 becomes x3. The result is meant to be a usable label in
  // either case.
  EXPECT_EQ(walk::symbol_name_or_xn(pool, two, 3), "x3");
  EXPECT_EQ(walk::symbol_name_or_yn(pool, two, 0), "y0");
  EXPECT_EQ(walk::symbol_name_or_pn(pool, two, 12), "p12");
  EXPECT_EQ(walk::symbol_name_or_pn(pool, x, 12), "x");
  EXPECT_EQ(walk::derivative_label(pool, x), "dx/dt");
  EXPECT_EQ(walk::derivative_label(pool, two), "d?/dt");

  EXPECT_TRUE(walk::is_minus_one(pool, minus_one));
  // The shape tests look at the node and not at its value: -1/1 and 0/1 stored as Rational nodes
  // are not accepted as the integers -1 and 0.
  EXPECT_FALSE(walk::is_minus_one(pool, pool.rational(-1, 1)));
  EXPECT_TRUE(walk::is_integer_zero(pool, pool.integer(0)));
  EXPECT_FALSE(walk::is_integer_zero(pool, pool.rational(0, 1)));
  EXPECT_TRUE(walk::is_integer_two(pool, two));
  // The pool's own constructors keep a sum of nothing and a product of one factor as Add and Mul
  // nodes. Code that tests for a sum must therefore be ready for fewer than two terms.
  EXPECT_TRUE(walk::is_add(pool, pool.add({})));
  EXPECT_TRUE(walk::is_mul(pool, pool.mul({x})));
  EXPECT_TRUE(walk::is_exp_of(pool, pool.func("exp", {x}), x));
  EXPECT_FALSE(walk::is_exp_of(pool, pool.func("exp", {x}), y));
  EXPECT_FALSE(walk::is_exp_of(pool, pool.func("exp", {x, x}), x));
  EXPECT_TRUE(walk::is_pi_symbol(pool, pool.symbol("pi", Domain::Positive)));
  EXPECT_FALSE(walk::is_pi_symbol(pool, pool.func("pi", {})));
  EXPECT_TRUE(walk::is_integer_symbol(pool, pool.symbol("n", Domain::Integer)));
  EXPECT_FALSE(walk::is_integer_symbol(pool, x));

  // The sign class is 0, 1 or 2 for a zero, positive or negative Integer node and 3 for everything
  // else, negative rationals and floats included. The kind bits are distinct powers of two, so
  // several can be tested with one mask; predicates and BigO share 256.
  const struct {
    ExprId id;
    std::uint8_t sign_class;
    std::uint16_t bit;
  } cases[] = {
      {pool.integer(0), 0, 16},
      {two, 1, 16},
      {minus_one, 2, 16},
      {pool.rational(-1, 2), 3, 32},
      {pool.float_(-1.0, 53), 3, 64},
      {x, 3, 128},
      {pool.add({x, y}), 3, 1},
      {pool.mul({x, y}), 3, 2},
      {pool.pow(x, y), 3, 4},
      {pool.func("f", {}), 3, 8},
      {pool.pred_true(), 3, 256},
      {pool.big_o(x), 3, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expr::integer_sign_class(pool, c.id), c.sign_class) << text(c.id);
    EXPECT_EQ(walk::kind_bit(pool, c.id), c.bit) << text(c.id);
  }
}

TEST_F(Walk, Occurrence) {
  const ExprId sum = pool.add({x, y});
  EXPECT_TRUE(pool.occurs(x, x));
  // The two searches differ at the root: pool.occurs counts the expression itself, while occurs_in
  // looks strictly below it. An expression therefore occurs in itself under the first and not
  // under the second.
  EXPECT_FALSE(walk::occurs_in(pool, x, x));
  EXPECT_TRUE(walk::occurs_in(pool, sum, x));
  EXPECT_FALSE(walk::occurs_in(pool, sum, sum));
  const ExprId inside_pred = pool.pred_gt(x, two);
  EXPECT_FALSE(pool.occurs(pool.func("f", {inside_pred}), x)) << "a predicate is a leaf";
  EXPECT_TRUE(pool.occurs(pool.func("f", {inside_pred}), inside_pred));
  EXPECT_TRUE(expr::occurs_in(pool, pool.mul({two, pool.pow(sum, two)}), y));
  EXPECT_FALSE(expr::occurs_in(pool, pool.big_o(x), x));

  const ExprId o = pool.big_o(sum);
  const ExprId list[] = {two, o};
  EXPECT_TRUE(expr::any_descendant_is(pool, list, x)) << "children look into BigO";
  EXPECT_FALSE(expr::any_algebraic_descendant_is(pool, list, x)) << "operands do not";
  EXPECT_TRUE(expr::any_algebraic_descendant_is(pool, list, o));
  // An empty root list reaches nothing, so the answer is false whatever the target is.
  EXPECT_FALSE(expr::any_descendant_is(pool, {}, x));
  // Guards of an event list: the guard itself and a symbol inside x - 1.
  const ExprId guard = pool.add({x, minus_one});
  const ExprId guards[] = {guard};
  EXPECT_TRUE(expr::any_algebraic_descendant_is(pool, guards, guard));
  EXPECT_TRUE(expr::any_algebraic_descendant_is(pool, guards, x));
  EXPECT_FALSE(expr::any_algebraic_descendant_is(pool, guards, y));
}

TEST_F(Walk, FreeOf) {
  const ExprId gt = pool.pred_gt(x, two);
  const struct {
    ExprId e;
    bool free;
  } cases[] = {
      {x, false},
      {y, true},
      {pool.add({y, pool.mul({two, pool.func("sin", {x})})}), false},
      {pool.pow(y, x), false},
      {pool.add({y, two}), true},
      // A piecewise that mentions x, in a condition or a value, depends on x.
      {pool.piecewise({{gt, y}}, two), false},
      {pool.piecewise({{pool.pred_true(), x}}, two), false},
      {pool.piecewise({{pool.pred_true(), y}}, x), false},
      {pool.add({y, pool.piecewise({{gt, one}}, two)}), false},
      {pool.piecewise({{pool.pred_gt(y, two), y}}, two), true},
      {gt, false},
      {pool.big_o(pool.pow(x, two)), false},
      {pool.big_o(y), true},
      // A binder of x leaves no free x below it; a binder of another variable
      // is looked through.
      {pool.forall(x, gt), true},
      {pool.exists(x, pool.add({x, y})), true},
      {pool.forall(y, gt), false},
      {pool.exists(y, pool.pred_lt(y, two)), true},
      {pool.root_sum(x, x, x), true},
      {pool.root_sum(pool.add({pool.pow(y, two), x}), y, y), false},
      {pool.root_sum(pool.pow(y, two), y, pool.func("log", {pool.mul({x, y})})), false},
      {pool.root_sum(pool.pow(y, two), y, pool.func("log", {y})), true},
      {pool.add({y, pool.forall(x, gt)}), true},
  };
  // One memo serves all the cases, so later ones meet answers stored by earlier ones. Its key is
  // the expression alone, as the lookups below show, so a memo may be used for a single variable
  // only; here that is x throughout.
  expr::FreeOfMemo memo;
  for (const auto& c : cases) {
    EXPECT_EQ(expr::is_free_of(pool, c.e, x), c.free) << text(c.e);
    EXPECT_EQ(expr::is_free_of_plain(pool, c.e, x), c.free) << text(c.e);
    EXPECT_EQ(expr::is_free_of_memo(pool, c.e, x, memo), c.free) << text(c.e);
  }
  // The memo holds answers for subexpressions and never an entry for var.
  EXPECT_FALSE(memo.contains(x));
  EXPECT_EQ(memo.at(y), true);
  EXPECT_EQ(memo.at(gt), false);
  // A second pass answers from the memo the same.
  for (const auto& c : cases)
    EXPECT_EQ(expr::is_free_of_memo(pool, c.e, x, memo), c.free) << text(c.e);
}

// Sums and products on both sides of the size where is_free_of stops walking
// on its fixed stack, with x first, last, deep inside, behind a binder or
// absent: the answer is always the plain walk's.
TEST_F(Walk, FreeOfAgreesWithThePlainWalkAcrossSizes) {
  std::vector<ExprId> cases;
  // Sizes just below, at and above 32 and 64, along with small ones and one far beyond. The
  // answers must not change where the walk goes over from its fixed stack to another way of
  // searching.
  for (int n : {1, 2, 20, 31, 32, 33, 63, 64, 65, 200}) {
    std::vector<ExprId> terms;
    for (int k = 0; k < n; ++k)
      terms.push_back(pool.mul({pool.integer(k + 3), pool.pow(y, pool.integer(k + 1))}));
    cases.push_back(pool.add(terms));
    cases.push_back(pool.mul({pool.func("g", terms), y}));
    std::vector<ExprId> with_x = terms;
    // Only the last term is replaced, by sin(2x + 1), so x is several levels down in the final
    // operand. A walk that gave up early would wrongly report the sum as free of x.
    with_x.back() = pool.func("sin", {pool.add({pool.mul({two, x}), one})});
    cases.push_back(pool.add(with_x));
    with_x.back() = pool.forall(x, pool.pred_gt(x, two));
    cases.push_back(pool.func("h", with_x));
    // Now x stands free in front while the binder still closes the list, so the binder must not
    // hide the x outside it. For n = 1 the first and last term are the same, and x simply replaces
    // the binder.
    with_x.front() = x;
    cases.push_back(pool.func("h", with_x));
  }
  ExprId nested = y;
  // Each round adds a call and a sum, so eighty rounds give a nest about 160 levels deep whose
  // sums are all narrow. This tests depth where the cases above test width.
  for (int k = 0; k < 80; ++k) nested = pool.func("f", {pool.add({nested, pool.integer(k + 2)})});
  cases.push_back(nested);
  cases.push_back(pool.func("f", {nested, x}));
  cases.push_back(pool.pow(nested, x));
  for (ExprId e : cases) {
    EXPECT_EQ(expr::is_free_of(pool, e, x), expr::is_free_of_plain(pool, e, x)) << text(e);
    EXPECT_EQ(expr::is_free_of(pool, e, y), expr::is_free_of_plain(pool, e, y)) << text(e);
  }
}

// A recursive search through the operands (and, when asked, a BigO's
// argument), as the oracle of the searches below.
bool reaches_slowly(const ExprPool& pool, ExprId e, ExprId target, bool into_big_o) {
  // The target counts as reaching itself. There is no visited set, so a shared node is searched
  // again at each occurrence; the cost grows with the paths and not with the nodes, which keeps
  // the shared test expressions small.
  if (e == target) return true;
  if (into_big_o)
    if (const auto a = pool.big_o_view(e)) return reaches_slowly(pool, *a, target, true);
  for (ExprId c : pool.operands(e))
    if (reaches_slowly(pool, c, target, into_big_o)) return true;
  return false;
}

// Searches on both sides of the size where they stop walking on a fixed
// stack: long sums, deep nests, shared subterms that a walk without a visited
// set would enter many times, leaves that hide x (a predicate, a BigO for the
// operand search), and root lists longer than the stack.
TEST_F(Walk, OccursAgreesWithARecursiveSearchAcrossSizes) {
  std::vector<ExprId> cases;
  for (int n : {1, 2, 31, 32, 33, 63, 64, 65, 200}) {
    std::vector<ExprId> terms;
    for (int k = 0; k < n; ++k)
      terms.push_back(pool.mul({pool.integer(k + 3), pool.pow(y, pool.integer(k + 1))}));
    cases.push_back(pool.add(terms));
    std::vector<ExprId> with_x = terms;
    with_x.back() = pool.func("sin", {pool.add({pool.mul({two, x}), one})});
    cases.push_back(pool.add(with_x));
    cases.push_back(pool.func("g", with_x));
    // Hides x in a predicate, which is a leaf for both searches. The BigO case that follows hides
    // it only from the operand search, so the two must then give different answers for the target
    // x.
    with_x.back() = pool.pred_gt(x, two);
    cases.push_back(pool.func("h", with_x));
    with_x.back() = pool.big_o(pool.pow(x, two));
    cases.push_back(pool.func("h", with_x));
  }
  ExprId nested = y, shared = pool.add({y, one});
  for (int k = 0; k < 80; ++k) nested = pool.func("f", {pool.add({nested, pool.integer(k + 2)})});
  // Every round uses the previous expression twice, so ten rounds give 2^10 = 1024 occurrences of
  // y + 1 from a few dozen nodes. The recursive oracle can still afford that many.
  for (int k = 0; k < 10; ++k) shared = pool.func("f", {shared, pool.mul({shared, two})});
  for (ExprId e : {nested, shared}) {
    cases.push_back(e);
    cases.push_back(pool.func("f", {e, x}));
    cases.push_back(pool.pow(e, x));
    cases.push_back(pool.big_o(pool.add({e, x})));
  }
  const ExprId targets[] = {x, y, two, pool.pow(x, two), pool.pred_gt(x, two), nested};
  for (ExprId e : cases)
    for (ExprId t : targets) {
      EXPECT_EQ(pool.occurs(e, t), reaches_slowly(pool, e, t, false)) << text(e) << " " << text(t);
      const ExprId one_root[] = {e};
      EXPECT_EQ(expr::any_descendant_is(pool, one_root, t), reaches_slowly(pool, e, t, true))
          << text(e) << " " << text(t);
    }
  // Root lists: the answer is whether any root reaches the target.
  for (std::size_t n : {1u, 63u, 64u, 65u, 100u}) {
    std::vector<ExprId> roots;
    for (std::size_t k = 0; k < n; ++k) roots.push_back(pool.pow(y, pool.integer(int(k) + 2)));
    EXPECT_FALSE(expr::any_algebraic_descendant_is(pool, roots, x)) << n;
    // Only the last root holds x, so a list longer than the fixed stack has to be searched to its
    // end. Changing it to a BigO then separates the operand search, which must miss x, from the
    // child search, which must find it.
    roots.back() = pool.func("f", {x});
    EXPECT_TRUE(expr::any_algebraic_descendant_is(pool, roots, x)) << n;
    roots.back() = pool.big_o(x);
    EXPECT_FALSE(expr::any_algebraic_descendant_is(pool, roots, x)) << n;
    EXPECT_TRUE(expr::any_descendant_is(pool, roots, x)) << n;
  }
}

// The pre-order searches visit as the loop they replace: pop a node, skip it
// when seen, visit it, push its operands (or children) in order (or
// reversed) unless the visit passes over them or ends the walk.
TEST_F(Walk, PreOrderSearchesVisitAsAStackWithAVisitedSet) {
  auto by_stack = [&](ExprId root, walk::OperandOrder order, auto&& step, bool children = false) {
    Ids visits;
    std::vector<ExprId> stack{root};
    std::set<ExprId> seen;
    while (!stack.empty()) {
      const ExprId t = stack.back();
      stack.pop_back();
      // Nodes are marked when popped, not when pushed. A shared node may thus wait on the stack
      // several times, and its place in the order is that of its first pop; marking on push would
      // give another order.
      if (!seen.insert(t).second) continue;
      visits.push_back(t);
      const walk::Next n = step(t);
      if (n == walk::Next::End) break;
      if (n == walk::Next::Over) continue;
      const IdList ops = children ? pool.children(t) : pool.operands(t);
      // The top of the stack is popped next, so pushing the operands in order visits the last one
      // first. Visiting the first one first needs the reversed loop below.
      if (order == walk::OperandOrder::LastFirst)
        stack.insert(stack.end(), ops.begin(), ops.end());
      else
        for (auto it = ops.end(); it != ops.begin();) stack.push_back(*--it);
    }
    return visits;
  };
  ExprId shared = pool.add({y, one});
  // Six rounds add two nodes each, a product and a call, to y, 1, y + 1, 2 and x, which gives 5 +
  // 12 = 17 distinct nodes.
  for (int k = 0; k < 6; ++k) shared = pool.func("f", {shared, pool.mul({shared, two}), x});
  const ExprId cases[] = {
      x,
      pool.add({pool.pow(x, two), pool.mul({two, x, y}), pool.func("g", {x, y})}),
      pool.func("h", {pool.pred_gt(x, two), pool.big_o(x), pool.pow(y, x)}),
      shared,
  };
  const ExprId sin_x = pool.func("sin", {x});
  const ExprId with_sin = pool.add({pool.mul({sin_x, y}), pool.pow(sin_x, two), x});
  // O's argument is a child and no operand.
  const ExprId with_o = pool.add({y, pool.big_o(pool.pow(x, two))});
  auto into = [](ExprId) { return walk::Next::Into; };
  // Makes sure that this expression tells the two modes apart. If children and operands gave the
  // same visits here, the comparison below would pass even for a walk that confused them.
  ASSERT_NE(by_stack(with_o, walk::OperandOrder::FirstFirst, into),
            by_stack(with_o, walk::OperandOrder::FirstFirst, into, true));
  for (ExprId e : {cases[0], cases[1], cases[2], cases[3], with_sin, with_o})
    for (auto order : {walk::OperandOrder::FirstFirst, walk::OperandOrder::LastFirst}) {
      // Ended after each number of visits in turn, passing over calls.
      for (std::size_t stop = 1; stop < 40; ++stop)
        for (bool children : {false, true}) {
          // Carries its own counter, so it has to be created anew for each run of the reference
          // walk. The visitor below applies the same rule but counts outside, so that the count
          // can be read after the walk.
          auto step = [&, count = std::size_t{0}](ExprId t) mutable {
            if (++count == stop) return walk::Next::End;
            return pool.func_view(t) ? walk::Next::Over : walk::Next::Into;
          };
          const Ids want = by_stack(e, order, step, children);
          Ids got;
          std::size_t count = 0;
          auto visit = [&](ExprId t) {
            got.push_back(t);
            if (++count == stop) return walk::Next::End;
            return pool.func_view(t) ? walk::Next::Over : walk::Next::Into;
          };
          const bool ended = children ? walk::pre_order_children(pool, e, order, visit)
                                      : walk::pre_order_operands(pool, e, order, visit);
          EXPECT_EQ(got, want) << text(e) << " " << stop << " " << children;
          // The walk reports true exactly when the visitor ended it. When stop is greater than the
          // number of visits, the count never gets there and the answer must be false.
          EXPECT_EQ(ended, count == stop) << text(e) << " " << stop << " " << children;
        }
    }
  // The order of post_order's expand calls.
  for (ExprId e : cases) {
    Ids expanded, searched;
    walk::Memo<char> memo;
    walk::post_order(
        e, memo, [] {},
        [&](ExprId t, std::vector<ExprId>& kids) {
          expanded.push_back(t);
          const IdList ops = pool.operands(t);
          kids.assign(ops.begin(), ops.end());
        },
        [](ExprId) { return char{}; });
    walk::pre_order_operands(pool, e, walk::OperandOrder::FirstFirst, [&](ExprId t) {
      searched.push_back(t);
      return walk::Next::Into;
    });
    // With the first operand first, the search must meet the nodes in the order in which
    // post_order expands them, so either walk can stand in for the other where that order matters.
    EXPECT_EQ(searched, expanded) << text(e);
  }
  // Each distinct node once: 17 nodes, where the nest has hundreds of occurrences.
  std::size_t visits = 0;
  EXPECT_FALSE(walk::pre_order_operands(pool, shared, walk::OperandOrder::LastFirst, [&](ExprId) {
    ++visits;
    return walk::Next::Into;
  }));
  EXPECT_EQ(visits, by_stack(shared, walk::OperandOrder::LastFirst, [](ExprId) {
                      return walk::Next::Into;
                    }).size());
  EXPECT_LT(visits, 30u);
  // A caller's visited set keeps each visited node, the hit and the nodes
  // above it included, so a second search from there visits nothing.
  {
    const ExprId hit = pool.func("sin", {y});
    const ExprId e = pool.add({pool.mul({two, hit}), pool.pow(x, two)});
    auto step = [&](Ids& order) {
      return [&](ExprId t, std::vector<ExprId>& next) {
        order.push_back(t);
        // Returns before the children are appended, so the hit is recorded but nothing below it
        // is. That is why the hit must be the last entry of the first search.
        if (t == hit) return true;
        expr::append_all_children(pool, t, next);
        return false;
      };
    };
    std::unordered_set<ExprId> visited;
    Ids first, second;
    EXPECT_TRUE(walk::pre_order_until(e, visited, step(first)));
    EXPECT_EQ(visited, std::unordered_set<ExprId>(first.begin(), first.end()));
    EXPECT_TRUE(std::ranges::find(first, e) != first.end());
    EXPECT_EQ(first.back(), hit);
    // The root itself is in the set already, so the second search ends at once and answers false
    // although the hit still exists. A set must not be carried over when the question is whether
    // the target occurs at all.
    EXPECT_FALSE(walk::pre_order_until(e, visited, step(second)));
    EXPECT_TRUE(second.empty());
  }
  // pre_order_until goes where the step sends it, and needs no call stack.
  const ExprId deep = chain(x, 200000);
  std::size_t depth = 0;
  EXPECT_TRUE(walk::pre_order_until(deep, [&](ExprId t, std::vector<ExprId>& next) {
    if (t == x) return true;
    ++depth;
    // Follows the single argument of each call, so the count ends at the 200000 applications above
    // x. It is the step and not the walk that decides what comes next.
    next.push_back(pool.func_view(t)->args[0]);
    return false;
  }));
  EXPECT_EQ(depth, 200000u);
}

TEST_F(Walk, BoundedPreOrderVisitsAsAStackWithoutAVisitedSetUpToItsBound) {
  // The plain stack the bounded walk stands for: every visit recorded, a
  // shared node as often as it is met, the last operand first.
  auto by_stack = [&](ExprId root, auto&& step) {
    Ids visits;
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
      const ExprId t = stack.back();
      stack.pop_back();
      visits.push_back(t);
      const walk::Next n = step(t);
      if (n == walk::Next::End) return std::pair{visits, walk::Bounded::Ended};
      if (n == walk::Next::Over) continue;
      const IdList ops = pool.operands(t);
      stack.insert(stack.end(), ops.begin(), ops.end());
    }
    return std::pair{visits, walk::Bounded::Finished};
  };
  const ExprId s = pool.func("sin", {x});
  const ExprId shared = pool.add({s, y});
  const ExprId sq = pool.pow(shared, two);
  // The shared sum occurs directly, under the square and inside k. The step passes over powers, so
  // the occurrence under the square is not entered, while the other two are both visited.
  const ExprId nested = pool.func("g", {shared, sq, pool.func("k", {shared, y})});
  const ExprId roots[] = {x, one, s, shared, nested, chain(x, 30)};
  for (const ExprId root : roots) {
    // A occurs in none of the roots, so those walks run to the end and answer Finished. The other
    // targets end the walk early in the roots that contain them outside a power.
    for (const ExprId target : {x, s, y, A}) {
      auto step = [&](ExprId t) {
        if (t == target) return walk::Next::End;
        return pool.kind(t) == NodeKind::Pow ? walk::Next::Over : walk::Next::Into;
      };
      Ids seen;
      const auto got = walk::bounded_pre_order(pool, root, [&](ExprId t) {
        seen.push_back(t);
        return step(t);
      });
      const auto [want_visits, want] = by_stack(root, step);
      // The comparison holds only while the plain walk stays within the bound; beyond it the
      // bounded walk answers TooLarge and stops recording. New roots have to remain small enough
      // for this.
      ASSERT_LE(want_visits.size(), walk::kBoundedVisits) << text(root);
      EXPECT_EQ(got, want) << text(root) << " for " << text(target);
      EXPECT_EQ(seen, want_visits) << text(root) << " for " << text(target);
    }
  }
  auto into = [](ExprId) { return walk::Next::Into; };
  // The bound counts visits, a shared node each time it is met.
  EXPECT_EQ(walk::bounded_pre_order(pool, chain(x, 63), into), walk::Bounded::Finished);
  // A chain of 63 applications has 64 nodes and just fits; one more application makes the 65th
  // visit, which is refused.
  EXPECT_EQ(walk::bounded_pre_order(pool, chain(x, 64), into), walk::Bounded::TooLarge);
  ExprId doubled = x;
  for (int i = 0; i < 6; ++i) doubled = pool.func("h", {doubled, doubled});  // 127 visits, 7 nodes
  EXPECT_EQ(walk::bounded_pre_order(pool, doubled, into), walk::Bounded::TooLarge);
  // Operands that do not fit on the stack: too large at once.
  std::vector<ExprId> terms;
  for (int i = 0; i < 70; ++i) terms.push_back(pool.symbol(fmt::format("s{}", i), Domain::Real));
  const ExprId wide = pool.add(terms);
  int visits = 0;
  EXPECT_EQ(walk::bounded_pre_order(pool, wide,
                                    [&](ExprId) {
                                      ++visits;
                                      return walk::Next::Into;
                                    }),
            walk::Bounded::TooLarge);
  // Only the sum itself is visited. Its seventy operands do not fit, so the walk gives up before
  // it visits any of them.
  EXPECT_EQ(visits, 1);
}

TEST_F(Walk, NonCommutativeSearch) {
  EXPECT_TRUE(walk::has_noncommutative_symbol(pool, A));
  EXPECT_FALSE(walk::has_noncommutative_symbol(pool, x));
  EXPECT_TRUE(walk::has_noncommutative_symbol(pool, pool.piecewise({}, pool.pow(A, two))));
  // The variable of a quantifier is searched even when the body does not use it. A root sum
  // differs: its polynomial is searched, but its variable in the second position is not, as the
  // two root sum cases below show.
  EXPECT_TRUE(walk::has_noncommutative_symbol(pool, pool.exists(A, x)));
  EXPECT_TRUE(walk::has_noncommutative_symbol(pool, pool.root_sum(A, x, x)));
  EXPECT_FALSE(walk::has_noncommutative_symbol(pool, pool.root_sum(x, A, x)));
  EXPECT_TRUE(walk::has_noncommutative_symbol(pool, pool.pred_and({x, pool.big_o(A)})));
}

TEST_F(Walk, ExactRational) {
  const auto r = walk::to_exact_rational(pool, pool.add({one, pool.rational(1, 2)}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_string(), "3/2");
  // The result is the exact value of the stored double and not the decimal 1/10: the denominator
  // 36028797018963968 is 2^55.
  EXPECT_EQ(walk::to_exact_rational(pool, pool.float_(0.1, 53))->to_string(),
            "3602879701896397/36028797018963968");
  // The factors are multiplied exactly: 2 * (-3/4) * 2 = -3. An empty sum gives 0 and an empty
  // product 1, the neutral values. A power is refused even when both its parts are integers, as
  // 2^2 below.
  EXPECT_EQ(walk::to_exact_rational(pool, pool.mul({two, pool.rational(-3, 4), two}))->to_string(),
            "-3");
  EXPECT_EQ(walk::to_exact_rational(pool, pool.add({}))->to_string(), "0");
  EXPECT_EQ(walk::to_exact_rational(pool, pool.mul({}))->to_string(), "1");
  EXPECT_FALSE(walk::to_exact_rational(pool, pool.add({one, x})));
  EXPECT_FALSE(walk::to_exact_rational(pool, pool.pow(two, two)));
  EXPECT_FALSE(
      walk::to_exact_rational(pool, pool.float_(std::numeric_limits<double>::infinity(), 53)));
  // A wide float loses its extra bits through the nearest double.
  mpfr_t third;
  // Computes 1/3 to 200 bits, well beyond the 53 of a double. The expected value below is the
  // rational of the double 1.0 / 3.0, so it differs from what the full 200 bits would give.
  mpfr_init2(third, 200);
  mpfr_set_ui(third, 1, MPFR_RNDN);
  mpfr_div_ui(third, third, 3, MPFR_RNDN);
  const ExprId wide = pool.intern(node::Float{BigFloat(third, 200)});
  mpfr_clear(third);
  EXPECT_EQ(*walk::to_exact_rational(pool, wide), *BigRat::from_double(1.0 / 3.0));
}

TEST_F(Walk, Substitution) {
  const ExprId xp1 = pool.add({x, one});
  const std::unordered_map<ExprId, ExprId> shift{{x, xp1}};
  // x * (x + 1) -> (x + 1) * (x + 1 + 1): the replaced sum is spliced, nothing folds.
  const ExprId r = pool.substitute(pool.mul({x, xp1}), shift);
  // Both factors change at once: x becomes x + 1, and the old x + 1 becomes x + 1 + 1. The two
  // ones stay separate terms, so callers must not expect x + 2.
  EXPECT_EQ(r, pool.mul({xp1, pool.add({x, one, one})}));
  // Simultaneous: a swap.
  const std::unordered_map<ExprId, ExprId> swap{{x, y}, {y, x}};
  // Replacing one variable after the other would turn x^y into y^y and then x^x. Only a
  // simultaneous replacement gives y^x.
  EXPECT_EQ(pool.substitute(pool.pow(x, y), swap), pool.pow(y, x));
  // Bound variables are not replaced: forall x. x > y.
  const ExprId body = pool.pred_gt(x, y);
  const ExprId q = pool.forall(x, body);
  EXPECT_EQ(pool.substitute(q, shift), q);
  // A replacement that mentions the bound variable is not captured by it:
  // the binder is renamed to a name the expression does not use (x_1 is
  // taken here, so x_2).
  const ExprId x1 = pool.symbol("x_1", Domain::Real), x2 = pool.symbol("x_2", Domain::Real);
  // Putting x for y without renaming would give forall x. x > x, a different statement. The bound
  // variable becomes x_1 instead, and the x on the right remains the free one. The map's entry for
  // x itself does not touch the bound x.
  EXPECT_EQ(pool.substitute(q, swap), pool.forall(x1, pool.pred_gt(x1, x)));
  const ExprId q_x1 = pool.exists(x, pool.pred_gt(pool.add({x, x1}), y));
  EXPECT_EQ(pool.substitute(q_x1, std::unordered_map<ExprId, ExprId>{{y, x}}),
            pool.exists(x2, pool.pred_gt(pool.add({x2, x1}), x)));
  // No capture, no renaming: y does not occur in the body.
  const ExprId q_only_x = pool.forall(x, pool.pred_gt(x, two));
  EXPECT_EQ(pool.substitute(q_only_x, std::unordered_map<ExprId, ExprId>{{y, x}}), q_only_x);
  // Root sums are entered in polynomial and body, not for their variable.
  const ExprId t = pool.symbol("t", Domain::Real);
  const ExprId rs =
      pool.root_sum(pool.add({pool.pow(t, two), y}), t, pool.func("log", {pool.mul({t, y})}));
  // The entry for t has no effect, because t is bound by the root sum; only y is replaced, in the
  // polynomial and in the body. The next case maps y to t itself, which would be captured, so
  // there the bound variable is renamed to t_1.
  const std::unordered_map<ExprId, ExprId> ys{{y, two}, {t, x}};
  EXPECT_EQ(pool.substitute(rs, ys), pool.root_sum(pool.add({pool.pow(t, two), two}), t,
                                                   pool.func("log", {pool.mul({t, two})})));
  const ExprId t1 = pool.symbol("t_1", Domain::Real);
  EXPECT_EQ(pool.substitute(rs, std::unordered_map<ExprId, ExprId>{{y, t}}),
            pool.root_sum(pool.add({pool.pow(t1, two), t}), t1,
                          pool.func("log", {pool.mul({t1, t})})));
  // Every other kind is rebuilt with its children replaced.
  const ExprId pw = pool.piecewise({{pool.pred_lt(x, two), pool.big_o(x)}}, pool.func("g", {x}));
  const std::unordered_map<ExprId, ExprId> to_y{{x, y}};
  EXPECT_EQ(pool.substitute(pw, to_y),
            pool.piecewise({{pool.pred_lt(y, two), pool.big_o(y)}}, pool.func("g", {y})));
  // Nothing to replace: the node's own id; an empty map: always the id.
  EXPECT_EQ(pool.substitute(pw, std::unordered_map<ExprId, ExprId>{{A, x}}), pw);
  // Stored in an order the constructor would not keep. An empty map returns this very id, but a
  // map that matches nothing still rebuilds the sum and so sorts it. The id can therefore change
  // although no variable was replaced.
  const ExprId unsorted = pool.intern(node::Add{{y, x}});
  EXPECT_EQ(pool.substitute(unsorted, {}), unsorted);
  EXPECT_EQ(pool.substitute(unsorted, std::unordered_map<ExprId, ExprId>{{A, x}}),
            pool.add({x, y}));
  // A replaced node's value is not substituted again.
  EXPECT_EQ(pool.substitute(x, shift), xp1);
}

TEST_F(Walk, SharedSubexpressionsAreWalkedOnce) {
  // e_{k+1} = e_k + e_k: 2^60 paths, 61 distinct nodes. A walk per path would never finish.
  ExprId e = pool.func("f", {x});
  // Interned directly to keep both operands the same node. Each round doubles the paths and adds
  // one node, so these calls finish only if a node's answer is reused for its second occurrence.
  for (int i = 0; i < 60; ++i) e = pool.intern(node::Add{{e, e}});
  EXPECT_FALSE(expr::is_free_of(pool, e, x));
  EXPECT_TRUE(expr::is_free_of(pool, e, y));
  EXPECT_TRUE(expr::is_free_of_plain(pool, e, y));
  EXPECT_FALSE(pool.occurs(e, y));
  EXPECT_FALSE(walk::to_exact_rational(pool, e));
  const ExprId r = pool.substitute(e, std::unordered_map<ExprId, ExprId>{{x, y}});
  EXPECT_TRUE(expr::is_free_of(pool, r, x));
  EXPECT_TRUE(pool.occurs(r, y));
  EXPECT_TRUE(pool.check_depth_for_facts(pool.func("g", {e})).has_value());
}

TEST_F(Walk, DeepExpressionsNeedNoStack) {
  // Far beyond any native stack: every walk is iterative.
  const ExprId deep = chain(x, 300000);
  EXPECT_TRUE(pool.occurs(deep, x));
  EXPECT_FALSE(pool.occurs(deep, y));
  EXPECT_FALSE(expr::is_free_of(pool, deep, x));
  EXPECT_TRUE(expr::is_free_of(pool, deep, y));
  EXPECT_TRUE(expr::is_free_of_plain(pool, deep, y));
  const ExprId swapped = pool.substitute(deep, std::unordered_map<ExprId, ExprId>{{x, y}});
  EXPECT_EQ(swapped, chain(y, 300000));
  // Depth alone does not fail the gate: x is a plain real symbol that yields no fact, so even
  // 300001 levels pass.
  EXPECT_TRUE(pool.check_depth_for_facts(deep).has_value());
  ExprId num = one;
  // Wraps the number in products of one factor. They are interned directly, and the value of the
  // whole nest remains 1.
  for (int i = 0; i < 300000; ++i) num = pool.intern(node::Mul{{num}});
  EXPECT_EQ(walk::to_exact_rational(pool, num)->to_string(), "1");
}

TEST_F(Walk, FactWalkAndDepthGate) {
  const ExprId p = pool.symbol("p", Domain::Positive);
  const ExprId nz = pool.symbol("q", Domain::NonZero);
  std::vector<SignFact> facts;
  std::vector<ExprId> stack;
  assumptions::domain_facts(pool, p, facts, stack);
  assumptions::domain_facts(pool, p, facts, stack);
  // The call was made twice, yet p has its two facts only once, so facts already listed are not
  // added again. A nonzero symbol then adds one more and a real symbol none, which makes the three
  // expected below.
  EXPECT_EQ(facts, (std::vector<SignFact>{{1, p}, {0, p}}));
  assumptions::domain_facts(pool, nz, facts, stack);
  assumptions::domain_facts(pool, x, facts, stack);
  EXPECT_EQ(facts.size(), 3u);
  EXPECT_TRUE(stack.empty());
  // Children are pushed to pop first-child first, in fact-walk order.
  const ExprId pw = pool.piecewise({{pool.pred_gt(x, two), y}}, one);
  assumptions::domain_facts(pool, pw, facts, stack);
  // The top of the stack is the end of the list, so the condition is popped first, then the branch
  // value, then the default. The walk therefore reads the piecewise from left to right.
  EXPECT_EQ(stack, (Ids{one, y, pool.pred_gt(x, two)}));
  stack.clear();
  assumptions::domain_facts(pool, pool.root_sum(x, y, two), facts, stack);
  EXPECT_EQ(stack, (Ids{two, y, x}));

  EXPECT_TRUE(pool.check_depth_for_facts(chain(x, 3000)).has_value());
  const auto r = pool.check_depth_for_facts(chain(p, 3000));
  ASSERT_FALSE(r.has_value());
  // The error names the depth found and the limit: 3000 applications and the symbol make 3001
  // levels against 2048. The same chain over x passes, because the gate applies only when there is
  // a fact to collect.
  EXPECT_EQ(r.error(), (DepthLimit{3001, 2048}));
  // A shallow expression passes whatever its symbols.
  EXPECT_TRUE(pool.check_depth_for_facts(chain(p, 10)).has_value());
  // The fact may hide in a quantifier.
  const ExprId hidden = chain(pool.forall(nz, x), 3000);
  EXPECT_FALSE(pool.check_depth_for_facts(hidden).has_value());
}

TEST_F(Walk, Adapters) {
  EXPECT_EQ(pool.with_node(x, [](const ExprData& d) { return kind_of(d); }), NodeKind::Symbol);
  // The callback runs only for a sum of exactly two terms, and its answer comes back as an
  // optional. Adding the ids gives the same result in either order, so the check does not depend
  // on how the terms were sorted.
  const auto s = pool.with_two_term_sum(pool.add({x, y}), [](ExprId a, ExprId b) { return a + b; });
  EXPECT_EQ(s, x + y);
  EXPECT_FALSE(pool.with_two_term_sum(pool.add({x, y, one}), [](ExprId a, ExprId) { return a; }));
  EXPECT_FALSE(pool.with_two_term_sum(x, [](ExprId a, ExprId) { return a; }));
}

TEST_F(Walk, EachViewAnswersForItsOwnKindOnly) {
  const ExprId gt = pool.pred_gt(x, two);
  const ExprId poly = pool.add({pool.pow(x, two), minus_one});
  const struct {
    ExprId id;
    NodeKind kind;
  } rows[] = {
      {A, NodeKind::Symbol},
      {pool.integer(-5), NodeKind::Integer},
      {pool.rational(1, 3), NodeKind::Rational},
      {pool.float_(0.25, 64), NodeKind::Float},
      {pool.add({x, y}), NodeKind::Add},
      {pool.mul({x, y}), NodeKind::Mul},
      {pool.pow(x, two), NodeKind::Pow},
      {pool.func("atan2", {y, x}), NodeKind::Func},
      {pool.piecewise({{gt, x}}, y), NodeKind::Piecewise},
      {gt, NodeKind::Predicate},
      {pool.forall(x, gt), NodeKind::Forall},
      {pool.exists(y, gt), NodeKind::Exists},
      {pool.big_o(x), NodeKind::BigO},
      {pool.root_sum(poly, x, y), NodeKind::RootSum},
  };
  for (const auto& r : rows) {
    const ExprId id = r.id;
    // The position in this array is compared with the numeric value of the node kind, so the views
    // have to be listed in the order of the NodeKind enumeration. A new kind must be added here at
    // the matching position.
    const bool engaged[] = {
        pool.symbol_view(id).has_value(),    pool.integer_view(id) != nullptr,
        pool.rational_view(id) != nullptr,   pool.float_view(id) != nullptr,
        pool.as_add(id).has_value(),         pool.as_mul(id).has_value(),
        pool.as_pow(id).has_value(),         pool.func_view(id).has_value(),
        pool.piecewise_view(id).has_value(), pool.predicate_view(id).has_value(),
        pool.forall_view(id).has_value(),    pool.exists_view(id).has_value(),
        pool.big_o_view(id).has_value(),     pool.root_sum_view(id).has_value(),
    };
    for (std::size_t k = 0; k < std::size(engaged); ++k)
      EXPECT_EQ(engaged[k], k == static_cast<std::size_t>(r.kind))
          << node_kind_name(r.kind) << " seen by the view of "
          << node_kind_name(static_cast<NodeKind>(k));
  }

  const view::Symbol a = *pool.symbol_view(A);
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.domain, Domain::Real);
  EXPECT_FALSE(a.commutative);
  EXPECT_EQ(pool.symbol_view(pool.symbol("p", Domain::Positive))->domain, Domain::Positive);
  // From here on the rows are addressed by index, so inserting or moving an entry in the table
  // above means adjusting these numbers too.
  EXPECT_EQ(*pool.integer_view(rows[1].id), BigInt(-5));
  EXPECT_EQ(pool.rational_view(rows[2].id)->to_string(), "1/3");
  EXPECT_EQ(pool.float_view(rows[3].id)->prec(), 64u);
  EXPECT_EQ(pool.float_view(rows[3].id)->to_double(), 0.25);
  const view::Func f = *pool.func_view(rows[7].id);
  EXPECT_EQ(f.head, FunctionId("atan2"));
  EXPECT_EQ(ids(f.args), (Ids{y, x}));
  const view::Piecewise pw = *pool.piecewise_view(rows[8].id);
  ASSERT_EQ(pw.branches.size(), 1u);
  EXPECT_EQ(pw.branches[0], (node::Branch{gt, x}));
  EXPECT_EQ(pw.default_value, y);
  const view::Predicate p = *pool.predicate_view(gt);
  EXPECT_EQ(p.kind, PredicateKind::Gt);
  EXPECT_EQ(ids(p.args), (Ids{x, two}));
  EXPECT_EQ(pool.forall_view(rows[10].id)->var, x);
  EXPECT_EQ(pool.forall_view(rows[10].id)->body, gt);
  EXPECT_EQ(pool.exists_view(rows[11].id)->var, y);
  EXPECT_EQ(*pool.big_o_view(rows[12].id), x);
  const view::RootSum rs = *pool.root_sum_view(rows[13].id);
  EXPECT_EQ(rs.poly, poly);
  EXPECT_EQ(rs.var, x);
  EXPECT_EQ(rs.body, y);
  // Spans look into the node itself, so two reads give the same storage.
  const IdList sum_children = pool.children(rows[4].id);
  // The child list of a sum is no copy either: its span starts at the same address as the one from
  // as_add.
  EXPECT_EQ(pool.as_add(rows[4].id)->data(), sum_children.span().data());
  EXPECT_EQ(pool.func_view(rows[7].id)->args.data(), f.args.data());
}

TEST_F(Walk, FunctionIdsAreInternedNames) {
  const FunctionId j("besselj");
  // The second name is put together at run time, so equality must come from the text and not from
  // the address of a literal.
  EXPECT_EQ(j, FunctionId(std::string("bessel") + "j"));
  EXPECT_NE(j, FunctionId("besseli"));
  EXPECT_EQ(j.name(), "besselj");
  EXPECT_EQ(FunctionId::from_raw(j.raw()), j);
  EXPECT_EQ(FunctionId(), FunctionId(""));
  EXPECT_EQ(FunctionId().name(), "");
  FunctionId elsewhere;
  // The join comes before the comparison, so the id written by the other thread can be read
  // without a race. Both threads must get the same id for the same name.
  std::thread([&] { elsewhere = FunctionId("besselj"); }).join();
  EXPECT_EQ(elsewhere, j);

  const struct {
    FunctionId id;
    const char* name;
  } known[] = {{fn::sqrt(), "sqrt"}, {fn::exp(), "exp"}, {fn::log(), "log"},
               {fn::sin(), "sin"},   {fn::cos(), "cos"}, {fn::re(), "re"},
               {fn::im(), "im"},     {fn::arg(), "arg"}, {fn::conjugate(), "conjugate"}};
  for (const auto& k : known) {
    EXPECT_EQ(k.id, FunctionId(k.name)) << k.name;
    EXPECT_EQ(k.id.name(), k.name);
  }

  // Every way of naming a head builds the same node, in every pool.
  const ExprId s = pool.func("sin", {x});
  EXPECT_EQ(pool.func(fn::sin(), {x}), s);
  EXPECT_EQ(pool.func_owned("sin", {x}), s);
  EXPECT_NE(pool.func("sinh", {x}), s);
  ExprPool other;
  const ExprId s2 = other.func("sin", {other.symbol("x", Domain::Real)});
  // Function heads can be compared across pools. Expression ids cannot: s2 has a meaning only in
  // the pool that made it, which is why its text is asked from there.
  EXPECT_EQ(other.func_view(s2)->head, pool.func_view(s)->head);
  EXPECT_EQ(plain_text(other, s2), "sin(x)");
}

TEST(TryGet, UnknownIdsGiveNothingInsteadOfAFault) {
  ExprPool pool;
  EXPECT_EQ(pool.try_get(0), nullptr);
  const ExprId x = pool.symbol("x", Domain::Real);
  ASSERT_NE(pool.try_get(x), nullptr);
  // For a known id both calls give the same node at the same address. For an unknown one they
  // part: try_get answers null, while get raises a fault, as the last check shows.
  EXPECT_EQ(pool.try_get(x), &pool.get(x));
  EXPECT_EQ(pool.try_get(x + 1), nullptr);       // same bucket, never written
  EXPECT_EQ(pool.try_get(1u << 20), nullptr);    // bucket never allocated
  EXPECT_EQ(pool.try_get(UINT32_MAX), nullptr);  // the last id there can be
  EXPECT_NE(fault_text([&] { pool.get(x + 1); }), "<no fault>");
}

TEST(ViewStability, SpansStayValidWhileOtherThreadsIntern) {
  ExprPool pool;
  // Four writers add 150000 integers each, 600000 new nodes in all, so the pool has to grow many
  // times while the 256 sums are being read.
  constexpr int kSums = 256, kTerms = 8, kThreads = 4, kPerThread = 150000;
  std::vector<ExprId> sums;
  std::vector<std::span<const ExprId>> spans;
  std::vector<std::string_view> names;
  std::vector<Ids> expected;
  for (int i = 0; i < kSums; ++i) {
    Ids terms;
    for (int k = 0; k < kTerms; ++k) terms.push_back(pool.integer(i * kTerms + k));
    terms.push_back(pool.symbol(fmt::format("s{}", i), Domain::Real));
    sums.push_back(pool.add(terms));
    spans.push_back(*pool.as_add(sums.back()));
    // The symbol is still the last term at this point; the sort on the next line may move it. The
    // sort puts the ids in the order in which the sum stores its terms.
    names.push_back(pool.symbol_view(terms.back())->name);
    std::sort(terms.begin(), terms.end());
    expected.push_back(terms);
  }
  // Compares every held span and name with separately kept values, without asking the pool again.
  // Storage that was moved or freed while other threads intern would show up here as a mismatch.
  auto intact = [&] {
    for (int i = 0; i < kSums; ++i)
      if (ids(spans[i]) != expected[i] || names[i] != fmt::format("s{}", i)) return false;
    return true;
  };
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Starts far above the integers used in the sums, which end at 2047, and each thread has its
      // own range. So every call creates a new node and none just finds an existing one.
      for (int i = 0; i < kPerThread; ++i) pool.integer(1000000 + t * kPerThread + i);
      running.fetch_sub(1);
    });
  int checks = 0;
  bool ok = true;
  while (running.load() > 0 && ok) ok = intact(), ++checks;
  // The loop above also ends at the first mismatch, while writers may still be running. All of
  // them are joined in either case, since destroying a joinable thread would terminate the
  // program.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ok) << "after " << checks << " checks";
  // Checks once more after the last writer is done, because the loop may have made its final check
  // before the last nodes were added.
  EXPECT_TRUE(intact());
  EXPECT_GE(pool.len(), static_cast<std::uint64_t>(kThreads) * kPerThread);
  for (int i = 0; i < kSums; ++i) EXPECT_EQ(pool.as_add(sums[i])->data(), spans[i].data());
}
