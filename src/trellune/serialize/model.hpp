#pragma once
// The serialised e-graph: a plain graph of nodes (an operation over child
// nodes) grouped into classes, with a type per class and the root classes.
// The export fills it from an engine; the command line may split and inline
// it, then writes it as JSON, DOT or SVG.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellune/util/ordered_map.hpp"

namespace trellune::serialize {

using NodeId = std::string;
using ClassId = std::string;

struct SerializedNode {
  std::string op;
  std::vector<NodeId> children;
  ClassId eclass;
  double cost = 1.0;  // never NaN
  bool subsumed = false;
  friend bool operator==(const SerializedNode&, const SerializedNode&) = default;
};

struct SerializedClassData {
  std::optional<std::string> type;
  friend bool operator==(const SerializedClassData&, const SerializedClassData&) = default;
};

struct SerializedEGraph {
  // Insertion-ordered; writing an id that is present replaces the record in place.
  OrderedMap<NodeId, SerializedNode> nodes;
  std::vector<ClassId> root_eclasses;
  OrderedMap<ClassId, SerializedClassData> class_data;

  // Node ids of each class, classes in order of their first node.
  OrderedMap<ClassId, std::vector<NodeId>> classes() const;

  // One pass: every node takes in its children whose class is a leaf (one
  // node, no children): their ops become its arguments, their costs add to
  // its own, and the taken leaves leave the model.
  void inline_leaves();

  // Moves the other nodes of each class that also holds a primitive-value
  // node into a class of their own, "split-<n>-<class>", of the same type.
  // `is_primitive` classifies node ids. Two primitive nodes in one class are
  // an internal fault.
  void split_primitive_outputs(const std::function<bool(std::string_view)>& is_primitive);
};

// Failure to write an output file, or of the external layout program.
struct WriteError {
  std::string message;
};

// The JSON document, pretty-printed with two-space indentation.
std::string to_json(const SerializedEGraph& g);
// The Graphviz DOT text.
std::string to_dot(const SerializedEGraph& g);

std::expected<void, WriteError> write_json(const SerializedEGraph& g, const std::string& path);
std::expected<void, WriteError> write_dot(const SerializedEGraph& g, const std::string& path);
// Lays the DOT text out with the external "dot" program into an SVG file.
std::expected<void, WriteError> write_svg(const SerializedEGraph& g, const std::string& path);

// Runs the layout program `program` (found on PATH) on a DOT text; used by
// write_svg with "dot" and by tests with stand-ins.
std::expected<void, WriteError> render_dot(const std::string& program, std::string_view dot_text,
                                           std::string_view format, const std::string& out_path);

}  // namespace trellune::serialize
