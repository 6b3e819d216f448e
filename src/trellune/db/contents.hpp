#pragma once
// Canonical contents of set and multiset values after unions: elements that
// were different may have become equal, so the contents are rebuilt (the
// container sort then interns them).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"

namespace trellune {

// Distinct elements, ascending by value word.
using SetContents = std::vector<Value>;

// Element -> count, ascending by value word, and the total of the counts.
struct MultisetContents {
  std::vector<std::pair<Value, std::uint64_t>> counts;
  std::uint64_t total = 0;
  friend bool operator==(const MultisetContents&, const MultisetContents&) = default;
};

// `changed` is or-ed with every element's canonicalisation result.
SetContents canonicalize_set_contents(std::span<const Value> old, const Sort& element,
                                      ClassFinder& uf, bool& changed);
MultisetContents canonicalize_multiset_contents(const MultisetContents& old, const Sort& element,
                                                ClassFinder& uf, bool& changed);

}  // namespace trellune
