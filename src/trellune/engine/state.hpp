#pragma once
// The layout of the engine object's state, for the engine's own parts (the
// runner, the action interpreter, the scheduler and rule search).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trellune/action/program.hpp"
#include "trellune/ast/parse.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/engine/query_eval.hpp"
#include "trellune/engine/run_report.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/value_tables.hpp"

namespace trellune {

struct CompiledRule {
  EngineSymbol name;
  Span span;
  RuleQuery query;
  ActionProgram program;
};

struct Ruleset {
  EngineSymbol name;
  bool combined = false;
  SymbolMap<CompiledRule> rules;     // plain rule sets
  std::vector<EngineSymbol> members;  // combined rule sets
};

// Seminaive bookkeeping and search results are per rule of a rule set: two
// rule sets may hold rules of the same name.
struct RuleKey {
  EngineSymbol ruleset;
  EngineSymbol rule;
  friend bool operator==(const RuleKey&, const RuleKey&) = default;
};
struct RuleKeyHash {
  std::size_t operator()(const RuleKey& k) const noexcept {
    return static_cast<std::size_t>(((std::uint64_t{k.ruleset.id()} << 32) | k.rule.id()) *
                                    0x517cc1b727220a95ull);
  }
};

struct RuleMatches {
  std::vector<Value> values;
  bool matched = false;
};
using SearchResults = OrderedMap<RuleKey, RuleMatches, RuleKeyHash>;

struct EngineState {
  EngineState();
  EngineState(const EngineState&);
  EngineState& operator=(const EngineState&);
  EngineState(EngineState&&) noexcept = default;
  EngineState& operator=(EngineState&&) noexcept = default;
  ~EngineState();

  Parser parser;
  std::vector<EngineState> saved_states;
  UnionFind unionfind;
  FunctionMap functions;
  SymbolMap<Ruleset> rulesets;
  OrderedMap<RuleKey, Timestamp, RuleKeyHash> rule_timestamps;
  TypeInfo type_info;
  RunReport overall_run_report;
  std::optional<std::filesystem::path> fact_directory;
  std::optional<RunReport> recent_run_report;
  std::optional<std::vector<std::string>> messages = std::vector<std::string>{};
  Timestamp timestamp = 0;
  bool interactive_mode = false;
  RunMode run_mode = RunMode::Normal;
  bool seminaive = true;
  // Big numbers are words naming positions in these stores; the stores only
  // grow, so a saved copy shares them with the live engine.
  std::shared_ptr<ValueTables> values = std::make_shared<ValueTables>();
};

// The action interpreter: runs `program` with the match `subst` on `stack`
// (left holding the program's locals, and the result of an expression
// program on top). The first failure is returned; nothing is rolled back.
EngineResult<void> run_actions(EGraph& egraph, const ActionProgram& program,
                               std::vector<Value>& stack, std::span<const Value> subst);

}  // namespace trellune
