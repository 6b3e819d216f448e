// Finite sets, elements ascending by word.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "trellune/db/contents.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/container/element_sort_impl.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
namespace {

// The one order that sets use: storage, searches and the set operations must all agree on it. It
// compares words as unsigned, so in a set of i64 the element -1 comes after 1.
bool by_bits(Value a, Value b) { return a.bits < b.bits; }

// Sorting brings equal words together, and unique drops repeats only between neighbours, so the
// order of these steps matters. Words 5, 2, 5 become 2, 5, 5 and then 2, 5.
SetValues normalised(std::vector<Value> elements) {
  std::sort(elements.begin(), elements.end(), by_bits);
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  return SetValues{std::move(elements)};
}

bool has(const SetValues& s, Value x) {
  return std::binary_search(s.elements.begin(), s.elements.end(), x, by_bits);
}

using Args = std::span<const Value>;
using Sorts = std::span<const SortHandle>;
using SetOp = void (*)(const std::vector<Value>&, const std::vector<Value>&, std::vector<Value>&);

// This and the next two functions walk two sorted, distinct inputs in one pass and append a
// sorted, distinct result, which can be interned without normalised. For {1, 2, 3} and {2, 4} they
// give {1, 2, 3, 4}, {1, 3} and {2}.
void set_union(const std::vector<Value>& a, const std::vector<Value>& b, std::vector<Value>& out) {
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), by_bits);
}
void set_diff(const std::vector<Value>& a, const std::vector<Value>& b, std::vector<Value>& out) {
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), by_bits);
}
void set_intersect(const std::vector<Value>& a, const std::vector<Value>& b,
                   std::vector<Value>& out) {
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), by_bits);
}

}  // namespace

std::size_t SetValues::hash() const { return hash_words(elements); }

// An empty set is written as set-of, not set-empty, although both primitives build the same value
// from no elements.
const ElementSortNames SetSort::kNames("SetSort", "sets", "set-of", "set-of", "set store",
                                       "Set sort must have sort as argument",
                                       "Sets nested with other EqSort containers are not allowed");

// Replacing ids can make two elements equal or put them out of order, so the elements come back as
// a whole new list, not edited in place as the vector version does.
SetValues canonical_contents(SetValues old, const Sort& element, ClassFinder& uf, bool& changed) {
  return SetValues{canonicalize_set_contents(old.elements, element, uf, changed)};
}

void SetSort::register_primitives(SortHandle self, TypeInfo& info) const {
  const auto set = sort_cast<SetSort>(self);
  const SortHandle unit = info.get_sort<UnitSort>();
  const SortHandle i64 = info.get_sort<I64Sort>();
  const SortHandle& e = element_;
  info.add_primitive(ContainerPrimitive::fixed(
      "rebuild", {self, self},
      [set](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        if (!ctx.egraph) return not_in_facts(ctx, "rebuild");
        std::vector<Value> elements = set->load(a[0]).elements;
        for (Value& x : elements) x = rebuild_element(ctx, set->element(), x);
        // The rebuilt elements were written over a sorted list and may now repeat or be out of
        // order, so they pass through normalised before being interned.
        return set->intern(normalised(std::move(elements)));
      },
      true));
  info.add_primitive(ContainerPrimitive::variadic(
      "set-of", e, self, [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        return set->intern(normalised(std::vector<Value>(a.begin(), a.end())));
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "set-empty", {self}, [set](Args, Sorts, const EngineContext&) -> std::optional<Value> {
        return set->intern(SetValues{});
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "set-insert", {self, e, self},
      [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        SetValues s = set->load(a[0]);
        auto it = std::lower_bound(s.elements.begin(), s.elements.end(), a[1], by_bits);
        // An element already present returns the argument's own word, without interning again.
        // Otherwise the iterator stands at the first larger word, and inserting there keeps the
        // order: 4 goes between 3 and 7.
        if (it != s.elements.end() && *it == a[1]) return a[0];
        s.elements.insert(it, a[1]);
        return set->intern(std::move(s));
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("set-not-contains", {self, e, unit},
                                [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  if (has(set->load(a[0]), a[1])) return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(
      ContainerPrimitive::fixed("set-contains", {self, e, unit},
                                [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  if (!has(set->load(a[0]), a[1])) return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "set-remove", {self, e, self},
      [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        SetValues s = set->load(a[0]);
        auto it = std::lower_bound(s.elements.begin(), s.elements.end(), a[1], by_bits);
        // Removing an absent element is no failure: the set comes back as it was.
        if (it == s.elements.end() || *it != a[1]) return a[0];
        s.elements.erase(it);
        return set->intern(std::move(s));
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("set-get", {self, i64, e},
                                [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  const SetValues s = set->load(a[0]);
                                  // Unsigned: a negative index is out of range too.
                                  if (a[1].bits >= s.elements.size()) return std::nullopt;
                                  // Indexes follow the word order, not the order of insertion: in
                                  // a set with words 3 and 7, index 0 gives 3, index 1 gives 7 and
                                  // index 2 gives no value.
                                  return s.elements[static_cast<std::size_t>(a[1].bits)];
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "set-length", {self, i64},
      [set](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        return Value::from_i64(static_cast<std::int64_t>(set->load(a[0]).elements.size()));
      }));
  const std::pair<const char*, SetOp> binary[] = {
      {"set-union", &set_union}, {"set-diff", &set_diff}, {"set-intersect", &set_intersect}};
  // The lambda copies op, because the table lives only as long as this registration call while the
  // primitive runs later.
  for (const auto& [name, op] : binary) {
    info.add_primitive(ContainerPrimitive::fixed(
        name, {self, self, self},
        [set, op](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
          const SetValues x = set->load(a[0]);
          const SetValues y = set->load(a[1]);
          SetValues out;
          op(x.elements, y.elements, out.elements);
          return set->intern(std::move(out));
        }));
  }
}

// The header declares this instantiation extern, so the members are emitted here and other files
// link against them.
template class ElementSort<SetSort, SetValues>;

}  // namespace trellune
