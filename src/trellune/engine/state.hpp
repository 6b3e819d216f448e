#pragma once
// The layout of the engine object's state, for the engine's own parts (the
// runner, the action interpreter, the scheduler and rule search).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellune/action/program.hpp"
#include "trellune/ast/parse.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/engine/run_report.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/query/plan.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/value_tables.hpp"

namespace trellune {

// The first table row a rule's actions touch, when its key is made of match
// values and literals only: applying the rule prefetches it some matches
// ahead, since the table probes of the matches otherwise wait on memory.
struct RowPrefetch {
  EngineSymbol function;
  // Per input column: a match position, or (when `literal`) a fixed word.
  struct Arg {
    bool literal = false;
    std::uint64_t word = 0;
  };
  std::vector<Arg> args;
};

// Actions that only look up or add rows of relations and constructors, with
// keys of match values and literals: applied without the interpreter, since
// nothing they do can fail and no result is read back.
struct InsertPlan {
  struct Step {
    EngineSymbol function;
    std::vector<RowPrefetch::Arg> args;
  };
  std::vector<Step> steps;
};

struct CompiledRule {
  EngineSymbol name;
  Span span;
  // The match tuple is the query's variables in order of first occurrence.
  CompiledQuery query;
  // The match positions the actions read, in the order they are buffered;
  // `program` loads from this projection, not from the whole match.
  std::vector<std::uint32_t> kept;
  ActionProgram program;
  std::optional<RowPrefetch> prefetch;
  std::optional<InsertPlan> inserts;
};

// The key pushed before the program's first table call, if it is one.
std::optional<RowPrefetch> row_prefetch(const ActionProgram& program, const FunctionMap& functions);

struct Ruleset {
  EngineSymbol name;
  bool combined = false;
  SymbolMap<CompiledRule> rules;      // plain rule sets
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
  std::vector<Value> values;  // `count` rows of the rule's kept positions
  std::size_t count = 0;
  bool matched = false;
};
using SearchResults = OrderedMap<RuleKey, RuleMatches, RuleKeyHash>;

// Match lists of earlier iterations, emptied with their capacity kept, so
// that each iteration does not fault in fresh pages for its matches. Scratch
// only: a copy of the engine starts without any.
struct MatchBuffers {
  MatchBuffers() = default;
  MatchBuffers(const MatchBuffers&) {}
  MatchBuffers& operator=(const MatchBuffers&) { return *this; }
  MatchBuffers(MatchBuffers&&) noexcept = default;
  MatchBuffers& operator=(MatchBuffers&&) noexcept = default;

  std::vector<Value> take() {
    if (spare.empty()) return {};
    std::vector<Value> v = std::move(spare.back());
    spare.pop_back();
    return v;
  }
  void give_back(SearchResults& results) {
    for (auto it = results.begin(); it != results.end(); ++it) {
      std::vector<Value>& v = it.value().values;
      if (v.capacity() == 0) continue;
      v.clear();
      spare.push_back(std::move(v));
    }
  }
  std::vector<std::vector<Value>> spare;
};

// The most recent extract action's result. The term store is shared so that
// a saved copy of the engine keeps its own report without copying it.
struct ExtractReport {
  struct Best {
    std::shared_ptr<const TermDag> termdag;
    Cost cost = 0;
    Term term;
  };
  struct Variants {
    std::shared_ptr<const TermDag> termdag;
    std::vector<Term> terms;
  };
  std::variant<Best, Variants> node;
};

struct EngineState {
  EngineState();
  // Copies all but saved_states, which the copy starts without.
  EngineState(const EngineState&);
  EngineState& operator=(const EngineState&) = delete;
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
  std::optional<ExtractReport> extract_report;
  // Set by "set-option iteration_limit": no schedule step repeats more often.
  std::optional<std::uint64_t> iteration_limit;
  std::function<bool()> interrupt;
  Timestamp timestamp = 0;
  bool interactive_mode = false;
  RunMode run_mode = RunMode::Normal;
  bool seminaive = true;
  // Big numbers are words naming positions in these stores; the stores only
  // grow, so a saved copy shares them with the live engine.
  std::shared_ptr<ValueTables> values = std::make_shared<ValueTables>();
  MatchBuffers match_buffers;
};

// The action interpreter: runs `program` with the match `subst` on `stack`
// (left holding the program's locals, and the result of an expression
// program on top). The first failure is returned; nothing is rolled back.
EngineResult<void> run_actions(EGraph& egraph, const ActionProgram& program,
                               std::vector<Value>& stack, std::span<const Value> subst);

}  // namespace trellune
