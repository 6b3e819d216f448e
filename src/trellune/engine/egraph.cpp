/*
 * Runs programs against one engine state: commands are desugared, type-checked, freed of globals
 * and, in normal mode, executed one at a time, each after a rebuild that restores canonical form.
 * Unions go straight to the union-find, while rows that name a merged-away id wait for that
 * rebuild. Snapshots stack copies of the state, and a pop moves the top copy back into place while
 * messages, reports and the value stores carry on. Texts gather in the state's message list, which
 * a successful run_program hands to the caller.
 */
#include "trellune/engine/egraph.hpp"

#include <fmt/format.h>

#include "trellune/action/lower.hpp"
#include "trellune/ast/desugar.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/ast/remove_globals.hpp"
#include "trellune/db/rebuild.hpp"
#include "trellune/engine/runner.hpp"
#include "trellune/engine/state.hpp"
#include "trellune/typecheck/typecheck.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

EngineState::EngineState() : type_info(TypeInfo::make_default()) {
  rulesets.emplace(EngineSymbol(), Ruleset{EngineSymbol(), false, {}, {}});
}
// The copy push takes, written out once here. A copy leaves out the stack of
// saved states below it: saved states never change, so the live stack under a
// popped copy is exactly the one it was saved over, and copying the stack into
// every copy would double the cost of each push. There is no copy assignment:
// a state is only ever assigned by moving, and each copy instantiated here
// costs seconds of compile time.
EngineState::EngineState(const EngineState& o)
    : parser(o.parser),
      unionfind(o.unionfind),
      functions(o.functions),
      rulesets(o.rulesets),
      rule_timestamps(o.rule_timestamps),
      type_info(o.type_info),
      overall_run_report(o.overall_run_report),
      fact_directory(o.fact_directory),
      recent_run_report(o.recent_run_report),
      messages(o.messages),
      extract_report(o.extract_report),
      iteration_limit(o.iteration_limit),
      interrupt(o.interrupt),
      timestamp(o.timestamp),
      interactive_mode(o.interactive_mode),
      run_mode(o.run_mode),
      seminaive(o.seminaive),
      values(o.values),
      match_buffers(o.match_buffers) {}
EngineState::~EngineState() = default;

EGraph::EGraph() : state_(std::make_unique<EngineState>()) {}
EGraph::EGraph(EGraph&&) noexcept = default;
EGraph& EGraph::operator=(EGraph&&) noexcept = default;
EGraph::~EGraph() = default;

// ------------------------------------------------------------- snapshots

// A failed copy or push leaves the state and its stack as they were.
void EGraph::push_snapshot() {
  EngineState& st = *state_;
  EngineState copy(st);
  st.saved_states.push_back(std::move(copy));
}

// Everything not carried over below goes back to what it was at the push, including the timestamp,
// the parser and the union-find, so ids made since then are gone. The pieces to keep are moved out
// of the live state first, because the last assignment overwrites it.
EngineResult<void> EGraph::pop_snapshot() {
  EngineState& st = *state_;
  if (st.saved_states.empty()) return std::unexpected(EngineError(EngineError::Pop{Span()}));
  EngineState saved = std::move(st.saved_states.back());
  st.saved_states.pop_back();
  // The saved copy was made without a stack, so it takes over the live one, already one shorter: a
  // pop at depth 2 leaves depth 1.
  saved.saved_states = std::move(st.saved_states);
  saved.messages = std::move(st.messages);
  saved.overall_run_report = std::move(st.overall_run_report);
  if (st.recent_run_report) saved.recent_run_report = std::move(st.recent_run_report);
  if (st.extract_report) saved.extract_report = std::move(st.extract_report);
  saved.values = st.values;
  *state_ = std::move(saved);
  return {};
}

std::size_t EGraph::snapshot_depth() const { return state_->saved_states.size(); }

// ------------------------------------------------------------- switches

void EGraph::set_reserved_symbol(std::string_view prefix) {
  if (!state_->parser.symbol_gen().set_reserved(std::string(prefix)))
    engine_fault("Reserved symbol must be set before any symbols are generated");
}
// A pop carries the message list over, so messages disabled after a push stay disabled. The
// switches below live in the copied state and return to their values at the push.
void EGraph::disable_messages() { state_->messages.reset(); }
bool EGraph::collects_messages() const { return state_->messages.has_value(); }
void EGraph::set_fact_directory(std::optional<std::filesystem::path> dir) {
  state_->fact_directory = std::move(dir);
}
const std::optional<std::filesystem::path>& EGraph::fact_directory() const {
  return state_->fact_directory;
}
void EGraph::set_seminaive(bool on) { state_->seminaive = on; }
bool EGraph::seminaive() const { return state_->seminaive; }
void EGraph::set_run_mode(RunMode mode) { state_->run_mode = mode; }
RunMode EGraph::run_mode() const { return state_->run_mode; }
void EGraph::set_interactive_mode(bool on) { state_->interactive_mode = on; }
bool EGraph::interactive_mode() const { return state_->interactive_mode; }
void EGraph::set_interrupt(std::function<bool()> poll) { state_->interrupt = std::move(poll); }

// -------------------------------------------------------------- database

const FunctionMap& EGraph::functions() const { return state_->functions; }
FunctionMap& EGraph::functions() { return state_->functions; }
const Function& EGraph::function_by_name(EngineSymbol name) const {
  auto it = state_->functions.find(name);
  if (it == state_->functions.end()) engine_fault("no entry found for key");
  return it->second;
}
Function& EGraph::function_by_name(EngineSymbol name) {
  auto it = state_->functions.find(name);
  if (it == state_->functions.end()) engine_fault("no entry found for key");
  return it.value();
}
UnionFind& EGraph::unionfind() { return state_->unionfind; }
const UnionFind& EGraph::unionfind() const { return state_->unionfind; }
const TypeInfo& EGraph::type_info() const { return state_->type_info; }
TypeInfo& EGraph::type_info() { return state_->type_info; }
ValueTables& EGraph::values() const { return *state_->values; }
EngineContext EGraph::context() { return EngineContext{*state_->values, this}; }
Parser& EGraph::parser() { return state_->parser; }
SymbolGen& EGraph::symbol_gen() { return state_->parser.symbol_gen(); }
Timestamp EGraph::timestamp() const { return state_->timestamp; }

// A null sort is treated like a non-eq sort and the value comes back unchanged. For an eq sort the
// bits must be an id the union-find has made, or find raises an internal fault.
Value EGraph::find_value(const SortHandle& sort, Value value) {
  if (sort && sort->is_eq_sort()) return Value(state_->unionfind.find(value.bits));
  return value;
}

Value EGraph::union_values(Value a, Value b, EngineSymbol sort) {
  return Value(state_->unionfind.union_(a.bits, b.bits, sort));
}

EngineResult<std::uint64_t> EGraph::rebuild() {
  // The merge program gets the old and the new value, in that order, and starts on an empty stack;
  // whatever lies on top at the end is the merged value. Its errors are returned, while a missing
  // program or an empty stack is an internal fault.
  const MergeRunner run_merge = [this](const Function& f, Value old_value,
                                       Value new_value) -> EngineResult<Value> {
    const MergeProgram program = f.merge_program();
    if (!program) engine_fault("merge mode without a merge program");
    std::vector<Value> stack;
    const Value pair[2] = {old_value, new_value};
    if (auto r = run_actions(*this, *program, stack, pair); !r) return std::unexpected(r.error());
    if (stack.empty()) engine_fault("merge program left no value");
    return stack.back();
  };
  return rebuild_functions(state_->functions, state_->unionfind, state_->timestamp, run_merge);
}

std::uint64_t EGraph::num_tuples() const {
  std::uint64_t n = 0;
  for (const auto& [name, f] : state_->functions) n += f.nodes().len();
  return n;
}

void EGraph::clear_tables() {
  for (auto it = state_->functions.begin(); it != state_->functions.end(); ++it) it.value().clear();
}

EngineResult<void> EGraph::add_arcsort(SortHandle sort, const Span& span) {
  if (auto r = state_->type_info.add_sort(std::move(sort), span); !r)
    return std::unexpected(EngineError(std::move(r.error())));
  return {};
}

const RunReport& EGraph::overall_run_report() const { return state_->overall_run_report; }
const RunReport* EGraph::recent_run_report() const {
  return state_->recent_run_report ? &*state_->recent_run_report : nullptr;
}
const ExtractReport* EGraph::extract_report() const {
  return state_->extract_report ? &*state_->extract_report : nullptr;
}
const std::vector<std::string>* EGraph::messages() const {
  return state_->messages ? &*state_->messages : nullptr;
}

// -------------------------------------------------------------- programs

EngineResult<Outputs> EGraph::parse_and_run_program(std::optional<std::string> filename,
                                                    std::string_view text) {
  auto parsed = state_->parser.parse_program(std::move(filename), text);
  if (!parsed) return std::unexpected(EngineError(std::move(parsed.error())));
  return run_program(std::move(*parsed));
}

// An error ends the run but undoes nothing that earlier commands did. Texts collected up to then
// stay in the engine's list until a later run succeeds.
EngineResult<Outputs> EGraph::run_program(std::vector<Command> commands) {
  // The reference survives a pop among the commands, since pop_snapshot assigns into the same
  // object and leaves the pointer alone.
  EngineState& st = *state_;
  for (auto& command : commands) {
    // Built anew for each command because an earlier one may have changed what it reads; a pop,
    // for instance, brings back the saved seminaive flag and fact directory.
    DesugarContext ctx{st.parser};
    ctx.seminaive = st.seminaive;
    ctx.fact_directory = st.fact_directory;
    auto desugared = desugar_command(std::move(command), ctx);
    if (!desugared) {
      log::flush();
      return std::unexpected(std::move(desugared.error()));
    }
    // The commands of one surface command run only when all of them check,
    // so a refusal takes back what the ones before it registered (the first
    // variants of a datatype whose last is refused): no declaration may stay
    // without the table it names.
    std::optional<TypeInfo> before;
    // A lone command has none before it to take back, so only groups of two or more pay for
    // copying the registry.
    if (desugared->size() > 1) before.emplace(st.type_info);
    auto typed = typecheck_program(st.type_info, st.parser.symbol_gen(), *desugared);
    if (!typed) {
      if (before) st.type_info = std::move(*before);
      log::flush();
      return std::unexpected(EngineError(std::move(typed.error())));
    }
    auto resolved = remove_globals(std::move(*typed), st.parser.symbol_gen());
    for (auto& cmd : resolved) {
      if (st.run_mode == RunMode::ShowDesugared) {
        // Push and pop run even when commands are only printed, because type checking still
        // registers declarations and the registry has to follow the program's pushes and pops. The
        // command is passed by copy, as it is printed afterwards.
        if (cmd.as<ResolvedDesugaredCommand::Push>() || cmd.as<ResolvedDesugaredCommand::Pop>()) {
          if (auto r = run_command(cmd); !r) return std::unexpected(std::move(r.error()));
        }
        if (st.messages) st.messages->push_back(to_text(to_command(cmd)));
        continue;
      }
      auto r = run_command(std::move(cmd));
      if (st.interactive_mode && st.messages) st.messages->push_back(r ? "(done)" : "(error)");
      if (!r) {
        log::flush();
        return std::unexpected(std::move(r.error()));
      }
    }
  }
  log::flush();
  Outputs out;
  if (!st.messages) return out;
  for (auto& m : *st.messages) {
    // The texts "", "", "a", "", "" go out as "", "a", "". The test looks at out.back() because
    // the previous entry of the list may have been moved from.
    if (m.empty() && !out.empty() && out.back().empty()) continue;
    out.push_back(std::move(m));
  }
  // Clearing the vector and not the optional keeps collection switched on.
  st.messages->clear();
  return out;
}

EngineResult<void> EGraph::run_command(ResolvedDesugaredCommand command) {
  const auto start = std::chrono::steady_clock::now();
  // Settles the unions left by whatever ran before, so the command starts from canonical tables;
  // if this fails, the command is not executed.
  auto rebuilt = rebuild();
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  if (*rebuilt > 0) {
    log::info(log::kEngine, "Rebuild before command: {:>10}ms",
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count());
  }
  return execute_command(*this, std::move(command));
}

EngineResult<std::pair<SortHandle, Value>> EGraph::eval_expr(const SurfaceExpr& expr) {
  // The let leaves a table under this name, which is how the result is found again below. Nothing
  // here removes that table afterwards.
  const EngineSymbol name = symbol_gen().fresh("egraph_evalexpr");
  const Span span = expr.span();
  std::vector<Command> program;
  program.push_back(Command::ActionCommand{Action(Action::LetAction{span, name, expr})});
  // Texts the program appends stay with the engine's own list.
  std::optional<std::vector<std::string>> kept = std::move(state_->messages);
  // run_program hands over and empties the whole list, so without this swap the texts still
  // waiting for the caller would be lost with r.
  state_->messages = std::vector<std::string>{};
  auto r = run_program(std::move(program));
  // Put back before the error check so that both outcomes return the caller's list, or leave
  // messages disabled if they were.
  state_->messages = std::move(kept);
  if (!r) return std::unexpected(std::move(r.error()));
  const Function& f = function_by_name(name);
  std::optional<Value> out;
  f.nodes().iter(true, [&](std::size_t, const RowView& row) { out = row.out.value; });
  if (!out) engine_fault("evaluated expression left no row");
  return std::pair{f.schema().output, *out};
}

}  // namespace trellune
