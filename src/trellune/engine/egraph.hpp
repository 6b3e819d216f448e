#pragma once
// The engine object: the database of function tables and e-classes, the rule
// sets, the type registry, the fresh-name generator, the run statistics, the
// stack of saved states and the output texts collected for the caller.
//
// The state lives behind one pointer (engine/state.hpp holds its layout) so
// that this header stays light; push copies that state whole.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/error.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class ValueTables;
class Parser;
class SymbolGen;
struct EngineState;
struct RunReport;
struct ExtractReport;

// Output texts of a program, in the order its commands produced them.
using Outputs = std::vector<std::string>;

template <class T>
using EngineResult = std::expected<T, EngineError>;

enum class RunMode : std::uint8_t { Normal = 0, ShowDesugared = 1 };

class EGraph {
 public:
  // The empty engine: one rule set (the default, with the empty name) and
  // the registry's built-in sorts and primitives.
  EGraph();
  EGraph(EGraph&&) noexcept;
  EGraph& operator=(EGraph&&) noexcept;
  EGraph(const EGraph&) = delete;
  EGraph& operator=(const EGraph&) = delete;
  ~EGraph();

  // ------------------------------------------------------------ programs

  // Parses `text` (the file name only labels spans) and runs it. A parse
  // failure runs nothing.
  EngineResult<Outputs> parse_and_run_program(std::optional<std::string> filename,
                                              std::string_view text);
  // Desugars, type-checks, strips globals from and runs each command in turn;
  // the first error ends the program. The texts collected so far are handed
  // over (runs of empty texts shrunk to one) and the engine's list emptied.
  EngineResult<Outputs> run_program(std::vector<Command> commands);
  EngineResult<void> run_command(ResolvedDesugaredCommand command);
  // Evaluates one ground expression through a program binding it to a fresh
  // global; its sort and value.
  EngineResult<std::pair<SortHandle, Value>> eval_expr(const SurfaceExpr& expr);

  // --------------------------------------------------------- snapshots

  // Saves a complete copy of the engine.
  void push_snapshot();
  // Restores the last saved copy, keeping the current messages, overall
  // report and (when present) the recent run and extract reports. `Pop`
  // with nothing saved, and nothing changes.
  EngineResult<void> pop_snapshot();
  std::size_t snapshot_depth() const;

  // ----------------------------------------------------------- switches

  // Replaces the fresh-name prefix; only before any name has been drawn
  // (afterwards an internal fault).
  void set_reserved_symbol(std::string_view prefix);
  // Drops the collected texts and collects none from now on.
  void disable_messages();
  bool collects_messages() const;
  void set_fact_directory(std::optional<std::filesystem::path> dir);
  const std::optional<std::filesystem::path>& fact_directory() const;
  void set_seminaive(bool on);
  bool seminaive() const;
  void set_run_mode(RunMode mode);
  RunMode run_mode() const;
  void set_interactive_mode(bool on);
  bool interactive_mode() const;
  // Asked before every rule iteration of a run; answering true ends the run
  // with a program error, so a host can stop a long run from outside.
  void set_interrupt(std::function<bool()> poll);

  // ------------------------------------------ the database, for its walkers

  // Function tables in declaration order.
  const FunctionMap& functions() const;
  FunctionMap& functions();
  // The table of `name`; an internal fault when there is none.
  const Function& function_by_name(EngineSymbol name) const;
  Function& function_by_name(EngineSymbol name);
  UnionFind& unionfind();
  const UnionFind& unionfind() const;
  const TypeInfo& type_info() const;
  TypeInfo& type_info();
  // Big-number stores shared by this engine and its saved copies.
  ValueTables& values() const;
  // What sorts and primitives see of this engine.
  EngineContext context();
  Parser& parser();
  SymbolGen& symbol_gen();
  Timestamp timestamp() const;

  // The canonical form of a value: its class root for an eq sort, else itself.
  Value find_value(const SortHandle& sort, Value value);
  // Unions two e-classes of the sort named `sort`; the root of `a` wins.
  Value union_values(Value a, Value b, EngineSymbol sort);
  // Restores canonical form after unions; the number of unions performed.
  EngineResult<std::uint64_t> rebuild();
  // Live rows over all functions.
  std::uint64_t num_tuples() const;
  // Empties every table (and its indexes); declarations and classes stay.
  void clear_tables();
  // Registers a ready-made sort with the registry.
  EngineResult<void> add_arcsort(SortHandle sort, const Span& span);

  // ------------------------------------------------------------ reports

  const RunReport& overall_run_report() const;
  const RunReport* recent_run_report() const;
  // The result of the most recent extract action, if any.
  const ExtractReport* extract_report() const;
  // Texts collected and not yet handed over by run_program.
  const std::vector<std::string>* messages() const;

  // The state itself, for the engine's own parts (runner, actions, search).
  EngineState& state() { return *state_; }
  const EngineState& state() const { return *state_; }

 private:
  std::unique_ptr<EngineState> state_;
};

}  // namespace trellune
