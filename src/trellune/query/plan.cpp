/*
 * Gives a query's variables numbered slots and then, for given row windows, lays out a linear join
 * program: constants first, next one intersection per variable of the function atoms in a greedy
 * order, and last the primitive calls as their inputs become bound. Window sizes steer the order,
 * so a plan fits only the windows it was made for. The compiled query points into its own atom
 * list, and the plan points to the compiled query, which must outlive it.
 */
#include "trellune/query/plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {

[[noreturn]] void globals_fault() { engine_fault("Globals should have been desugared"); }

const FuncType& func_of(const ResolvedAtom& atom) {
  const FuncType* f = atom.head.as_func();
  if (!f) engine_fault("function atom without a function head");
  return *f;
}

// An atom carries one argument more than the arity: arity 2 needs three, and another number is an
// internal fault.
const Function& lookup_function(const FunctionMap& functions, const ResolvedAtom& atom) {
  auto it = functions.find(func_of(atom).name);
  if (it == functions.end()) engine_fault("function not found: " + func_of(atom).name.to_string());
  const Function& f = it->second;
  if (f.arity() + 1 != atom.args.size()) {
    engine_fault(fmt::format("atom of {} with {} arguments for arity {}", f.name(),
                             atom.args.size(), f.arity()));
  }
  return f;
}

AtomAccess make_access(const ResolvedAtom& atom, const Function& f, Window w, std::size_t column,
                       bool include_subsumed) {
  AtomAccess acc;
  acc.function = &f;
  acc.window = w;
  acc.column = column;
  acc.include_subsumed = include_subsumed;
  // Collects what a row must meet beyond its key. For f(x, 1, x) the literal gives a Constant
  // check on column 1 and the second x a Columns check of 0 against 2. In f(x, x, x) both repeats
  // are compared with column 0, as the search stops at the first equal name.
  for (std::size_t p = 0; p < atom.args.size(); ++p) {
    const ResolvedAtomTerm& t = atom.args[p];
    if (t.is_global()) globals_fault();
    if (t.is_literal()) {
      acc.checks.push_back({ColumnCheck::Kind::Constant, p, 0, literal_value(t.lit)});
      continue;
    }
    for (std::size_t q = 0; q < p; ++q) {
      if (atom.args[q].is_var() && atom.args[q].var.name == t.var.name) {
        acc.checks.push_back({ColumnCheck::Kind::Columns, q, p, Value()});
        break;
      }
    }
  }
  const Table& t = f.nodes();
  // When no row is stale and none has to be left out as subsumed, the window is one range of
  // positions and can be given by lo and hi.
  if (t.n_stale() == 0 && (include_subsumed || !t.any_subsumed())) {
    acc.by_position = true;
    std::tie(acc.lo, acc.hi) = t.window(w);
  }
  return acc;
}

std::size_t first_position(const ResolvedAtom& atom, EngineSymbol var) {
  for (std::size_t p = 0; p < atom.args.size(); ++p) {
    if (atom.args[p].is_var() && atom.args[p].var.name == var) return p;
  }
  engine_fault(fmt::format("variable {} not in its atom", var));
}

using CostKey = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::uint32_t>;

// Compared left to right, and the greatest key is placed first: more atoms, then more neighbours
// already placed, then the smaller atom, whose size is negated for this. Sizes 10 and 50 give -10
// and -50, so 10 wins. The name's id settles what is left.
CostKey cost_key(EngineSymbol name, const VarPlan& p) {
  return {p.occurences.size(), p.placed_neighbours, -static_cast<std::int64_t>(p.min_atom_size),
          name.id()};
}

void log_costs(const OrderedMap<EngineSymbol, VarPlan, DbSymbolHash>& vars) {
  std::vector<std::pair<CostKey, EngineSymbol>> keys;
  for (const auto& [name, plan] : vars) keys.emplace_back(cost_key(name, plan), name);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::reverse(keys.begin(), keys.end());
  std::string text;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& [k, name] = keys[i];
    text += fmt::format("{}(({}, {}, {}, {}), \"{}\")", i ? "\n" : "", std::get<0>(k),
                        std::get<1>(k), std::get<2>(k), std::get<3>(k), name);
  }
  log::debug(log::kJoin, "Variable costs: {}", text);
}

}  // namespace

Value literal_value(const Literal& lit) {
  switch (lit.kind()) {
    case Literal::Kind::Int:
      return Value::from_i64(lit.expect_int());
    case Literal::Kind::Float:
      return Value::from_f64(lit.expect_float());
    case Literal::Kind::String:
      return Value(lit.expect_string().id());
    case Literal::Kind::Bool:
      return Value::from_bool(lit.expect_bool());
    case Literal::Kind::Unit:
      return Value::unit();
  }
  engine_fault("literal of unknown kind");
}

// The atom pointers of `o` lead into its own query, so they are rebuilt over this copy instead of
// being taken over, or they would dangle once `o` is gone.
CompiledQuery& CompiledQuery::operator=(const CompiledQuery& o) {
  if (this != &o) {
    query = o.query;
    vars = o.vars;
    index_atoms();
  }
  return *this;
}

// The pointers lead into `query.atoms`, so this must run again whenever that list is replaced or
// resized.
void CompiledQuery::index_atoms() {
  function_atoms.clear();
  filters.clear();
  for (const ResolvedAtom& a : query.atoms) (a.head.is_func() ? function_atoms : filters).push_back(&a);
}

// A slot is the variable's place in the insertion order of `vars`, so entries must not be removed
// or reordered once slots are in use.
std::optional<std::size_t> CompiledQuery::slot(EngineSymbol var) const {
  auto it = vars.find(var);
  if (it == vars.end()) return std::nullopt;
  return static_cast<std::size_t>(it - vars.begin());
}

std::vector<EngineSymbol> leading_variables(const ResolvedQuery& query) {
  OrderedSet<EngineSymbol, DbSymbolHash> seen;
  for (const auto& atom : query.atoms) {
    for (const auto& arg : atom.args) {
      if (arg.is_var()) seen.insert(arg.var.name);
    }
  }
  return {seen.begin(), seen.end()};
}

// Slots go to the leading variables first, then to new ones in the function atoms, then to those
// found in filters only. With leading [y] and f(x, y), y gets 0 and x gets 1. A leading variable
// that no atom mentions still takes a slot.
CompiledQuery compile_query(ResolvedQuery query, std::span<const EngineSymbol> leading) {
  CompiledQuery out;
  out.query = std::move(query);
  out.index_atoms();
  for (EngineSymbol v : leading) out.vars.insert({v, VarInfo{}});
  for (std::size_t fi = 0; fi < out.function_atoms.size(); ++fi) {
    for (const auto& arg : out.function_atoms[fi]->args) {
      if (arg.is_var()) out.vars[arg.var.name].occurences.push_back(fi);
    }
  }
  for (const ResolvedAtom* atom : out.filters) {
    for (const auto& arg : atom->args) {
      if (arg.is_var()) out.vars.insert({arg.var.name, VarInfo{}});
    }
  }
  return out;
}

std::optional<JoinContext> JoinContext::make(const FunctionMap& functions,
                                             const CompiledQuery& query,
                                             std::span<const Window> windows,
                                             bool include_subsumed) {
  const auto& atoms = query.function_atoms;
  if (windows.size() < atoms.size()) engine_fault("fewer windows than function atoms");
  OrderedMap<EngineSymbol, VarPlan, DbSymbolHash> vars;
  OrderedMap<std::size_t, std::vector<std::pair<std::size_t, Value>>> constants;
  std::vector<const Function*> fns;
  for (std::size_t fi = 0; fi < atoms.size(); ++fi) {
    fns.push_back(&lookup_function(functions, *atoms[fi]));
    for (std::size_t p = 0; p < atoms[fi]->args.size(); ++p) {
      const ResolvedAtomTerm& t = atoms[fi]->args[p];
      if (t.is_global()) globals_fault();
      if (t.is_var()) {
        vars[t.var.name].occurences.push_back(fi);
      } else {
        constants[fi].emplace_back(p, literal_value(t.lit));
      }
    }
  }
  std::vector<std::uint64_t> sizes;
  for (std::size_t fi = 0; fi < atoms.size(); ++fi) {
    sizes.push_back(fns[fi]->window_size(windows[fi]));
    // One atom without rows leaves the whole conjunction without a match, so no plan is built.
    if (sizes.back() == 0) return std::nullopt;
  }
  for (auto it = vars.begin(); it != vars.end(); ++it) {
    auto& occ = it.value().occurences;
    std::sort(occ.begin(), occ.end());
    // A variable repeated within an atom entered that atom twice. One entry per atom gives one
    // access each and a true atom count: [0, 0, 1] becomes [0, 1].
    occ.erase(std::unique(occ.begin(), occ.end()), occ.end());
    if (occ.empty()) engine_fault("assertion failed: !info.occurences.is_empty()");
    std::uint64_t m = sizes[occ[0]];
    for (std::size_t fi : occ) m = std::min(m, sizes[fi]);
    it.value().min_atom_size = m;
  }

  OrderedMap<EngineSymbol, VarPlan, DbSymbolHash> ordered;
  // Places the variable with the greatest cost key, one per round. For f(x, y) with 10 rows and
  // g(y, z) with 1000, y comes first with two atoms; x and z then have one placed neighbour each,
  // and x goes next for its smaller atom.
  while (!vars.empty()) {
    if (log::enabled(log::Level::Debug, log::kJoin)) log_costs(vars);
    auto best = vars.begin();
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      if (cost_key(it->first, it->second) > cost_key(best->first, best->second)) best = it;
    }
    // Copied out before the erase, which invalidates `best`. With the chosen variable gone from
    // the map, the loop below does not count it as its own neighbour.
    const EngineSymbol chosen = best->first;
    VarPlan plan = best->second;
    vars.erase(best);
    for (std::size_t fi : plan.occurences) {
      for (const auto& arg : atoms[fi]->args) {
        if (!arg.is_var()) continue;
        auto n = vars.find(arg.var.name);
        if (n != vars.end()) ++n.value().placed_neighbours;
      }
    }
    ordered.insert({chosen, std::move(plan)});
  }

  JoinContext ctx;
  ctx.query = &query;
  ctx.first_columns.assign(atoms.size(), std::nullopt);
  for (const auto& [fi, list] : constants) {
    for (const auto& [col, value] : list) {
      // Keeps the column the program reads first from each atom, on which its root trie is built:
      // that of its first constant, else that of its earliest placed variable.
      if (!ctx.first_columns[fi]) ctx.first_columns[fi] = col;
      ctx.program.push_back(JoinInstr{JoinInstr::ConstrainConstant{
          fi, value, make_access(*atoms[fi], *fns[fi], windows[fi], col, include_subsumed)}});
    }
  }
  for (const auto& [name, plan] : ordered) {
    auto slot = query.slot(name);
    if (!slot) engine_fault(fmt::format("variable {} not found in query", name));
    JoinInstr::Intersect in{*slot, name, plan, {}};
    for (std::size_t fi : plan.occurences) {
      const std::size_t col = first_position(*atoms[fi], name);
      if (!ctx.first_columns[fi]) ctx.first_columns[fi] = col;
      in.accesses.emplace_back(fi,
                               make_access(*atoms[fi], *fns[fi], windows[fi], col, include_subsumed));
    }
    ctx.program.push_back(JoinInstr{std::move(in)});
  }

  std::vector<const ResolvedAtom*> pending = query.filters;
  while (!pending.empty()) {
    // Takes the first filter, in query order, whose inputs are all placed; its output then counts
    // as placed and may free another. If one filter yields s and another reads it, the reader
    // waits even when written first.
    auto ready = std::find_if(pending.begin(), pending.end(), [&](const ResolvedAtom* a) {
      if (a->args.empty()) engine_fault("assertion failed: !p.args.is_empty()");
      for (std::size_t i = 0; i + 1 < a->args.size(); ++i) {
        const auto& t = a->args[i];
        if (t.is_var() && !ordered.contains(t.var.name)) return false;
      }
      return true;
    });
    // Filters remain but none is ready: their inputs hang on each other or on a variable that
    // nothing binds.
    if (ready == pending.end()) engine_fault("cycle " + to_string(query.query));
    const ResolvedAtom* a = *ready;
    pending.erase(ready);
    const auto& out = a->args.back();
    bool check = true;
    if (out.is_var() && !ordered.contains(out.var.name)) {
      ordered.insert({out.var.name, VarPlan{}});
      check = false;
    }
    ctx.program.push_back(JoinInstr{JoinInstr::Call{*a->head.as_primitive(), a->args, check}});
  }
  for (const auto& [name, plan] : ordered) ctx.join_order.push_back(name);

  // Every slot is bound once, before anything reads it.
  std::vector<bool> valid(query.vars.size(), false);
  for (const JoinInstr& instr : ctx.program) {
    if (const auto* in = std::get_if<JoinInstr::Intersect>(&instr.node)) {
      if (valid[in->value_idx]) engine_fault("assertion failed: !tuple_valid[*value_idx]");
      valid[in->value_idx] = true;
    } else if (const auto* call = std::get_if<JoinInstr::Call>(&instr.node)) {
      for (std::size_t i = 0; i + 1 < call->args.size(); ++i) {
        if (call->args[i].is_var() && !valid[*query.slot(call->args[i].var.name)]) {
          engine_fault("assertion failed: tuple_valid[i]");
        }
      }
      const auto& out = call->args.back();
      if (out.is_var()) {
        const std::size_t s = *query.slot(out.var.name);
        // A bound slot must be compared and an unbound one written; a mismatch would overwrite a
        // binding or compare with nothing.
        if (call->check != valid[s]) engine_fault("assertion failed: check == tuple_valid[slot]");
        valid[s] = true;
      } else if (!call->check) {
        engine_fault("assertion failed: *check");
      }
    }
  }
  ctx.tuple.assign(query.vars.size(), kUnboundSlot);
  return ctx;
}

// The numbers printed are program positions, the same ones that the join's cost lines use.
std::string program_text(const std::vector<JoinInstr>& program) {
  auto access_text = [](const AtomAccess& a) {
    return fmt::format("{}.{}", a.function->name(), a.column);
  };
  std::string out;
  for (std::size_t i = 0; i < program.size(); ++i) {
    out += fmt::format("{:>2}. ", i);
    std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          if constexpr (std::is_same_v<T, JoinInstr::Intersect>) {
            out += fmt::format(" Intersect @ {} sg={:6} {:15}", in.value_idx,
                               in.plan.min_atom_size, in.variable.str());
            for (const auto& [fi, acc] : in.accesses) out += fmt::format("  {}: {}", fi, access_text(acc));
            out += "\n";
          } else if constexpr (std::is_same_v<T, JoinInstr::ConstrainConstant>) {
            out += fmt::format(" ConstrainConstant {} {} = {}\n", in.atom, access_text(in.access),
                               in.value);
          } else {
            std::string args;
            for (std::size_t k = 0; k < in.args.size(); ++k) {
              args += (k ? ", " : "") + to_string(in.args[k]);
            }
            // The head's debug form without its "Primitive(...)" wrapper.
            std::string head = debug_head(ResolvedCall(in.primitive));
            constexpr std::string_view wrap = "Primitive(";
            // "Primitive(foo)" has 14 characters; dropping the first 10 and the last one leaves
            // "foo".
            if (head.starts_with(wrap) && head.ends_with(')')) {
              head = head.substr(wrap.size(), head.size() - wrap.size() - 1);
            }
            out += fmt::format(" Call {} [{}] {}\n", head, args, in.check);
          }
        },
        program[i].node);
  }
  return out;
}

}  // namespace trellune
