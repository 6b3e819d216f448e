// The JSON document of a serialised e-graph.
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "trellune/serialize/model.hpp"

namespace trellune::serialize {

std::string to_json(const SerializedEGraph& g) {
  using Json = nlohmann::ordered_json;
  Json nodes = Json::object();
  for (const auto& [id, n] : g.nodes) {
    Json node = Json::object();
    node["op"] = n.op;
    node["children"] = Json::array();
    for (const NodeId& c : n.children) node["children"].push_back(c);
    node["eclass"] = n.eclass;
    node["cost"] = std::isfinite(n.cost) ? Json(n.cost) : Json(nullptr);
    node["subsumed"] = n.subsumed;
    nodes[id] = std::move(node);
  }
  Json roots = Json::array();
  for (const ClassId& c : g.root_eclasses) roots.push_back(c);
  Json classes = Json::object();
  for (const auto& [id, data] : g.class_data) {
    Json cls = Json::object();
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
  const std::string text = to_json(g);
  auto fail = [&](const char* what) {
    return std::unexpected(WriteError{fmt::format("{} {}: {}", what, path, std::strerror(errno))});
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return fail("Failed to create");
  std::setvbuf(f.get(), nullptr, _IOFBF, 8192);
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size())
    return fail("Failed to write");
  if (std::fflush(f.get()) != 0) return fail("Failed to write");
  if (std::fclose(f.release()) != 0) return fail("Failed to write");
  return {};
}

}  // namespace trellune::serialize
