#pragma once
// Export of an engine's database to the serialised e-graph: one node per live
// function row, one per primitive or container value a row mentions, and a
// placeholder for each referred class that no exported row produces. Node
// and class ids are texts made of names and value words, and parse back.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "trellune/serialize/model.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {
class EGraph;
}

namespace trellune::serialize {

struct ExportConfig {
  // At most this many functions contribute rows; absent: no limit.
  std::optional<std::uint64_t> max_functions;
  // At most this many rows per function; absent: no limit.
  std::optional<std::uint64_t> max_calls_per_function;
  // Values whose classes become the root classes.
  std::vector<std::pair<SortHandle, Value>> root_values;
};

// What an exported node stands for.
struct ExportNode {
  struct Function {
    EngineSymbol name;
    std::uint64_t position;  // storage index of the row, stale rows counted
  };
  struct Primitive {
    Value value;
  };
  struct Dummy {
    Value value;
  };
  struct Split {
    std::shared_ptr<const ExportNode> inner;
  };
  std::variant<Function, Primitive, Dummy, Split> node;
};

// A sort whose name holds "-" cannot be exported.
struct ExportError {
  std::string message;
};

std::expected<SerializedEGraph, ExportError> serialize_egraph(EGraph& egraph, ExportConfig config);

// "<sort>-<canonical word>"
std::expected<ClassId, ExportError> value_to_class_id(EGraph& egraph, const SortHandle& sort,
                                                      Value v);
// function-<pos>-<name>, primitive-<class>, dummy-<class>, split-<inner>. A
// sort is given exactly for the kinds other than Function (an internal fault
// otherwise).
std::expected<NodeId, ExportError> make_node_id(EGraph& egraph, const SortHandle* sort,
                                                const ExportNode& node);
// Unreadable ids are internal faults.
ExportNode parse_node_id(std::string_view id);
Value parse_class_id(std::string_view id);
// A primitive-value node once every split layer is taken off.
bool is_primitive_node_id(std::string_view id);

}  // namespace trellune::serialize
