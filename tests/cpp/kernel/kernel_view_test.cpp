// The kernel's views and its one child walk: what every area reads nodes
// through instead of the node structs.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

using namespace vortanix;

namespace {

// The expected children are written from the construction side, so the walks are compared with a
// list that no walk produced. The order matters: a piecewise lists condition and value of each
// branch and then the default, and a quantifier lists its variable before its body.
struct Row {
  std::string what;
  ExprId id;
  std::vector<ExprId> children;  // as the node was built, in walk order
};

// Every test gets a fresh fixture and so its own pool. The members are initialised in declaration
// order, so pool has to stay first, and x and two have to stay above whatever is built from them,
// such as sx.
struct KernelView : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Positive);
  // The last argument makes a and b non-commutative, so the order of a product of them is part of
  // its value and a walk that sorted its factors would be noticed.
  ExprId a = pool.symbol("A", Domain::Real, false);
  ExprId b = pool.symbol("B", Domain::Real, false);
  ExprId two = pool.integer(2);
  ExprId half = pool.rational(1, 2);
  ExprId sx = pool.func("sin", {x});

  // One node of every kind, with children that differ, so that a walk which
  // drops, repeats or reorders one is seen.
  std::vector<Row> rows() {
    const ExprId sum = pool.add({x, y, two});
    const ExprId prod = pool.mul({x, y});
    const ExprId nc = pool.mul({b, a, b});  // non-commutative: order kept
    // Two branches and a default make five children in a walk: x < 2, sin(x), x > y, y, 1/2. The
    // table builds the same predicates again and still expects equal ids, which works because the
    // pool gives equal nodes one id.
    const ExprId pw = pool.piecewise({{pool.pred_lt(x, two), sx}, {pool.pred_gt(x, y), y}}, half);
    // The constructor may reorder commutative operands, so the expected order of these two rows is
    // read back from the nodes. They check that the child walk agrees with the operand view, not
    // that one fixed order comes out.
    const auto sum_terms = *pool.as_add(sum);
    const auto prod_factors = *pool.as_mul(prod);
    return {
        {"symbol", x, {}},
        {"integer", two, {}},
        {"rational", half, {}},
        {"float", pool.float_(0.25, 53), {}},
        {"add", sum, {sum_terms.begin(), sum_terms.end()}},
        {"mul", prod, {prod_factors.begin(), prod_factors.end()}},
        {"non-commutative mul", nc, {b, a, b}},
        {"pow", pool.pow(x, half), {x, half}},
        {"func", pool.func("atan2", {y, x}), {y, x}},
        {"func of no argument", pool.func("f", {}), {}},
        {"piecewise", pw, {pool.pred_lt(x, two), sx, pool.pred_gt(x, y), y, half}},
        {"piecewise of the default alone", pool.piecewise({}, sx), {sx}},
        {"relation", pool.pred_le(sx, x), {sx, x}},
        {"connective",
         pool.pred_or({pool.pred_eq(x, y), pool.pred_ne(x, two)}),
         {pool.pred_eq(x, y), pool.pred_ne(x, two)}},
        {"constant predicate", pool.pred_true(), {}},
        {"forall", pool.forall(x, pool.pred_gt(x, two)), {x, pool.pred_gt(x, two)}},
        {"exists", pool.exists(y, pool.pred_lt(y, x)), {y, pool.pred_lt(y, x)}},
        {"big o", pool.big_o(pool.pow(x, two)), {pool.pow(x, two)}},
        {"root sum",
         pool.root_sum(pool.add({pool.pow(x, two), two}), x, pool.func("log", {x})),
         {pool.add({pool.pow(x, two), two}), x, pool.func("log", {x})}},
    };
  }

  // How many of the views answer for `id`; the one that does must be its kind's.
  int views_engaged(ExprId id) {
    // Asks all fourteen views about one node and returns how many answered. EXPECT_EQ does not end
    // the function, so a wrong view is reported by name and the others are still tried. The number
    // views give a pointer and are tested against null; the others are tested with has_value.
    const NodeKind k = pool.kind(id);
    int n = 0;
    auto count = [&](bool engaged, NodeKind of) {
      if (!engaged) return;
      ++n;
      EXPECT_EQ(of, k) << node_kind_name(of) << " view answers for " << node_kind_name(k);
    };
    count(pool.symbol_view(id).has_value(), NodeKind::Symbol);
    count(pool.integer_view(id) != nullptr, NodeKind::Integer);
    count(pool.rational_view(id) != nullptr, NodeKind::Rational);
    count(pool.float_view(id) != nullptr, NodeKind::Float);
    count(pool.as_add(id).has_value(), NodeKind::Add);
    count(pool.as_mul(id).has_value(), NodeKind::Mul);
    count(pool.as_pow(id).has_value(), NodeKind::Pow);
    count(pool.func_view(id).has_value(), NodeKind::Func);
    count(pool.piecewise_view(id).has_value(), NodeKind::Piecewise);
    count(pool.predicate_view(id).has_value(), NodeKind::Predicate);
    count(pool.forall_view(id).has_value(), NodeKind::Forall);
    count(pool.exists_view(id).has_value(), NodeKind::Exists);
    count(pool.big_o_view(id).has_value(), NodeKind::BigO);
    count(pool.root_sum_view(id).has_value(), NodeKind::RootSum);
    return n;
  }
};

// Each row goes through three checks: exactly one view answers, the child walk gives the listed
// children, and a rebuild over those children gives back the node. Ids can be compared instead of
// structure because equal nodes share one id within a pool.
TEST_F(KernelView, EveryKindHasOneViewAndRebuildsOverItsOwnChildren) {
  const std::vector<Row> table = rows();
  std::set<NodeKind> kinds;
  for (const Row& r : table) {
    SCOPED_TRACE(r.what + ": " + plain_text(pool, r.id));
    kinds.insert(pool.kind(r.id));
    EXPECT_EQ(views_engaged(r.id), 1);
    // Appends after what the list already holds, as a walk's stack needs.
    std::vector<ExprId> got{two};
    expr::append_all_children(pool, r.id, got);
    // The leading two stands for what a caller already had on its list. For the power of x and 1/2
    // the result must be two, x, half; a walk that cleared the list first would lose the leading
    // entry.
    std::vector<ExprId> want{two};
    want.insert(want.end(), r.children.begin(), r.children.end());
    EXPECT_EQ(got, want);
    // The same children under the same head must lead to the id the pool already holds. A rebuild
    // that lost a function's name, a predicate's kind or the order of non-commutative factors
    // would give another id.
    EXPECT_EQ(expr::with_all_children(pool, r.id, r.children), r.id);
  }
  // The table has nineteen rows for fourteen kinds: products, functions and piecewise nodes have
  // two rows each and predicates three. A new node kind needs a row here, a line in views_engaged
  // and a higher count.
  EXPECT_EQ(kinds.size(), std::size_t{14}) << "a node kind is missing from the table";
}

// Each case takes a node only for its head or kind, replaces all its children and expects the id
// that the constructor gives for the new children. For example, x >= y over z and 2 must become z
// >= 2, still a Ge predicate, and a quantifier takes its new variable from the first child.
TEST_F(KernelView, RebuildOverNewChildrenKeepsHeadKindAndBinder) {
  const ExprId z = pool.symbol("z", Domain::Real);
  struct Case {
    ExprId node;
    std::vector<ExprId> children;
    ExprId expected;
  };
  const Case cases[] = {
      {pool.func("atan2", {y, x}), {x, z}, pool.func("atan2", {x, z})},
      {pool.pred_ge(x, y), {z, two}, pool.pred_ge(z, two)},
      {pool.pred_and({pool.pred_lt(x, y), pool.pred_gt(x, two)}),
       {pool.pred_true()},
       pool.pred_and({pool.pred_true()})},
      {pool.pow(x, two), {z, half}, pool.pow(z, half)},
      {pool.forall(x, pool.pred_gt(x, two)),
       {z, pool.pred_gt(z, two)},
       pool.forall(z, pool.pred_gt(z, two))},
      {pool.exists(x, pool.pred_gt(x, two)), {z, y}, pool.exists(z, y)},
      {pool.big_o(x), {z}, pool.big_o(z)},
      {pool.root_sum(pool.add({pool.pow(x, two), two}), x, x), {z, y, sx}, pool.root_sum(z, y, sx)},
      {pool.piecewise({{pool.pred_lt(x, two), sx}}, half),
       {pool.pred_true(), x, y},
       pool.piecewise({{pool.pred_true(), x}}, y)},
      // Sums and products go through the constructors: flattened, ordered,
      // and a lone operand or none stands for itself or the unit.
      {pool.add({x, y}), {pool.add({z, two}), x}, pool.add({z, two, x})},
      {pool.add({x, y}), {z}, z},
      {pool.add({x, y}), {}, pool.integer(0)},
      {pool.mul({x, y}), {}, pool.integer(1)},
      {pool.mul({a, b}), {b, a}, pool.mul({b, a})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plain_text(pool, c.node));
    // The streamed text is evaluated only when the comparison fails, so the second rebuild costs
    // nothing in a passing run.
    EXPECT_EQ(expr::with_all_children(pool, c.node, c.children), c.expected)
        << plain_text(pool, expr::with_all_children(pool, c.node, c.children)) << " vs "
        << plain_text(pool, c.expected);
  }
  // A leaf has no children to replace.
  EXPECT_EQ(expr::with_all_children(pool, x, {}), x);
}

// A power takes exactly two children and a root sum three, so a single child fits neither. The
// rebuild has to raise InternalFault instead of reading past the list or building a partial node.
TEST_F(KernelView, RebuildOverTheWrongNumberOfChildrenIsAFault) {
  const std::vector<ExprId> one{x};
  EXPECT_THROW(expr::with_all_children(pool, pool.pow(x, two), one), InternalFault);
  EXPECT_THROW(expr::with_all_children(pool, pool.root_sum(x, y, x), one), InternalFault);
  // A piecewise has two children per branch plus the default, so its count is odd. Two children
  // would leave a condition without a value or a branch without a default.
  const std::vector<ExprId> even{x, y};
  EXPECT_THROW(expr::with_all_children(pool, pool.piecewise({}, x), even), InternalFault);
}

TEST_F(KernelView, OperandViewsAreSpansIntoTheNode) {
  // Two reads of one node see the same storage: nothing is copied per read,
  // and the span outlives later interning.
  const ExprId f = pool.func("g", {x, y, two});
  // The span is taken before a thousand further nodes are interned. If the pool moved its nodes
  // while growing, the pointer read afterwards would differ from this one.
  const auto first = pool.func_view(f)->args;
  for (int i = 0; i < 1000; ++i) pool.integer(1000 + i);
  EXPECT_EQ(first.data(), pool.func_view(f)->args.data());
  EXPECT_EQ(std::vector<ExprId>(first.begin(), first.end()), (std::vector<ExprId>{x, y, two}));
  const ExprId pw = pool.piecewise({{pool.pred_lt(x, y), x}}, y);
  EXPECT_EQ(pool.piecewise_view(pw)->branches.data(), pool.piecewise_view(pw)->branches.data());
}

// One arm per kind: each answers its kind's name and the children it sees
// through its view, which must be the node's own.
struct Seen {
  std::string kind;
  std::vector<ExprId> children;
};

// There is no default arm, so each of the fourteen kinds must be served by the arm that names it.
// The spans are copied into vectors because Seen keeps its children beyond the visit. The product
// arm takes its view by value where the others take a const reference; both forms must be
// accepted.
Seen seen_by_every_arm(const ExprPool& pool, ExprId id) {
  auto ids = [](std::span<const ExprId> s) { return std::vector<ExprId>(s.begin(), s.end()); };
  return visit(
      pool, id,
      [](const view::Symbol& s) {
        return Seen{"Symbol:" + std::string(s.name), {}};
      },
      [](const view::Integer& n) {
        return Seen{"Integer:" + n.value.to_string(), {}};
      },
      [](const view::Rational& q) {
        return Seen{"Rational:" + q.value.to_string(), {}};
      },
      [](const view::Float&) {
        return Seen{"Float", {}};
      },
      [&](const view::Add& a) {
        return Seen{"Add", ids(a.terms)};
      },
      [&](view::Mul m) {
        return Seen{"Mul", ids(m.factors)};
      },
      [](const view::Pow& p) {
        return Seen{"Pow", {p.base, p.exp}};
      },
      [&](const view::Func& f) {
        return Seen{"Func:" + std::string(f.head.name()), ids(f.args)};
      },
      [](const view::Piecewise& pw) {
        // Flattens the branches to condition, value, condition, value and so on, with the default
        // last. This is the order used in rows(), so the two lists can be compared directly.
        Seen out{"Piecewise", {}};
        for (const auto& [c, v] : pw.branches) out.children.insert(out.children.end(), {c, v});
        out.children.push_back(pw.default_value);
        return out;
      },
      [&](const view::Predicate& p) {
        return Seen{"Predicate:" + std::string(predicate_kind_name(p.kind)), ids(p.args)};
      },
      [](const view::Forall& q) {
        return Seen{"Forall", {q.var, q.body}};
      },
      [](const view::Exists& q) {
        return Seen{"Exists", {q.var, q.body}};
      },
      [](const view::BigO& o) {
        return Seen{"BigO", {o.arg}};
      },
      [](const view::RootSum& r) {
        return Seen{"RootSum", {r.poly, r.var, r.body}};
      });
}

TEST_F(KernelView, VisitHandsEachKindToItsOwnArm) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.what + ": " + plain_text(pool, r.id));
    const Seen got = seen_by_every_arm(pool, r.id);
    const std::string kind(node_kind_name(pool.kind(r.id)));
    // Drops the detail some arms add after a colon, so "Func:sin" is compared as "Func". For a
    // name without a colon, find returns npos and substr keeps the whole string.
    EXPECT_EQ(got.kind.substr(0, got.kind.find(':')), kind);
    EXPECT_EQ(got.children, r.children);
  }
  // The leaf arms see the node's own fields.
  EXPECT_EQ(seen_by_every_arm(pool, x).kind, "Symbol:x");
  EXPECT_EQ(seen_by_every_arm(pool, pool.integer(-7)).kind, "Integer:-7");
  EXPECT_EQ(seen_by_every_arm(pool, half).kind, "Rational:1/2");
  EXPECT_EQ(seen_by_every_arm(pool, sx).kind, "Func:sin");
  EXPECT_EQ(seen_by_every_arm(pool, pool.pred_ne(x, y)).kind, "Predicate:Ne");
}

TEST_F(KernelView, VisitFallsBackToTheDefaultArmOnlyForKindsWithoutOne) {
  // Defaults taking the view by value, by const reference and by forwarding
  // reference: none may win over an arm that names the kind.
  auto by_value = [&](ExprId id) {
    return visit(
        pool, id, [](const view::Add& a) { return "add of " + std::to_string(a.terms.size()); },
        [](view::Pow) { return std::string("pow"); }, [](auto) { return std::string("other"); });
  };
  auto by_ref = [&](ExprId id) {
    return visit(
        pool, id, [](const view::Add&) { return 1; }, [](const view::Pow&) { return 2; },
        [](const auto&) { return 0; });
  };
  auto forwarding = [&](ExprId id) {
    return visit(
        pool, id, [](const view::Add&) { return 1; }, [](view::Pow) { return 2; },
        [](auto&&) { return 0; });
  };
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.what);
    const NodeKind k = pool.kind(r.id);
    // One number encodes the expected arm for all three visitors: 1 for a sum, 2 for a power, 0
    // for the default. The string visitor's answer is derived from it below, and there as_add is
    // dereferenced only when the number is 1, when the node is known to be a sum.
    const int want = k == NodeKind::Add ? 1 : k == NodeKind::Pow ? 2 : 0;
    EXPECT_EQ(by_ref(r.id), want);
    EXPECT_EQ(forwarding(r.id), want);
    EXPECT_EQ(by_value(r.id), want == 1   ? "add of " + std::to_string(pool.as_add(r.id)->size())
                              : want == 2 ? "pow"
                                          : "other");
  }
  // Arms of different answer types meet in their common type; arms may
  // answer nothing.
  const auto q = visit(
      pool, half, [](const view::Rational& v) { return std::optional<BigRat>(v.value); },
      [](const auto&) { return std::nullopt; });
  // One arm returns an optional and the other nullopt, so the visit as a whole answers an optional
  // rational. The assertion has to come before the dereference on the next line.
  ASSERT_TRUE(q);
  EXPECT_EQ(q->to_string(), "1/2");
  int calls = 0;
  visit(
      pool, x, [&](const view::Symbol&) { ++calls; }, [](const auto&) {});
  EXPECT_EQ(calls, 1);
}

TEST_F(KernelView, OperandViewsOfTemporariesAreSafeInARangeFor) {
  // The loops below range over the view a call returns. With an optional
  // span the span died before the loop read it (the sanitizer builds catch
  // that); the view hands out a span the loop keeps.
  std::vector<ExprId> terms, factors;
  const ExprId sum = pool.add({x, y, two, sx});
  const ExprId prod = pool.mul({b, a, x});
  for (ExprId t : *pool.as_add(sum)) terms.push_back(t);
  for (ExprId f : *pool.as_mul(prod)) factors.push_back(f);
  const auto want_terms = pool.children(sum);
  EXPECT_EQ(terms, std::vector<ExprId>(want_terms.begin(), want_terms.end()));
  // The product holds non-commutative symbols, so b stays in front of a. The sum above is compared
  // with pool.children instead, because its constructor may have reordered the terms.
  EXPECT_EQ(factors, (std::vector<ExprId>{b, a, x}));
  std::vector<ExprId> sum_terms;
  for (ExprId t : *pool.as_sum_terms(sum)) sum_terms.push_back(t);
  EXPECT_EQ(sum_terms, terms);
  // Still valid after the pool grows: the span is into the node.
  const auto& kept = *pool.as_add(sum);
  for (int i = 0; i < 2000; ++i) pool.integer(5000 + i);
  EXPECT_EQ(std::vector<ExprId>(kept.begin(), kept.end()), terms);
}

TEST_F(KernelView, OperandViewsReadLikeTheOptionalSpansTheyReplace) {
  const ExprId sum = pool.add({x, y, two});
  const OperandView named = pool.as_add(sum);
  ASSERT_TRUE(named);
  EXPECT_TRUE(named.has_value());
  EXPECT_EQ(named->size(), 3u);
  EXPECT_EQ(pool.as_add(sum)->size(), 3u);
  EXPECT_EQ(pool.as_add(sum)->front(), (*named)[0]);
  EXPECT_EQ(named->data(), pool.as_add(sum).value().data());
  // A view also converts to a plain optional span, which must point at the same storage as the
  // view and not at a copy.
  const std::optional<std::span<const ExprId>> kept = pool.as_add(sum);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data(), named->data());
  // Another kind answers nothing, and reading nothing is a fault, not a
  // read of whatever the view holds.
  for (const OperandView none :
       {pool.as_add(x), pool.as_mul(sum), pool.as_sum_terms(pool.add({x}))}) {
    // Three ways to get an empty view: a symbol asked for terms, a sum asked for factors, and a
    // sum of one term, which as_sum_terms turns down although it is an Add node. Each must test
    // false, convert to an empty optional and fault on both forms of access.
    EXPECT_FALSE(none);
    EXPECT_FALSE(std::optional<std::span<const ExprId>>(none));
    EXPECT_THROW((void)*none, InternalFault);
    EXPECT_THROW((void)none->size(), InternalFault);
  }
  EXPECT_THROW((void)pool.as_mul(x)->size(), InternalFault);
}

TEST_F(KernelView, SmallIntegerIsTheValueOfAnIntegerNodeThatFits64Bits) {
  // 2^63 is one more than the largest signed 64-bit value, so max is 2^63 - 1 and min is -2^63.
  // The table takes both limits, which must be answered, and the values one step outside them,
  // which must not.
  const BigInt p63 = BigInt(2).pow(63);
  const BigInt max = p63 - BigInt(1), min = BigInt(0) - p63;
  struct Case {
    ExprId id;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {pool.integer(0), 0},
      {pool.integer(-7), -7},
      {pool.integer_big(max), INT64_MAX},
      {pool.integer_big(min), INT64_MIN},
      {pool.integer_big(p63), std::nullopt},
      {pool.integer_big(min - BigInt(1)), std::nullopt},
      {half, std::nullopt},
      {x, std::nullopt},
      {pool.add({x, two}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pool.small_integer(c.id), c.want) << plain_text(pool, c.id);
}

TEST_F(KernelView, NumberIsAnIntegerNodeWhenTheDenominatorIsOne) {
  struct Case {
    BigRat q;
    ExprId want;
  };
  const BigInt big = BigInt(2).pow(100);
  // The choice falls after reduction: -8/4 becomes -2/1 and so an Integer node, 0/5 becomes 0, and
  // 2^100 * 3/3 becomes an Integer beyond 64 bits. 2/4 and -6/4 reduce to 1/2 and -3/2 and stay
  // Rational nodes.
  const Case cases[] = {
      {BigRat(BigInt(3)), pool.integer(3)},
      {BigRat(BigInt(-8), BigInt(4)), pool.integer(-2)},
      {BigRat(BigInt(0), BigInt(5)), pool.integer(0)},
      {BigRat(big * BigInt(3), BigInt(3)), pool.integer_big(big)},
      {BigRat(BigInt(2), BigInt(4)), half},
      {BigRat(BigInt(-6), BigInt(4)), pool.rational(-3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q.to_string());
    EXPECT_EQ(pool.number(c.q), c.want) << plain_text(pool, pool.number(c.q));
    EXPECT_EQ(pool.number(BigRat(c.q)), c.want);  // the moving overload
  }
  // rational_of keeps a Rational node also for an integer.
  const ExprId three = pool.rational_of(BigRat(BigInt(3)));
  // The value 3 can therefore exist under two ids, one Integer and one Rational, and comparing ids
  // does not treat them as equal. Code that wants one node per value has to go through number.
  EXPECT_EQ(pool.kind(three), NodeKind::Rational);
  EXPECT_EQ(three, pool.rational(3, 1));
  EXPECT_NE(three, pool.integer(3));
}

}  // namespace
