/*
 * Turns the live rows of an engine's function tables into a graph of nodes and classes, and
 * converts between node ids and what they stand for. An export first selects rows within the
 * configured limits, then collects the rows of eq-sort classes into rings, and then builds a node
 * per row along with nodes for the values it mentions. The rings must be complete before the first
 * value is visited, because a class missing from them gets a placeholder node. Class ids are built
 * from canonical values, so merged values share a class. A sort name with a dash ends the export
 * with an error, while malformed ids and broken internal expectations are engine faults.
 */
#include "trellune/serialize/export.hpp"

#include <fmt/format.h>

#include <deque>
#include <limits>

#include "trellune/ast/print.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/util/fault.hpp"

namespace trellune::serialize {

namespace {

using Rings = OrderedMap<ClassId, std::deque<NodeId>>;

// A selected row with its ids worked out once, for both passes of run. The position indexes the
// function's table directly, so the tables must not change between selection and use.
struct ExportRow {
  const trellune::Function* function;
  std::size_t position;
  ClassId eclass;
  NodeId id;
};

// Accepts decimal digits after at most one '+'; a lone "+" or an empty text is a fault. The second
// argument serves the messages alone.
std::uint64_t parse_u64(std::string_view text, std::string_view whole) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) engine_fault(fmt::format("Malformed number {} in id {}", text, whole));
  std::uint64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') engine_fault(fmt::format("Malformed number {} in id {}", text, whole));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap silently. With v = 1844674407370955161, a
    // next digit of 5 gives exactly the largest 64-bit value and passes, while 6 lowers the bound
    // by one and faults.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      engine_fault(fmt::format("Number {} out of range in id {}", text, whole));
    v = v * 10 + d;
  }
  return v;
}

// Cuts at the first dash, so later ones stay in the second part: "3-a-b" gives "3" and "a-b". Both
// parts are views into the argument's text.
std::pair<std::string_view, std::string_view> split_dash(std::string_view id) {
  const auto at = id.find('-');
  if (at == std::string_view::npos) engine_fault(fmt::format("Malformed ID: {}", id));
  return {id.substr(0, at), id.substr(at + 1)};
}

// Export state: the engine, the model under construction, the class rings,
// and the one extractor that gives base-sort values their op texts (the
// database does not change during an export, so one serves every value).
class Exporter {
 public:
  explicit Exporter(EGraph& egraph) : eg_(egraph) {}

  // Moves the finished model out, so an Exporter is good for a single run.
  std::expected<SerializedEGraph, ExportError> run(ExportConfig config);

 private:
  std::expected<std::vector<ExportRow>, ExportError> select(const ExportConfig& config);
  std::expected<NodeId, ExportError> value_node(const SortHandle& sort, Value v,
                                                const ClassId& cls);
  std::string primitive_op(const SortHandle& sort, Value v);

  EGraph& eg_;
  SerializedEGraph model_;
  // For each eq-sort class, the node ids a reference may point to, with the one handed out last in
  // front. A stored ring must not be empty, since value_node takes its front unchecked.
  Rings rings_;
  // Declared before extractor_, which is built over it, so that it is destroyed after it.
  std::unique_ptr<TermDag> termdag_;
  std::unique_ptr<Extractor> extractor_;
};

std::expected<std::vector<ExportRow>, ExportError> Exporter::select(const ExportConfig& config) {
  std::vector<ExportRow> rows;
  // Counts functions that gave at least one row; ignored functions and those without live rows do
  // not use up max_functions.
  std::uint64_t contributed = 0;
  for (const auto& [name, f] : eg_.functions()) {
    if (config.max_functions && contributed >= *config.max_functions) break;
    if (f.decl().ignore_viz) continue;
    const Table& table = f.nodes();
    std::uint64_t taken = 0;
    // Stale rows are skipped without counting towards the limit, yet they keep their positions: if
    // row 0 is stale and row 1 live, the first id is function-1-<name>.
    for (std::size_t pos = 0; pos < table.num_rows(); ++pos) {
      if (config.max_calls_per_function && taken >= *config.max_calls_per_function) break;
      if (!table.live(pos)) continue;
      auto cls = value_to_class_id(eg_, f.schema().output, table.output(pos));
      if (!cls) return std::unexpected(std::move(cls.error()));
      rows.push_back(
          ExportRow{&f, pos, std::move(*cls), fmt::format("function-{}-{}", pos, name.str())});
      ++taken;
    }
    if (taken > 0) ++contributed;
  }
  return rows;
}

std::string Exporter::primitive_op(const SortHandle& sort, Value v) {
  // Created at the first base value, so an export that meets none does without an extractor.
  if (!extractor_) {
    termdag_ = std::make_unique<TermDag>();
    extractor_ = std::make_unique<Extractor>(eg_, *termdag_);
  }
  const auto t = sort->extract_term(eg_.context(), v, extractor_.get(), *termdag_);
  if (!t)
    engine_fault("Extraction should be successful since extractor has been fully initialized");
  return to_text(termdag_->term_to_expr(termdag_->get(t->term), Span()));
}

std::expected<NodeId, ExportError> Exporter::value_node(const SortHandle& sort, Value v,
                                                        const ClassId& cls) {
  NodeId id;
  // An eq-sort value is represented by a node of its class, any other value by a node of its own.
  // The returned id names a node that is in the model already or, for a selected row, is added by
  // the time run ends.
  if (sort->is_eq_sort()) {
    auto ring = rings_.find(cls);
    // No selected row produces this class, for instance because a limit cut it off. The
    // placeholder also starts a ring, so later references find it again.
    if (ring == rings_.end()) {
      NodeId dummy = "dummy-" + cls;
      model_.nodes.insert_or_assign(
          dummy, SerializedNode{"[...]", {}, cls, std::numeric_limits<double>::infinity(), false});
      ring = rings_.emplace(cls, std::deque<NodeId>{std::move(dummy)}).first;
    }
    // Rotates the ring so that references spread over the class: with [a, b, c], successive calls
    // return b, c, a. A ring of one returns the same id each time.
    auto& ids = ring.value();
    NodeId front = std::move(ids.front());
    ids.pop_front();
    ids.push_back(std::move(front));
    id = ids.front();
  } else {
    // A value met again is rebuilt and replaces the record under the same id. Its eq-sort children
    // may then be other nodes of the same classes, since the recursion turns their rings.
    id = "primitive-" + cls;
    std::vector<NodeId> children;
    for (const auto& [inner_sort, inner] : sort->inner_values(v)) {
      auto inner_cls = value_to_class_id(eg_, inner_sort, inner);
      if (!inner_cls) return std::unexpected(std::move(inner_cls.error()));
      auto child = value_node(inner_sort, inner, *inner_cls);
      if (!child) return child;
      children.push_back(std::move(*child));
    }
    std::string op = sort->is_container_sort() ? std::string(sort->value_sort_name(v).str())
                                               : primitive_op(sort, v);
    model_.nodes.insert_or_assign(
        id, SerializedNode{std::move(op), std::move(children), cls, 1.0, false});
  }
  model_.class_data.insert_or_assign(cls, SerializedClassData{sort->name().to_string()});
  return id;
}

std::expected<SerializedEGraph, ExportError> Exporter::run(ExportConfig config) {
  auto rows = select(config);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // This pass must finish before value_node is called; otherwise a class whose row comes later
  // would get a placeholder.
  for (const ExportRow& r : *rows)
    if (r.function->schema().output->is_eq_sort()) rings_[r.eclass].push_back(r.id);

  for (const ExportRow& r : *rows) {
    const trellune::Function& f = *r.function;
    const Table& table = f.nodes();
    // The returned id is not needed; the call records the class type. For an output that is not of
    // an eq-sort it also adds a primitive node, which then shares its class with the row's node.
    auto out = value_node(f.schema().output, table.output(r.position), r.eclass);
    if (!out) return std::unexpected(std::move(out.error()));
    const auto inputs = table.inputs(r.position);
    const auto& sorts = f.schema().input;
    if (inputs.size() != sorts.size())
      engine_fault(fmt::format("row of {} has {} inputs for {} input sorts", f.name(),
                               inputs.size(), sorts.size()));
    std::vector<NodeId> children;
    children.reserve(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      auto cls = value_to_class_id(eg_, sorts[k], inputs[k]);
      if (!cls) return std::unexpected(std::move(cls.error()));
      auto child = value_node(sorts[k], inputs[k], *cls);
      if (!child) return std::unexpected(std::move(child.error()));
      children.push_back(std::move(*child));
    }
    const double cost = static_cast<double>(f.decl().cost.value_or(1));
    model_.nodes.insert_or_assign(r.id, SerializedNode{f.name().to_string(), std::move(children),
                                                       r.eclass, cost, table.subsumed(r.position)});
  }
  // Roots are recorded by class id, and no node is added for them.
  for (const auto& [sort, v] : config.root_values) {
    auto cls = value_to_class_id(eg_, sort, v);
    if (!cls) return std::unexpected(std::move(cls.error()));
    model_.root_eclasses.push_back(std::move(*cls));
  }
  return std::move(model_);
}

}  // namespace

std::expected<SerializedEGraph, ExportError> serialize_egraph(EGraph& egraph, ExportConfig config) {
  Exporter ex(egraph);
  return ex.run(std::move(config));
}

std::expected<ClassId, ExportError> value_to_class_id(EGraph& egraph, const SortHandle& sort,
                                                      Value v) {
  // Canonicalised on a copy, so that values the union-find has merged give the same id.
  Value canon = v;
  sort->canonicalize(canon, egraph.unionfind());
  const std::string_view name = sort->name().str();
  // Parsing cuts a class id at its first dash: "a-b-7" would leave "b-7" where a number is
  // expected.
  if (name.find('-') != std::string_view::npos)
    return std::unexpected(ExportError{"Tag cannot contain '-' when serializing"});
  return fmt::format("{}-{}", name, canon.bits);
}

std::expected<NodeId, ExportError> make_node_id(EGraph& egraph, const SortHandle* sort,
                                                const ExportNode& node) {
  if (const auto* f = std::get_if<ExportNode::Function>(&node.node)) {
    if (sort != nullptr) engine_fault("a function node id takes no sort");
    return fmt::format("function-{}-{}", f->position, f->name.str());
  }
  if (sort == nullptr) engine_fault("a value node id needs the value's sort");
  if (const auto* s = std::get_if<ExportNode::Split>(&node.node)) {
    auto inner = make_node_id(egraph, sort, *s->inner);
    if (!inner) return inner;
    return "split-" + *inner;
  }
  const bool primitive = std::holds_alternative<ExportNode::Primitive>(node.node);
  // Function and Split have returned above, so a node that is not Primitive must be Dummy here.
  const Value v = primitive ? std::get<ExportNode::Primitive>(node.node).value
                            : std::get<ExportNode::Dummy>(node.node).value;
  auto cls = value_to_class_id(egraph, *sort, v);
  if (!cls) return std::unexpected(std::move(cls.error()));
  return (primitive ? "primitive-" : "dummy-") + *cls;
}

// Peels one prefix per call: "split-primitive-Num-7" recurses on "primitive-Num-7", which yields a
// Primitive of value 7. The sort name is dropped, and a function name may itself hold dashes
// because the position comes before it.
ExportNode parse_node_id(std::string_view id) {
  const auto [prefix, rest] = split_dash(id);
  if (prefix == "function") {
    const auto [pos, name] = split_dash(rest);
    return ExportNode{ExportNode::Function{EngineSymbol::intern(name), parse_u64(pos, id)}};
  }
  if (prefix == "primitive") return ExportNode{ExportNode::Primitive{parse_class_id(rest)}};
  if (prefix == "dummy") return ExportNode{ExportNode::Dummy{parse_class_id(rest)}};
  if (prefix == "split")
    return ExportNode{ExportNode::Split{std::make_shared<const ExportNode>(parse_node_id(rest))}};
  engine_fault(fmt::format("Unknown node ID: {}-{}", prefix, rest));
}

Value parse_class_id(std::string_view id) { return Value(parse_u64(split_dash(id).second, id)); }

bool is_primitive_node_id(std::string_view id) {
  ExportNode n = parse_node_id(id);
  while (const auto* s = std::get_if<ExportNode::Split>(&n.node)) {
    // The copy is needed: s points into n, and assigning to n directly could free the inner node
    // while it is being read.
    const ExportNode inner = *s->inner;
    n = inner;
  }
  return std::holds_alternative<ExportNode::Primitive>(n.node);
}

}  // namespace trellune::serialize
