/*
 * Rebuilds set and multiset contents after unions. Both functions replace each element by its
 * canonical value, sort by value word and then join equal neighbours; a set drops repeats, a
 * multiset adds their counts. The input is left alone, and changed is only ever raised, so the
 * caller must initialise it.
 */
#include "trellune/db/contents.hpp"

#include <algorithm>

#include "trellune/util/fault.hpp"

namespace trellune {

namespace {
bool by_bits(Value a, Value b) { return a.bits < b.bits; }
}  // namespace

SetContents canonicalize_set_contents(std::span<const Value> old, const Sort& element,
                                      ClassFinder& uf, bool& changed) {
  SetContents out;
  out.reserve(old.size());
  for (Value v : old) {
    changed |= element.canonicalize(v, uf);
    out.push_back(v);
  }
  // Canonical values may break the old order, and unique removes only neighbours, so sorting must
  // come first.
  std::sort(out.begin(), out.end(), by_bits);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

MultisetContents canonicalize_multiset_contents(const MultisetContents& old, const Sort& element,
                                                ClassFinder& uf, bool& changed) {
  // Collect canonical elements with their counts, then merge equal ones.
  std::vector<std::pair<Value, std::uint64_t>> items;
  items.reserve(old.counts.size());
  MultisetContents out;
  for (auto [v, count] : old.counts) {
    changed |= element.canonicalize(v, uf);
    if (__builtin_add_overflow(out.total, count, &out.total)) {
      engine_fault("multiset size beyond 64 bits");
    }
    items.emplace_back(v, count);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first.bits < b.first.bits; });
  // If a and b became equal, their counts of 2 and 3 end as one entry of 5, and the total is 5 as
  // before.
  for (const auto& [v, count] : items) {
    if (!out.counts.empty() && out.counts.back().first == v) {
      out.counts.back().second += count;  // bounded by the total checked above
    } else {
      out.counts.emplace_back(v, count);
    }
  }
  return out;
}

}  // namespace trellune
