/*
 * Executes resolved commands against the engine: it declares functions and rules, runs schedules,
 * and reads or writes files and printed output. execute_command dispatches on the command kind.
 * add_rule compiles a rule once and stores it in its rule set; a schedule comes down to calls of
 * run_rules_once, which rebuilds, searches the whole rule set into SearchResults and then applies
 * the buffered matches. Searching before applying means that no search sees what another rule
 * wrote in the same pass. The engine's timestamp links the passes, since a rule's last apply time
 * is the cut for its next search.
 */
#include "trellune/engine/runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "support/overload.hpp"
#include "support/utf8.hpp"
#include "trellune/action/lower.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/engine/extraction.hpp"
#include "trellune/engine/state.hpp"
#include "trellune/query/join.hpp"
#include "trellune/sort/container/container.hpp"
#include "trellune/typecheck/typecheck.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/file_io.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {

using RC = ResolvedDesugaredCommand;

// Push tests its count against this limit less the current depth instead of adding the two, so a
// count close to 2^64 cannot wrap the test. With 3 states saved, 9997 more levels are accepted and
// 9998 are refused before any copy is made.
constexpr std::uint64_t kMaxSavedStates = 10'000;

EngineError program_error(const Span& span, std::string message) {
  return EngineError(EngineError::ProgramError{span, std::move(message)});
}

std::string facts_text(const std::vector<ResolvedFact>& facts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (i) out += sep;
    print(out, facts[i]);
  }
  return out;
}

// ------------------------------------------------------------ functions

EngineResult<void> declare_function(EGraph& eg, const ResolvedFunctionDecl& decl) {
  EngineState& st = eg.state();
  // The merge expression is lowered with two variables in scope, old and new, both of the output
  // sort. They are bound in that order, so whoever runs the program must pass the old value first
  // and the new one second.
  const Function::MergeCompiler compile_merge =
      [&eg](const ResolvedFunctionDecl& d,
            const ResolvedSchema& schema) -> EngineResult<MergeProgram> {
    ResolvedBoundSet bound;
    const ResolvedVar old_v{EngineSymbol("old"), schema.output, false};
    const ResolvedVar new_v{EngineSymbol("new"), schema.output, false};
    bound.insert(old_v);
    bound.insert(new_v);
    auto lowered = core::lower_expr(*d.merge, eg.type_info(), bound, eg.symbol_gen());
    if (!lowered) return std::unexpected(EngineError(std::move(lowered.error())));
    const Binding binding{{old_v.name, schema.output}, {new_v.name, schema.output}};
    return std::make_shared<const ActionProgram>(
        compile_expr(binding, lowered->actions, lowered->term));
  };
  auto f = Function::create(st.type_info, decl, compile_merge);
  if (!f) return std::unexpected(std::move(f.error()));
  if (st.functions.contains(decl.name))
    engine_fault(
        fmt::format("Typechecking should have caught function already bound: {}", decl.name));
  st.functions.emplace(decl.name, std::move(*f));
  return {};
}

// ---------------------------------------------------------------- rules

QueryEnv query_env(EGraph& eg) {
  EngineState& st = eg.state();
  return QueryEnv{st.functions, eg.values(), st.seminaive};
}

// The rule's binding variables: the query's tuple slots with their sorts.
Binding query_binding(const CompiledQuery& q) {
  // Slots follow q.vars, so position i of the binding is position i of a match tuple and compiled
  // actions can load by index. The sort comes from the first atom argument that names the
  // variable; a variable that no atom mentions is a fault.
  Binding binding;
  binding.reserve(q.vars.size());
  for (const auto& entry : q.vars) binding.emplace_back(entry.first, SortHandle{});
  for (const auto& atom : q.query.atoms)
    for (const auto& arg : atom.args) {
      if (!arg.is_var()) continue;
      auto& sort = binding[*q.slot(arg.var.name)].second;
      if (!sort) sort = arg.var.sort;
    }
  for (const auto& [name, sort] : binding)
    if (!sort) engine_fault(fmt::format("query variable {} without a sort", name));
  return binding;
}

// Queries run without the engine: primitives that need it are refused here
// rather than never matching.
EngineResult<void> refuse_engine_primitives(const ResolvedQuery& body) {
  for (const ResolvedAtom& atom : body.atoms) {
    const SpecializedPrimitive* p = atom.head.as_primitive();
    if (!p) continue;
    if (auto text = query_refusal(p->primitive)) {
      return std::unexpected(EngineError(EngineError::ProgramError{atom.span, std::move(*text)}));
    }
  }
  return {};
}

// Renumbers the program's match loads to the positions it reads, in order of
// first use, and returns those positions: a match buffers only them.
std::vector<std::uint32_t> project_loads(ActionProgram& program) {
  using I = ActionInstruction;
  // Loads of tuple positions 4, 1, 4 become loads of 0, 1, 0, and kept is {4, 1}. The index is
  // computed before the position is appended, because push_back may invalidate the iterator. The
  // program is changed in place, so a second call would renumber positions that no longer refer to
  // the tuple.
  std::vector<std::uint32_t> kept;
  for (auto& instr : program.instructions) {
    auto* load = std::get_if<I::Load>(&instr.node);
    if (!load || load->source.kind != ValueSource::Kind::Subst) continue;
    const auto pos = static_cast<std::uint32_t>(load->source.index);
    auto it = std::find(kept.begin(), kept.end(), pos);
    load->source.index = static_cast<std::uint64_t>(it - kept.begin());
    if (it == kept.end()) kept.push_back(pos);
  }
  return kept;
}

// Sizes the fixed key arrays in apply_inserts. insert_plan turns down a call with more arguments,
// and the rule then runs through run_actions.
constexpr std::size_t kMaxPlanArity = 8;

// Recognises a head that does nothing but insert rows keyed by literals and match values, and
// lists the inserts for apply_inserts. Pushed values collect in args until a call uses them up, so
// a call must find exactly its arity there. For f(g(x)) the call to g empties args, f then finds 0
// values for its 1 input, and the whole plan is dropped. Custom functions are left out because
// apply_inserts can give a new row just a fresh class or unit as its output.
std::optional<InsertPlan> insert_plan(const ActionProgram& program, const FunctionMap& functions) {
  using I = ActionInstruction;
  InsertPlan plan;
  std::vector<RowPrefetch::Arg> args;
  for (const auto& instr : program.instructions) {
    if (const auto* lit = instr.as<I::PushLiteral>()) {
      args.push_back({true, literal_value(lit->literal).bits});
    } else if (const auto* load = instr.as<I::Load>()) {
      if (load->source.kind != ValueSource::Kind::Subst) return std::nullopt;
      args.push_back({false, load->source.index});
    } else if (const auto* call = instr.as<I::CallFunction>()) {
      auto it = functions.find(call->function);
      // A call that would consume an earlier call's result is not a plain insert.
      if (it == functions.end() || it->second.arity() != args.size() ||
          args.size() > kMaxPlanArity || it->second.decl().subtype == FunctionSubtype::Custom)
        return std::nullopt;
      plan.steps.push_back({call->function, std::move(args)});
      args.clear();
    } else {
      return std::nullopt;
    }
  }
  if (plan.steps.empty() || !args.empty()) return std::nullopt;
  return plan;
}

// Compiles the rule before looking at the rule set, so a lowering error is reported ahead of a
// missing set. The rule is stored in the last step, so a refused one leaves the rule sets as they
// were.
EngineResult<void> add_rule(EGraph& eg, const RC::Rule& r) {
  EngineState& st = eg.state();
  auto lowered = core::lower_rule(r.rule, st.type_info, st.parser.symbol_gen());
  if (!lowered) return std::unexpected(EngineError(std::move(lowered.error())));
  if (auto refused = refuse_engine_primitives(lowered->body); !refused) return refused;
  CompiledQuery query = compile_query(std::move(lowered->body));
  ActionProgram program = compile_actions(query_binding(query), lowered->head);
  // project_loads must come before the two planners: they copy load indices out of the program,
  // and those must by then be places in the buffered match, not in the full tuple. query_binding
  // likewise has to read the query before it is moved into the stored rule.
  std::vector<std::uint32_t> kept = project_loads(program);
  std::optional<RowPrefetch> prefetch = row_prefetch(program, st.functions);
  std::optional<InsertPlan> inserts = insert_plan(program, st.functions);
  auto it = st.rulesets.find(r.ruleset);
  if (it == st.rulesets.end())
    return std::unexpected(EngineError(EngineError::NoSuchRuleset{r.ruleset, r.rule.span}));
  if (it->second.combined)
    return std::unexpected(EngineError(EngineError::CombinedRulesetError{r.ruleset, r.rule.span}));
  auto& rules = it.value().rules;
  if (rules.contains(r.name))
    return std::unexpected(
        program_error(r.rule.span, fmt::format("Rule '{}' was already present", r.name)));
  rules.emplace(r.name, CompiledRule{r.name, r.rule.span, std::move(query), std::move(kept),
                                     std::move(program), std::move(prefetch), std::move(inserts)});
  return {};
}

// Every rule set a run reaches must exist before anything is searched.
EngineResult<void> check_rulesets(const EngineState& st, EngineSymbol name, const Span& span,
                                  std::size_t depth = 0) {
  auto it = st.rulesets.find(name);
  if (it == st.rulesets.end())
    return std::unexpected(EngineError(EngineError::NoSuchRuleset{name, span}));
  // Members are declared before the combined set, so no cycle can form;
  // the depth bound only guards that invariant.
  if (depth > st.rulesets.size()) engine_fault("combined rule sets nest in a cycle");
  for (EngineSymbol m : it->second.members)
    if (auto r = check_rulesets(st, m, span, depth + 1); !r) return r;
  return {};
}

// Leaves one RuleMatches per rule in results, keyed by rule set and rule name, since two sets may
// hold rules of the same name. The report's time maps use the rule name alone, so such rules share
// an entry there. A combined set is timed as a whole, on top of its members' own times.
void search_rules(EGraph& eg, EngineSymbol name, RunReport& report, SearchResults& results) {
  EngineState& st = eg.state();
  auto it = st.rulesets.find(name);
  if (it == st.rulesets.end()) engine_fault(fmt::format("ruleset does not exist: {}", name));
  const auto start = std::chrono::steady_clock::now();
  if (it->second.combined) {
    const auto members = it->second.members;
    for (EngineSymbol m : members) search_rules(eg, m, report, results);
  } else {
    for (const auto& [rule_name, rule] : it->second.rules) {
      const auto rule_start = std::chrono::steady_clock::now();
      const RuleKey key{name, rule_name};
      auto ts = st.rule_timestamps.find(key);
      // Rows stamped before the cut were already there when this rule was last searched. A rule
      // that has not been applied yet gets 0, which takes in the whole database.
      const Timestamp cut = ts == st.rule_timestamps.end() ? 0 : ts->second;
      RuleMatches m;
      m.values = st.match_buffers.take();
      // Checking kept once per rule and the width once per tuple makes tuple[pos] below a valid
      // access. For kept {4, 1}, a match of five values adds its fifth and then its second value
      // to the buffer. If the actions read no variable, kept is empty and m.count alone tells how
      // many matches there were.
      const std::size_t width = rule.query.vars.size();
      const std::span<const std::uint32_t> kept = rule.kept;
      for (std::uint32_t pos : kept)
        if (pos >= width) engine_fault("action reads beyond the match");
      run_query(query_env(eg), rule.query, cut, false, [&](std::span<const Value> tuple) {
        if (tuple.size() != width) engine_fault("match of the wrong width");
        m.matched = true;
        ++m.count;
        for (std::uint32_t pos : kept) m.values.push_back(tuple[pos]);
        return MatchControl::Continue;
      });
      const Duration d = Duration::since(rule_start);
      if (log::enabled(log::Level::Trace, log::kEngine))
        log::write(log::Level::Trace, log::kEngine, "Searched for {} in {:.3f}s ({} results)",
                   rule_name, d.seconds(), m.count * width);
      add_duration(report.search_time_per_rule, rule_name, d);
      results[key] = std::move(m);
    }
  }
  add_duration(report.search_time_per_ruleset, name, Duration::since(start));
}

// The interpreter's CallFunction for each step, without its dispatch: the
// same rows in the same order, the same fresh classes.
template <class Hint>
void apply_inserts(EGraph& eg, const InsertPlan& plan, const RuleMatches& m, std::size_t w,
                   const Hint& hint, bool hinted) {
  // Match i takes up w values of the buffer from i * w on, and a step's argument word is an offset
  // in that stretch unless it is a literal's bits. The caller must pass hinted as false when the
  // rule has no prefetch plan, because hint reads that plan. With a single step, hint is not used.
  EngineState& st = eg.state();
  const Timestamp ts = st.timestamp;
  struct Resolved {
    Function* f;
    bool ctor;
    const InsertPlan::Step* step;
  };
  // Functions are looked up once here instead of once per match. The pointers are held through the
  // inserts, so nothing in the loops may add to the function map.
  std::vector<Resolved> steps;
  steps.reserve(plan.steps.size());
  for (const auto& step : plan.steps) {
    Function& f = eg.function_by_name(step.function);
    steps.push_back({&f, f.decl().subtype == FunctionSubtype::Constructor, &step});
  }
  auto fill = [&](const InsertPlan::Step& step, std::size_t i, Value* key) {
    const Value* match = m.values.data() + i * w;
    for (std::size_t j = 0; j < step.args.size(); ++j)
      key[j] = step.args[j].literal ? Value(step.args[j].word) : match[step.args[j].word];
  };
  std::array<Value, kMaxPlanArity> key;
  if (steps.size() == 1) {
    // One probe per match, all into one table and each waiting on memory:
    // the slot is hinted far ahead and its row nearer, with the hash kept
    // for the probe itself.
    constexpr std::size_t kSlotAhead = 16, kRowAhead = 6, kRing = 32;
    // Match i writes ring entry (i + 16) % 32 and reads entries i % 32 and (i + 6) % 32. The
    // hashes for i to i + 16 are live together, 17 of 32 places, so none is overwritten before its
    // probe. The row hint needs a hash that was computed earlier, hence kRowAhead below
    // kSlotAhead.
    static_assert(kSlotAhead < kRing && kRowAhead < kSlotAhead);
    const Resolved r = steps[0];
    const Table& table = r.f->nodes();
    const std::size_t n = r.step->args.size();
    std::array<std::uint64_t, kRing> hashes;
    auto hash_at = [&](std::size_t i) {
      std::array<Value, kMaxPlanArity> k;
      fill(*r.step, i, k.data());
      hashes[i % kRing] = hash_inputs(std::span<const Value>(k.data(), n));
      table.prefetch_hashed(hashes[i % kRing], false);
    };
    for (std::size_t i = 0; i < std::min(kSlotAhead, m.count); ++i) hash_at(i);
    for (std::size_t i = 0; i < m.count; ++i) {
      if (i + kSlotAhead < m.count) hash_at(i + kSlotAhead);
      if (i + kRowAhead < m.count) table.prefetch_hashed(hashes[(i + kRowAhead) % kRing], true);
      fill(*r.step, i, key.data());
      // The output comes from a callback, so no class is made ahead of the probe. The key is
      // filled again because the ring keeps hashes but not values.
      r.f->find_or_insert_hashed(hashes[i % kRing], std::span<const Value>(key.data(), n), ts, [&] {
        return r.ctor ? Value(st.unionfind.make_set()) : Value::unit();
      });
    }
    return;
  }
  // The steps of one match run together before the next match starts, as the interpreter would run
  // them. Taking one step over all matches first would hand out the classes in another order.
  for (std::size_t i = 0; i < m.count; ++i) {
    if (hinted) {
      hint((i + 16) * w, false);
      hint((i + 6) * w, true);
    }
    for (const Resolved& r : steps) {
      fill(*r.step, i, key.data());
      r.f->find_or_insert(std::span<const Value>(key.data(), r.step->args.size()), ts,
                          [&] { return r.ctor ? Value(st.unionfind.make_set()) : Value::unit(); });
    }
  }
}

EngineResult<void> apply_rules(EGraph& eg, EngineSymbol name, RunReport& report,
                               const SearchResults& results) {
  // Runs the actions on what search_rules buffered, walking the same tree of rule sets, so a rule
  // without an entry in results is a fault. The first error ends the walk and leaves in place what
  // was applied before it.
  EngineState& st = eg.state();
  const auto start = std::chrono::steady_clock::now();
  const Ruleset& set = st.rulesets.at(name);
  if (set.combined) {
    const auto members = set.members;
    for (EngineSymbol m : members)
      if (auto r = apply_rules(eg, m, report, results); !r) return r;
  } else {
    // Rules are only added between runs, so the set is stable here.
    for (const auto& [rule_name, rule] : st.rulesets.at(name).rules) {
      const RuleKey key{name, rule_name};
      auto found = results.find(key);
      if (found == results.end()) engine_fault("rule without search results");
      const RuleMatches& m = found->second;
      const std::size_t k = rule.query.vars.size();
      // A query without variables has nothing to tell its matches apart: its actions run once if
      // it matched at all, and its count is left out of the report.
      if (k > 0) report.num_matches_per_rule[rule_name] += m.count;
      // Actions write at the current timestamp, so this cut makes the rule's next search take in
      // rows written from here on, its own among them. If the pass runs at 5, its search saw rows
      // stamped up to 4, and 5 is where the next one has to start.
      st.rule_timestamps[key] = st.timestamp;
      const auto rule_start = std::chrono::steady_clock::now();
      std::vector<Value> stack;
      auto fail = [&](const EngineError& e) { return std::unexpected(e); };
      if (k > 0) {
        // Width of a buffered match: the positions the actions read.
        const std::size_t w = rule.kept.size();
        // w is 0 when the actions use no variable: the buffer is then empty, yet the actions still
        // run m.count times. The size check ties the buffer to the width that project_loads fixed
        // for the program.
        const std::size_t end = m.count * w;
        if (m.values.size() != end) engine_fault("match buffer of the wrong size");
        const Table* ahead_table =
            rule.prefetch ? &eg.function_by_name(rule.prefetch->function).nodes() : nullptr;
        Inputs key;
        // The slot is hinted far ahead, its row nearer, once the slot is in.
        auto hint = [&](std::size_t at, bool row) {
          // Hints past the last match are dropped. With w = 2 and 10 matches, end is 20; at match
          // 4 the row hint for match 10 would start at 20 and is skipped.
          if (at + w > end) return;
          key.clear();
          for (const auto& a : rule.prefetch->args)
            key.push_back(a.literal ? Value(a.word) : m.values[at + a.word]);
          ahead_table->prefetch(key, row);
        };
        if (rule.inserts) {
          apply_inserts(eg, *rule.inserts, m, w, hint, ahead_table != nullptr);
        } else {
          for (std::size_t i = 0, at = 0; i < m.count; ++i, at += w) {
            if (ahead_table) {
              hint(at + 16 * w, false);
              hint(at + 6 * w, true);
            }
            stack.clear();
            auto r = run_actions(eg, rule.program, stack,
                                 std::span<const Value>(m.values.data() + at, w));
            if (!r) return fail(r.error());
          }
        }
      } else if (m.matched) {
        auto r = run_actions(eg, rule.program, stack, {});
        if (!r) return fail(r.error());
      }
      add_duration(report.apply_time_per_rule, rule_name, Duration::since(rule_start));
    }
  }
  add_duration(report.apply_time_per_ruleset, name, Duration::since(start));
  return {};
}

}  // namespace

// Finds the first row the program will touch, provided its key follows from the match and literals
// alone. Leading pushes are gathered until a call or a set; a load from elsewhere ends the
// attempt, as its value is not known ahead of the run. A set on two inputs pushes three values,
// the last being the one to store, so pushed drops to 2 and the resize removes the third. The
// count must equal the arity, and a function without inputs gets no plan.
std::optional<RowPrefetch> row_prefetch(const ActionProgram& program,
                                        const FunctionMap& functions) {
  using I = ActionInstruction;
  RowPrefetch plan;
  for (const auto& instr : program.instructions) {
    if (const auto* lit = instr.as<I::PushLiteral>()) {
      plan.args.push_back({true, literal_value(lit->literal).bits});
    } else if (const auto* load = instr.as<I::Load>()) {
      if (load->source.kind != ValueSource::Kind::Subst) return std::nullopt;
      plan.args.push_back({false, load->source.index});
    } else {
      EngineSymbol name;
      std::size_t pushed = plan.args.size();
      if (const auto* call = instr.as<I::CallFunction>()) {
        name = call->function;
      } else if (const auto* set = instr.as<I::Set>()) {
        name = set->function;
        if (pushed == 0) return std::nullopt;
        --pushed;  // the value
      } else {
        return std::nullopt;
      }
      auto it = functions.find(name);
      if (it == functions.end() || it->second.arity() != pushed || pushed == 0) return std::nullopt;
      // The call reads the top `arity` values: the ones pushed last.
      plan.args.resize(pushed);
      plan.function = name;
      return plan;
    }
  }
  return std::nullopt;
}

namespace {

// An empty table is passed over before its max_ts is asked for. Unions that write no row do not
// show up here, so run_rules_once compares n_unions as well.
bool some_table_touched_since(const EngineState& st, Timestamp ts) {
  for (const auto& [n, f] : st.functions)
    if (f.nodes().num_rows() > 0 && f.nodes().max_ts() >= ts) return true;
  return false;
}

// ------------------------------------------------------------ inspection

EngineError unbound_function(EngineSymbol name, const Span& span) {
  return EngineError(TypeError(TypeError::UnboundFunction{name, span}));
}

// Copies up to n rows out of the table, then extracts their terms through one session. Without
// rows no session is built and the text is just the two brackets. A Unit output is left off its
// line; another output follows an arrow, as in (f 1) -> 2. The message is pushed last, so a failed
// extraction adds none.
EngineResult<void> print_function(EGraph& eg, EngineSymbol name, std::uint64_t n,
                                  const Span& span) {
  log::info(log::kEngine, "Printing up to {} tuples of table {}: ", n, name);
  auto it = eg.functions().find(name);
  if (it == eg.functions().end()) return std::unexpected(unbound_function(name, span));
  const Function& f = it->second;
  std::vector<std::pair<std::vector<Value>, Value>> rows;
  f.nodes().iter(true, [&](std::size_t, const RowView& row) {
    if (rows.size() < n)
      rows.emplace_back(std::vector<Value>(row.inputs.begin(), row.inputs.end()), row.out.value);
  });
  std::string text = "(\n";
  if (rows.empty()) log::info(log::kEngine, "   (none)");
  std::unique_ptr<ExtractionSession> session;
  if (!rows.empty()) {
    session = start_extraction(eg);
  }
  const bool unit = f.schema().output->name().str() == "Unit";
  for (const auto& [inputs, out] : rows) {
    std::string call = fmt::format("({}", name);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      auto term = session->lookup(f.schema().input[i], inputs[i]);
      if (!term) return std::unexpected(EngineError(EngineError::ExtractError{inputs[i]}));
      call += " " + term->second;
    }
    call += ")";
    std::string line = "   " + call;
    if (!unit) {
      auto term = session->lookup(f.schema().output, out);
      if (!term) return std::unexpected(EngineError(EngineError::ExtractError{out}));
      line += " -> " + term->second;
    }
    log::info(log::kEngine, "{}", line);
    text += line + "\n";
  }
  text += ")\n";
  if (auto& m = eg.state().messages) m->push_back(std::move(text));
  return {};
}

// With a name the message is the bare number. Without one it has a line of name and size per
// function, sorted by name so that the order of declaration does not show. When messages is unset,
// the log alone gets the result.
EngineResult<void> print_size(EGraph& eg, const std::optional<EngineSymbol>& name,
                              const Span& span) {
  auto& messages = eg.state().messages;
  if (name) {
    auto it = eg.functions().find(*name);
    if (it == eg.functions().end()) return std::unexpected(unbound_function(*name, span));
    const std::size_t size = it->second.nodes().len();
    log::info(log::kEngine, "Function {} has size {}", *name, size);
    if (messages) messages->push_back(std::to_string(size));
    return {};
  }
  std::vector<std::pair<std::string_view, std::size_t>> sizes;
  for (const auto& [n, f] : eg.functions()) sizes.emplace_back(n.str(), f.nodes().len());
  std::sort(sizes.begin(), sizes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    log::info(log::kEngine, "Function {} has size {}", sizes[i].first, sizes[i].second);
    if (i) text += "\n";
    text += fmt::format("{}: {}", sizes[i].first, sizes[i].second);
  }
  if (messages) messages->push_back(std::move(text));
  return {};
}

// A relative name is taken from the fact directory when one is set. By the rules of the path
// operator, an absolute name replaces that directory.
std::string resolve_path(const EngineState& st, const std::string& file) {
  if (st.fact_directory) return (*st.fact_directory / file).string();
  return file;
}

// A field of an input file as a literal: an integer when it is one that
// fits, else a float when it reads as one, else a string.
Literal field_literal(std::string_view field) {
  std::string_view digits = field;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  const bool integral = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  // from_chars takes a minus sign but no plus, so the plus is cut off: +7 gives the integer 7. An
  // integer out of range, such as 9223372036854775808, falls through and becomes a float.
  if (integral) {
    std::string_view s = field[0] == '+' ? field.substr(1) : field;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size()) return Literal::Int(v);
  }
  if (!field.empty()) {
    // strtod needs a terminated string, hence the copy. It must use up the whole field: 1.5
    // becomes a float, while 1.5x stays a string. The letters in the test let inf and nan through
    // as floats.
    std::string s(field);
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() + s.size() && (integral || std::any_of(s.begin(), s.end(), [](char c) {
                                          return (c >= '0' && c <= '9') || c == 'n' || c == 'N' ||
                                                 c == 'i' || c == 'I';
                                        })))
      return Literal::Float(d);
  }
  return Literal::String(EngineSymbol(field));
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The action adding one row of an input file, compiled once per file with
// the columns as variables: a row then costs its values, not a program of
// its own (nor the fresh names lowering one would intern).
struct RowProgram {
  ActionProgram program;
  std::vector<SortHandle> columns;
};

EngineResult<RowProgram> row_program(EGraph& eg, const FuncType& type, bool custom,
                                     const Span& code) {
  // Column i becomes a variable bound at slot i, so a row's values can be passed to the program in
  // file order. For a Custom function the output is one more column at the end, and its variable
  // is taken off the arguments to be the value of a set; other functions get a plain call.
  // Lowering uses bound and compiling uses binding, so both must list the same variables.
  RowProgram out;
  out.columns = type.input;
  if (custom) out.columns.push_back(type.output);
  ResolvedBoundSet bound;
  Binding binding;
  std::vector<ResolvedExpr> vars;
  for (std::size_t i = 0; i < out.columns.size(); ++i) {
    const ResolvedVar var{EngineSymbol(fmt::format("__column_{}", i)), out.columns[i], false};
    bound.insert(var);
    binding.emplace_back(var.name, out.columns[i]);
    vars.push_back(ResolvedExpr::var(code, var));
  }
  std::vector<ResolvedAction> one;
  if (custom) {
    ResolvedExpr value = std::move(vars.back());
    vars.pop_back();
    one.emplace_back(ResolvedAction::SetAction{code, ResolvedCall::func(type), std::move(vars),
                                               std::move(value)});
  } else {
    one.emplace_back(ResolvedAction::ExprAction{
        code, ResolvedExpr::call(code, ResolvedCall::func(type), std::move(vars))});
  }
  EngineState& st = eg.state();
  auto lowered = core::lower_actions(one, st.type_info, bound, st.parser.symbol_gen());
  if (!lowered) return std::unexpected(EngineError(std::move(lowered.error())));
  out.program = compile_actions(binding, lowered->actions);
  return out;
}

// The values of a row whose fields are literals of their columns' sorts, one
// per column; false for any other row.
bool row_values(std::string_view line, std::span<const SortHandle> columns,
                std::vector<Value>& out) {
  out.clear();
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    // Tested before the field is read, which turns away a line with too many fields and keeps
    // columns[out.size()] in range. A line with too few fails the size test at the end. A field 3
    // in an f64 column reads as an integer and does not fit, so that row is left to the type
    // checker.
    if (out.size() == columns.size()) return false;
    const Literal lit = field_literal(
        trim(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at)));
    const std::string_view sort = columns[out.size()]->name().str();
    const bool fits = sort == "i64"      ? lit.is_int()
                      : sort == "f64"    ? lit.is_float()
                      : sort == "String" ? lit.is_string()
                                         : false;
    if (!fits) return false;
    out.push_back(literal_value(lit));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return out.size() == columns.size();
}

// One row of an input file (fields split at tabs) as the command adding it.
DesugaredCommand row_command(const Span& code, EngineSymbol name, bool custom,
                             std::string_view line) {
  // The loop adds a field even for an empty line, so fields.back() below is valid. Fields are
  // split and read as in row_values, so both routes see the same literals. For a Custom function
  // the last field is the value to set.
  std::vector<SurfaceExpr> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    const std::string_view f =
        trim(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    fields.push_back(SurfaceExpr::lit(code, field_literal(f)));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  if (custom) {
    SurfaceExpr value = fields.back();
    fields.pop_back();
    return DesugaredCommand::Action{
        Action(Action::SetAction{code, name, std::move(fields), std::move(value)})};
  }
  return DesugaredCommand::Action{
      Action(Action::ExprAction{code, SurfaceExpr::call(code, name, std::move(fields))})};
}

EngineResult<void> input_file(EGraph& eg, EngineSymbol name, const std::string& file,
                              const Span& span) {
  EngineState& st = eg.state();
  // Commands made from rows have no place in the program, so they carry a position in this source;
  // errors about the input command itself use span.
  const Span code = Span::code(__FILE__, __LINE__, 1);
  const FuncType* type = st.type_info.func_type(name);
  if (type == nullptr || !st.functions.contains(name))
    return std::unexpected(program_error(span, fmt::format("Unrecognized function name {}", name)));
  for (const auto& s : type->input) {
    const auto n = s->name().str();
    if (n != "i64" && n != "f64" && n != "String")
      return std::unexpected(
          program_error(span, fmt::format("Unsupported type {} for input", s->name())));
  }
  // A constructor's output is the class of the row and is not read from the file, so its sort is
  // not restricted.
  if (type->subtype != FunctionSubtype::Constructor) {
    const auto n = type->output->name().str();
    if (n != "i64" && n != "String" && n != "Unit")
      return std::unexpected(
          program_error(span, fmt::format("Unsupported type {} for input", type->output->name())));
  }
  const std::string path = resolve_path(st, file);
  log::info(log::kEngine, "Opening file '{}'...", path);
  auto io_error = [&](std::error_code e) {
    return std::unexpected(EngineError(EngineError::IoError{path, e, span}));
  };
  // Rows are read one at a time, so that memory follows what the database
  // keeps rather than the size of the file. The file is read twice: every row
  // is checked before the first is inserted, so a bad field inserts nothing.
  try {
    auto fd = file_io::open_regular_for_reading(path);
    if (!fd) return io_error(fd.error());
    const bool custom = type->subtype == FunctionSubtype::Custom;
    auto compiled = row_program(eg, *type, custom, code);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    std::size_t n_facts = 0;
    std::string line;
    std::vector<Value> values, stack;
    // The first pass parses and checks; the second parses again and inserts. Rows that row_values
    // accepts skip type checking, because their literals already have the sorts of the columns.
    // Other rows are type checked in both passes but run in the second alone.
    for (const bool insert : {false, true}) {
      if (insert)
        if (auto err = file_io::rewind(fd->get())) return io_error(err);
      file_io::LineReader reader(fd->get());
      // The second pass reads no more rows than the first checked.
      const std::size_t checked = n_facts;
      n_facts = 0;
      while (!insert || n_facts < checked) {
        auto more = reader.next(line);
        if (!more) return io_error(more.error());
        if (!*more) break;
        if (!support::utf8_valid(line))
          return io_error(std::make_error_code(std::errc::illegal_byte_sequence));
        ++n_facts;
        if (row_values(line, compiled->columns, values)) {
          if (!insert) continue;
          stack.clear();
          if (auto r = run_actions(eg, compiled->program, stack, values); !r) return r;
          continue;
        }
        // Any other row goes through type checking, which says what is wrong.
        std::vector<DesugaredCommand> commands{row_command(code, name, custom, line)};
        auto typed = typecheck_program(st.type_info, st.parser.symbol_gen(), commands);
        if (!typed) return std::unexpected(EngineError(std::move(typed.error())));
        if (!insert) continue;
        for (auto& c : *typed)
          if (auto r = eg.run_command(std::move(c)); !r) return r;
      }
    }
    log::info(log::kEngine, "Read {} facts into {} from '{}'.", n_facts, name, file);
  } catch (const std::bad_alloc&) {
    return io_error(std::make_error_code(std::errc::not_enough_memory));
  }
  return {};
}

// (classes, rows, stale rows): changes whenever a class is made or a row is
// added, overwritten or removed.
std::array<std::size_t, 3> database_signature(const EngineState& st) {
  std::array<std::size_t, 3> out{st.unionfind.size(), 0, 0};
  for (const auto& [name, f] : st.functions) {
    out[1] += f.nodes().num_rows();
    out[2] += f.nodes().n_stale();
  }
  return out;
}

// Evaluates, extracts and writes one expression at a time, each as a line at the end of the file,
// so an error part way leaves the earlier lines written. session_at holds the signature for which
// the session was built; expressions that change nothing go on using the same session.
EngineResult<void> output(EGraph& eg, const RC::Output& o) {
  EngineState& st = eg.state();
  const std::string path = resolve_path(st, o.file);
  auto io_error = [&](std::error_code e) {
    return std::unexpected(EngineError(EngineError::IoError{path, e, o.span}));
  };
  auto out = file_io::open_regular_for_appending(path);
  if (!out) return io_error(out.error());
  // Evaluating an expression may add rows (a term seen for the first time),
  // which a session built before them cannot extract: the session is built
  // after each evaluation that changed the database.
  std::unique_ptr<ExtractionSession> session;
  std::array<std::size_t, 3> session_at{};
  for (const auto& e : o.exprs) {
    ResolvedBoundSet bound;
    auto lowered = core::lower_expr(e, st.type_info, bound, st.parser.symbol_gen());
    if (!lowered) return std::unexpected(EngineError(std::move(lowered.error())));
    const ActionProgram program = compile_expr({}, lowered->actions, lowered->term);
    std::vector<Value> stack;
    if (auto r = run_actions(eg, program, stack, {}); !r) return r;
    if (stack.empty()) engine_fault("output expression left no value");
    const Value v = stack.back();
    if (const auto at = database_signature(st); !session || at != session_at) {
      session = start_extraction(eg);
      session_at = at;
    }
    auto term = session->lookup(output_sort(e), v);
    if (!term) return std::unexpected(EngineError(EngineError::ExtractError{v}));
    if (auto err = file_io::write_all(out->get(), term->second + "\n")) return io_error(err);
  }
  // Closed by hand because a write error may show up only at this point, and success is logged
  // next.
  if (auto err = out->close()) return io_error(err);
  log::info(log::kEngine, "Output to '{}'.", path);
  return {};
}

EngineResult<void> set_option(EGraph& eg, const RC::SetOption& o) {
  const std::string value = to_text(o.value);
  const Span span = o.value.span();
  const std::string_view name = o.name.str();
  const auto* lit = o.value.as_lit();
  const bool is_int = lit != nullptr && lit->value.is_int();
  if (name == "interactive_mode") {
    if (!is_int) return std::unexpected(program_error(span, "interactive_mode must be an integer"));
    eg.set_interactive_mode(lit->value.expect_int() != 0);
  } else if (name == "iteration_limit") {
    // A limit of 0 is allowed: Saturate and Repeat then make no pass, while a bare Run still makes
    // its one. The sign is tested before the cast, which would turn -1 into a huge limit.
    if (!is_int || lit->value.expect_int() < 0)
      return std::unexpected(program_error(span, "iteration_limit must be a non-negative integer"));
    eg.state().iteration_limit = static_cast<std::uint64_t>(lit->value.expect_int());
  } else {
    return std::unexpected(program_error(span, fmt::format("Unknown option '{}'", o.name)));
  }
  log::info(log::kEngine, "Set option {} to {}", o.name, value);
  return {};
}

}  // namespace

// ------------------------------------------------------------- scheduler

EngineResult<void> check_facts(EGraph& eg, const Span& span,
                               const std::vector<ResolvedFact>& facts) {
  // The facts become the body of a rule with an empty head, so they take the same lowering and
  // compiling as a rule's query. Cut 0 takes in old rows as well as new, and the search stops at
  // the first match.
  EngineState& st = eg.state();
  ResolvedRule rule{span, {}, facts};
  auto lowered = core::lower_rule(rule, st.type_info, st.parser.symbol_gen());
  if (!lowered) return std::unexpected(EngineError(std::move(lowered.error())));
  if (auto refused = refuse_engine_primitives(lowered->body); !refused) return refused;
  const CompiledQuery q = compile_query(std::move(lowered->body));
  bool matched = false;
  run_query(query_env(eg), q, 0, true, [&](std::span<const Value>) {
    matched = true;
    return MatchControl::Stop;
  });
  if (matched) return {};
  std::vector<Fact> surface;
  for (const auto& f : facts) surface.push_back(to_surface(f));
  return std::unexpected(EngineError(EngineError::CheckError{std::move(surface), span}));
}

EngineResult<RunReport> run_rules_once(EGraph& eg, const Span& span,
                                       const ResolvedRunConfig& config) {
  EngineState& st = eg.state();
  // Polled once per pass, before anything is changed, so an interrupt takes effect between passes.
  if (st.interrupt && st.interrupt())
    return std::unexpected(program_error(span, "Run interrupted"));
  RunReport report;
  const auto start = std::chrono::steady_clock::now();
  // Unions left by earlier actions have to be worked into the tables before matching, so the
  // rebuild comes first. Its time is booked under the rule set about to run.
  auto rebuilt = eg.rebuild();
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  log::debug(log::kEngine, "database size: {}", eg.num_tuples());
  log::debug(log::kEngine, "Made {} updates", *rebuilt);
  add_duration(report.rebuild_time_per_ruleset, config.ruleset, Duration::since(start));
  // Sets this pass's writes apart from what is already there. From timestamp 4 the pass moves to
  // 5, the actions write at 5, and the last bump moves on to 6. The test for updated asks for rows
  // stamped 5 or later, so rows written before this bump, by the rebuild too, do not count as a
  // change.
  st.timestamp += 1;
  if (config.until) {
    if (check_facts(eg, span, *config.until)) {
      log::info(log::kEngine, "Breaking early because of facts:\n {}!",
                facts_text(*config.until, "\n"));
      // updated is still false in this report, so a Saturate or Repeat directly around the run
      // stops as well.
      return report;
    }
  }
  // A union may change the engine without stamping a row, so unions are compared next to the table
  // test. The count is taken after the rebuild, whose own unions are therefore left out.
  const std::uint64_t unions_before = st.unionfind.n_unions();
  SearchResults results;
  search_rules(eg, config.ruleset, report, results);
  auto applied = apply_rules(eg, config.ruleset, report, results);
  // Handed back before the error check so that a failed pass returns its buffers too. The matches
  // must not be read after this.
  st.match_buffers.give_back(results);
  if (!applied) return std::unexpected(std::move(applied.error()));
  report.updated =
      some_table_touched_since(st, st.timestamp) || st.unionfind.n_unions() != unions_before;
  log::debug(log::kEngine, "database size: {}", eg.num_tuples());
  st.timestamp += 1;
  return report;
}

EngineResult<RunReport> run_schedule(EGraph& eg, const ResolvedSchedule& schedule) {
  using S = ResolvedSchedule;
  RunReport report;
  // The option bounds every repeating step, saturation included.
  const std::optional<std::uint64_t> limit = eg.state().iteration_limit;
  if (const auto* s = schedule.as<S::Saturate>()) {
    // Ends after the first pass that changed nothing. merge ORs updated, so a nested loop counts
    // as changed if any of its passes was, and the outer one goes round again. The limit holds for
    // each loop by itself: with a limit of 3, one Saturate inside another can make up to 9 inner
    // passes.
    for (std::uint64_t i = 0; !limit || i < *limit; ++i) {
      auto pass = run_schedule(eg, *s->inner);
      if (!pass) return pass;
      report.merge(*pass);
      if (!pass->updated) break;
    }
  } else if (const auto* s = schedule.as<S::Repeat>()) {
    const std::uint64_t count = limit ? std::min(s->count, *limit) : s->count;
    for (std::uint64_t i = 0; i < count; ++i) {
      auto pass = run_schedule(eg, *s->inner);
      if (!pass) return pass;
      report.merge(*pass);
      if (!pass->updated) break;
    }
  } else if (const auto* s = schedule.as<S::Run>()) {
    return run_rules_once(eg, s->span, s->config);
  } else {
    for (const auto& item : schedule.as<S::Sequence>()->items) {
      // An item that changes nothing does not end the sequence. An error returns at once, and the
      // times gathered so far are dropped with the report.
      auto pass = run_schedule(eg, item);
      if (!pass) return pass;
      report.merge(*pass);
    }
  }
  return report;
}

namespace {

// Every rule set a schedule names, checked before the run starts.
EngineResult<void> check_schedule(const EngineState& st, const ResolvedSchedule& schedule) {
  using S = ResolvedSchedule;
  if (const auto* s = schedule.as<S::Saturate>()) return check_schedule(st, *s->inner);
  if (const auto* s = schedule.as<S::Repeat>()) return check_schedule(st, *s->inner);
  if (const auto* s = schedule.as<S::Run>()) return check_rulesets(st, s->config.ruleset, s->span);
  for (const auto& item : schedule.as<S::Sequence>()->items)
    if (auto r = check_schedule(st, item); !r) return r;
  return {};
}

}  // namespace

EngineResult<void> execute_command(EGraph& eg, ResolvedDesugaredCommand command) {
  EngineState& st = eg.state();
  auto declare_ruleset = [&](EngineSymbol name, Ruleset set) -> EngineResult<void> {
    if (st.rulesets.contains(name))
      return std::unexpected(
          program_error(Span(), fmt::format("Ruleset '{}' was already present", name)));
    st.rulesets.emplace(name, std::move(set));
    log::info(log::kEngine, "Declared ruleset {}.", name);
    return {};
  };
  return std::visit(
      support::Overload{
          [&](RC::SetOption& o) { return set_option(eg, o); },
          [&](RC::Sort& s) -> EngineResult<void> {
            log::info(log::kEngine, "Declared sort {}.", s.name);
            return {};
          },
          [&](RC::Function& f) -> EngineResult<void> {
            if (auto r = declare_function(eg, f.decl); !r) return r;
            log::info(log::kEngine, "Declared function {}.", f.decl.name);
            return {};
          },
          [&](RC::Ruleset& r) {
            return declare_ruleset(r.name, Ruleset{r.name, false, {}, {}});
          },
          [&](RC::CombinedRuleset& r) {
            return declare_ruleset(r.name, Ruleset{r.name, true, {}, r.rulesets});
          },
          [&](RC::Rule& r) -> EngineResult<void> {
            if (auto res = add_rule(eg, r); !res) return res;
            log::info(log::kEngine, "Declared rule {}.", r.name);
            return {};
          },
          [&](RC::Action& a) -> EngineResult<void> {
            if (const auto* let = a.action.as<ResolvedAction::LetAction>())
              engine_fault(fmt::format("Globals should have been desugared away: {} = {}",
                                       let->var.name, to_text(let->expr)));
            ResolvedBoundSet bound;
            std::vector<ResolvedAction> one{a.action};
            auto lowered = core::lower_actions(one, st.type_info, bound, st.parser.symbol_gen());
            if (!lowered) return std::unexpected(EngineError(std::move(lowered.error())));
            const ActionProgram program = compile_actions({}, lowered->actions);
            std::vector<Value> stack;
            return run_actions(eg, program, stack, {});
          },
          [&](RC::RunSchedule& r) -> EngineResult<void> {
            // The whole schedule is checked first: a sequence whose second step names an unknown
            // rule set fails without running the first.
            if (auto ok = check_schedule(st, r.schedule); !ok) return ok;
            auto report = run_schedule(eg, r.schedule);
            if (!report) return std::unexpected(std::move(report.error()));
            // Must come before the report is moved away below. A failed schedule has already
            // returned, which leaves both stored reports alone.
            st.overall_run_report.merge(*report);
            log::info(log::kEngine, "Ran schedule {}.", to_text(r.schedule));
            log::info(log::kEngine, "Report: {}", report->to_string());
            st.recent_run_report = std::move(*report);
            return {};
          },
          [&](RC::PrintStats&) -> EngineResult<void> {
            std::string text = "Overall statistics:\n" + st.overall_run_report.to_string();
            log::info(log::kEngine, "{}", text);
            if (st.messages) st.messages->push_back(std::move(text));
            return {};
          },
          [&](RC::Check& c) -> EngineResult<void> {
            if (auto r = check_facts(eg, c.span, c.facts); !r) return r;
            log::info(log::kEngine, "Checked fact {}.", facts_text(c.facts, ", "));
            return {};
          },
          [&](RC::PrintFunction& p) { return print_function(eg, p.name, p.rows, p.span); },
          [&](RC::PrintSize& p) { return print_size(eg, p.name, p.span); },
          [&](RC::Output& o) { return output(eg, o); },
          [&](RC::Push& p) -> EngineResult<void> {
            // Each level is a whole copy of the engine: a count from the
            // program must not exhaust memory.
            if (p.count > kMaxSavedStates - eg.snapshot_depth())
              return std::unexpected(program_error(
                  Span(), fmt::format("Cannot push {} levels: at most {} saved states are kept",
                                      p.count, kMaxSavedStates)));
            for (std::uint64_t i = 0; i < p.count; ++i) eg.push_snapshot();
            log::info(log::kEngine, "Pushed {} levels.", p.count);
            return {};
          },
          [&](RC::Pop& p) -> EngineResult<void> {
            // Levels come off one at a time, so a count larger than the number saved takes off
            // those there are before it reports the error.
            for (std::uint64_t i = 0; i < p.count; ++i)
              if (!eg.pop_snapshot()) return std::unexpected(EngineError(EngineError::Pop{p.span}));
            log::info(log::kEngine, "Popped {} levels.", p.count);
            return {};
          },
          [&](RC::Fail& f) -> EngineResult<void> {
            // Nothing is rolled back here: changes the inner command made before it failed stay.
            auto r = execute_command(eg, std::move(*f.command));
            if (r) return std::unexpected(EngineError(EngineError::ExpectFail{f.span}));
            log::info(log::kEngine, "Command failed as expected: {}", r.error().message());
            return {};
          },
          [&](RC::Input& i) { return input_file(eg, i.name, i.file, i.span); },
      },
      command.node);
}

}  // namespace trellune
