/*
 * Regroups and simplifies a serialised e-graph in place. Both transformations start from a fresh
 * grouping of node ids by class: one folds childless single-node classes into their parents, the
 * other moves nodes out of classes they share with a primitive value. Edges name nodes rather than
 * classes, so changing a node's class leaves its parents untouched, whereas removing a node
 * requires that its parents have dropped it first.
 */
#include "trellune/serialize/model.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>

#include "trellune/util/fault.hpp"

namespace trellune::serialize {

namespace {

constexpr std::string_view kMark = "\xC2\xB7";  // U+00B7, a placeholder for one argument

std::size_t count_marks(std::string_view op) {
  std::size_t n = 0;
  for (std::size_t at = op.find(kMark); at != std::string_view::npos;
       at = op.find(kMark, at + kMark.size()))
    ++n;
  return n;
}

// Fills the marks in order if their number matches, else writes a call: "· + ·" with 1 and 2 gives
// "1 + 2", but with 1 alone "· + ·(1)". The search runs over the original op, so a mark inside an
// argument is not filled.
std::string apply_args(const std::string& op, const std::vector<std::string>& args) {
  if (count_marks(op) == args.size()) {
    std::string out;
    std::size_t from = 0;
    for (const std::string& a : args) {
      const std::size_t at = op.find(kMark, from);
      out.append(op, from, at - from);
      out += a;
      from = at + kMark.size();
    }
    out.append(op, from);
    return out;
  }
  return fmt::format("{}({})", op, fmt::join(args, ", "));
}

}  // namespace

OrderedMap<ClassId, std::vector<NodeId>> SerializedEGraph::classes() const {
  OrderedMap<ClassId, std::vector<NodeId>> out;
  for (const auto& [id, node] : nodes) out[node.eclass].push_back(id);
  return out;
}

void SerializedEGraph::inline_leaves() {
  const auto by_class = classes();
  // Leaf nodes by id: the only node of their class, without children.
  std::unordered_set<NodeId> leaves;
  for (const auto& [cls, ids] : by_class)
    if (ids.size() == 1 && nodes.at(ids.front()).children.empty()) leaves.insert(ids.front());
  if (leaves.empty()) return;

  std::unordered_set<NodeId> taken;
  // Leaves have no children, so this loop leaves their ops and costs as they were, whatever the
  // order. A node that loses its last child here is not in the set and stays for a later call.
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    SerializedNode& node = it.value();
    std::vector<std::string> args;
    std::vector<NodeId> kept;
    double cost = node.cost;
    for (const NodeId& child : node.children) {
      if (!leaves.contains(child)) {
        kept.push_back(child);
        continue;
      }
      const SerializedNode& leaf = nodes.at(child);
      args.push_back(leaf.op);
      cost += leaf.cost;
      // A leaf with several parents is copied into each of them and its cost counted in each.
      taken.insert(child);
    }
    if (args.empty()) continue;
    // Infinite costs of opposite sign add up to NaN, which the model does not allow.
    if (std::isnan(cost)) engine_fault(fmt::format("cost of node {} became NaN", it->first));
    node.op = apply_args(node.op, args);
    node.children = std::move(kept);
    node.cost = cost;
  }
  if (taken.empty()) return;

  std::unordered_set<ClassId> gone;
  OrderedMap<NodeId, SerializedNode> kept_nodes;
  kept_nodes.reserve(nodes.size() - taken.size());
  for (auto& [id, node] : nodes) {
    if (taken.contains(id)) {
      // A taken leaf was the sole node of its class, so the class goes with it, including its type
      // and root entry.
      gone.insert(node.eclass);
    } else {
      kept_nodes.emplace(id, node);
    }
  }
  nodes = std::move(kept_nodes);
  OrderedMap<ClassId, SerializedClassData> kept_classes;
  for (const auto& [id, data] : class_data)
    if (!gone.contains(id)) kept_classes.emplace(id, data);
  class_data = std::move(kept_classes);
  std::erase_if(root_eclasses, [&](const ClassId& c) { return gone.contains(c); });
}

void SerializedEGraph::split_primitive_outputs(
    const std::function<bool(std::string_view)>& is_primitive) {
  std::size_t counter = 0;
  // classes() returns a separate map, so changing eclass in the loop does not disturb the
  // iteration.
  for (const auto& [cls, ids] : classes()) {
    std::vector<NodeId> prims;
    std::vector<NodeId> others;
    for (const NodeId& id : ids) (is_primitive(id) ? prims : others).push_back(id);
    if (prims.empty() || others.empty()) continue;
    if (prims.size() > 1)
      engine_fault(
          fmt::format("Multiple nodes in one e-class should be split. E-class: {} Nodes: {}", cls,
                      fmt::join(prims, ", ")));
    // The primitive node keeps the old class id. The counter advances per split class, so the
    // first one, Num-7 say, yields split-0-Num-7.
    const ClassId fresh = fmt::format("split-{}-{}", counter++, cls);
    for (const NodeId& id : others) nodes.at(id).eclass = fresh;
    std::optional<std::string> type;
    if (auto it = class_data.find(cls); it != class_data.end()) type = it->second.type;
    class_data.insert_or_assign(fresh, SerializedClassData{std::move(type)});
  }
}

}  // namespace trellune::serialize
