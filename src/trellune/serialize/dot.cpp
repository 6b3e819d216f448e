// The Graphviz DOT text of a serialised e-graph: one cluster per class inside
// an invisible outer subgraph, classes grouped by type with one fill colour
// of the set312 scheme per type, an edge from each argument port to the
// child's class border.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "trellune/serialize/model.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/file_io.hpp"

namespace trellune::serialize {

namespace {

// A DOT quoted string.
std::string dot_quoted(std::string_view s) {
  // The enclosing quotes are part of the result, so callers insert it bare. A control byte without
  // a case of its own becomes visible text: byte 0x01 gives \x01.
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the c < 0x20
    // test; the cast lets such bytes through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// The op inside an HTML-like label. Control characters other than the line
// break and tab are not allowed in that markup and show as U+FFFD.
std::string html_text(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        out += "<br/>";
        break;
      default:
        // A carriage return has no case above, so it ends here and is replaced, while a tab is
        // kept.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
          out += "\xEF\xBF\xBD";
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

// The result carries its own angle-bracket delimiters, so to_dot writes it without dot_quoted.
// With two children the op cell gets colspan 2 above a row of empty cells with ports 0 and 1; a
// node without children gets no port row.
std::string label(const SerializedNode& n) {
  std::string span;
  std::string ports;
  if (!n.children.empty()) {
    span = fmt::format(" colspan=\"{}\"", n.children.size());
    ports = "<TR>";
    for (std::size_t i = 0; i < n.children.size(); ++i)
      ports += fmt::format("<TD PORT=\"{}\"></TD>", i);
    ports += "</TR>";
  }
  return fmt::format(
      "<<TABLE BGCOLOR=\"white\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\" "
      "style=\"rounded\"><tr><td BALIGN=\"left\" CELLPADDING=\"4\" WIDTH=\"30\" "
      "HEIGHT=\"30\"{}>{}</td></tr>{}</TABLE>>",
      span, html_text(n.op), ports);
}

// Written ahead of the subgraphs, which inherit these defaults. compound=true is what lets an
// edge's lhead stop it at a cluster border.
constexpr const char* kHeader[] = {
    "compound=true",
    "rank=same",
    "fontname=helvetica",
    "fontsize=9",
    "margin=3",
    "nodesep=0.05",
    "ranksep=0.6",
    "colorscheme=set312",
    "edge [arrowsize=0.5]",
    "node [shape=none, margin=0, fontname=helvetica]",
    "outputorder=edgesfirst",
    "graph [style=\"dashed,rounded,filled\"]",
};

}  // namespace

std::string to_dot(const SerializedEGraph& g) {
  std::string out = "digraph {\n";
  for (const char* line : kHeader) out += fmt::format("  {}\n", line);

  // Borrowed pointers into by_class, g.class_data and no_type, which must stay alive and unchanged
  // while order is in use.
  struct Class {
    const ClassId* id;
    const std::vector<NodeId>* nodes;
    const std::optional<std::string>* type;
  };
  const auto by_class = g.classes();
  const std::optional<std::string> no_type;
  std::vector<Class> order;
  order.reserve(by_class.size());
  for (const auto& [id, ids] : by_class) {
    auto it = g.class_data.find(id);
    order.push_back(Class{&id, &ids, it == g.class_data.end() ? &no_type : &it->second.type});
  }
  // Untyped classes first (an empty optional orders first), then by type text.
  std::stable_sort(order.begin(), order.end(),
                   [](const Class& a, const Class& b) { return *a.type < *b.type; });

  std::size_t types = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Class& c = order[i];
    // Sorting has put equal types side by side, so comparing with the predecessor finds where a
    // group starts. Subgraphs opened later inherit the attribute, so one line serves the whole
    // group.
    if (i == 0 || *order[i - 1].type != *c.type) {
      out += fmt::format("  fillcolor={}\n", (types + 2) % 12);
      ++types;
    }
    const std::string cluster = "cluster_" + *c.id;
    // Edges are written outside the cluster, since a node named inside a subgraph joins it: an
    // edge in there would pull the child into this class.
    for (const NodeId& id : *c.nodes) {
      const SerializedNode& n = g.nodes.at(id);
      for (std::size_t port = 0; port < n.children.size(); ++port) {
        auto child = g.nodes.find(n.children[port]);
        if (child == g.nodes.end())
          engine_fault(fmt::format("node {} has a child {} with no e-class", id, n.children[port]));
        // The tail port is the child's position, matching the PORT numbers from label. lhead must
        // spell the same name as the child's own cluster subgraph below.
        out += fmt::format("  {}:{}:s -> {} [lhead={}]\n", dot_quoted(id), port,
                           dot_quoted(n.children[port]), dot_quoted("cluster_" + child->second.eclass));
      }
    }
    if (std::find(g.root_eclasses.begin(), g.root_eclasses.end(), *c.id) != g.root_eclasses.end())
      out += "  penwidth=2\n";
    out += fmt::format("  subgraph {} {{\n    subgraph {} {{\n      subgraph {{\n",
                       dot_quoted("outer_" + cluster), dot_quoted(cluster));
    for (const NodeId& id : *c.nodes) {
      const SerializedNode& n = g.nodes.at(id);
      out += fmt::format("        {} [label={}, tooltip={}]\n", dot_quoted(id), label(n),
                         dot_quoted(fmt::format("{}: {}", *c.id, id)));
    }
    // style=invis comes after the inner subgraphs have closed; placed before them, they would
    // inherit it. cluster=true makes the outer subgraph a cluster although its name lacks the
    // prefix.
    out += "      }\n    }\n    style=invis\n    cluster=true\n  }\n";
  }
  // Set last, this applies to the root graph, while the clusters already opened keep margin=3.
  out += "  margin=0\n}\n";
  return out;
}

std::expected<void, WriteError> write_dot(const SerializedEGraph& g, const std::string& path) {
  // The text is complete before the path is touched, so a fault in to_dot leaves an existing file
  // alone.
  const std::string text = to_dot(g);
  auto r = file_io::replace_file(path, text);
  if (!r)
    return std::unexpected(
        WriteError{fmt::format("Failed to write {}: {}", path, r.error().message())});
  return {};
}

}  // namespace trellune::serialize
