// The kernel's views and its one child walk: what every area reads nodes
// through instead of the node structs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk.hpp"

using namespace vortanix;

namespace {

struct Row {
  std::string what;
  ExprId id;
  std::vector<ExprId> children;  // as the node was built, in walk order
};

struct KernelView : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Positive);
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
    const ExprId pw = pool.piecewise({{pool.pred_lt(x, two), sx}, {pool.pred_gt(x, y), y}}, half);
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
    std::vector<ExprId> want{two};
    want.insert(want.end(), r.children.begin(), r.children.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(expr::with_all_children(pool, r.id, r.children), r.id);
  }
  EXPECT_EQ(kinds.size(), std::size_t{14}) << "a node kind is missing from the table";
}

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
    EXPECT_EQ(expr::with_all_children(pool, c.node, c.children), c.expected)
        << plain_text(pool, expr::with_all_children(pool, c.node, c.children)) << " vs "
        << plain_text(pool, c.expected);
  }
  // A leaf has no children to replace.
  EXPECT_EQ(expr::with_all_children(pool, x, {}), x);
}

TEST_F(KernelView, RebuildOverTheWrongNumberOfChildrenIsAFault) {
  const std::vector<ExprId> one{x};
  EXPECT_THROW(expr::with_all_children(pool, pool.pow(x, two), one), InternalFault);
  EXPECT_THROW(expr::with_all_children(pool, pool.root_sum(x, y, x), one), InternalFault);
  const std::vector<ExprId> even{x, y};
  EXPECT_THROW(expr::with_all_children(pool, pool.piecewise({}, x), even), InternalFault);
}

TEST_F(KernelView, OperandViewsAreSpansIntoTheNode) {
  // Two reads of one node see the same storage: nothing is copied per read,
  // and the span outlives later interning.
  const ExprId f = pool.func("g", {x, y, two});
  const auto first = pool.func_view(f)->args;
  for (int i = 0; i < 1000; ++i) pool.integer(1000 + i);
  EXPECT_EQ(first.data(), pool.func_view(f)->args.data());
  EXPECT_EQ(std::vector<ExprId>(first.begin(), first.end()), (std::vector<ExprId>{x, y, two}));
  const ExprId pw = pool.piecewise({{pool.pred_lt(x, y), x}}, y);
  EXPECT_EQ(pool.piecewise_view(pw)->branches.data(), pool.piecewise_view(pw)->branches.data());
}

}  // namespace
