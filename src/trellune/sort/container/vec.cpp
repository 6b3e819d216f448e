// Finite sequences, repetitions allowed.
#include <fmt/format.h>

#include <algorithm>

#include "trellune/extract/extract.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/container/element_sort_impl.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
namespace {

using Args = std::span<const Value>;
using Sorts = std::span<const SortHandle>;

// The longest result vec-append may build, 268435456 elements.
constexpr std::size_t kMaxLength = std::size_t{1} << 28;

// A linear scan, since elements keep their given order and a binary search would miss some of
// them.
bool contains(const VecValues& v, Value x) {
  return std::find(v.elements.begin(), v.elements.end(), x) != v.elements.end();
}

// An index word inside the vector; a negative one reads as a huge unsigned
// count and so is outside too.
std::optional<std::size_t> position(const VecValues& v, Value index) {
  if (index.bits >= v.elements.size()) return std::nullopt;
  return static_cast<std::size_t>(index.bits);
}

// Prints the index as signed, although position tests it as unsigned, so that -1 is reported as -1
// and not as a huge number.
std::string bad_index(std::string_view prim, Value index, std::size_t length) {
  return fmt::format("{}: index {} is outside a vector of length {}", prim, index.as_i64(), length);
}

}  // namespace

// Order and repetitions are part of the value, so the words are hashed as they stand, without
// sorting.
std::size_t VecValues::hash() const { return hash_words(elements); }

// The empty value has its own constructor here, vec-empty, unlike sets and multisets, where the
// word for the empty value repeats the general one.
const ElementSortNames VecSort::kNames(
    "VecSort", "vecs", "vec-of", "vec-empty", "vec store", "Vec sort must have sort as argument",
    "Vectors nested with other EqSort containers are not allowed");

VecValues canonical_contents(VecValues old, const Sort& element, ClassFinder& uf, bool& changed) {
  // The |= evaluates its right side even when changed is already true, so each element is
  // canonicalized; a short-circuiting || would skip the rest after the first change. It also keeps
  // a true that the caller passed in. Positions carry meaning, so nothing is sorted or merged.
  for (Value& x : old.elements) changed |= element.canonicalize(x, uf);
  return old;
}

void VecSort::register_primitives(SortHandle self, TypeInfo& info) const {
  const auto vec = sort_cast<VecSort>(self);
  const SortHandle unit = info.get_sort<UnitSort>();
  const SortHandle i64 = info.get_sort<I64Sort>();
  const SortHandle& e = element_;
  info.add_primitive(ContainerPrimitive::fixed(
      "rebuild", {self, self},
      [vec](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        if (!ctx.egraph) return not_in_facts(ctx, "rebuild");
        VecValues v = vec->load(a[0]);
        // Each element is replaced in its own position, so length and order survive and, unlike in
        // a set, equal results may stay side by side.
        for (Value& x : v.elements) x = rebuild_element(ctx, vec->element(), x);
        return vec->intern(std::move(v));
      },
      true));
  info.add_primitive(ContainerPrimitive::variadic(
      "vec-of", e, self, [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        return vec->intern(VecValues{std::vector<Value>(a.begin(), a.end())});
      }));
  info.add_primitive(ContainerPrimitive::variadic(
      "vec-append", self, nullptr,
      [vec](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        VecValues out;
        for (Value part : a) {
          // Each part is checked before it is copied, so out never exceeds kMaxLength and the
          // subtraction in the test cannot wrap. With kMaxLength - 1 elements collected, a part of
          // 2 fails and the whole call gives no value.
          const VecValues p = vec->load(part);
          // Appending a vector to itself doubles it: a rule can ask for any size.
          if (p.elements.size() > kMaxLength - out.elements.size())
            return fail_with(
                ctx, fmt::format("vec-append: a vector longer than {} elements", kMaxLength));
          out.elements.insert(out.elements.end(), p.elements.begin(), p.elements.end());
        }
        return vec->intern(std::move(out));
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "vec-empty", {self}, [vec](Args, Sorts, const EngineContext&) -> std::optional<Value> {
        return vec->intern(VecValues{});
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("vec-push", {self, e, self},
                                [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  VecValues v = vec->load(a[0]);
                                  v.elements.push_back(a[1]);
                                  return vec->intern(std::move(v));
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "vec-pop", {self, self}, [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        VecValues v = vec->load(a[0]);
        // pop_back on an empty vector is undefined behaviour, hence the test. Popping an empty
        // vector yields the empty vector again, not a failure.
        if (!v.elements.empty()) v.elements.pop_back();
        return vec->intern(std::move(v));
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("vec-not-contains", {self, e, unit},
                                [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  if (contains(vec->load(a[0]), a[1])) return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(
      ContainerPrimitive::fixed("vec-contains", {self, e, unit},
                                [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  if (!contains(vec->load(a[0]), a[1])) return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "vec-length", {self, i64},
      [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        return Value::from_i64(static_cast<std::int64_t>(vec->load(a[0]).elements.size()));
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("vec-get", {self, i64, e},
                                [vec](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  const VecValues v = vec->load(a[0]);
                                  const auto at = position(v, a[1]);
                                  // An index out of range gives no value and no message here,
                                  // while vec-set and vec-remove pass fail_with a text naming the
                                  // index.
                                  if (!at) return std::nullopt;
                                  return v.elements[*at];
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "vec-set", {self, i64, e, self},
      [vec](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        VecValues v = vec->load(a[0]);
        const auto at = position(v, a[1]);
        // The index must name an existing element, so vec-set cannot append: on a vector of length
        // 3, index 2 works and index 3 fails.
        if (!at) return fail_with(ctx, bad_index("vec-set", a[1], v.elements.size()));
        // This changes a loaded copy; the vector behind a[0] keeps its contents and the edited one
        // is interned as a value of its own.
        v.elements[*at] = a[2];
        return vec->intern(std::move(v));
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "vec-remove", {self, i64, self},
      [vec](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        VecValues v = vec->load(a[0]);
        const auto at = position(v, a[1]);
        if (!at) return fail_with(ctx, bad_index("vec-remove", a[1], v.elements.size()));
        // Later elements move down by one: removing index 1 from [a, b, c] gives [a, c], with c
        // now at index 1.
        v.elements.erase(v.elements.begin() + static_cast<std::ptrdiff_t>(*at));
        return vec->intern(std::move(v));
      }));
}

template class ElementSort<VecSort, VecValues>;

}  // namespace trellune
