// The type registry: the built-in sorts and presorts in their fixed order,
// overload lists, lookups and the failure of a second sort of one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"
#include "trellune/util/fault.hpp"

namespace {

using namespace trellune;

EngineSymbol sym(std::string_view s) { return EngineSymbol::intern(s); }

// Copies the keys in the map's own iteration order, so the tests that compare its result check
// order as well as membership.
template <class Map>
std::vector<std::string> keys(const Map& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.emplace_back(k.str());
  return out;
}

TEST(TypeInfo, BuiltInSortsAndPresortsInFixedOrder) {
  const TypeInfo info = TypeInfo::make_default();
  EXPECT_EQ(keys(info.sorts()),
            (std::vector<std::string>{"Unit", "String", "bool", "i64", "f64", "BigInt", "BigRat"}));
  EXPECT_EQ(keys(info.presorts()),
            (std::vector<std::string>{"Map", "Set", "Vec", "UnstableFn", "MultiSet"}));
  std::vector<std::string> debug;
  // fmt() gives the debug name and name() the language name, so "UnitSort" and "Unit" belong to
  // one sort. Both lists must stay in step when a built-in is added.
  for (const auto& [k, s] : info.sorts()) debug.push_back(s->fmt());
  EXPECT_EQ(debug, (std::vector<std::string>{"UnitSort", "StringSort", "BoolSort", "I64Sort",
                                             "F64Sort", "BigIntSort", "BigRatSort"}));
}

TEST(TypeInfo, ReservedPrimitiveNames) {
  const TypeInfo info = TypeInfo::make_default();
  for (const char* n : {"set-of", "rebuild", "map-length", "vec-remove", "unstable-app",
                        "unstable-multiset-map", "multiset-sum"})
    EXPECT_TRUE(info.is_reserved_primitive(sym(n))) << n;
  // Reserved names and registered primitives are separate tables: "+" has overloads but is not
  // reserved, and "multiset-pick" is in neither.
  EXPECT_FALSE(info.is_reserved_primitive(sym("multiset-pick")));
  EXPECT_FALSE(info.is_reserved_primitive(sym("+")));
  EXPECT_EQ(info.reserved_primitives().size(), 8u + 11u + 11u + 2u + 8u);
  // "rebuild" is reserved once, by Map.
  EXPECT_EQ(info.reserved_primitives().begin()->first.str(), "rebuild");
}

TEST(TypeInfo, OverloadsKeepRegistrationOrder) {
  const TypeInfo info = TypeInfo::make_default();
  const auto* plus = info.primitives(sym("+"));
  ASSERT_NE(plus, nullptr);
  // Fatal on purpose: the code below indexes entry 0 and reads entries 1 to 4.
  ASSERT_EQ(plus->size(), 5u);
  // String's "+" comes first and takes any number of Strings.
  const auto first = (*plus)[0]->get_type_constraints(Span());
  // The constraint's dynamic type tells the two kinds of overload apart. The String one names one
  // sort for its arguments, while the numeric ones carry a fixed list of sorts.
  EXPECT_NE(dynamic_cast<const SameSortConstraint*>(first.get()), nullptr);
  std::vector<std::string> numeric;
  // Starts at 1 to skip String. The first sort of each list names the overload's owner, and the
  // sequence follows the order in which the built-in sorts stand in the registry.
  for (std::size_t i = 1; i < plus->size(); ++i) {
    const auto c = (*plus)[i]->get_type_constraints(Span());
    const auto* fixed = dynamic_cast<const FixedSortsConstraint*>(c.get());
    ASSERT_NE(fixed, nullptr);
    numeric.emplace_back(fixed->sorts()[0]->name().str());
  }
  EXPECT_EQ(numeric, (std::vector<std::string>{"i64", "f64", "BigInt", "BigRat"}));

  // Adds up the overloads, not the names, so "+" alone counts for 5 of the 102. A primitive added
  // to any built-in sort changes this total.
  std::size_t total = 0;
  for (const auto& [name, list] : info.primitive_table()) total += list.size();
  // Unit 1, String 2, bool 5, i64 27, f64 17, BigInt 26, BigRat 23, value-eq.
  EXPECT_EQ(total, 1u + 2 + 5 + 27 + 17 + 26 + 23 + 1);
  EXPECT_EQ(info.primitive_table().begin()->first.str(), "!=");
  // Stepping back with end() - 1 needs random access iterators, so a table kept in a std::map
  // would not compile here.
  EXPECT_EQ((info.primitive_table().end() - 1)->first.str(), "value-eq");
  EXPECT_EQ(info.primitives(sym("to-string"))->size(), 3u);
  EXPECT_EQ(info.primitives(sym("multiset-pick")), nullptr);
}

TEST(TypeInfo, SecondSortOfOneNameIsRefused) {
  TypeInfo info = TypeInfo::make_default();
  // The clash is on the name alone: an EqSort called "i64" is refused although its class differs
  // from the I64Sort already there.
  const auto r = info.add_sort(std::make_shared<EqSort>(sym("i64")), Span());
  ASSERT_FALSE(r);
  const auto* bound = r.error().as<TypeError::SortAlreadyBound>();
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->name.str(), "i64");
  // A refused sort must leave no trace. The count stays at 7, and "i64" still leads to the
  // original object.
  EXPECT_EQ(info.sorts().size(), 7u);
  EXPECT_EQ(info.sort(sym("i64"))->fmt(), "I64Sort");

  // A free name is accepted and goes to the end, behind the seven built-ins.
  ASSERT_TRUE(info.add_sort(std::make_shared<EqSort>(sym("Expr")), Span()));
  EXPECT_TRUE(info.sort(sym("Expr"))->is_eq_sort());
  EXPECT_EQ(keys(info.sorts()).back(), "Expr");
  EXPECT_FALSE(info.add_presort(Presort{sym("Map"), nullptr, {}}, Span()));
}

// A sort whose primitive mentions the sort itself: it must already be
// registered while its primitives register.
class SelfSort final : public Sort {
 public:
  std::string fmt() const override { return "SelfSort"; }
  EngineSymbol name() const override { return sym("Self"); }
  void register_primitives(SortHandle self, TypeInfo& info) const override {
    // Compares handles, so it asks for this very object and not just for some sort named "Self".
    // If add_sort stored the sort only after this call, the lookup could not find it and the flag
    // would stay false.
    seen_in_registry = info.sort(name()) == self;
    info.add_primitive(std::make_shared<FixedPrimitive>(
        "self-id", std::vector<SortHandle>{self, self},
        [](std::span<const Value> a) { return std::optional<Value>(a[0]); }));
  }
  std::optional<ExtractedTerm> extract_term(const EngineContext&, Value, Extractor*,
                                            TermBuilder&) const override {
    return std::nullopt;
  }
  // Mutable because register_primitives is const and still has to record what it saw.
  mutable bool seen_in_registry = false;
};

TEST(TypeInfo, SortIsVisibleWhileItsPrimitivesRegister) {
  TypeInfo info = TypeInfo::make_default();
  // Kept as a pointer to the concrete class so that the flag can be read after add_sort has taken
  // the sort.
  auto s = std::make_shared<SelfSort>();
  ASSERT_TRUE(info.add_sort(s, Span()));
  EXPECT_TRUE(s->seen_in_registry);
  ASSERT_NE(info.primitives(sym("self-id")), nullptr);
}

TEST(TypeInfo, GetSortByTypeAndItsFault) {
  const TypeInfo info = TypeInfo::make_default();
  EXPECT_EQ(info.get_sort<I64Sort>()->name().str(), "i64");
  // Lookup by C++ type and lookup by name must reach the same object, since sorts are compared by
  // handle.
  EXPECT_EQ(info.get_sort<I64Sort>(), info.sort(sym("i64")));
  // A default-constructed registry holds no built-ins, unlike make_default(), so the lookup by
  // type has nothing to find.
  const TypeInfo empty;
  try {
    empty.get_sort<I64Sort>();
    FAIL();
  } catch (const EngineFault& e) {
    // The whole text is compared, path included, so the wording of the fault is fixed by this
    // test.
    EXPECT_STREQ(e.what(), "Failed to lookup sort: trellune::sort::i64::I64Sort");
  }
}

TEST(TypeInfo, AddPrimitiveKeepsDuplicates) {
  TypeInfo info = TypeInfo::make_default();
  // Copied out of the list, because the calls below append to that same list and could move its
  // elements, leaving a reference dangling.
  const Prim p = (*info.primitives(sym("value-eq")))[0];
  info.add_primitive(p);
  info.add_primitive(p);
  // One built-in entry plus two repeats gives 3: nothing is merged, even for the identical handle.
  EXPECT_EQ(info.primitives(sym("value-eq"))->size(), 3u);
}

TEST(TypeInfo, FunctionAndGlobalTables) {
  TypeInfo info = TypeInfo::make_default();
  const SortHandle i = info.get_sort<I64Sort>();
  info.set_func_type(FuncType{sym("f"), FunctionSubtype::Constructor, {i, i}, i});
  info.set_func_type(FuncType{sym("g"), FunctionSubtype::Relation, {}, info.get_sort<UnitSort>()});
  info.set_func_type(FuncType{sym("h"), FunctionSubtype::Custom, {i}, i});
  EXPECT_EQ(
      info.func_type(sym("f"))->to_debug_string(),
      "FuncType { name: f, subtype: Constructor, input: [I64Sort, I64Sort], output: I64Sort }");
  EXPECT_TRUE(info.remove_func_type(sym("g")));
  // The second removal finds nothing and says so by returning false. Taking out the middle entry
  // also keeps "f" before "h".
  EXPECT_FALSE(info.remove_func_type(sym("g")));
  EXPECT_EQ(keys(info.func_types()), (std::vector<std::string>{"f", "h"}));
  EXPECT_EQ(info.func_type(sym("g")), nullptr);

  info.set_global_type(sym("x"), i);
  // Setting a global again replaces its sort, where add_sort would refuse a name already in use.
  info.set_global_type(sym("x"), info.sort(sym("String")));
  EXPECT_EQ(info.global_type(sym("x"))->name().str(), "String");
  EXPECT_EQ(info.global_type(sym("y")), nullptr);
  EXPECT_EQ(info.sort(sym("Nope")), nullptr);
  // Every presort builds its sorts; other names are no presort.
  for (const char* p : {"Map", "Set", "Vec", "UnstableFn", "MultiSet"})
    EXPECT_NE(info.presort(sym(p)), nullptr) << p;
  EXPECT_EQ(info.presort(sym("i64")), nullptr);
}

TEST(TypeInfo, CopiesAreIndependent) {
  const TypeInfo base = TypeInfo::make_default();
  TypeInfo copy = base;
  ASSERT_TRUE(copy.add_sort(std::make_shared<EqSort>(sym("Math")), Span()));
  // The copy gets a new sort and a new global, and neither may show up in the base, so the tables
  // themselves must not be shared. The sort objects may be.
  copy.set_global_type(sym("z"), copy.get_sort<I64Sort>());
  EXPECT_EQ(base.sorts().size(), 7u);
  EXPECT_EQ(base.global_type(sym("z")), nullptr);
  EXPECT_EQ(copy.sorts().size(), 8u);
}

TEST(LiteralOutputSort, FreshSortOfTheLiteralKind) {
  const TypeInfo info = TypeInfo::make_default();
  struct C {
    Literal lit;
    const char* name;
  };
  const C cases[] = {{Literal::Int(3), "i64"},
                     {Literal::Float(1.5), "f64"},
                     {Literal::String(sym("s")), "String"},
                     {Literal::Bool(true), "bool"},
                     {Literal::Unit(), "Unit"}};
  for (const auto& c : cases) {
    // Only the literal is passed and no registry, so the result cannot be the registered object.
    // Callers have to match it by name, not by handle.
    const SortHandle s = literal_output_sort(c.lit);
    EXPECT_EQ(s->name().str(), c.name);
    EXPECT_NE(s, info.sort(sym(c.name)));  // a new object, equal by name
  }
}

}  // namespace
