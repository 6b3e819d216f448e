#pragma once
// Graphviz DOT text of an expression: one box per distinct node, so a shared
// subexpression is written once and gets one edge from each parent.
#include <string>
#include <unordered_set>

#include "core/kernel/pool.hpp"

namespace vortanix::display {

std::string to_dot(const ExprPool& pool, ExprId id);

// Appends the line of `id` (unless visited), the lines of its unvisited
// descendants in pre-order, and each edge right after its target's subtree.
void write_dot_node(const ExprPool& pool, ExprId id, std::string& out,
                    std::unordered_set<ExprId>& visited);

}  // namespace vortanix::display
