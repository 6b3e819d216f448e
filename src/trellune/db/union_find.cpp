/*
 * Keeps class ids in a parent array where a root is its own parent. A union finds both roots and
 * hangs the second under the first, and the form that takes a sort also stages the losing id,
 * which next_generation then turns into a recent one.
 */
#include "trellune/db/union_find.hpp"

#include <fmt/format.h>

#include "trellune/util/fault.hpp"

namespace trellune {

ClassId UnionFind::make_set() {
  const ClassId id = parents_.size();
  parents_.push_back(id);
  return id;
}

ClassId UnionFind::find(ClassId id) {
  if (id >= parents_.size()) {
    engine_fault(fmt::format("union-find: id {} out of range ({} ids)", id, parents_.size()));
  }
  // Re-point the start node, then every second node, to its great-grandparent.
  ClassId slot = id;
  // At each turn c is the parent of slot. With parents {0, 0, 1, 2, 3}, find(4) points 4 at 1 and
  // 2 at 0, then returns 0.
  ClassId c = parents_[id];
  for (;;) {
    const ClassId n = parents_[c];
    if (n == c) return c;
    const ClassId g = parents_[n];
    parents_[slot] = g;
    slot = n;
    c = g;
  }
}

std::pair<ClassId, std::optional<ClassId>> UnionFind::union_raw(ClassId a, ClassId b) {
  const ClassId ra = find(a);
  const ClassId rb = find(b);
  if (ra == rb) return {ra, std::nullopt};
  parents_[rb] = ra;
  ++n_unions_;
  return {ra, rb};
}

ClassId UnionFind::union_(ClassId a, ClassId b, EngineSymbol sort) {
  auto [root, merged] = union_raw(a, b);
  if (merged) staged_ids_[sort].push_back(*merged);
  return root;
}

void UnionFind::next_generation() {
  std::swap(recent_ids_, staged_ids_);
  for (auto it = staged_ids_.begin(); it != staged_ids_.end(); ++it) it.value().clear();
}

UnionFind UnionFind::from_parents(std::vector<ClassId> parents) {
  for (ClassId p : parents) {
    if (p >= parents.size()) engine_fault("union-find: parent out of range");
  }
  UnionFind uf;
  uf.parents_ = std::move(parents);
  return uf;
}

}  // namespace trellune
