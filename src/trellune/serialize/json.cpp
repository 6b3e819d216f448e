// The JSON document of a serialised e-graph.
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "trellune/serialize/model.hpp"
#include "trellune/util/file_io.hpp"

namespace trellune::serialize {

// ordered_json keeps keys in insertion order, so the document follows the order of the model.
std::string to_json(const SerializedEGraph& g) {
  using Json = nlohmann::ordered_json;
  Json nodes = Json::object();
  for (const auto& [id, n] : g.nodes) {
    Json node = Json::object();
    node["op"] = n.op;
    // Set explicitly so that a node without children writes an empty array; an untouched entry
    // would be null.
    node["children"] = Json::array();
    for (const NodeId& c : n.children) node["children"].push_back(c);
    node["eclass"] = n.eclass;
    // JSON has no infinity, so the infinite cost of a placeholder node is written as null.
    node["cost"] = std::isfinite(n.cost) ? Json(n.cost) : Json(nullptr);
    node["subsumed"] = n.subsumed;
    nodes[id] = std::move(node);
  }
  Json roots = Json::array();
  for (const ClassId& c : g.root_eclasses) roots.push_back(c);
  Json classes = Json::object();
  for (const auto& [id, data] : g.class_data) {
    Json cls = Json::object();
    // A class without a type keeps its entry, with null as the type.
    cls["type"] = data.type ? Json(*data.type) : Json(nullptr);
    classes[id] = std::move(cls);
  }
  Json doc = Json::object();
  doc["nodes"] = std::move(nodes);
  doc["root_eclasses"] = std::move(roots);
  doc["class_data"] = std::move(classes);
  // Texts of a program may hold bytes that are not UTF-8: replaced, not thrown.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<void, WriteError> write_json(const SerializedEGraph& g, const std::string& path) {
  // The whole document is built in memory before the target is replaced, so an exception while
  // building it leaves the target alone.
  const std::string text = to_json(g);
  auto r = file_io::replace_file(path, text);
  if (!r)
    return std::unexpected(
        WriteError{fmt::format("Failed to write {}: {}", path, r.error().message())});
  return {};
}

}  // namespace trellune::serialize
