/*
 * Turns an expression held in a pool into Graphviz DOT text. to_dot writes the opening and closing
 * lines of the graph and gives an empty visited set to write_dot_node, which walks the expression
 * depth first and appends to one string. label and dot_children both dispatch on the node kind,
 * one for the text in a box, the other for the order of its arrows. The numeric node id doubles as
 * the DOT name, so an arrow and the box it points to agree without any lookup.
 */
#include "core/print/dot.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk_poll.hpp"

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

// The "\\n" after each tag is a backslash and an n in the output, which DOT reads as a line break.
// It is added outside append_escaped, which would double the backslash.
std::string label(const ExprPool& pool, ExprId id) {
  std::string out;
  visit(
      pool, id,
      [&](const view::Symbol& s) {
        out = "sym\\n";
        append_escaped(out, s.name);
      },
      [&](const view::Integer& n) { out = "int\\n" + n.value.to_string(); },
      [&](const view::Rational& r) {
        const BigRat& q = r.value;
        out = "rat\\n" + q.num().to_string();
        if (!q.is_integer()) out += "/" + q.den().to_string();
      },
      [&](const view::Float& f) { out = "float\\n" + f.value.to_decimal_string(); },
      [&](const view::Func& f) {
        out = "fn\\n";
        append_escaped(out, f.head.name());
      },
      [&](const view::Predicate& p) {
        out = "pred\\n";
        out += predicate_sign(p.kind);
      },
      [&](const auto&) { out = node_kind_name(pool.kind(id)); });
  return out;
}

std::vector<ExprId> dot_children(const ExprPool& pool, ExprId id) {
  using Kids = std::vector<ExprId>;
  const auto all = [](std::span<const ExprId> ids) { return Kids(ids.begin(), ids.end()); };
  return visit(
      pool, id, [&](const view::Add& a) { return all(a.terms); },
      [&](const view::Mul& m) { return all(m.factors); },
      [](const view::Pow& p) { return Kids{p.base, p.exp}; },
      [&](const view::Func& f) { return all(f.args); },
      [](const view::BigO& o) { return Kids{o.arg}; },
      [&](const view::Predicate& p) { return all(p.args); },
      [](const view::Piecewise& pw) {
        Kids out;
        // Two entries per branch and one default: two branches give c0 v0 c1 v1 default, five ids.
        out.reserve(2 * pw.branches.size() + 1);
        for (const auto& [c, v] : pw.branches) out.insert(out.end(), {c, v});
        out.push_back(pw.default_value);
        return out;
      },
      [](const view::Forall& q) { return Kids{q.var, q.body}; },
      [](const view::Exists& q) { return Kids{q.var, q.body}; },
      [](const auto&) { return Kids{}; });  // numbers, symbols and root sums are leaves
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
  // An explicit stack: the depth of the expression costs heap only. Not the
  // post-order walk: a node's line is written on its first visit and each
  // edge at its child's turn, and `visited` is the caller's, across roots.
  std::vector<Frame> stack;
  node_line(pool, root, out);
  stack.push_back({root, dot_children(pool, root)});
  while (!stack.empty()) {
    walk::tick();
    // A reference into the stack: the push below may move the frames, so top must not be used
    // after it.
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      const ExprId child = top.kids[top.next++];
      if (visited.insert(child).second) {
        node_line(pool, child, out);
        stack.push_back({child, dot_children(pool, child)});
      } else {
        // The child has its box already, so only the arrow is due. For x^x the first x is pushed
        // and the second lands here, giving two arrows.
        out += fmt::format("  n{} -> n{};\n", top.id, child);
      }
      continue;
    }
    // Copied out first, because the pop destroys the frame. The root has no frame beneath it and
    // so gets no arrow.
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
