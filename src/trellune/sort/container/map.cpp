// Finite maps from keys to values, entries ordered by key word.
#include <fmt/format.h>

#include <algorithm>

#include "trellune/extract/extract.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/container/sorts.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
namespace {

using Entries = std::vector<std::pair<Value, Value>>;

// Compares the raw key words and ignores the value, so a search can use a pair with a dummy value.
bool key_less(const std::pair<Value, Value>& a, const std::pair<Value, Value>& b) {
  return a.first.bits < b.first.bits;
}

// Entries in their old order, keys possibly changed: sorted again, and of
// entries that now share a key the last one wins.
MapContents sorted_map(Entries entries) {
  // The sort has to be stable: entries with equal keys keep their old order, which decides the one
  // that wins. If key 5 turns into 1 in {1:a, 2:b, 5:c}, the sorted run is 1:a, 1:c, 2:b and the
  // result {1:c, 2:b}.
  std::stable_sort(entries.begin(), entries.end(), key_less);
  MapContents out;
  out.entries.reserve(entries.size());
  for (const auto& e : entries) {
    // Equal keys are neighbours after sorting, so comparing with the last entry kept is enough.
    if (!out.entries.empty() && out.entries.back().first == e.first) {
      out.entries.back().second = e.second;
    } else {
      out.entries.push_back(e);
    }
  }
  return out;
}

// Binary search, so `entries` must be in key_less order. lower_bound may stop at a larger key,
// hence the equality test; an absent key gives end().
Entries::iterator find_key(Entries& entries, Value key) {
  auto it = std::lower_bound(entries.begin(), entries.end(), std::pair{key, Value()}, key_less);
  return it != entries.end() && it->first == key ? it : entries.end();
}

}  // namespace

// Chains the pairs in order, starting from the entry count. Equal maps hash alike because entries
// are kept sorted by key with no key twice.
std::size_t MapContents::hash() const {
  std::size_t h = entries.size();
  for (const auto& [k, v] : entries) {
    const Value pair[2] = {k, v};
    h = hash_words(pair, h);
  }
  return h;
}

std::expected<SortHandle, TypeError> MapSort::make_sort(TypeInfo& info, EngineSymbol name,
                                                        std::span<const SurfaceExpr> args) {
  // Exactly two arguments are accepted, which keeps the indexes 0 and 1 below in range for both
  // `sorts` and `args`.
  auto sorts = presort_element_sorts(info, name, args, 2,
                                     "Map sort must have a key sort and a value sort as arguments");
  if (!sorts) return std::unexpected(std::move(sorts.error()));
  const SortHandle& key = (*sorts)[0];
  const SortHandle& value = (*sorts)[1];
  constexpr const char* kNested = "Maps nested with other EqSort containers are not allowed";
  // A key may be a container as long as it holds no e-classes, while the value check below refuses
  // every container sort. Each error points at the argument concerned.
  if (key->is_eq_container_sort()) {
    return std::unexpected(TypeError(TypeError::DisallowedSort{name, kNested, args[0].span()}));
  }
  if (value->is_container_sort()) {
    return std::unexpected(TypeError(TypeError::DisallowedSort{name, kNested, args[1].span()}));
  }
  return std::make_shared<const MapSort>(name, key, value);
}

std::string MapSort::fmt() const {
  return fmt::format("MapSort {{ name: {}, key: {}, value: {}, maps: {} entries }}", name_,
                     key_->fmt(), value_->fmt(), store_.size());
}

bool MapSort::is_eq_container_sort() const { return key_->is_eq_sort() || value_->is_eq_sort(); }

// Each entry adds its key and then its value, so a map of 2 entries gives 4 pairs.
InnerValues MapSort::inner_values(Value v) const {
  InnerValues out;
  for (const auto& [k, x] : load(v).entries) {
    out.emplace_back(key_, k);
    out.emplace_back(value_, x);
  }
  return out;
}

void MapSort::for_each_inner_value(Value v, InnerValueCallback f) const {
  for_each_eq_value(inner_values(v), f);
}

// Two keys may become the same word here, so the entries go through sorted_map again before
// interning; a later entry then replaces an earlier one.
bool MapSort::canonicalize(Value& v, ClassFinder& uf) const {
  Entries entries = load(v).entries;
  bool changed = false;
  for (auto& [k, x] : entries) {
    changed |= key_->canonicalize(k, uf);
    changed |= value_->canonicalize(x, uf);
  }
  v = intern(sorted_map(std::move(entries)));
  return changed;
}

void MapSort::register_primitives(SortHandle self, TypeInfo& info) const {
  // The primitives capture this shared handle instead of `this`, so the sort and its store live as
  // long as they do.
  const auto map = sort_cast<MapSort>(self);
  const SortHandle unit = info.get_sort<UnitSort>();
  const SortHandle i64 = info.get_sort<I64Sort>();
  const SortHandle& k = key_;
  const SortHandle& x = value_;
  using Args = std::span<const Value>;
  using Sorts = std::span<const SortHandle>;
  info.add_primitive(ContainerPrimitive::fixed(
      "rebuild", {self, self},
      [map](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        // Class roots come from the running engine, so there is no answer in a query.
        if (!ctx.egraph) return not_in_facts(ctx, "rebuild");
        Entries entries = map->load(a[0]).entries;
        for (auto& [key, value] : entries) {
          // Changed keys can be out of order or equal, which sorted_map repairs as it does in
          // canonicalize.
          key = rebuild_element(ctx, map->key(), key);
          value = rebuild_element(ctx, map->value(), value);
        }
        return map->intern(sorted_map(std::move(entries)));
      },
      true));
  info.add_primitive(ContainerPrimitive::fixed(
      "map-empty", {self}, [map](Args, Sorts, const EngineContext&) -> std::optional<Value> {
        return map->intern(MapContents{});
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("map-insert", {self, k, x, self},
                                [map](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  // The edit is made on a copy and interned as a new value; the
                                  // map behind a[0] stays as it was for others that hold it.
                                  MapContents m = map->load(a[0]);
                                  // find_key would not do here, as an absent key still needs its
                                  // insertion point. With keys 2 and 5, inserting 4 finds the
                                  // entry of 5 and goes in before it, so the order holds.
                                  auto it = std::lower_bound(m.entries.begin(), m.entries.end(),
                                                             std::pair{a[1], Value()}, key_less);
                                  if (it != m.entries.end() && it->first == a[1]) {
                                    it->second = a[2];
                                  } else {
                                    m.entries.insert(it, {a[1], a[2]});
                                  }
                                  return map->intern(std::move(m));
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "map-get", {self, k, x}, [map](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        MapContents m = map->load(a[0]);
        auto it = find_key(m.entries, a[1]);
        // An absent key simply gives no value; no message is raised.
        if (it == m.entries.end()) return std::nullopt;
        return it->second;
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("map-not-contains", {self, k, unit},
                                [map](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  MapContents m = map->load(a[0]);
                                  // Works as a test: unit when the key is absent, no value when it
                                  // is present. "map-contains" below is the reverse.
                                  if (find_key(m.entries, a[1]) != m.entries.end())
                                    return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(
      ContainerPrimitive::fixed("map-contains", {self, k, unit},
                                [map](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  MapContents m = map->load(a[0]);
                                  if (find_key(m.entries, a[1]) == m.entries.end())
                                    return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(
      ContainerPrimitive::fixed("map-remove", {self, k, self},
                                [map](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  MapContents m = map->load(a[0]);
                                  auto it = find_key(m.entries, a[1]);
                                  // Nothing to remove, so the same value is returned without
                                  // interning again.
                                  if (it == m.entries.end()) return a[0];
                                  m.entries.erase(it);
                                  return map->intern(std::move(m));
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "map-length", {self, i64},
      [map](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        return Value::from_i64(static_cast<std::int64_t>(map->load(a[0]).entries.size()));
      }));
}

// Writes the map as nested "map-insert" calls around "map-empty". If any key or value has no term,
// neither has the map.
std::optional<ExtractedTerm> MapSort::extract_term(const EngineContext& ctx, Value v,
                                                   Extractor* extractor, TermBuilder& terms) const {
  const MapContents m = load(v);
  static const EngineSymbol kEmpty = EngineSymbol::intern("map-empty");
  static const EngineSymbol kInsert = EngineSymbol::intern("map-insert");
  TermId term = terms.make_app(kEmpty, {});
  Cost cost = 0;
  // Going backwards puts the first entry outermost: {1:a, 2:b} becomes (map-insert (map-insert
  // (map-empty) 2 b) 1 a). Keys are distinct, so evaluating the inserts in this order gives the
  // same map.
  for (auto it = m.entries.rbegin(); it != m.entries.rend(); ++it) {
    auto key = inner_term(ctx, extractor, terms, key_, it->first);
    if (!key) return std::nullopt;
    auto value = inner_term(ctx, extractor, terms, value_, it->second);
    if (!value) return std::nullopt;
    const TermId children[3] = {term, key->term, value->term};
    term = terms.make_app(kInsert, children);
    // Only keys and values count towards the cost; the inserts and the empty map add nothing, so
    // an empty map costs 0.
    cost = saturating_add(saturating_add(cost, key->cost), value->cost);
  }
  return ExtractedTerm{cost, term};
}

}  // namespace trellune
