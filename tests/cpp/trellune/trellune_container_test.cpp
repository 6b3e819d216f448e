// Container and function sorts below the program surface: interning, the
// canonical form after unions, inner values, extraction costs and hashing.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "trellune/engine/egraph.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/container/sorts.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/value_tables.hpp"

namespace trellune {
namespace {

// An engine that has run `program`, for the sorts it declares.
struct Declared {
  // A constructor cannot use the fatal ASSERT macros, so a program that fails to run is reported
  // with its message and the test goes on with whatever the engine has declared by then.
  explicit Declared(std::string_view program) {
    auto r = eg.parse_and_run_program(std::nullopt, program);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  }
  // A cast that yields null is only reported, not stopped on, so the caller's next use of the
  // pointer is a null dereference. The handle is to a const sort, yet interning goes through it:
  // the store can grow behind a const interface.
  template <class S>
  std::shared_ptr<const S> sort(std::string_view name) {
    auto s = sort_cast<S>(eg.type_info().sort(EngineSymbol::intern(name)));
    EXPECT_TRUE(s) << name;
    return s;
  }
  EGraph eg;
};

Value i(std::int64_t v) { return Value::from_i64(v); }

TEST(ContainerStore, InternsEqualContentsOnceAndCountsPerSort) {
  Declared d("(sort A (Vec i64)) (sort B (Vec i64))");
  auto a = d.sort<VecSort>("A");
  auto b = d.sort<VecSort>("B");
  // The empty vector is not interned ahead: the first contents get 0.
  EXPECT_EQ(a->intern(VecValues{{i(5), i(6)}}), Value(0));
  // Words are handed out in the order contents are first seen, so the empty vector, interned
  // second, gets 1. Repeating the first contents then finds 0 again and the store stays at two
  // entries.
  EXPECT_EQ(a->intern(VecValues{}), Value(1));
  EXPECT_EQ(a->intern(VecValues{{i(5), i(6)}}), Value(0));
  EXPECT_EQ(a->store_size(), 2u);
  // Same presort, same elements, another name: a store of its own.
  EXPECT_EQ(b->intern(VecValues{}), Value(0));
  EXPECT_EQ(b->store_size(), 1u);
}

// The words each element sort shows in type errors and extracted terms.
TEST(ContainerStore, DebugFormsAndConstructorNamesOfTheElementSorts) {
  Declared d("(sort S (Set i64)) (sort V (Vec i64)) (sort M (MultiSet i64))");
  auto s = d.sort<SetSort>("S");
  auto v = d.sort<VecSort>("V");
  auto m = d.sort<MultiSetSort>("M");
  // The element's own text is read from the sort, so the expectations below pin only the
  // container's part of the string.
  const std::string e = s->element()->fmt();
  s->intern(SetValues{{i(1)}});
  // The contents are pairs of element and count, followed by the total: here two copies of 1,
  // total 2. The total has to equal the sum of the counts.
  m->intern(MultisetValues{{{i(1), 2}}, 2});
  m->intern(MultisetValues{});
  EXPECT_EQ(s->fmt(), "SetSort { name: S, element: " + e + ", sets: 1 entries }");
  EXPECT_EQ(v->fmt(), "VecSort { name: V, element: " + e + ", vecs: 0 entries }");
  EXPECT_EQ(m->fmt(), "MultiSetSort { name: M, element: " + e + ", multisets: 2 entries }");
  EXPECT_EQ(s->value_sort_name(Value(0)), EngineSymbol::intern("set-of"));
  // Nothing has been interned in V, so the constructor name comes from the sort alone and the word
  // is not looked up in the store.
  EXPECT_EQ(v->value_sort_name(Value(0)), EngineSymbol::intern("vec-of"));
  EXPECT_EQ(m->value_sort_name(Value(0)), EngineSymbol::intern("multiset-of"));
}

// f and g carry the same name and the same argument words and differ only in the sorts attached to
// them. Equality and hash must leave out the sorts together, or equal values could land in
// different hash buckets.
TEST(ContainerStore, EqualContentsHashEqualAndFunctionSortsTakeNoPart) {
  const SortHandle i64 = std::make_shared<I64Sort>();
  const SortHandle other = std::make_shared<EqSort>(EngineSymbol::intern("E"));
  const ValueFunction f{EngineSymbol::intern("f"), {{i64, i(1)}, {i64, i(2)}}};
  const ValueFunction g{EngineSymbol::intern("f"), {{other, i(1)}, {other, i(2)}}};
  EXPECT_EQ(f, g);
  EXPECT_EQ(f.hash(), g.hash());
  const ValueFunction shorter{EngineSymbol::intern("f"), {{i64, i(1)}}};
  EXPECT_FALSE(f == shorter);
  // Vectors [1, 2] and [2, 1] differ; maps and multisets are compared by contents.
  EXPECT_FALSE((VecValues{{i(1), i(2)}} == VecValues{{i(2), i(1)}}));
  const MultisetValues m{{{i(1), 2}}, 2};
  EXPECT_EQ(m.hash(), (MultisetValues{{{i(1), 2}}, 2}).hash());
  EXPECT_FALSE(m == (MultisetValues{{{i(1), 1}}, 1}));
}

// Classes 0..3 with 3 merged into 1 (1 is the root).
class Merged : public ::testing::Test {
 protected:
  Merged() {
    for (int k = 0; k < 4; ++k) uf.make_set();
    // The first argument's root wins, so 3 now leads to 1, while 0 and 2 stay roots of their own.
    uf.union_(1, 3, EngineSymbol::intern("E"));
  }
  Declared d{
      "(datatype E (N i64)) (sort M (Map E i64)) (sort S (Set E)) (sort V (Vec E)) "
      "(sort MS (MultiSet E)) (sort F (UnstableFn (E) E)) (sort IV (Vec i64)) "
      "(sort IM (Map i64 i64))"};
  // These classes are separate from the engine's own: the sorts see them only because each
  // canonicalize call is handed this object.
  UnionFind uf;
};

// Both keys become 1, so {1: 10, 3: 30} shrinks to one entry. The entry of old key 3 comes later
// and overwrites the first, which leaves {1: 30}.
TEST_F(Merged, MapKeysThatCollapseKeepTheEntryOfTheLargerOldKey) {
  auto m = d.sort<MapSort>("M");
  Value v = m->intern(MapContents{{{Value(1), i(10)}, {Value(3), i(30)}}});
  // The word is passed by reference and replaced by that of the canonical contents, so the load
  // below reads the new entry.
  EXPECT_TRUE(m->canonicalize(v, uf));
  EXPECT_EQ(m->load(v), (MapContents{{{Value(1), i(30)}}}));
  // Already canonical: no change reported, the word stays.
  const Value canon = m->intern(MapContents{{{Value(0), i(5)}, {Value(1), i(6)}}});
  Value again = canon;
  EXPECT_FALSE(m->canonicalize(again, uf));
  EXPECT_EQ(again, canon);
}

TEST_F(Merged, SetsVectorsMultisetsAndFunctionValuesFollowTheUnion) {
  auto s = d.sort<SetSort>("S");
  Value sv = s->intern(SetValues{{Value(1), Value(3)}});
  EXPECT_TRUE(s->canonicalize(sv, uf));
  EXPECT_EQ(s->load(sv), SetValues{{Value(1)}});

  auto v = d.sort<VecSort>("V");
  Value vv = v->intern(VecValues{{Value(3), Value(1)}});
  EXPECT_TRUE(v->canonicalize(vv, uf));
  // A vector keeps its length and positions, so [3, 1] becomes [1, 1], where the set above drops
  // the repeat.
  EXPECT_EQ(v->load(vv), (VecValues{{Value(1), Value(1)}}));

  auto ms = d.sort<MultiSetSort>("MS");
  Value mv = ms->intern(MultisetValues{{{Value(1), 1}, {Value(3), 2}}, 3});
  EXPECT_TRUE(ms->canonicalize(mv, uf));
  // The counts of elements that fall together are added: one copy of 1 and two copies of 3 give
  // three copies of 1. The total of 3 does not change.
  EXPECT_EQ(ms->load(mv), (MultisetValues{{{Value(1), 3}}, 3}));

  auto f = d.sort<FunctionSort>("F");
  // Each argument held in a function value carries its sort. With the class sort E attached,
  // argument 3 is followed to its root 1.
  const SortHandle e = d.eg.type_info().sort(EngineSymbol::intern("E"));
  Value fv = f->intern(ValueFunction{EngineSymbol::intern("g"), {{e, Value(3)}}});
  EXPECT_TRUE(f->canonicalize(fv, uf));
  EXPECT_EQ(f->load(fv), (ValueFunction{EngineSymbol::intern("g"), {{e, Value(1)}}}));
  EXPECT_EQ(f->value_sort_name(fv), EngineSymbol::intern("g"));
  EXPECT_EQ(f->store_size(), 2u);  // the old entry stays
}

TEST_F(Merged, InnerValuesInContainerOrder) {
  auto ms = d.sort<MultiSetSort>("MS");
  const Value mv = ms->intern(MultisetValues{{{Value(0), 1}, {Value(2), 2}}, 3});
  std::vector<std::uint64_t> seen;
  ms->for_each_inner_value(mv, [&](const SortHandle&, Value x) { seen.push_back(x.bits); });
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 2, 2}));  // once per copy

  auto iv = d.sort<VecSort>("IV");
  int calls = 0;
  iv->for_each_inner_value(iv->intern(VecValues{{i(1), i(2)}}),
                           [&](const SortHandle&, Value) { ++calls; });
  EXPECT_EQ(calls, 0);  // no e-class inside

  auto im = d.sort<MapSort>("IM");
  // The order expected below, 5 before -1, is that of the words read as unsigned numbers, where -1
  // is the largest. A signed order would reverse the entries. Each key is followed by its value,
  // and primitive words are listed too.
  const Value m = im->intern(MapContents{{{i(5), i(50)}, {i(-1), i(-10)}}});
  std::vector<std::int64_t> words;
  for (const auto& [sort, x] : im->inner_values(m)) words.push_back(x.as_i64());
  EXPECT_EQ(words, (std::vector<std::int64_t>{5, 50, -1, -10}));
}

TEST_F(Merged, ExtractionOfEmptyAndTermlessContainers) {
  TermDag dag;
  auto v = d.sort<VecSort>("V");
  // No extractor is passed: with no elements there is nothing to look up, and the empty vector
  // still gets a term, at cost 0.
  auto empty = v->extract_term(d.eg.context(), v->intern(VecValues{}), nullptr, dag);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->cost, 0u);
  // Without an extractor an e-class element has no term, so neither has the vector.
  EXPECT_FALSE(v->extract_term(d.eg.context(), v->intern(VecValues{{Value(0)}}), nullptr, dag));
  auto s = d.sort<SetSort>("S");
  auto es = s->extract_term(d.eg.context(), s->intern(SetValues{}), nullptr, dag);
  ASSERT_TRUE(es);
  EXPECT_EQ(es->cost, 0u);
}

// A sort whose every value costs the most there is.
class Costly final : public Sort {
 public:
  std::string fmt() const override { return "Costly"; }
  EngineSymbol name() const override { return EngineSymbol::intern("Costly"); }
  void register_primitives(SortHandle, TypeInfo&) const override {}
  std::optional<ExtractedTerm> extract_term(const EngineContext&, Value v, Extractor*,
                                            TermBuilder& terms) const override {
    // The term is a plain integer, so the tests can still check the printed form while the cost
    // sits at its limit.
    return ExtractedTerm{std::numeric_limits<Cost>::max(), terms.add_int(v.as_i64())};
  }
};

// Two parts at the maximum would overflow a plain sum. The sum must stop at the maximum instead,
// or the dearest term could come out looking cheap.
TEST(ContainerExtraction, CostsSaturate) {
  const SortHandle costly = std::make_shared<Costly>();
  const SortHandle i64 = std::make_shared<I64Sort>();
  ValueTables tables;
  const EngineContext ctx{tables, nullptr};
  TermDag dag;
  constexpr Cost kMax = std::numeric_limits<Cost>::max();

  // The sort has no inputs left to apply. Extraction takes the held arguments from the function
  // value, each costed by its own sort.
  FunctionSort f(EngineSymbol::intern("Fc"), {}, i64);
  const Value fv =
      f.intern(ValueFunction{EngineSymbol::intern("h"), {{costly, i(1)}, {costly, i(2)}}});
  auto ft = f.extract_term(ctx, fv, nullptr, dag);
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->cost, kMax);
  EXPECT_EQ(dag.to_string(dag.get(ft->term)), "(unstable-fn \"h\" 1 2)");

  SetSort s(EngineSymbol::intern("Sc"), costly);
  auto st = s.extract_term(ctx, s.intern(SetValues{{i(1), i(2)}}), nullptr, dag);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->cost, kMax);

  MapSort m(EngineSymbol::intern("Mc"), i64, costly);
  // Only the map's values are costly here; two of them are enough to reach the limit.
  auto mt = m.extract_term(ctx, m.intern(MapContents{{{i(1), i(7)}, {i(2), i(8)}}}), nullptr, dag);
  ASSERT_TRUE(mt);
  EXPECT_EQ(mt->cost, kMax);
  // The first entry, 1 to 7, is the outermost insertion and the last entry sits next to the empty
  // map.
  EXPECT_EQ(dag.to_string(dag.get(mt->term)), "(map-insert (map-insert (map-empty) 2 8) 1 7)");

  // A plain function value costs one more than its leading arguments.
  const Value plain = f.intern(ValueFunction{EngineSymbol::intern("h"), {{i64, i(3)}}});
  auto pt = f.extract_term(ctx, plain, nullptr, dag);
  ASSERT_TRUE(pt);
  // The i64 argument costs 1 and the function itself adds 1.
  EXPECT_EQ(pt->cost, 2u);
}

}  // namespace
}  // namespace trellune
