#include "core/print/dot.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/kernel/display.hpp"

namespace vortanix::display {

namespace {

// Backslashes doubled first, then quotes escaped, so the label reads back as
// the name.
void append_escaped(std::string& out, std::string_view name) {
  for (char c : name) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
}

std::string label(const ExprPool& pool, ExprId id) {
  std::string out;
  switch (pool.kind(id)) {
    case NodeKind::Symbol:
      out = "sym\\n";
      append_escaped(out, pool.symbol_view(id)->name);
      break;
    case NodeKind::Integer:
      out = "int\\n" + pool.integer_view(id)->to_string();
      break;
    case NodeKind::Rational: {
      const BigRat& q = *pool.rational_view(id);
      out = "rat\\n" + q.num().to_string();
      if (!q.is_integer()) out += "/" + q.den().to_string();
      break;
    }
    case NodeKind::Float:
      out = "float\\n" + pool.float_view(id)->to_decimal_string();
      break;
    case NodeKind::Func:
      out = "fn\\n";
      append_escaped(out, pool.func_view(id)->head.name());
      break;
    case NodeKind::Predicate:
      out = "pred\\n";
      out += predicate_sign(pool.predicate_view(id)->kind);
      break;
    default:
      out = node_kind_name(pool.kind(id));
      break;
  }
  return out;
}

std::vector<ExprId> dot_children(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Add:
    case NodeKind::Mul:
    case NodeKind::Pow:
    case NodeKind::Func:
    case NodeKind::BigO: {
      const IdList kids = pool.children(id);
      return {kids.begin(), kids.end()};
    }
    case NodeKind::Predicate: {
      const auto args = pool.predicate_view(id)->args;
      return {args.begin(), args.end()};
    }
    case NodeKind::Piecewise: {
      const view::Piecewise pw = *pool.piecewise_view(id);
      std::vector<ExprId> out;
      out.reserve(2 * pw.branches.size() + 1);
      for (const auto& [c, v] : pw.branches) out.insert(out.end(), {c, v});
      out.push_back(pw.default_value);
      return out;
    }
    case NodeKind::Forall:
    case NodeKind::Exists: {
      const auto q =
          pool.kind(id) == NodeKind::Forall ? pool.forall_view(id) : pool.exists_view(id);
      return {q->var, q->body};
    }
    default:
      return {};  // numbers, symbols and root sums are leaves
  }
}

void node_line(const ExprPool& pool, ExprId id, std::string& out) {
  out += fmt::format("  n{} [label=\"{}\"];\n", id, label(pool, id));
}

}  // namespace

void write_dot_node(const ExprPool& pool, ExprId root, std::string& out,
                    std::unordered_set<ExprId>& visited) {
  if (!visited.insert(root).second) return;
  struct Frame {
    ExprId id;
    std::vector<ExprId> kids;
    std::size_t next = 0;
  };
  // An explicit stack: the depth of the expression costs heap only.
  std::vector<Frame> stack;
  node_line(pool, root, out);
  stack.push_back({root, dot_children(pool, root)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const ExprId child = top.kids[top.next++];
      if (visited.insert(child).second) {
        node_line(pool, child, out);
        stack.push_back({child, dot_children(pool, child)});
      } else {
        out += fmt::format("  n{} -> n{};\n", top.id, child);
      }
      continue;
    }
    const ExprId done = top.id;
    stack.pop_back();
    if (!stack.empty()) out += fmt::format("  n{} -> n{};\n", stack.back().id, done);
  }
}

std::string to_dot(const ExprPool& pool, ExprId id) {
  std::string out = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
  std::unordered_set<ExprId> visited;
  write_dot_node(pool, id, out, visited);
  out += "}\n";
  return out;
}

}  // namespace vortanix::display
