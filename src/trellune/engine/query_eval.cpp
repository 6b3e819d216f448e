/*
 * Matches rule queries against the function tables by a backtracking join. compile_rule_query
 * numbers the variables and orders the atoms, function atoms first and primitives once their
 * inputs are known. run_query sets up a Join, whose step works through that order recursively,
 * filling one shared tuple and undoing its bindings on the way back. In seminaive mode the join is
 * repeated under different timestamp windows, so that a match on function atoms needs at least one
 * new row.
 */
#include "trellune/engine/query_eval.hpp"

#include <fmt/format.h>

#include <optional>

#include "trellune/action/program.hpp"
#include "trellune/db/table.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/engine/state.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

RuleQuery compile_rule_query(ResolvedQuery query) {
  RuleQuery q;
  OrderedSet<ResolvedVar, LeafHash> vars;
  for (const auto& atom : query.atoms)
    for (const auto& arg : atom.args) {
      if (arg.is_global()) engine_fault("Globals should have been desugared");
      if (arg.is_var()) vars.insert(arg.var);
    }
  // A variable's position here is its slot in the match tuple; run_query rebuilds the same
  // numbering from q.vars.
  q.vars.assign(vars.begin(), vars.end());

  std::vector<bool> bound(q.vars.size(), false);
  auto slot = [&](const ResolvedVar& v) {
    return static_cast<std::size_t>(vars.find(v) - vars.begin());
  };
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < query.atoms.size(); ++i) {
    const auto& atom = query.atoms[i];
    if (atom.head.is_func()) {
      q.order.push_back(i);
      ++q.num_function_atoms;
      for (const auto& arg : atom.args)
        if (arg.is_var()) bound[slot(arg.var)] = true;
    } else {
      if (atom.args.empty()) engine_fault("assertion failed: !p.args.is_empty()");
      pending.push_back(i);
    }
  }
  // Each turn takes the first primitive whose arguments before the last one, the output, are
  // literals or bound, then marks the output bound. With atoms f(a, b), add(c, 1, d) and mul(a, 2,
  // c), add must wait for c, so the order is 0, 2, 1. When none is ready, some input can never be
  // bound.
  while (!pending.empty()) {
    auto ready = pending.end();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      const auto& args = query.atoms[*it].args;
      bool ok = true;
      for (std::size_t a = 0; a + 1 < args.size(); ++a)
        if (args[a].is_var() && !bound[slot(args[a].var)]) ok = false;
      if (ok) {
        ready = it;
        break;
      }
    }
    if (ready == pending.end()) engine_fault("cycle " + to_string(query));
    const auto& out = query.atoms[*ready].args.back();
    if (out.is_var()) bound[slot(out.var)] = true;
    q.order.push_back(*ready);
    pending.erase(ready);
  }
  q.query = std::move(query);
  return q;
}

namespace {

// Filler only: the bound flags tell whether a slot counts, so a real value equal to this one is
// not mistaken for an empty slot.
constexpr std::uint64_t kUnbound = 1234567890;

struct Join {
  EGraph& egraph;
  const RuleQuery& q;
  bool include_subsumed;
  const MatchCallback& on_match;
  std::vector<Window> windows;  // per atom position (function atoms only)
  std::vector<Value> tuple;
  std::vector<bool> bound;
  std::vector<std::size_t> slots;  // per (atom, arg): the tuple slot of a var
  std::vector<std::size_t> slot_base;
  bool stopped = false;

  std::size_t slot(std::size_t atom, std::size_t arg) const { return slots[slot_base[atom] + arg]; }

  // Binds or checks one argument; the slot it bound, or npos.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A variable met twice is bound first and compared after that: for f(x, x), a row holding 3 and
  // 5 binds x to 3 and then fails on 5. Slots bound here are added to newly, which the caller must
  // unbind even after a failure.
  bool unify(std::size_t atom, std::size_t arg, Value v, std::vector<std::size_t>& newly) {
    const auto& term = q.query.atoms[atom].args[arg];
    if (term.is_literal()) return literal_value(term.lit) == v;
    const std::size_t s = slot(atom, arg);
    if (bound[s]) return tuple[s] == v;
    bound[s] = true;
    tuple[s] = v;
    newly.push_back(s);
    return true;
  }
  void unbind(std::vector<std::size_t>& newly) {
    for (std::size_t s : newly) bound[s] = false;
    newly.clear();
  }

  bool row_ok(const Table& t, std::size_t row, Window w) const {
    if (!t.live(row)) return false;
    if (t.subsumed(row) && !include_subsumed) return false;
    return w.contains(t.timestamp(row));
  }

  void step(std::size_t k) {
    if (stopped) return;
    if (k == q.order.size()) {
      if (!on_match(tuple)) stopped = true;
      return;
    }
    const std::size_t ai = q.order[k];
    const auto& atom = q.query.atoms[ai];
    std::vector<std::size_t> newly;
    if (const auto* p = atom.head.as_primitive()) {
      std::vector<Value> args;
      // The slots are read without a bound check because the compiled order puts a primitive after
      // everything that binds its inputs.
      for (std::size_t a = 0; a + 1 < atom.args.size(); ++a) {
        const auto& term = atom.args[a];
        args.push_back(term.is_literal() ? literal_value(term.lit) : tuple[slot(ai, a)]);
      }
      const EngineContext ctx{egraph.values(), nullptr};
      auto out = p->primitive->apply(args, p->input, p->output, ctx);
      if (out && unify(ai, atom.args.size() - 1, *out, newly)) step(k + 1);
      unbind(newly);
      return;
    }
    const Function& f = egraph.function_by_name(atom.head.name());
    const Table& t = f.nodes();
    const Window w = windows[ai];
    const std::size_t arity = f.arity();
    // Every input known: one hash lookup instead of a scan.
    bool inputs_known = true;
    std::vector<Value> key;
    for (std::size_t a = 0; a < arity && inputs_known; ++a) {
      const auto& term = atom.args[a];
      if (term.is_literal()) {
        key.push_back(literal_value(term.lit));
      } else if (bound[slot(ai, a)]) {
        key.push_back(tuple[slot(ai, a)]);
      } else {
        inputs_known = false;
      }
    }
    auto visit = [&](std::size_t row) {
      bool ok = true;
      // Column arity holds the output, hence the inclusive bound.
      for (std::size_t c = 0; c <= arity && ok; ++c) ok = unify(ai, c, t.column(row, c), newly);
      if (ok) step(k + 1);
      unbind(newly);
    };
    if (inputs_known) {
      if (auto row = t.find_row(key); row && row_ok(t, *row, w)) visit(*row);
      return;
    }
    const auto [start, end] = t.window(w);
    for (std::size_t row = start; row < end && !stopped; ++row)
      if (row_ok(t, row, w)) visit(row);
  }
};

}  // namespace

void run_query(EGraph& egraph, const RuleQuery& q, std::uint32_t cut, bool include_subsumed,
               const MatchCallback& on_match) {
  Join j{egraph, q, include_subsumed, on_match, {}, {}, {}, {}, {}};
  j.tuple.assign(q.vars.size(), Value(kUnbound));
  j.bound.assign(q.vars.size(), false);
  OrderedSet<ResolvedVar, LeafHash> index(q.vars.begin(), q.vars.end());
  for (const auto& atom : q.query.atoms) {
    j.slot_base.push_back(j.slots.size());
    for (const auto& arg : atom.args)
      j.slots.push_back(arg.is_var() ? static_cast<std::size_t>(index.find(arg.var) - index.begin())
                                     : Join::kNone);
  }
  j.windows.assign(q.query.atoms.size(), Window{});
  // Without function atoms there are no rows that could be new, so one pass does; a query with no
  // atoms at all calls on_match once.
  if (!egraph.seminaive() || q.num_function_atoms == 0) {
    j.step(0);
    return;
  }
  // One stage per function atom: that atom new, the earlier ones old.
  std::vector<std::size_t> fatoms(q.order.begin(), q.order.begin() + q.num_function_atoms);
  // With two function atoms and cut 5, stage 0 pairs first rows stamped 5 or later with second
  // rows of any age, and stage 1 pairs first rows below 5 with second rows from 5 on. Stamps 7 and
  // 7 thus match in stage 0 alone, and 3 and 3 in neither.
  for (std::size_t stage = 0; stage < fatoms.size() && !j.stopped; ++stage) {
    if (stage > 0 && cut == 0) break;  // nothing is older than 0
    for (std::size_t i = 0; i < fatoms.size(); ++i) {
      if (i < stage) {
        j.windows[fatoms[i]] = Window{0, cut};
      } else if (i == stage) {
        j.windows[fatoms[i]] = Window{cut, kMaxTimestamp};
      } else {
        j.windows[fatoms[i]] = Window{};
      }
    }
    j.step(0);
  }
}

}  // namespace trellune
