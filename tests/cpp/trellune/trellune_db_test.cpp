// Database of the engine: union-find, function tables, column indexes,
// rebuild, container contents and row filters.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "trellune/db/contents.hpp"
#include "trellune/db/index_helpers.hpp"
#include "trellune/db/rebuild.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/i64.hpp"

namespace {

using namespace trellune;

Value V(std::uint64_t b) { return Value(b); }
std::vector<Value> Vs(std::initializer_list<std::uint64_t> bs) {
  std::vector<Value> out;
  for (auto b : bs) out.push_back(Value(b));
  return out;
}

// One shared handle for all tests: unions are filed under a sort's name, so the name passed to
// union_ and the sort of the columns have to agree.
const SortHandle& expr_sort() {
  static const SortHandle s = std::make_shared<EqSort>(EngineSymbol::intern("Expr"));
  return s;
}
const SortHandle& i64_sort() {
  static const SortHandle s = std::make_shared<I64Sort>();
  return s;
}

// A container sort whose value word packs two e-class ids of two sorts (low
// and high 32 bits), enough to drive composite indexes and rebuild.
class PairSort final : public Sort {
 public:
  PairSort(SortHandle a, SortHandle b) : a_(std::move(a)), b_(std::move(b)) {}
  std::string fmt() const override { return "PairSort"; }
  EngineSymbol name() const override { return EngineSymbol::intern("Pair"); }
  bool is_container_sort() const override { return true; }
  bool is_eq_container_sort() const override { return true; }
  // The low half comes first, then the high half, each with its own sort. The word (5 << 32) | 3
  // reports 3 under the first sort and 5 under the second. The composite index test relies on this
  // order.
  void for_each_inner_value(Value v, InnerValueCallback f) const override {
    f(a_, Value(v.bits & 0xFFFFFFFF));
    f(b_, Value(v.bits >> 32));
  }
  // The word itself is the contents, so nothing is interned: both halves are replaced by their
  // roots and packed again. With 3 merged into 7, (2 << 32) | 3 becomes (2 << 32) | 7. This holds
  // only while ids fit in 32 bits. The result says whether the word changed.
  bool canonicalize(Value& v, ClassFinder& uf) const override {
    const std::uint64_t lo = uf.find(v.bits & 0xFFFFFFFF), hi = uf.find(v.bits >> 32);
    const Value fresh((hi << 32) | lo);
    const bool changed = fresh != v;
    v = fresh;
    return changed;
  }
  void register_primitives(SortHandle, TypeInfo&) const override {}
  std::optional<ExtractedTerm> extract_term(const EngineContext&, Value, Extractor*,
                                            TermBuilder&) const override {
    return std::nullopt;
  }

 private:
  SortHandle a_, b_;
};

// Builds a function from sorts directly, without a type registry. The names must be copied into
// the declaration before the handles are moved into the resolved schema. Having a merge expression
// at all is what selects MergeMode::Expression; the rebuild tests supply the merge itself as a
// callback.
Function make_function(std::string_view name, FunctionSubtype subtype,
                       std::vector<SortHandle> inputs, SortHandle output, bool with_merge = false) {
  ResolvedFunctionDecl decl;
  decl.name = EngineSymbol::intern(name);
  decl.subtype = subtype;
  for (auto& s : inputs) decl.schema.input.push_back(s->name());
  decl.schema.output = output->name();
  if (with_merge) decl.merge = ResolvedExpr::lit(Span(), Literal::Int(0));
  return Function(decl, ResolvedSchema{std::move(inputs), std::move(output)});
}

// ------------------------------------------------------------- union-find

TEST(UnionFind, FindShortensPathsToGreatGrandparents) {
  auto uf = UnionFind::from_parents({0, 0, 1, 2, 3});
  EXPECT_EQ(uf.find(0), 0u);
  EXPECT_EQ(uf.find(4), 0u);
  // From the chain 4, 3, 2, 1, 0, the walk links 4 to its great-grandparent 1 and goes on from 2,
  // which it links to 0. Entry 3 is stepped over and keeps parent 2.
  EXPECT_EQ(uf.parents(), (std::vector<ClassId>{0, 0, 0, 2, 1}));

  auto short_chain = UnionFind::from_parents({0, 0, 1});
  EXPECT_EQ(short_chain.find(2), 0u);
  // A root is its own parent, so looking three links up from 2 simply ends at 0.
  EXPECT_EQ(short_chain.parents(), (std::vector<ClassId>{0, 0, 0}));

  auto roots = UnionFind::from_parents({0, 1});
  EXPECT_EQ(roots.find(1), 1u);
  EXPECT_EQ(roots.parents(), (std::vector<ClassId>{0, 1}));
  // Ids run from 0 to size - 1; one past the end is an engine fault, not a new class.
  EXPECT_THROW(roots.find(2), EngineFault);
}

TEST(UnionFind, FirstRootWinsAndMergedIdsAreFiledBySortAndGeneration) {
  UnionFind uf;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(uf.make_set(), ClassId(i));
  const EngineSymbol a = EngineSymbol::intern("A"), b = EngineSymbol::intern("B");

  EXPECT_EQ(uf.union_(1, 2, a), 1u);
  EXPECT_EQ(uf.union_(3, 2, b), 3u);  // root of 3 wins over root 1 of 2
  EXPECT_EQ(uf.find(2), 3u);
  EXPECT_EQ(uf.n_unions(), 2u);
  // Already one class: no merged id, nothing counted or staged.
  auto [root, merged] = uf.union_raw(2, 1);
  EXPECT_EQ(root, 3u);
  EXPECT_FALSE(merged);
  // Joining a class with itself is no union: the count stays at 2 and no id is filed.
  EXPECT_EQ(uf.union_(4, 4, a), 4u);
  EXPECT_EQ(uf.n_unions(), 2u);
  // The id filed is the root that lost, not the argument passed. The second union named 2, but the
  // root that gave way was 1, so 1 is listed under B.
  EXPECT_EQ(uf.staged_ids().at(a), (std::vector<ClassId>{2}));
  EXPECT_EQ(uf.staged_ids().at(b), (std::vector<ClassId>{1}));

  // The staged lists become the recent ones, and the former recent lists are emptied and take new
  // ids.
  uf.next_generation();
  EXPECT_EQ(uf.recent_ids().at(a), (std::vector<ClassId>{2}));
  EXPECT_EQ(uf.recent_ids().at(b), (std::vector<ClassId>{1}));
  EXPECT_TRUE(uf.staged_ids().empty());  // the old recent ids: none yet
  // This lands in the map that was still empty, so after the next step the recent ids have B as
  // their only key, while the map with both keys goes back to staging.
  uf.union_(5, 0, b);
  uf.next_generation();
  ASSERT_EQ(uf.recent_ids().size(), 1u);
  EXPECT_EQ(uf.recent_ids().at(b), (std::vector<ClassId>{0}));
  ASSERT_EQ(uf.staged_ids().size(), 2u);  // keys kept, lists emptied
  EXPECT_TRUE(uf.staged_ids().at(a).empty());
  EXPECT_TRUE(uf.staged_ids().at(b).empty());
  uf.next_generation();
  for (const auto& [k, ids] : uf.recent_ids()) EXPECT_TRUE(ids.empty()) << k.str();
}

// ----------------------------------------------------------------- tables

TEST(Table, InsertKeepsOneLiveRowPerTuple) {
  Table t(2);
  // The result is the value the tuple had before, empty if it had none.
  EXPECT_FALSE(t.insert(Vs({1, 2}), V(7), 1));
  EXPECT_EQ(t.insert(Vs({1, 2}), V(7), 2), V(7));  // same output: nothing new
  ASSERT_EQ(t.num_rows(), 1u);
  EXPECT_EQ(t.timestamp(0), 1u);

  // A different output does not overwrite the row. Row 0 is marked stale at time 3 and row 1 is
  // appended with the new value, so stored rows grow to two while live ones stay at one.
  EXPECT_EQ(t.insert(Vs({1, 2}), V(8), 3), V(7));
  ASSERT_EQ(t.num_rows(), 2u);
  EXPECT_EQ(t.stale_at(0), 3u);
  EXPECT_TRUE(t.live(1));
  EXPECT_EQ(t.timestamp(1), 3u);
  EXPECT_EQ(t.get(Vs({1, 2}))->value, V(8));
  EXPECT_EQ(t.len(), 1u);
  EXPECT_EQ(t.max_ts(), 3u);
  // The value is the one already stored, so no row would be added, but the older timestamp is
  // still refused.
  EXPECT_THROW(t.insert(Vs({1, 2}), V(8), 2), EngineFault);  // time never goes back

  EXPECT_TRUE(t.set_subsumed(Vs({1, 2})));
  EXPECT_EQ(t.insert(Vs({1, 2}), V(8), 4), V(8));  // into a subsumed row: a new, subsumed row
  ASSERT_EQ(t.num_rows(), 3u);
  EXPECT_TRUE(t.subsumed(2));
  // The flag says whether subsumed rows count. Row 2 is live but subsumed, so it is found only
  // with true.
  EXPECT_FALSE(t.get_index(2, false));
  EXPECT_TRUE(t.get_index(2, true));

  // With no inputs there is a single possible key, the empty tuple, so the second insertion
  // replaces the first.
  Table nullary(0);
  nullary.insert({}, V(1), 0);
  nullary.insert({}, V(2), 0);
  EXPECT_EQ(nullary.len(), 1u);
  EXPECT_EQ(nullary.get({})->value, V(2));

  EXPECT_FALSE(t.remove(Vs({9, 9}), 5));
  // Rows 0 and 1 are stale from the replacements above; removing an absent tuple marks nothing.
  EXPECT_EQ(t.n_stale(), 2u);
  EXPECT_TRUE(t.remove(Vs({1, 2}), 5));
  EXPECT_FALSE(t.get(Vs({1, 2})));
  EXPECT_EQ(t.len(), 0u);
}

// The open-addressing index against a map, through many inserts, lookups
// that insert, and removals (removal shifts later entries back; a slip loses
// or duplicates tuples).
TEST(Table, HashIndexAgreesWithAMapUnderChurn) {
  // The 3600 possible keys are few against 20000 steps, so tuples are often hit again, removed and
  // brought back. The fixed seed makes a failure repeatable.
  Table t(2);
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> oracle;
  std::mt19937_64 rng(7);
  Timestamp ts = 0;
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t a = rng() % 60, b = rng() % 60, out = rng() % 4;
    const std::uint64_t op = rng() % 4;
    if (op == 0) {
      EXPECT_EQ(t.remove(Vs({a, b}), ts), oracle.erase({a, b}) == 1);
    } else if (op == 1) {
      // One probe serves the lookup and the insertion into the free slot.
      bool made = false;
      // The callback makes the value only if the tuple is absent. When it is present, the stored
      // value comes back and the callback must not run.
      auto [got, inserted] = t.find_or_insert(Vs({a, b}), ts, [&] {
        made = true;
        return V(out);
      });
      auto it = oracle.find({a, b});
      EXPECT_EQ(inserted, it == oracle.end());
      EXPECT_EQ(made, inserted);
      EXPECT_EQ(got.bits, inserted ? out : it->second);
      if (inserted) oracle[{a, b}] = out;
    } else {
      auto prev = t.insert(Vs({a, b}), V(out), ts);
      auto it = oracle.find({a, b});
      EXPECT_EQ(prev.has_value(), it != oracle.end());
      if (prev) {
        EXPECT_EQ(prev->bits, it->second);
      }
      oracle[{a, b}] = out;
    }
    // Time moves only forward, as insertion demands. Compaction renumbers the rows, so the hash
    // index has to point at the new offsets for the following steps to agree with the map.
    if (step % 1000 == 0) {
      ++ts;
      t.compact();
    }
  }
  // Equal sizes rule out surplus tuples, and the sweep over all 60 by 60 keys finds lost ones or
  // wrong values.
  EXPECT_EQ(t.len(), oracle.size());
  for (std::uint64_t a = 0; a < 60; ++a) {
    for (std::uint64_t b = 0; b < 60; ++b) {
      auto got = t.get(Vs({a, b}));
      auto it = oracle.find({a, b});
      ASSERT_EQ(got.has_value(), it != oracle.end());
      if (got) {
        EXPECT_EQ(got->value.bits, it->second);
      }
    }
  }
}

TEST(Table, WindowsAreContiguousRowRanges) {
  Table t(1);
  EXPECT_EQ(t.window(0, kMaxTimestamp), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_FALSE(t.lower_bound(0));
  // Timestamps of rows 0..5: 2 2 4 4 4 7
  const Timestamp ts[] = {2, 2, 4, 4, 4, 7};
  // All keys differ, so no row goes stale and the offset equals the key.
  for (std::uint64_t i = 0; i < 6; ++i) t.insert(Vs({i}), V(0), ts[i]);
  using R = std::pair<std::size_t, std::size_t>;
  // A window takes lo and leaves out hi. Timestamps never decrease along the rows, so two bounds
  // describe it. {4, 7} covers rows 2 to 4 and gives {2, 5}. {3, 4} holds no row but starts where
  // time 4 would, giving {2, 2}, whereas {8, 9} lies past the last row and gives {0, 0}.
  struct Case {
    Timestamp lo, hi;
    R want;
  } cases[] = {
      {0, kMaxTimestamp, {0, 6}}, {2, 3, {0, 2}}, {3, 4, {2, 2}}, {4, 7, {2, 5}}, {4, 4, {2, 2}},
      {5, 100, {5, 6}},           {7, 8, {5, 6}}, {8, 9, {0, 0}}, {1, 2, {0, 0}}, {0, 5, {0, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(t.window(c.lo, c.hi), c.want) << c.lo << ".." << c.hi;
  EXPECT_EQ(t.lower_bound(3), 2u);
  EXPECT_EQ(t.lower_bound(7), 5u);
  EXPECT_FALSE(t.lower_bound(8));
}

TEST(Function, CompactionRunsOnlyWhenStaleRowsOutnumberHalf) {
  Function f = make_function("f", FunctionSubtype::Custom, {i64_sort()}, i64_sort());
  for (std::uint64_t i = 0; i < 5; ++i) f.insert(Vs({i}), V(0), 0);
  // Each new output appends a row, so rows 0 to 4 go stale and 5 to 9 are the live ones.
  for (std::uint64_t i = 0; i < 5; ++i) f.insert(Vs({i}), V(1), 1);
  // 10 stored, 5 stale: left alone.
  EXPECT_EQ(f.nodes().num_rows(), 10u);
  EXPECT_EQ(f.nodes().n_stale(), 5u);
  // The removal makes 6 of 10 rows stale, which is more than half, so the table compacts to its 4
  // live rows within the call.
  EXPECT_TRUE(f.remove(Vs({2}), 2));
  ASSERT_EQ(f.nodes().num_rows(), 4u);
  EXPECT_EQ(f.nodes().n_stale(), 0u);
  const std::uint64_t keys[] = {0, 1, 3, 4};
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(f.nodes().inputs(r)[0], V(keys[r]));
    EXPECT_EQ(f.nodes().timestamp(r), 1u);  // timestamps survive renumbering
  }
  EXPECT_EQ(f.get(Vs({4})), V(1));
  // The column indexes are refiled as part of compaction. Key 3 now sits at offset 2, after 0 and
  // 1, and its old offset would be wrong.
  EXPECT_EQ(f.index_updated_through(), 4u);
  EXPECT_EQ(f.indexes()[0]->get(V(3))->span()[0], 2u);
}

TEST(Function, SubsumeOfAbsentRowIsAnEngineError) {
  Function f = make_function("g", FunctionSubtype::Custom, {i64_sort()}, i64_sort());
  f.insert(Vs({1}), V(5), 0);
  // Subsuming marks the existing row in place; no row is added.
  EXPECT_TRUE(f.subsume(Vs({1})));
  EXPECT_TRUE(f.nodes().subsumed(0));
  EXPECT_EQ(f.nodes().num_rows(), 1u);
  auto missing = f.subsume(Vs({2}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NotFoundError");
  EXPECT_NE(missing.error().message().find("g"), std::string::npos);
}

TEST(Function, CreateResolvesSortsAndChoosesTheMergeMode) {
  TypeInfo info = TypeInfo::make_default();
  // The class sort has to be registered first, since create looks up the schema's names in the
  // registry. i64 is already there by default.
  ASSERT_TRUE(info.add_sort(expr_sort(), Span()));
  ResolvedFunctionDecl decl;
  decl.name = EngineSymbol::intern("h");
  decl.schema.input = {EngineSymbol::intern("i64")};
  decl.schema.output = EngineSymbol::intern("Nope");
  auto bad = Function::create(info, decl, {});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("Nope"), std::string::npos);

  struct Case {
    FunctionSubtype subtype;
    bool merge;
    MergeMode want;
  } cases[] = {{FunctionSubtype::Constructor, false, MergeMode::Union},
               {FunctionSubtype::Custom, false, MergeMode::AssertEqual},
               {FunctionSubtype::Relation, false, MergeMode::AssertEqual},
               {FunctionSubtype::Custom, true, MergeMode::Expression}};
  for (const auto& c : cases) {
    decl.schema.output = EngineSymbol::intern("Expr");
    decl.subtype = c.subtype;
    // The declaration is reused for every case, so a merge expression left over from another case
    // must be cleared.
    decl.merge.reset();
    if (c.merge) decl.merge = ResolvedExpr::lit(Span(), Literal::Int(0));
    int compiled = 0;
    auto f = Function::create(info, decl, [&](const auto&, const auto&) -> std::expected<MergeProgram, EngineError> {
      ++compiled;
      return MergeProgram{};
    });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->merge(), c.want);
    // The compile callback runs only for a declared merge expression; the other modes need no
    // program.
    EXPECT_EQ(compiled, c.merge ? 1 : 0);
    EXPECT_EQ(f->sort_names().size(), 2u);
  }
}

// ---------------------------------------------------------- column indexes

TEST(ColumnIndexes, OfferedOnlyWhenCurrentAndCoveringTheWindow) {
  Function f = make_function("p", FunctionSubtype::Custom, {i64_sort()}, i64_sort());
  EXPECT_TRUE(f.column_index(0, Window{}));  // empty table: size 0, nothing else
  // Nine rows with timestamps 0 to 8, so a window starting at n leaves out exactly n rows.
  for (std::uint64_t i = 0; i < 9; ++i) f.insert(Vs({i}), V(i % 2), Timestamp(i));
  EXPECT_FALSE(f.column_index(0, Window{}));  // rows not indexed yet
  // No class changes here; the call is made because rebuild also brings the indexes up to the last
  // row.
  ASSERT_TRUE(f.rebuild(*std::make_unique<UnionFind>(), 9));
  EXPECT_EQ(f.index_updated_through(), 9u);
  // An index lists rows of the whole table, so it is offered only if the rows outside the window
  // number at most an eighth of those inside, in integer division. Starting at 1 leaves 1 out of
  // 9, and 8 / 8 is 1; starting at 2 leaves 2 out, and 7 / 8 is 0.
  EXPECT_TRUE(f.column_index(0, Window{1, kMaxTimestamp}));   // 9 - 8 <= 8 / 8
  EXPECT_FALSE(f.column_index(0, Window{2, kMaxTimestamp}));  // 9 - 7 > 7 / 8
  EXPECT_EQ(f.window_size(Window{2, 5}), 3u);
  // Column 1, one past the single input, is the output. Its values are i % 2, so 1 is found in the
  // odd rows.
  auto out = f.column_index(1, Window{});
  ASSERT_TRUE(out);
  EXPECT_EQ(std::vector<RowOffset>((*out)->get(V(1))->begin(), (*out)->get(V(1))->end()),
            (std::vector<RowOffset>{1, 3, 5, 7}));
  EXPECT_THROW(f.column_index(2, Window{}), EngineFault);
}

TEST(ColumnIndexes, ABorrowedIndexKeepsItsOffsetsWhileTheFunctionCompacts) {
  Function f = make_function("q", FunctionSubtype::Custom, {i64_sort()}, i64_sort());
  for (std::uint64_t i = 0; i < 4; ++i) f.insert(Vs({i}), V(9), 0);
  UnionFind uf;
  ASSERT_TRUE(f.rebuild(uf, 0));
  ColumnIndexHandle held = *f.column_index(1, Window{});
  // The function holds one reference and this test the other.
  EXPECT_EQ(held.use_count(), 2u);
  // Of 4 rows, one or two stale ones are not more than half; the third removal is what triggers
  // compaction.
  for (std::uint64_t i = 0; i < 3; ++i) f.remove(Vs({i}), 1);  // compacts
  EXPECT_EQ(f.nodes().num_rows(), 1u);
  // The borrowed index still lists the four old offsets because the function moved to another
  // index instead of changing the shared one. The handle is then its last owner. Those offsets no
  // longer match the compacted table.
  EXPECT_EQ(held->get(V(9))->size(), 4u);
  EXPECT_EQ(f.indexes()[1]->get(V(9))->size(), 1u);
  EXPECT_EQ(held.use_count(), 1u);
  // A value in two live rows lists both; going stale does not drop it.
  f.insert(Vs({7}), V(9), 2);
  ASSERT_TRUE(f.rebuild(uf, 2));
  f.insert(Vs({7}), V(8), 3);
  // The stale row stays listed under its old value until the index is built anew, so a reader has
  // to check that a row is live.
  EXPECT_EQ(f.indexes()[1]->get(V(9))->size(), 2u);
}

TEST(ColumnIndexes, CompositeIndexFilesInnerValuesPerSort) {
  const SortHandle other = std::make_shared<EqSort>(EngineSymbol::intern("Other"));
  const SortHandle pair = std::make_shared<PairSort>(expr_sort(), other);
  Function f = make_function("c", FunctionSubtype::Custom, {pair}, i64_sort());
  // The pair column holds class ids inside its words and gets a composite index; the i64 output
  // has none.
  ASSERT_TRUE(f.rebuild_indexes()[0]);
  EXPECT_FALSE(f.rebuild_indexes()[1]);
  f.insert(Vs({(5ull << 32) | 3}), V(0), 0);
  f.insert(Vs({(6ull << 32) | 3}), V(0), 0);
  f.update_indexes(2);
  // There is one member index per inner sort, in the order the sorts were first met. Id 3 of Expr
  // is in both rows, and id 6 of Other only in row 1.
  const auto& members = f.rebuild_indexes()[0]->members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].sort(), expr_sort()->name());
  EXPECT_EQ(members[0].get(V(3))->size(), 2u);
  EXPECT_EQ(members[1].get(V(6))->span()[0], 1u);

  CompositeColumnIndex direct;
  file_inner_value(direct, expr_sort(), V(1), 3);
  // The same word under another sort is another entry: ids are told apart by sort as well as by
  // number.
  file_inner_value(direct, other, V(1), 3);
  file_inner_value(direct, expr_sort(), V(1), 7);
  file_inner_value(direct, i64_sort(), V(2), 7);
  ASSERT_EQ(direct.members().size(), 3u);
  EXPECT_EQ(std::vector<RowOffset>(direct.members()[0].get(V(1))->begin(),
                                   direct.members()[0].get(V(1))->end()),
            (std::vector<RowOffset>{3, 7}));
  // Clearing empties the member indexes but keeps them, so the sorts need not be set up again.
  direct.clear();
  EXPECT_EQ(direct.members().size(), 3u);
  EXPECT_FALSE(direct.members()[0].get(V(1)));
}

// ---------------------------------------------------------------- rebuild

struct Db {
  UnionFind uf;
  FunctionMap functions;
  // The name is read before the function is moved from. The congruence test keeps references to
  // two added functions at once, so adding one must leave the earlier ones in place.
  Function& add(Function f) {
    const EngineSymbol n = f.name();
    return functions.insert({n, std::move(f)}).first.value();
  }
};

TEST(Rebuild, PrimitiveColumnsAreLeftAlone) {
  Db db;
  Function& f = db.add(make_function("prim", FunctionSubtype::Custom, {i64_sort()}, i64_sort()));
  f.insert(Vs({1}), V(2), 0);
  // Only class 0 exists. The integers 1 and 2 stored in the row would be out of range as ids, so
  // looking them up would throw.
  db.uf.make_set();
  auto r = f.rebuild(db.uf, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 0u);
  EXPECT_TRUE(r->deferred.empty());
  auto total = rebuild_functions(db.functions, db.uf, 1, {});
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 0u);
  EXPECT_EQ(f.nodes().num_rows(), 1u);
}

// Keys 0 and 1 become one class, so rows 0 to 2 and 1 to 3 collide on key 0 with different
// outputs. What happens next depends on the merge mode alone.
TEST(Rebuild, CollidingRowsReconcileByMergeMode) {
  for (MergeMode mode : {MergeMode::Union, MergeMode::AssertEqual, MergeMode::Expression}) {
    Db db;
    const FunctionSubtype sub =
        mode == MergeMode::Union ? FunctionSubtype::Constructor : FunctionSubtype::Custom;
    Function& f = db.add(make_function("m", sub, {expr_sort()}, expr_sort(),
                                       mode == MergeMode::Expression));
    ASSERT_EQ(f.merge(), mode);
    for (int i = 0; i < 4; ++i) db.uf.make_set();
    f.insert(Vs({0}), V(2), 0);
    f.insert(Vs({1}), V(3), 0);
    db.uf.union_(0, 1, expr_sort()->name());
    // Rebuilding a single function works from the recent ids, so the staged union has to be moved
    // over first. rebuild_functions needs no such call from its users.
    db.uf.next_generation();
    auto r = f.rebuild(db.uf, 1);
    // The outputs 2 and 3 are not in one class, so this mode reports an error with the function
    // and both values.
    if (mode == MergeMode::AssertEqual) {
      ASSERT_FALSE(r);
      const auto* m = r.error().as<EngineError::MergeError>();
      ASSERT_TRUE(m);
      EXPECT_EQ(m->function, f.name());
      EXPECT_EQ(m->old_value, V(2));
      EXPECT_EQ(m->new_value, V(3));
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(f.nodes().len(), 1u);
    EXPECT_EQ(f.get(Vs({0})), V(2));
    // Joining the outputs is itself a union, counted in the result; the older output 2 stays the
    // root.
    if (mode == MergeMode::Union) {
      EXPECT_EQ(r->count, 1u);
      EXPECT_EQ(db.uf.find(3), 2u);
      EXPECT_TRUE(r->deferred.empty());
    } else {
      // The function cannot compute the merge itself. It keeps the old value for now and hands
      // back the key with both outputs, which rebuild_functions resolves through its callback.
      EXPECT_EQ(r->count, 0u);
      ASSERT_EQ(r->deferred.size(), 1u);
      EXPECT_EQ(r->deferred[0].inputs, Inputs({V(0)}));
      EXPECT_EQ(r->deferred[0].old_value, V(2));
      EXPECT_EQ(r->deferred[0].new_value, V(3));
    }
  }
}

TEST(Rebuild, MergeFailuresReachTheCaller) {
  Db db;
  db.add(make_function("keep", FunctionSubtype::Custom, {expr_sort()}, i64_sort(), true));
  for (int i = 0; i < 2; ++i) db.uf.make_set();
  Function& f = db.functions.find(EngineSymbol::intern("keep")).value();
  f.insert(Vs({0}), V(10), 0);
  f.insert(Vs({1}), V(20), 0);
  db.uf.union_(0, 1, expr_sort()->name());
  auto failing = [](const Function&, Value, Value) -> std::expected<Value, EngineError> {
    return std::unexpected(EngineError(NotFoundError{"merge left no value"}));
  };
  // Both rows land on key 0, the merge is deferred, and the callback's error must come back
  // unchanged.
  auto r = rebuild_functions(db.functions, db.uf, 1, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Not found: merge left no value");

  // With a working merge the merged value is written.
  Db ok;
  Function& g = ok.add(make_function("max", FunctionSubtype::Custom, {expr_sort()}, i64_sort(), true));
  for (int i = 0; i < 2; ++i) ok.uf.make_set();
  g.insert(Vs({0}), V(10), 0);
  g.insert(Vs({1}), V(20), 0);
  ok.uf.union_(0, 1, expr_sort()->name());
  auto max = [](const Function&, Value a, Value b) -> std::expected<Value, EngineError> {
    return Value(std::max(a.bits, b.bits));
  };
  ASSERT_TRUE(rebuild_functions(ok.functions, ok.uf, 1, max));
  // The result 20 comes from the callback, which shows that the deferred merge was written over
  // the kept value 10.
  EXPECT_EQ(g.get(Vs({0})), V(20));
  EXPECT_EQ(g.nodes().len(), 1u);
}

// Random terms over two constructors, random unions, then rebuild; the
// result must be the congruence closure a naive fixpoint computes, with every
// live row canonical.
TEST(Rebuild, ReachesTheCongruenceClosure) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    Db db;
    Function& f = db.add(make_function("f", FunctionSubtype::Constructor, {expr_sort()}, expr_sort()));
    Function& g = db.add(
        make_function("g", FunctionSubtype::Constructor, {expr_sort(), expr_sort()}, expr_sort()));
    const int leaves = 6;
    for (int i = 0; i < leaves; ++i) db.uf.make_set();
    struct Row {
      bool is_g;
      ClassId a, b, out;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i) {
      // Arguments are drawn from all classes made so far, including the outputs of earlier rows,
      // so terms nest and one union can set off others further up.
      const ClassId a = rng() % db.uf.size(), b = rng() % db.uf.size();
      const bool is_g = rng() % 2;
      Function& fn = is_g ? g : f;
      std::vector<Value> in = is_g ? Vs({a, b}) : Vs({a});
      // A tuple already present has its output class, so it is skipped and the oracle's list stays
      // free of repeats.
      if (auto have = fn.get(in)) continue;
      const ClassId out = db.uf.make_set();
      fn.insert(in, V(out), 0);
      rows.push_back({is_g, a, b, out});
    }
    // The oracle's classes: plain parent array with the same unions.
    std::vector<ClassId> p(db.uf.size());
    for (ClassId i = 0; i < p.size(); ++i) p[i] = i;
    auto root = [&](ClassId x) {
      while (p[x] != x) x = p[x];
      return x;
    };
    for (int u = 0; u < 4; ++u) {
      const ClassId a = rng() % leaves, b = rng() % leaves;
      db.uf.union_(a, b, expr_sort()->name());
      // The same union is made on the oracle's side. Which root wins does not matter, since only
      // the grouping is compared.
      p[root(b)] = root(a);
    }
    // Two rows of the same constructor whose arguments are in the same classes must have outputs
    // in one class. Passes repeat because one merge can make further arguments equal; each merge
    // lowers the number of classes, so the loop ends.
    for (bool again = true; again;) {
      again = false;
      for (const auto& r1 : rows) {
        for (const auto& r2 : rows) {
          if (r1.is_g != r2.is_g || root(r1.a) != root(r2.a)) continue;
          if (r1.is_g && root(r1.b) != root(r2.b)) continue;
          if (root(r1.out) != root(r2.out)) {
            p[root(r2.out)] = root(r1.out);
            again = true;
          }
        }
      }
    }
    // Both functions are constructors, whose collisions are settled by unions, so no merge
    // callback is needed.
    ASSERT_TRUE(rebuild_functions(db.functions, db.uf, 1, {}));
    for (ClassId x = 0; x < p.size(); ++x) {
      for (ClassId y = 0; y < p.size(); ++y) {
        // The root ids may differ between the two sides, so each pair is tested for being together
        // or apart.
        ASSERT_EQ(root(x) == root(y), db.uf.find(x) == db.uf.find(y)) << x << " " << y;
      }
    }
    for (Function* fn : {&f, &g}) {
      std::set<std::vector<std::uint64_t>> keys;
      fn->nodes().iter(true, [&](std::size_t, const RowView& row) {
        std::vector<std::uint64_t> k;
        for (Value v : row.inputs) {
          EXPECT_EQ(db.uf.find(v.bits), v.bits);
          k.push_back(v.bits);
        }
        EXPECT_EQ(db.uf.find(row.out.value.bits), row.out.value.bits);
        // Two live rows with the same canonical inputs would be a collision left unresolved; the
        // second insertion into the set would fail.
        EXPECT_TRUE(keys.insert(k).second);
      });
    }
    // Unions made during the rebuild are worked off as well, so neither generation has ids left to
    // process.
    for (const auto& [k, ids] : db.uf.recent_ids()) EXPECT_TRUE(ids.empty());
    for (const auto& [k, ids] : db.uf.staged_ids()) EXPECT_TRUE(ids.empty());
  }
}

TEST(Rebuild, ContainerColumnsAreFoundThroughTheirCompositeIndex) {
  Db db;
  const SortHandle pair = std::make_shared<PairSort>(expr_sort(), expr_sort());
  Function& f = db.add(make_function("holds", FunctionSubtype::Custom, {pair}, i64_sort()));
  for (int i = 0; i < 8; ++i) db.uf.make_set();
  // Row i packs i in the high half and i + 1 in the low half, so id 3 appears once in each
  // position, in rows 2 and 3.
  for (std::uint64_t i = 0; i < 6; ++i) f.insert(Vs({(i << 32) | (i + 1)}), V(i), 0);
  // A first rebuild files the rows in the composite index before any class changes.
  ASSERT_TRUE(rebuild_functions(db.functions, db.uf, 0, {}));
  db.uf.union_(7, 3, expr_sort()->name());
  ASSERT_TRUE(rebuild_functions(db.functions, db.uf, 1, {}));
  // Rows 2 (3 inside) and 3 (3 inside) were rewritten; 3 became 7.
  EXPECT_EQ(f.get(Vs({(2ull << 32) | 7})), V(2));
  EXPECT_EQ(f.get(Vs({(7ull << 32) | 4})), V(3));
  EXPECT_FALSE(f.get(Vs({(2ull << 32) | 3})));
  // The two new words match no other row, so nothing collides and all six tuples remain.
  EXPECT_EQ(f.nodes().len(), 6u);
}

// ------------------------------------------------- contents, row filters

TEST(Contents, SetsAndMultisetsMergeElementsThatBecameEqual) {
  UnionFind uf;
  for (int i = 0; i < 3; ++i) uf.make_set();
  // The flag is set back by hand before the later checks, so that a true left by an earlier call
  // cannot satisfy them.
  bool changed = false;
  EXPECT_EQ(canonicalize_set_contents(Vs({0, 1, 2}), *expr_sort(), uf, changed), Vs({0, 1, 2}));
  EXPECT_FALSE(changed);
  MultisetContents ms{{{V(1), 2}, {V(2), 1}}, 3};
  EXPECT_EQ(canonicalize_multiset_contents(ms, *expr_sort(), uf, changed), ms);
  EXPECT_FALSE(changed);

  uf.union_(1, 2, expr_sort()->name());
  EXPECT_EQ(canonicalize_set_contents(Vs({1, 2}), *expr_sort(), uf, changed), Vs({1}));
  EXPECT_TRUE(changed);
  changed = false;
  auto merged = canonicalize_multiset_contents(ms, *expr_sort(), uf, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(merged, (MultisetContents{{{V(1), 3}}, 3}));
  // Order follows the canonical words, not the old order.
  uf.union_(2, 0, expr_sort()->name());
  changed = false;
  // The root of 2 is 1, which won over 0 in the last union. Both elements map to 1 and the set
  // keeps one of them.
  EXPECT_EQ(canonicalize_set_contents(Vs({0, 2}), *expr_sort(), uf, changed), Vs({1}));
}

TEST(RowFilter, KeepsLiveInWindowRowsPassingConditions) {
  Table t(2);
  t.insert(Vs({1, 1}), V(5), 1);  // 0
  t.insert(Vs({1, 2}), V(5), 2);  // 1
  t.insert(Vs({3, 3}), V(6), 3);  // 2
  t.insert(Vs({4, 4}), V(4), 4);  // 3
  t.set_subsumed(Vs({4, 4}));
  t.insert(Vs({1, 2}), V(7), 5);  // 1 stale, 4
  // The offsets are out of order on purpose, and 99 lies past the table's end. The filter keeps
  // the given order and drops what it cannot use.
  const std::vector<RowOffset> offs = {4, 0, 1, 2, 3, 99};
  auto run = [&](bool subsumed, Window w, std::vector<ColumnCondition> conds) {
    RowFilter filter(offs, t, subsumed, w, std::move(conds));
    std::vector<RowOffset> out;
    while (auto r = filter.next()) out.push_back(*r);
    // A filter that has run out stays that way when asked again.
    EXPECT_FALSE(filter.next());
    return out;
  };
  // Row 1 is stale, row 3 is subsumed and 99 does not exist, which leaves 4, 0 and 2.
  EXPECT_EQ(run(false, {}, {}), (std::vector<RowOffset>{4, 0, 2}));
  EXPECT_EQ(run(true, {}, {}), (std::vector<RowOffset>{4, 0, 2, 3}));
  // The upper bound is excluded, so row 4 at time 5 is out. Row 1 has time 2 but is stale.
  EXPECT_EQ(run(true, {2, 5}, {}), (std::vector<RowOffset>{2, 3}));
  // A condition holding an index compares two columns of the same row: (1, 1), (3, 3) and (4, 4)
  // pass, while (1, 2) fails.
  EXPECT_EQ(run(true, {}, {{0, std::size_t{1}}}), (std::vector<RowOffset>{0, 2, 3}));
  // Index 2, one past the two inputs, is the output. Only row 3 has an output, 4, equal to its
  // first input.
  EXPECT_EQ(run(true, {}, {{0, std::size_t{2}}}), (std::vector<RowOffset>{3}));
  // Column 7 also reads the output, being past the inputs. Rows 0 and 4 both start with 1, but row
  // 4 has output 7, so only row 0 meets both conditions.
  EXPECT_EQ(run(true, {}, {{7, V(5)}, {0, V(1)}}), (std::vector<RowOffset>{0}));
}

}  // namespace
