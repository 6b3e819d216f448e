#pragma once
// The union-find over e-class ids. The first argument's root always stays the
// representative; ids merged away are filed by sort name per generation so
// that rebuild visits only the rows that may have gone stale.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "trellune/sort/sort.hpp"
#include "trellune/util/ordered_map.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

using ClassId = std::uint64_t;

struct DbSymbolHash {
  std::size_t operator()(EngineSymbol s) const noexcept {
    return static_cast<std::size_t>(std::uint64_t{s.id()} * 0x517cc1b727220a95ull);
  }
};

// Ids filed under the name of their sort, in order of first filing.
using IdsBySort = OrderedMap<EngineSymbol, std::vector<ClassId>, DbSymbolHash>;

class UnionFind final : public ClassFinder {
 public:
  UnionFind() = default;
  UnionFind(const UnionFind&) = default;
  UnionFind(UnionFind&&) noexcept = default;
  UnionFind& operator=(const UnionFind&) = default;
  UnionFind& operator=(UnionFind&&) noexcept = default;
  ~UnionFind() = default;

  // A new class: the id equal to the current number of ids.
  ClassId make_set();
  // The root of the class; shortens the path it walks. An id that was never
  // made is an internal fault.
  ClassId find(ClassId id) override;
  // (root of a, the root of b when it was merged away).
  std::pair<ClassId, std::optional<ClassId>> union_raw(ClassId a, ClassId b);
  // union_raw, filing a merged-away id under `sort` in the staged ids.
  ClassId union_(ClassId a, ClassId b, EngineSymbol sort);
  // The staged ids become the recent ones; the staged lists are emptied
  // (their keys and storage kept).
  void next_generation();

  std::size_t size() const { return parents_.size(); }
  const std::vector<ClassId>& parents() const { return parents_; }
  const IdsBySort& recent_ids() const { return recent_ids_; }
  const IdsBySort& staged_ids() const { return staged_ids_; }
  std::uint64_t n_unions() const { return n_unions_; }

  // Builds the chain of parents given, for tests of path shortening.
  static UnionFind from_parents(std::vector<ClassId> parents);

 private:
  std::vector<ClassId> parents_;
  IdsBySort recent_ids_;
  IdsBySort staged_ids_;
  std::uint64_t n_unions_ = 0;
};

}  // namespace trellune
