/*
 * Runs a join program depth first: an instruction narrows the tries of its atoms, binds a tuple
 * slot or applies a primitive, then recurses into the next, and past the last one the tuple goes
 * to the match callback. Tries and tuple are shared by all depths, so a step puts back the tries
 * it changed before it returns, while slots are simply overwritten. Around this sits the choice of
 * row windows, one set per seminaive stage, and each stage is planned afresh from its windows.
 */
#include "trellune/query/join.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "trellune/query/trie.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {

[[noreturn]] void globals_fault() { engine_fault("Globals should have been desugared"); }

// Duration in the short debug form: "1.5s", "12.25ms", "3µs", "800ns".
std::string duration_text(std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::uint64_t>(d.count());
  // Prints nine decimals, then drops trailing zeros and a bare point: 12'250'000 ns becomes
  // 12.250000000 and then "12.25ms", 3'000 ns becomes "3µs".
  auto trim = [](double x, const char* unit) {
    std::string s = fmt::format("{:.9f}", x);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + unit;
  };
  if (ns >= 1'000'000'000) return trim(ns / 1e9, "s");
  if (ns >= 1'000'000) return trim(ns / 1e6, "ms");
  if (ns >= 1'000) return trim(ns / 1e3, "µs");
  return fmt::format("{}ns", ns);
}

std::string atom_text(const ResolvedAtom& a) {
  // Appends only: g++ 12 warns (-Wrestrict) on "literal" + temporary string.
  std::string out = "(";
  out += a.head.name().str();
  for (const auto& arg : a.args) {
    out += ' ';
    out += to_string(arg);
  }
  out += ')';
  return out;
}

// State of one run. It keeps references to the context and the environment, so both must outlive
// it, and `tries` needs its entry for each function atom before run(0).
class Runner {
 public:
  Runner(const QueryEnv& env, JoinContext& ctx, MatchCallback cb, bool stats)
      : env_(env), ctx_(ctx), cb_(cb), stats_(stats) {
    find_tails();
  }

  TrieArena arena;
  std::vector<TrieId> tries;
  OrderedMap<std::size_t, std::vector<std::size_t>> costs;

  // Executes the program from instruction p on. Continue lets the caller try its next key; Stop is
  // handed up without trying more keys.
  MatchControl run(std::size_t p) {
    if (p == ctx_.program.size()) {
      ++ctx_.matches;
      return cb_(std::span<const Value>(ctx_.tuple));
    }
    const JoinInstr& instr = ctx_.program[p];
    if (const auto* in = std::get_if<JoinInstr::Intersect>(&instr.node)) return intersect(p, *in);
    if (const auto* cc = std::get_if<JoinInstr::ConstrainConstant>(&instr.node)) {
      // A constant without a child ends this branch only. Otherwise the child replaces the atom's
      // trie while the rest runs, and the old node is put back so that the caller finds its tries
      // as it left them.
      auto child = arena.get(tries[cc->atom], cc->access, cc->value);
      if (!child) return MatchControl::Continue;
      const TrieId saved = tries[cc->atom];
      tries[cc->atom] = *child;
      const MatchControl r = run(p + 1);
      tries[cc->atom] = saved;
      return r;
    }
    return call(p, std::get<JoinInstr::Call>(instr.node));
  }

 private:
  // The last instructions that read an atom, when each binds one variable
  // of that atom alone: its rows below the current trie then bind them all
  // at once, without grouping level by level. The rows come out in the order
  // the grouped levels would give when every variable but the last is of
  // the Unit sort (one key per level) or there is only one; other tails keep
  // the levels.
  struct Tail {
    std::size_t end = 0;                                     // past the run; 0: no tail starts here
    std::vector<std::pair<std::size_t, std::size_t>> slots;  // (tuple slot, column)
  };

  // Looks at each position for a run of single-atom intersections on one atom. If p0 reads atoms 0
  // and 1, p1 and p2 read atom 0 and p3 reads atom 1, then p1 and p2 start runs with end 3, p3 one
  // with end 4, and p0 none. The run at p1 is kept only if its variable is of the Unit sort.
  void find_tails() {
    const auto& prog = ctx_.program;
    tails_.assign(prog.size(), Tail{});
    auto single = [&](std::size_t i) -> const JoinInstr::Intersect* {
      const auto* in = std::get_if<JoinInstr::Intersect>(&prog[i].node);
      return in && in->accesses.size() == 1 ? in : nullptr;
    };
    auto touches = [&](std::size_t i, std::size_t fi) {
      if (const auto* in = std::get_if<JoinInstr::Intersect>(&prog[i].node)) {
        for (const auto& a : in->accesses)
          if (a.first == fi) return true;
      } else if (const auto* cc = std::get_if<JoinInstr::ConstrainConstant>(&prog[i].node)) {
        return cc->atom == fi;
      }
      return false;
    };
    for (std::size_t p = 0; p < prog.size(); ++p) {
      const auto* first = single(p);
      if (first == nullptr) continue;
      const std::size_t fi = first->accesses[0].first;
      std::size_t q = p;
      while (q < prog.size() && single(q) && single(q)->accesses[0].first == fi) ++q;
      // An atom read again after the run needs its trie narrowed by the run's keys, and a scan
      // leaves the trie untouched, so such a run is no tail.
      bool later = false;
      for (std::size_t i = q; i < prog.size() && !later; ++i) later = touches(i, fi);
      if (later) continue;
      const ResolvedAtom& atom = *ctx_.query->function_atoms[fi];
      Tail tail{q, {}};
      bool ordered = true;
      for (std::size_t i = p; i < q; ++i) {
        const auto& access = single(i)->accesses[0].second;
        tail.slots.emplace_back(single(i)->value_idx, access.column);
        const SortHandle& sort = atom.args[access.column].var.sort;
        // The last variable of the run may have any sort; an earlier one that is not Unit, or has
        // no sort, keeps the levels.
        if (i + 1 < q && !(sort && sort->name().str() == "Unit")) ordered = false;
      }
      if (ordered) tails_[p] = std::move(tail);
    }
  }

  // The tail starting at p over the rows of a trie that is not grouped yet;
  // nothing when the trie is grouped (then the levels run as usual).
  std::optional<MatchControl> scan_tail(std::size_t p, std::size_t fi, const AtomAccess& a) {
    const Tail& tail = tails_[p];
    const TrieId node = tries[fi];
    if (tail.end == 0 || arena.kind(node) != TrieArena::Kind::Delayed) return std::nullopt;
    const Table& table = a.function->nodes();
    MatchControl result = MatchControl::Continue;
    arena.scan(node, a, [&](std::size_t row) {
      // Binds the whole run from one row and jumps past it. tries[fi] can stay as it is, because
      // nothing from tail.end on reads this atom.
      for (const auto& [slot, column] : tail.slots) ctx_.tuple[slot] = table.column(row, column);
      result = run(tail.end);
      return result == MatchControl::Continue;
    });
    return result;
  }

  MatchControl intersect(std::size_t p, const JoinInstr::Intersect& in) {
    const auto& acc = in.accesses;
    if (acc.empty()) engine_fault("join: intersect without accesses");
    // The scan is left out while stats are collected, so that each level of a run records its own
    // size.
    if (acc.size() == 1 && !stats_) {
      if (auto r = scan_tail(p, acc[0].first, acc[0].second)) return *r;
    }
    if (stats_) {
      std::size_t m = 0;
      for (const auto& [fi, a] : acc) m = std::max(m, arena.size(tries[fi]));
      costs[p].push_back(m);
    }
    Value* slot = &ctx_.tuple[in.value_idx];
    if (acc.size() == 1) {
      const auto& [fi, a] = acc[0];
      const TrieId node = tries[fi];
      for (std::size_t i = 0, n = arena.open(node, a); i < n; ++i) {
        auto [key, child] = arena.entry(node, i, a);
        tries[fi] = child;
        *slot = key;
        const MatchControl r = run(p + 1);
        tries[fi] = node;
        if (r == MatchControl::Stop) return r;
      }
      return MatchControl::Continue;
    }
    if (acc.size() == 2) {
      // Walks the smaller trie and looks its keys up in the larger: sizes 5 and 3 walk the second,
      // equal sizes the first.
      const bool second = arena.size(tries[acc[1].first]) < arena.size(tries[acc[0].first]);
      const auto& [fi, a] = acc[second ? 1 : 0];
      const auto& [fo, o] = acc[second ? 0 : 1];
      const TrieId node = tries[fi], other = tries[fo];
      // One key ahead: the next child's node loads while this one runs.
      const std::size_t n = arena.open(node, a);
      std::optional<TrieId> next =
          n ? arena.get(other, o, arena.entry(node, 0, a).first) : std::nullopt;
      for (std::size_t i = 0; i < n; ++i) {
        auto [key, child] = arena.entry(node, i, a);
        // The lookup for this key was made one turn earlier. A miss is skipped only after `next`
        // has moved on, or `next` would fall out of step with i.
        const auto oc = next;
        if (i + 1 < n) {
          next = arena.get(other, o, arena.entry(node, i + 1, a).first);
          if (next) arena.prefetch(*next, o);
        }
        if (!oc) continue;
        tries[fi] = child;
        tries[fo] = *oc;
        *slot = key;
        const MatchControl r = run(p + 1);
        tries[fi] = node;
        tries[fo] = other;
        if (r == MatchControl::Stop) return r;
      }
      return MatchControl::Continue;
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < acc.size(); ++k) {
      if (arena.size(tries[acc[k].first]) < arena.size(tries[acc[best].first])) best = k;
    }
    const auto& [fi, a] = acc[best];
    const TrieId node = tries[fi];
    const std::size_t n = arena.open(node, a);
    // The accessed atoms' tries, restored after each key.
    support::SmallVec<TrieId, 8> saved;
    for (const auto& access : acc) saved.push_back(tries[access.first]);
    for (std::size_t i = 0; i < n; ++i) {
      auto [key, child] = arena.entry(node, i, a);
      tries[fi] = child;
      bool all = true;
      // Probing ends at the first atom without the key. Lookups start from the saved nodes, and
      // the walked atom is left out because its child is already set.
      for (std::size_t k = 0; k < acc.size() && all; ++k) {
        if (k == best || acc[k].first == fi) continue;
        auto c = arena.get(saved[k], acc[k].second, key);
        if (c) {
          tries[acc[k].first] = *c;
        } else {
          all = false;
        }
      }
      MatchControl r = MatchControl::Continue;
      if (all) {
        *slot = key;
        r = run(p + 1);
      }
      // Needed after a miss too, since some atoms may have moved to a child before the failing
      // one, and before a Stop is returned.
      for (std::size_t k = 0; k < acc.size(); ++k) tries[acc[k].first] = saved[k];
      if (r == MatchControl::Stop) return r;
    }
    return MatchControl::Continue;
  }

  Value term_value(const ResolvedAtomTerm& t) const {
    if (t.is_global()) globals_fault();
    if (t.is_literal()) return literal_value(t.lit);
    auto s = ctx_.query->slot(t.var.name);
    if (!s) engine_fault(fmt::format("variable {} not found in query", t.var.name));
    return ctx_.tuple[*s];
  }

  // Applies the primitive to all arguments but the last, which is the output. No result drops the
  // tuple. A result is compared with a literal output or, under `check`, with the bound slot, and
  // is otherwise stored. For an adding primitive on [x, 1, y] with x = 2, an unbound y becomes 3,
  // while a y bound to 5 drops the tuple.
  MatchControl call(std::size_t p, const JoinInstr::Call& c) {
    // The buffer is shared by nested calls, so it must not be read again once run(p + 1) may have
    // refilled it.
    args_.clear();
    for (std::size_t i = 0; i + 1 < c.args.size(); ++i) args_.push_back(term_value(c.args[i]));
    const EngineContext ectx{env_.values, nullptr};
    const auto result =
        c.primitive.primitive->apply(args_, c.primitive.input, c.primitive.output, ectx);
    if (!result) return MatchControl::Continue;
    const ResolvedAtomTerm& out = c.args.back();
    if (out.is_global()) globals_fault();
    if (out.is_literal()) {
      if (!c.check) engine_fault("assertion failed: check");
      return *result == literal_value(out.lit) ? run(p + 1) : MatchControl::Continue;
    }
    Value& slot = ctx_.tuple[*ctx_.query->slot(out.var.name)];
    if (c.check) {
      if (slot == kUnboundSlot) engine_fault("join: checked output slot was never bound");
      return *result == slot ? run(p + 1) : MatchControl::Continue;
    }
    // Nothing resets the slot afterwards: the next tuple to come this way writes it again before a
    // later instruction reads it.
    slot = *result;
    return run(p + 1);
  }

  const QueryEnv& env_;
  JoinContext& ctx_;
  std::vector<Tail> tails_;
  MatchCallback cb_;
  bool stats_;
  std::vector<Value> args_;
};

}  // namespace

void evaluate_stage(const QueryEnv& env, std::optional<std::size_t> stage,
                    std::span<const Window> windows, const CompiledQuery& query,
                    bool include_subsumed, MatchCallback on_match) {
  auto ctx = JoinContext::make(env.functions, query, windows, include_subsumed);
  if (!ctx) return;
  const auto started = std::chrono::steady_clock::now();
  const bool debug = log::enabled(log::Level::Debug, log::kJoin);
  if (debug) {
    std::string stage_text = "Seminaive disabled";
    if (stage) {
      if (*stage >= query.function_atoms.size()) engine_fault("join: stage beyond the atoms");
      stage_text = fmt::format("New atom: {}", atom_text(*query.function_atoms[*stage]));
    }
    std::string tuple, order;
    auto add_name = [](std::string& list, EngineSymbol v) {
      if (!list.empty()) list += ' ';
      list += v.str();
    };
    for (const auto& [name, info] : query.vars) add_name(tuple, name);
    for (EngineSymbol v : ctx->join_order) add_name(order, v);
    log::debug(log::kJoin, "Query:\n{}\n{}\nTuple: {}\nJoin order: {}\nProgram\n{}",
               to_string(query.query), stage_text, tuple, order, program_text(ctx->program));
  }
  Runner runner(env, *ctx, on_match, debug);
  const std::size_t n = std::min(windows.size(), ctx->first_columns.size());
  for (std::size_t fi = 0; fi < n; ++fi) {
    if (ctx->first_columns[fi]) {
      auto it = env.functions.find(query.function_atoms[fi]->head.name());
      if (it == env.functions.end()) engine_fault("join: function not found");
      // Pushed in atom order, so that tries[fi] belongs to function atom fi; the column is the one
      // the program reads first.
      runner.tries.push_back(runner.arena.initial(it->second, ctx->first_columns[fi], windows[fi]));
    } else {
      // An atom no instruction touches (nullary) only filtered through planning.
      runner.tries.push_back(0);
    }
  }
  runner.run(0);
  if (debug) {
    std::vector<std::pair<std::size_t, std::size_t>> totals;
    for (const auto& [pos, list] : runner.costs) {
      std::size_t sum = 0;
      for (auto c : list) sum += c;
      totals.emplace_back(pos, sum);
    }
    std::sort(totals.begin(), totals.end());
    for (const auto& [pos, sum] : totals)
      log::debug(log::kJoin, "stage {} total cost {}", pos, sum);
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
  if (debug) log::debug(log::kJoin, "Matched {} times (took {})", ctx->matches, duration_text(ns));
  // Compares whole milliseconds, so the warning starts at 1001 ms: 1'000'999'999 ns divides to
  // 1000 and stays quiet. The time includes the match callback but not the planning.
  if (ns.count() / 1'000'000 > 1000) {
    log::warn(log::kJoin, "Query took a long time: {}", duration_text(ns));
  }
}

void run_query(const QueryEnv& env, const CompiledQuery& query, Timestamp timestamp,
               bool include_subsumed, MatchCallback on_match) {
  const std::size_t n = query.function_atoms.size();
  // Without function atoms there are no rows to be old or new, so the filters run once, whatever
  // the timestamp.
  if (n == 0) {
    auto ctx = JoinContext::make(env.functions, query, {}, include_subsumed);
    if (!ctx) return;
    Runner runner(env, *ctx, on_match, false);
    runner.run(0);
    return;
  }
  for (const ResolvedAtom* atom : query.function_atoms) {
    for (const auto& arg : atom->args) {
      if (arg.is_global()) globals_fault();
    }
  }
  std::vector<Window> windows(n, Window{0, kMaxTimestamp});
  if (!env.seminaive) {
    evaluate_stage(env, std::nullopt, windows, query, include_subsumed, on_match);
    return;
  }
  // At stage i the earlier atoms are cut to old rows and the later ones still see all rows. With
  // two atoms and timestamp 5, stage 0 joins rows from 5 on with all rows, and stage 1 joins rows
  // below 5 with rows from 5 on. A match of two new rows thus turns up in stage 0 alone.
  for (std::size_t i = 0; i < n; ++i) {
    windows[i] = Window{timestamp, kMaxTimestamp};
    evaluate_stage(env, i, windows, query, include_subsumed, on_match);
    windows[i] = Window{0, timestamp};
  }
}

}  // namespace trellune
