// Finite multisets: element -> count, ascending by element word.
#include <fmt/format.h>

#include <algorithm>

#include "trellune/db/contents.hpp"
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
using Counts = std::vector<std::pair<Value, std::uint64_t>>;

// Extraction and the inner values list every copy, and summing a multiset
// with itself doubles it: the total is bounded like a vector's length.
constexpr std::uint64_t kMaxTotal = std::uint64_t{1} << 28;

// Binary search by element word, so the counts must already be ascending. It yields the entry for
// x or, if there is none, the place where inserting x keeps that order; callers compare the
// element to tell the two apart.
Counts::iterator lower(Counts& c, Value x) {
  return std::lower_bound(c.begin(), c.end(), x,
                          [](const auto& e, Value k) { return e.first.bits < k.bits; });
}

bool occurs(MultisetValues m, Value x) {
  auto it = lower(m.counts, x);
  return it != m.counts.end() && it->first == x;
}

// Adds `n` copies of `x`; false when the total would leave i64.
bool add_copies(MultisetValues& m, Value x, std::uint64_t n) {
  // Written as a subtraction so that a huge n cannot wrap the sum; this relies on m.total being at
  // most kMaxTotal already. With a total of 2^28 - 1, n = 1 is accepted and n = 2 is refused, and
  // a refusal leaves m untouched.
  if (n > kMaxTotal - m.total) return false;
  m.total += n;
  auto it = lower(m.counts, x);
  if (it != m.counts.end() && it->first == x) {
    it->second += n;
  } else {
    m.counts.insert(it, {x, n});
  }
  return true;
}

// Returns nullopt_t so that a primitive can hand it straight back as its missing value, with the
// message given to fail_with.
std::nullopt_t too_large(const EngineContext& ctx, std::string_view prim) {
  return fail_with(ctx, fmt::format("{}: a multiset of more than {} elements", prim, kMaxTotal));
}

}  // namespace

std::size_t MultisetValues::hash() const {
  // The total seeds the hash and each element is mixed in with its count. The ascending order
  // makes equal multisets hash alike however they were built.
  std::size_t h = total;
  for (const auto& [x, n] : counts) {
    const Value pair[2] = {x, Value(n)};
    h = hash_words(pair, h);
  }
  return h;
}

// The third and fourth words agree: an empty multiset is written with multiset-of as well, since
// register_primitives adds no separate constructor for it.
const ElementSortNames MultiSetSort::kNames(
    "MultiSetSort", "multisets", "multiset-of", "multiset-of", "multiset store",
    "MultiSet sort must have sort as argument",
    "Multisets nested with other EqSort containers are not allowed");

MultisetValues canonical_contents(MultisetValues old, const Sort& element, ClassFinder& uf,
                                  bool& changed) {
  MultisetContents now = canonicalize_multiset_contents(
      MultisetContents{std::move(old.counts), old.total}, element, uf, changed);
  return MultisetValues{std::move(now.counts), now.total};
}

void MultiSetSort::register_primitives(SortHandle self, TypeInfo& info) const {
  const auto ms = sort_cast<MultiSetSort>(self);
  const SortHandle unit = info.get_sort<UnitSort>();
  const SortHandle i64 = info.get_sort<I64Sort>();
  const SortHandle& e = element_;
  info.add_primitive(ContainerPrimitive::variadic(
      "multiset-of", e, self,
      [ms](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        MultisetValues m;
        for (Value x : a) add_copies(m, x, 1);  // a call has far fewer than 2^63 arguments
        return ms->intern(std::move(m));
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "multiset-insert", {self, e, self},
      [ms](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        MultisetValues m = ms->load(a[0]);
        if (!add_copies(m, a[1], 1)) return too_large(ctx, "multiset-insert");
        return ms->intern(std::move(m));
      }));
  info.add_primitive(
      ContainerPrimitive::fixed("multiset-contains", {self, e, unit},
                                [ms](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  // An absent element gives no value and no message.
                                  // multiset-not-contains mirrors this test, so for the same
                                  // arguments exactly one of the two yields unit.
                                  if (!occurs(ms->load(a[0]), a[1])) return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(
      ContainerPrimitive::fixed("multiset-not-contains", {self, e, unit},
                                [ms](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  if (occurs(ms->load(a[0]), a[1])) return std::nullopt;
                                  return Value::unit();
                                }));
  info.add_primitive(
      ContainerPrimitive::fixed("multiset-remove", {self, e, self},
                                [ms](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
                                  MultisetValues m = ms->load(a[0]);
                                  auto it = lower(m.counts, a[1]);
                                  if (it == m.counts.end() || it->first != a[1])
                                    return std::nullopt;
                                  m.total -= 1;
                                  // An entry that reaches zero must go, because equality compares
                                  // the entries: {a: 1, b: 2} without a has to equal {b: 2}. The
                                  // total drops in step with the count.
                                  if (--it->second == 0) m.counts.erase(it);
                                  return ms->intern(std::move(m));
                                }));
  info.add_primitive(ContainerPrimitive::fixed(
      "multiset-length", {self, i64},
      [ms](Args a, Sorts, const EngineContext&) -> std::optional<Value> {
        return Value::from_i64(static_cast<std::int64_t>(ms->load(a[0]).total));
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "multiset-pick", {self, e},
      [ms](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        const MultisetValues m = ms->load(a[0]);
        if (m.counts.empty()) return fail_with(ctx, "Cannot pick from an empty multiset");
        // The front holds the smallest word, so the pick depends on the contents alone and not on
        // the order of insertion.
        return m.counts.front().first;
      }));
  info.add_primitive(ContainerPrimitive::fixed(
      "multiset-sum", {self, self, self},
      [ms](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
        MultisetValues x = ms->load(a[0]);
        MultisetValues y = ms->load(a[1]);
        // Checked before any merging, so every add_copies below succeeds and its result can be
        // ignored.
        if (x.total > kMaxTotal - y.total) return too_large(ctx, "multiset-sum");
        // Merging the side with fewer distinct elements takes fewer searches and insertions. For
        // {a: 2} and {a: 1, b: 3} the sides swap, two copies of a are added, and the result is {a:
        // 3, b: 3} with total 6.
        if (x.counts.size() < y.counts.size()) std::swap(x, y);
        for (const auto& [elem, n] : y.counts) add_copies(x, elem, n);
        return ms->intern(std::move(x));
      }));
  // Mapping needs a function sort from E to E declared before this sort.
  for (const auto& [name, sort] : info.sorts()) {
    const auto fn = sort_cast<FunctionSort>(sort);
    if (!fn || fn->inputs().size() != 1) continue;
    if (fn->inputs()[0]->name() != e->name() || fn->output()->name() != e->name()) continue;
    info.add_primitive(ContainerPrimitive::fixed(
        "unstable-multiset-map", {sort, self, self},
        [ms, fn](Args a, Sorts, const EngineContext& ctx) -> std::optional<Value> {
          if (!ctx.egraph) return not_in_facts(ctx, "unstable-multiset-map");
          const MultisetValues in = ms->load(a[1]);
          MultisetValues out;
          // The function runs once per distinct element, not once per copy. Results may coincide
          // or come out of order, and add_copies handles both: if a and b both map to c, {a: 2, b:
          // 3} becomes {c: 5}.
          for (const auto& [x, n] : in.counts) {
            const Value arg[1] = {x};
            auto y = apply_function_value(*fn, a[0], arg, ctx);
            if (!y) return std::nullopt;
            add_copies(out, *y, n);  // the total stays that of the argument
          }
          return ms->intern(std::move(out));
        },
        true));
    // The first function sort that fits is used, so this call registers at most one map primitive,
    // and none when no sort fits.
    break;
  }
}

template class ElementSort<MultiSetSort, MultisetValues>;

}  // namespace trellune
