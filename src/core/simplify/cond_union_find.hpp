#pragma once
// The two-layer union-find of the colored rebuild: layer 0 holds equalities
// that hold unconditionally, layer 1 those that hold under the known facts
// (every layer-0 equality is also a layer-1 one). Merges are closed under
// congruence and the result is read off by rebuilding from class roots.
//
// Every walk here is iterative and the long loops poll the budget and the
// cancellation flag through a RebuildPoll, so neither depth nor size of the
// input can exhaust the stack or run unchecked.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::rules {

// Polls the budget and cancellation once every kInterval units of work, so a
// small rebuild costs no checks and a large one stops soon after a request.
// Once it has said stop it keeps saying so.
class RebuildPoll {
 public:
  static constexpr std::uint32_t kInterval = 1024;
  // False once the budget is spent or cancellation was requested.
  bool step();
  bool stopped() const { return stopped_; }

 private:
  std::uint32_t count_ = 0;
  bool stopped_ = false;
};

// Ids in insertion order with constant-time membership.
class NodeSet {
 public:
  bool insert(ExprId id);
  bool contains(ExprId id) const { return members_.contains(id); }
  std::span<const ExprId> ids() const { return order_; }
  std::size_t size() const { return order_.size(); }

 private:
  std::vector<ExprId> order_;
  std::unordered_set<ExprId> members_;
};

// Adds id and every node below it that the rules may see: operands, Pow base
// and exponent, Func and Predicate arguments, Piecewise conditions and values
// and default, quantifier variable and body, the BigO argument. The parts of
// a RootSum stay out. Pre-order, children in stored order. False when the
// poll stopped it part-way.
bool collect_nodes(ExprId id, const ExprPool& pool, NodeSet& set, RebuildPoll& poll);

class ColoredUnionFind {
 public:
  static constexpr unsigned kBase = 0;
  static constexpr unsigned kAssumed = 1;

  // Collects the nodes below root; each is its own class in both layers.
  // When the poll stops the collection the set is partial (poll.stopped()).
  ColoredUnionFind(ExprId root, const ExprPool& pool, RebuildPoll& poll);

  // The class root; any layer other than 0 and 1 answers the id itself.
  ExprId find(ExprId id, unsigned layer);
  bool same_class(unsigned layer, ExprId a, ExprId b) { return find(a, layer) == find(b, layer); }
  // The class root of `a` becomes the root of the merged class.
  void union_base(ExprId a, ExprId b);
  void union_assumed(ExprId a, ExprId b);

  // Merges classes holding congruent nodes in the layer (Add, Mul, Pow or
  // Func of one shape with children equivalent position by position) until
  // none are left. False when the poll stopped it.
  bool congruence_closure(const ExprPool& pool, unsigned layer, RebuildPoll& poll);
  // The expression rebuilt from class roots; nothing when the poll stopped it.
  std::optional<ExprId> extract(ExprId id, const ExprPool& pool, unsigned layer,
                                RebuildPoll& poll);

  NodeSet& nodes() { return nodes_; }
  const NodeSet& nodes() const { return nodes_; }

 private:
  using Parents = std::unordered_map<ExprId, ExprId>;
  Parents* layer_map(unsigned layer);
  static ExprId find_in(Parents& parents, ExprId id);
  static void unite_in(Parents& parents, ExprId a, ExprId b);
  // Whether the node of `r` and the node of `j` are congruent in the layer.
  bool congruent(const ExprPool& pool, unsigned layer, ExprId r, ExprId j);
  std::uint64_t signature(const ExprPool& pool, unsigned layer, ExprId id);

  Parents base_;
  Parents assumed_;
  NodeSet nodes_;
};

}  // namespace vortanix::rules
