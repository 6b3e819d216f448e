// Node constructors: canonical operand order, flattening, no folding.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"

#include "fault_text.hpp"

using namespace vortanix;

namespace {

struct Fixture : ::testing::Test {
  // Declared first because every id below comes from it. The tests also rely on ids rising in
  // creation order: x, y, a, b, c, then A and B.
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId c = pool.symbol("c", Domain::Real);
  // The false flag makes A and B non-commutative; the raw node is interned because the calls to
  // symbol above give commuting ones.
  ExprId A = pool.intern(node::Symbol{"A", Domain::Real, false});
  ExprId B = pool.intern(node::Symbol{"B", Domain::Real, false});

  // Throws std::bad_variant_access if the id isn't a sum, so a wrong node kind fails the test too.
  std::vector<ExprId> terms(ExprId id) { return std::get<node::Add>(pool.get(id)).terms.to_vector(); }
  std::vector<ExprId> factors(ExprId id) {
    return std::get<node::Mul>(pool.get(id)).factors.to_vector();
  }
};

using Build = Fixture;

}  // namespace

TEST_F(Build, SumsSortByIdAndKeepDuplicates) {
  const ExprId s = pool.add({y, x});
  // Equal nodes share one id, so comparing ids compares whole structures.
  EXPECT_EQ(s, pool.add({x, y}));
  EXPECT_EQ(terms(s), (std::vector<ExprId>{x, y}));
  EXPECT_EQ(terms(pool.add({x, x})), (std::vector<ExprId>{x, x}));
  // Sorting goes by id and not by name, and both copies of a survive.
  EXPECT_EQ(terms(pool.add({c, a, b, a})), (std::vector<ExprId>{a, a, b, c}));
}

TEST_F(Build, SumsFlattenNestedSumsDepthFirst) {
  const ExprId inner = pool.add({b, c});
  const ExprId s = pool.add({a, inner});
  EXPECT_EQ(terms(s), (std::vector<ExprId>{a, b, c}));
  // A product inside a sum is an operand, not spliced.
  const ExprId m = pool.mul({b, c});
  // The product was created after a, so its larger id puts it second.
  EXPECT_EQ(terms(pool.add({a, m})), (std::vector<ExprId>{a, m}));
  // Nested at any depth.
  const ExprId deep = pool.add({pool.add({pool.add({x}), y}), a});
  // The one-operand sum around x is spliced as well, leaving no trace of the three levels.
  EXPECT_EQ(terms(deep), (std::vector<ExprId>{x, y, a}));
}

TEST_F(Build, ProductsSortOnlyWhenAllFactorsCommute) {
  EXPECT_EQ(pool.mul({y, x}), pool.mul({x, y}));
  EXPECT_NE(pool.mul({B, A}), pool.mul({A, B}));
  EXPECT_EQ(factors(pool.mul({B, A})), (std::vector<ExprId>{B, A}));
  // One non-commutative factor freezes the order of all, spliced ones too.
  const ExprId m = pool.mul({x, A, pool.mul({B, y})});
  // The inner product is still spliced in place; only the sorting is given up.
  EXPECT_EQ(factors(m), (std::vector<ExprId>{x, A, B, y}));
  // A function of a non-commutative argument counts as non-commutative itself, so y and x on
  // either side of it stay put.
  const ExprId nc = pool.func("f", {A});
  EXPECT_EQ(factors(pool.mul({y, nc, x})), (std::vector<ExprId>{y, nc, x}));
}

TEST_F(Build, NothingIsFolded) {
  const ExprId empty_add = pool.add({}), empty_mul = pool.mul({});
  EXPECT_TRUE(terms(empty_add).empty());
  EXPECT_TRUE(factors(empty_mul).empty());
  // The node kind is part of the identity, so two empty nodes of different kinds stay apart.
  EXPECT_NE(empty_add, empty_mul);
  EXPECT_EQ(terms(pool.add({x})), (std::vector<ExprId>{x}));
  // A single operand keeps its wrapper; code that wants x itself must unwrap it.
  EXPECT_NE(pool.add({x}), x);
  const ExprId one = pool.integer(1);
  const ExprId p = pool.pow(x, one);
  EXPECT_EQ(pool.kind(p), NodeKind::Pow);
  // An integer and a rational of equal value are different nodes, so an id comparison is no test
  // of numeric equality.
  EXPECT_NE(pool.integer(0), pool.rational(0, 1));
  EXPECT_EQ(terms(pool.add({one, one})), (std::vector<ExprId>{one, one}));
  // 4/2 has the value 2 but isn't turned into an Integer node.
  EXPECT_EQ(pool.kind(pool.rational(4, 2)), NodeKind::Rational);
}

TEST_F(Build, FlatteningStopsAtTheOperandCap) {
  // Each sum alone stays under the cap of 131,072 operands, but two of them together exceed it.
  std::vector<ExprId> leaves(70000);
  for (std::size_t i = 0; i < leaves.size(); ++i)
    leaves[i] = pool.integer_i64(static_cast<std::int64_t>(i) + 10);
  const ExprId s1 = pool.add(leaves);
  std::vector<ExprId> more(leaves.rbegin(), leaves.rend());
  // Operands are sorted, so the reversed list alone would give s1 again; the extra x makes s2 a
  // different sum.
  more.push_back(x);
  const ExprId s2 = pool.add(more);
  ASSERT_EQ(terms(s1).size(), 70000u);
  ASSERT_EQ(terms(s2).size(), 70001u);
  // 140,001 operands in all: kept as the two nested sums, sorted.
  const ExprId outer = pool.add({s2, s1});
  // The two sums are ordered by id, hence min and max.
  EXPECT_EQ(terms(outer), (std::vector<ExprId>{std::min(s1, s2), std::max(s1, s2)}));
  // Under the cap it splices.
  const ExprId small = pool.add({s1, y});
  EXPECT_EQ(terms(small).size(), 70001u);
}

TEST_F(Build, OperandCapIsInclusive) {
  // Two nested products of 65,536 factors each: exactly 131,072 in all splices,
  // one factor more keeps the nested products.
  std::vector<ExprId> left(65536), right(65536);
  // One list counts up from 10 and the other down from -10. They share no value, so the two
  // products are distinct nodes.
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = pool.integer_i64(static_cast<std::int64_t>(i) + 10);
    right[i] = pool.integer_i64(-static_cast<std::int64_t>(i) - 10);
  }
  const ExprId l = pool.mul(left), r = pool.mul(right);
  EXPECT_EQ(factors(pool.mul({l, r})).size(), 131072u);
  const ExprId three = pool.mul({l, r, x});
  // With x the total would be 131,073, so nothing is spliced. The three operands are still sorted,
  // and x has the smallest id.
  EXPECT_EQ(factors(three), (std::vector<ExprId>{x, l, r}));
  // Non-commutative factors: the unspliced list keeps the caller's order.
  EXPECT_EQ(factors(pool.mul({r, A, l})), (std::vector<ExprId>{r, A, l}));
}

TEST_F(Build, DeepNestingFlattensWithoutRecursion) {
  // A left-leaning chain of 100,000 binary sums, built bottom-up without the
  // constructor (which would flatten every step), then flattened in one go.
  ExprId e = x;
  std::vector<ExprId> leaves{x};
  for (int i = 0; i < 100000; ++i) {
    const ExprId leaf = pool.integer(i);
    leaves.push_back(leaf);
    // Each round wraps the previous sum as the first operand, so x ends up at the very bottom of
    // the chain.
    e = pool.intern(node::Add{{e, leaf}});
  }
  // The chain holds x and 100,000 integers, 100,001 operands in all, which fits under the cap.
  const ExprId flat = pool.add({e});
  // The flattened sum is sorted by id, so the expected list must be as well.
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(terms(flat), leaves);
}

TEST_F(Build, Rationals) {
  const ExprId h = pool.rational(1, -2);
  // The minus sign moves from the denominator to the numerator.
  EXPECT_EQ(std::get<node::Rational>(pool.get(h)).value.to_string(), "-1/2");
  EXPECT_EQ(h, pool.rational_i64(-2, 4));
  EXPECT_EQ(h, pool.rational_big(BigInt(3), BigInt(-6)));
  EXPECT_EQ(h, pool.rational_from_parts(BigInt(1), BigInt(2)));
  EXPECT_EQ(std::get<node::Rational>(pool.get(pool.rational(0, 5))).value.to_string(), "0");
  EXPECT_EQ(fault_text([&] { pool.rational(3, 0); }), "division by zero");
  EXPECT_EQ(fault_text([&] { pool.rational_big(BigInt(3), BigInt(0)); }), "division by zero");
  // The quotient is 2^63, one more than a signed 64-bit integer can hold, so the constructor must
  // not divide or negate in that type.
  EXPECT_EQ(pool.rational_i64(INT64_MIN, -1), pool.rational_big(-BigInt(INT64_MIN), BigInt(1)));
}

TEST_F(Build, IntegersAndFloats) {
  EXPECT_EQ(pool.integer(7), pool.integer_i64(7));
  EXPECT_EQ(pool.integer(7), pool.integer_big(BigInt(7)));
  // Precision is part of a float's identity, even when both start from the same double.
  EXPECT_NE(pool.float_(0.1, 53), pool.float_(0.1, 64));
  // Precision 0 and precision 2^31 are both refused with a fault; its wording is left open here.
  EXPECT_NE(fault_text([&] { pool.float_(0.1, 0); }), "<no fault>");
  EXPECT_NE(fault_text([&] { pool.float_(0.1, 1u << 31); }), "<no fault>");
  const auto& f = std::get<node::Float>(pool.get(pool.float_(0.1, 10)));
  EXPECT_EQ(f.value.prec(), 10u);
  // 0.1 * 8192 is 819.2, and 819 needs exactly 10 bits, so this shows the value was rounded to the
  // requested precision.
  EXPECT_EQ(BigRat::from_double(f.value.to_double())->to_string(), "819/8192");
}

TEST_F(Build, SymbolsAndSpecialAtoms) {
  EXPECT_EQ(pool.symbol("x", Domain::Real), x);
  EXPECT_EQ(pool.symbol_from_string(std::string("x"), Domain::Real), x);
  EXPECT_NE(pool.symbol("", Domain::Real), x);
  const auto& inf = std::get<node::Symbol>(pool.get(pool.pos_infinity()));
  EXPECT_EQ(inf.name, "\u221E");
  EXPECT_EQ(inf.domain, Domain::Positive);
  const ExprId i = pool.imaginary_unit();
  EXPECT_TRUE(pool.is_imaginary_unit(i));
  EXPECT_TRUE(pool.is_imaginary_unit(pool.intern(node::Symbol{"I", Domain::Complex, false})));
  EXPECT_FALSE(pool.is_imaginary_unit(pool.symbol("I", Domain::Real)));
  EXPECT_FALSE(pool.is_imaginary_unit(pool.integer(1)));
}

TEST_F(Build, OtherNodesKeepTheGivenOrder) {
  // Argument positions carry meaning, so unlike sums these lists are never sorted.
  EXPECT_EQ(std::get<node::Func>(pool.get(pool.func("f", {y, x}))).args,
            (std::vector<ExprId>{y, x}));
  EXPECT_EQ(pool.func("f", {x}), pool.func_owned("f", {x}));
  EXPECT_EQ(pool.func("f", {x}), pool.func_from_string(std::string("f"), {x}));
  const ExprId conj = pool.pred_and({y, x});
  EXPECT_EQ(std::get<node::Predicate>(pool.get(conj)).args, (std::vector<ExprId>{y, x}));
  // Connectives are not flattened.
  const ExprId nested = pool.pred_and({conj, a});
  EXPECT_EQ(std::get<node::Predicate>(pool.get(nested)).args, (std::vector<ExprId>{conj, a}));
  EXPECT_TRUE(std::get<node::Predicate>(pool.get(pool.pred_and({}))).args.empty());
  EXPECT_EQ(pool.pred_not(a), pool.pred_not(a));
  EXPECT_EQ(pool.pred_lt(x, y), pool.predicate(PredicateKind::Lt, {x, y}));
  // Swapped relations stay distinct nodes; x < y isn't rewritten or reordered.
  EXPECT_NE(pool.pred_lt(x, y), pool.pred_lt(y, x));
  EXPECT_NE(pool.pred_true(), pool.pred_false());
  // No arity check.
  const ExprId odd = pool.predicate(PredicateKind::Lt, {x, y, a});
  // All three arguments are stored, so code that reads a relation can't assume there are exactly
  // two.
  EXPECT_EQ(std::get<node::Predicate>(pool.get(odd)).args.size(), 3u);
  // Branches are condition and value pairs, and the last argument is the default.
  const ExprId pw = pool.piecewise({{pool.pred_gt(x, y), a}, {pool.pred_true(), b}}, c);
  const auto& p = std::get<node::Piecewise>(pool.get(pw));
  EXPECT_EQ(p.branches.size(), 2u);
  EXPECT_EQ(p.default_value, c);
  EXPECT_EQ(std::get<node::RootSum>(pool.get(pool.root_sum(a, x, b))), (node::RootSum{a, x, b}));
  EXPECT_EQ(std::get<node::Forall>(pool.get(pool.forall(x, a))), (node::Forall{x, a}));
  EXPECT_EQ(std::get<node::Exists>(pool.get(pool.exists(x, a))), (node::Exists{x, a}));
  EXPECT_EQ(std::get<node::BigO>(pool.get(pool.big_o(x))).arg, x);
}
