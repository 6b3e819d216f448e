#pragma once
// Insertion-ordered maps and sets of the engine: iteration follows the order
// of first insertion, which fixes the order of generated facts and output.
#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <functional>

namespace trellune {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash, Eq>;

template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using OrderedSet = tsl::ordered_set<K, Hash, Eq>;

}  // namespace trellune
