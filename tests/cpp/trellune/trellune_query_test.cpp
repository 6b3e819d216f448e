// Query plans, lazy row tries and generic-join evaluation, checked against
// brute-force enumeration on random small relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "trellune/db/table.hpp"
#include "trellune/query/join.hpp"
#include "trellune/query/plan.hpp"
#include "trellune/query/trie.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/unit.hpp"
#include "trellune/sort/value_tables.hpp"
#include "trellune/util/log.hpp"
#include "trellune_sort_support.hpp"

namespace {

using namespace trellune;
// Sorts come from the shared registry by name, so schemas, atoms and primitives built by separate
// helpers refer to the same registered sorts.
SortHandle sort_named(std::string_view n) { return registry().sort(EngineSymbol::intern(n)); }
SortHandle i64() { return sort_named("i64"); }
SortHandle unit() { return sort_named("Unit"); }

// The sort defaults to i64. The variable in a relation's output column has to be given unit()
// explicitly.
ResolvedAtomTerm var(std::string_view name, SortHandle s = i64()) {
  return ResolvedAtomTerm::make_var(Span(), ResolvedVar{EngineSymbol::intern(name), std::move(s)});
}
ResolvedAtomTerm lit(std::int64_t v) { return ResolvedAtomTerm::make_literal(Span(), Literal::Int(v)); }

// Holds the state of one test. Declare relations first, then build atoms over them, compile the
// query and pass it to run, which reads the functions and values kept here.
struct Db {
  FunctionMap functions;
  ValueTables values;
  // The arity counts only the i64 inputs; the Unit output comes after them. With arity 2 the
  // inputs are columns 0 and 1 and the output is column 2, so an atom over the relation takes
  // three terms.
  Function& relation(std::string_view name, std::size_t arity) {
    ResolvedFunctionDecl decl;
    decl.name = EngineSymbol::intern(name);
    decl.subtype = FunctionSubtype::Relation;
    ResolvedSchema schema;
    for (std::size_t i = 0; i < arity; ++i) {
      decl.schema.input.push_back(i64()->name());
      schema.input.push_back(i64());
    }
    decl.schema.output = unit()->name();
    schema.output = unit();
    return functions.insert({decl.name, Function(decl, std::move(schema))}).first.value();
  }
  // The relation must already be declared, because the lookup result is dereferenced directly. The
  // last of the args stands for the output column.
  ResolvedAtom atom(std::string_view name, std::vector<ResolvedAtomTerm> args) {
    const Function& f = functions.find(EngineSymbol::intern(name))->second;
    FuncType t{f.name(), FunctionSubtype::Relation, f.schema().input, f.schema().output};
    return ResolvedAtom{Span(), ResolvedCall(std::move(t)), std::move(args)};
  }
  // Builds a call of a binary i64 primitive, whose last argument is the result: (+ a b s) means a
  // + b = s.
  ResolvedAtom prim(std::string_view name, std::vector<ResolvedAtomTerm> args) {
    const PrimitiveOp& op = overload(name, {"i64", "i64", "i64"});
    Prim shared;
    // overload() yields a reference, while the atom needs the shared handle. The loop finds the
    // registered handle that points at that same object.
    for (const auto& cand : *registry().primitives(EngineSymbol::intern(name))) {
      if (cand.get() == &op) shared = cand;
    }
    SpecializedPrimitive p{shared, {i64(), i64()}, i64()};
    return ResolvedAtom{Span(), ResolvedCall(std::move(p)), std::move(args)};
  }
  // Collects each match as raw bits, one entry per variable in slot order. Rows stay in the order
  // the join reports them, which some tests compare; project() sorts them for the others.
  std::vector<std::vector<std::uint64_t>> run(const CompiledQuery& q, Timestamp ts, bool seminaive,
                                              bool subsumed = false) {
    std::vector<std::vector<std::uint64_t>> out;
    QueryEnv env{functions, values, seminaive};
    run_query(env, q, ts, subsumed, [&](std::span<const Value> tuple) {
      std::vector<std::uint64_t> row;
      for (Value v : tuple) {
        // Every variable of the query must have a value by the time a match is reported, including
        // those bound by primitive calls.
        EXPECT_NE(v, kUnboundSlot);
        row.push_back(v.bits);
      }
      out.push_back(std::move(row));
      // Continue asks for the next match, so nothing is cut short here.
      return MatchControl::Continue;
    });
    return out;
  }
};

std::vector<Value> Vs(std::initializer_list<std::uint64_t> bs) {
  std::vector<Value> out;
  for (auto b : bs) out.push_back(Value(b));
  return out;
}

// Keeps the named slots of each match, sorted (duplicates kept).
std::vector<std::vector<std::uint64_t>> project(const CompiledQuery& q,
                                                std::vector<std::vector<std::uint64_t>> rows,
                                                std::vector<std::string_view> names) {
  std::vector<std::vector<std::uint64_t>> out;
  for (const auto& r : rows) {
    std::vector<std::uint64_t> p;
    // Each name must be a variable of the query, since the slot is dereferenced without a check.
    for (auto n : names) p.push_back(r[*q.slot(EngineSymbol::intern(n))]);
    out.push_back(std::move(p));
  }
  // Sorting makes the result independent of the join order. Because duplicates survive, a match
  // reported twice still fails the comparison with the expected list.
  std::sort(out.begin(), out.end());
  return out;
}

// ------------------------------------------------------------------ plans

TEST(QueryPlan, CompiledSlotsFollowFirstOccurrence) {
  Db db;
  db.relation("e", 2);
  ResolvedQuery q{{db.atom("e", {var("x"), var("x"), var("u", unit())}),
                   db.prim("+", {var("x"), var("y"), var("z")})}};
  // Reading the atoms from left to right gives x slot 0, u slot 1, y slot 2 and z slot 3; the
  // second x adds no slot.
  const CompiledQuery c = compile_query(q);
  ASSERT_EQ(c.vars.size(), 4u);
  EXPECT_EQ(c.slot(EngineSymbol::intern("x")), 0u);
  EXPECT_EQ(c.slot(EngineSymbol::intern("z")), 3u);
  // x fills two columns of atom 0, so that atom's index is listed twice.
  EXPECT_EQ(c.vars.begin()->second.occurences, (std::vector<std::size_t>{0, 0}));
  // Slot 2 is y, which appears only in the + atom. Primitive atoms do not count as occurrences.
  EXPECT_TRUE((c.vars.begin() + 2)->second.occurences.empty());
  const CompiledQuery copy = c;  // atom views follow the copy
  // If the pointers were copied as they are, they would still aim at the atoms inside c and dangle
  // once c is destroyed.
  EXPECT_EQ(copy.function_atoms[0], &copy.query.atoms[0]);
  EXPECT_EQ(copy.filters[0], &copy.query.atoms[1]);
}

TEST(QueryPlan, ProgramFromWindowSizes) {
  Db db;
  Function& e = db.relation("e", 2);
  Function& g = db.relation("g", 3);
  // e gets five rows and g a single one, so the step on their shared variable b should report a
  // smallest atom size of 1.
  for (std::uint64_t i = 0; i < 5; ++i) e.insert(Vs({i, i + 1}), Value(0), 0);
  g.insert(Vs({1, 2, 3}), Value(0), 1);
  // e(a, b), g(7, b, 9): b occurs twice and goes first; g's literals become
  // constant steps (column 0 first), g keyed on its first constant.
  ResolvedQuery q{{db.atom("e", {var("a"), var("b"), var("u1", unit())}),
                   db.atom("g", {lit(7), var("b"), lit(9), var("u2", unit())})}};
  const CompiledQuery c = compile_query(q);
  // There is one window per function atom, in query order. These default windows let in the rows
  // of both relations.
  const Window all[] = {Window{}, Window{}};
  auto ctx = JoinContext::make(db.functions, c, all, false);
  ASSERT_TRUE(ctx);
  // Two constant steps for g's literals plus one intersection for each of the variables a, b, u1
  // and u2 make six. The only row of g is (1, 2, 3), which does not match 7 and 9, yet a plan is
  // still made: sizes count here, not matching constants.
  ASSERT_EQ(ctx->program.size(), 6u);
  const auto& c0 = std::get<JoinInstr::ConstrainConstant>(ctx->program[0].node);
  const auto& c1 = std::get<JoinInstr::ConstrainConstant>(ctx->program[1].node);
  EXPECT_EQ(c0.access.column, 0u);
  EXPECT_EQ(c1.access.column, 2u);
  EXPECT_EQ(c0.access.checks.size(), 2u);
  const auto& first = std::get<JoinInstr::Intersect>(ctx->program[2].node);
  EXPECT_EQ(first.variable, EngineSymbol::intern("b"));
  EXPECT_EQ(first.plan.min_atom_size, 1u);
  EXPECT_EQ(first.accesses.size(), 2u);
  // e is entered by column 1, where b stands, because b is placed first. g is entered by column 0,
  // which holds its literal 7.
  EXPECT_EQ(ctx->first_columns, (std::vector<std::optional<std::size_t>>{1, 0}));
  EXPECT_EQ(ctx->join_order.size(), 4u);
  EXPECT_NE(program_text(ctx->program).find(" 2.  Intersect @ 1 sg=     1 b"), std::string::npos);

  // An atom with no row in its window: no plan.
  const Window late[] = {Window{}, Window{2, kMaxTimestamp}};
  // g's only row has timestamp 1, and its window now starts at 2.
  EXPECT_FALSE(JoinContext::make(db.functions, c, late, false));
}

TEST(QueryPlan, TiesGoToTheLargerSymbolId) {
  Db db;
  Function& e = db.relation("e", 2);
  // One row is enough to keep the atom from being empty, which would leave no plan to inspect.
  e.insert(Vs({1, 2}), Value(0), 0);
  ResolvedQuery q{{db.atom("e", {var("tie_p"), var("tie_q"), var("tie_u", unit())})}};
  const CompiledQuery c = compile_query(q);
  const Window all[] = {Window{}};
  auto ctx = JoinContext::make(db.functions, c, all, false);
  ASSERT_TRUE(ctx);
  std::vector<EngineSymbol> vars = {EngineSymbol::intern("tie_p"), EngineSymbol::intern("tie_q"),
                                    EngineSymbol::intern("tie_u")};
  // After the first choice the others gain a placed neighbour each, so the
  // order is by id alone: largest first.
  std::sort(vars.begin(), vars.end(), [](auto a, auto b) { return a.id() > b.id(); });
  // The expected order is taken from the actual ids, so the test does not depend on the order in
  // which the symbols were interned.
  EXPECT_EQ(ctx->join_order, vars);
}

TEST(QueryPlan, CallsAreOrderedByReadinessAndCheckBoundOutputs) {
  Db db;
  // The two rows are chosen so that b = a + 1 in both, which lets them pass the last + atom.
  Function& e = db.relation("e", 2);
  e.insert(Vs({1, 2}), Value(0), 0);
  e.insert(Vs({3, 4}), Value(0), 0);
  // (+ s 1 t) needs s, which (+ a b s) produces later in query order.
  ResolvedQuery q{{db.prim("+", {var("s"), lit(1), var("t")}),
                   db.atom("e", {var("a"), var("b"), var("u", unit())}),
                   db.prim("+", {var("a"), var("b"), var("s")}),
                   db.prim("+", {var("a"), lit(1), var("b")})}};
  const CompiledQuery c = compile_query(q);
  // Only the function atom needs a window; the three primitive atoms get none.
  const Window all[] = {Window{}};
  auto ctx = JoinContext::make(db.functions, c, all, false);
  ASSERT_TRUE(ctx);
  std::vector<bool> checks;
  // Looks only at the first Call of the program. It must bind its output instead of checking it,
  // and that output cannot be t, because t depends on s.
  for (const auto& in : ctx->program) {
    if (const auto* call = std::get_if<JoinInstr::Call>(&in.node)) {
      checks.push_back(call->check);
      EXPECT_NE(call->args.back().var.name, EngineSymbol::intern("t"));
      break;
    }
  }
  EXPECT_EQ(checks, (std::vector<bool>{false}));  // (+ a b s) first, binding s
  auto out = db.run(c, 0, true);
  // The atom (+ a 1 b) meets an output that e has already bound, so it acts as a filter: 1 + 1 = 2
  // and 3 + 1 = 4 both pass.
  ASSERT_EQ(out.size(), 2u);  // b = a + 1 holds for both rows
  auto proj = project(c, out, {"a", "s", "t"});
  // Row (1, 2) gives s = 1 + 2 = 3 and t = 3 + 1 = 4; row (3, 4) gives s = 7 and t = 8.
  EXPECT_EQ(proj, (std::vector<std::vector<std::uint64_t>>{{1, 3, 4}, {3, 7, 8}}));

  // Each call needs the other's output and no function atom binds p or r, so neither call ever
  // becomes ready.
  ResolvedQuery cyclic{{db.prim("+", {var("p"), lit(1), var("r")}),
                        db.prim("+", {var("r"), lit(1), var("p")})}};
  const CompiledQuery cc = compile_query(cyclic);
  EXPECT_THROW(JoinContext::make(db.functions, cc, {}, false), EngineFault);
}

TEST(GenericJoin, QueriesWithoutFunctionAtoms) {
  Db db;
  db.relation("e", 2);
  // An empty query has exactly one match, the empty tuple. That is a list with one empty row, not
  // an empty list.
  EXPECT_EQ(db.run(compile_query(ResolvedQuery{}), 0, true),
            (std::vector<std::vector<std::uint64_t>>{{}}));
  // All inputs are literals, so the call can run with no rows at all and binds k to 5.
  const CompiledQuery sum = compile_query(ResolvedQuery{{db.prim("+", {lit(2), lit(3), var("k")})}});
  EXPECT_EQ(db.run(sum, 0, true), (std::vector<std::vector<std::uint64_t>>{{5}}));
  // A literal in the output place is compared with the result: 5 is not 6, so there is no match.
  const CompiledQuery no = compile_query(ResolvedQuery{{db.prim("+", {lit(2), lit(3), lit(6)})}});
  EXPECT_TRUE(db.run(no, 0, true).empty());
}

// ----------------------------------------------------- against an oracle

struct RandomGraph {
  // Source, target and timestamp of each edge. No pair of source and target occurs twice.
  std::vector<std::tuple<std::uint64_t, std::uint64_t, Timestamp>> edges;  // by timestamp
  // An edge lands in at most one of these sets.
  std::set<std::pair<std::uint64_t, std::uint64_t>> removed, subsumed;
};

// A clean graph has no removed or subsumed edge: the join then checks rows
// by position alone and shares the rows of borrowed indexes.
RandomGraph random_graph(std::mt19937_64& rng, int nodes, int n_edges, Timestamp max_ts,
                         bool clean = false) {
  // The first draw of a pair fixes its timestamp and later draws of it are dropped, so the graph
  // can have fewer than n_edges edges.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  RandomGraph g;
  for (int i = 0; i < n_edges; ++i) {
    const std::uint64_t a = rng() % nodes, b = rng() % nodes;
    // Timestamps run from 0 to max_ts, both included.
    if (seen.insert({a, b}).second) g.edges.emplace_back(a, b, Timestamp(rng() % (max_ts + 1)));
  }
  // load() inserts the edges in this order, so the timestamps of the rows never fall from one row
  // to the next.
  std::stable_sort(g.edges.begin(), g.edges.end(),
                   [](const auto& x, const auto& y) { return std::get<2>(x) < std::get<2>(y); });
  for (const auto& [a, b, t] : g.edges) {
    if (clean) break;
    // About one edge in ten is removed, and about one in ten of the others is subsumed.
    if (rng() % 10 == 0) g.removed.insert({a, b});
    else if (rng() % 10 == 0) g.subsumed.insert({a, b});
  }
  return g;
}

// Loads the graph into `e`; in some trials the indexes are brought up to
// date so that the join borrows them, and removals leave stale rows behind.
void load(Function& e, const RandomGraph& g, bool index) {
  // The edges are sorted by timestamp, so after the loop this is the largest one, and the removals
  // are made at that time.
  Timestamp last = 0;
  for (const auto& [a, b, t] : g.edges) {
    e.insert_row(Vs({a, b}), Value(0), t, false);
    last = t;
  }
  if (index) e.update_indexes(e.nodes().num_rows());
  for (const auto& [a, b] : g.removed) e.nodes().get(Vs({a, b})) && e.remove(Vs({a, b}), last);
  // On failure ASSERT_TRUE returns from the enclosing function without a value, which is why
  // load() has to return void.
  for (const auto& [a, b] : g.subsumed) ASSERT_TRUE(e.subsume(Vs({a, b})));
}

// Runs f with the join's debug records enabled (and dropped).
template <class F>
auto with_join_statistics(F&& f) {
  // The sink discards everything but must be present, because without one no level counts as
  // enabled.
  log::set_log_sink([](log::Level, std::string_view, std::string_view) {});
  log::set_target_level(log::kJoin, log::Level::Debug);
  auto out = f();
  // Sink and level are cleared again, so the next run takes the path without statistics.
  log::set_log_sink({});
  log::clear_target_levels();
  return out;
}

TEST(GenericJoin, TrianglesAndPathsMatchBruteForceInEveryStage) {
  // The fixed seed makes every run draw the same graphs, so a reported trial number can be
  // reproduced.
  std::mt19937_64 rng(2024);
  for (int trial = 0; trial < 60; ++trial) {
    Db db;
    Function& e = db.relation("e", 2);
    // The clean trials have more nodes, so that some maps get lookup tables.
    const bool clean = trial >= 40;
    // The first 40 trials have 4 to 10 nodes and the other 20 have 20 to 39. The edges drawn grow
    // from 10 to 187, with timestamps from 0 to 4.
    const auto g = random_graph(rng, clean ? trial - 20 : 4 + trial % 7, 10 + trial * 3, 4, clean);
    // Even trials bring the indexes up to date first, odd trials do not, so both ways of starting
    // a trie are covered.
    load(e, g, trial % 2 == 0);
    // Live edges with their timestamps as the oracle sees them.
    std::map<std::pair<std::uint64_t, std::uint64_t>, Timestamp> live;
    // Removed edges are left out for good. Subsumed ones stay in, since whether they count depends
    // on the flag given to visible().
    for (const auto& [a, b, t] : g.edges) {
      if (!g.removed.contains({a, b})) live[{a, b}] = t;
    }
    auto visible = [&](bool subsumed, std::pair<std::uint64_t, std::uint64_t> k) {
      return live.contains(k) && (subsumed || !g.subsumed.contains(k));
    };
    // All three atoms read the same relation, so one edge may serve several of them; a self-loop
    // on its own forms a triangle.
    const CompiledQuery tri = compile_query(ResolvedQuery{{
        db.atom("e", {var("a"), var("b"), var("u1", unit())}),
        db.atom("e", {var("b"), var("c"), var("u2", unit())}),
        db.atom("e", {var("a"), var("c"), var("u3", unit())}),
    }});
    const CompiledQuery path = compile_query(ResolvedQuery{{
        db.atom("e", {var("x"), var("y"), var("u1", unit())}),
        db.atom("e", {var("y"), var("z"), var("u2", unit())}),
    }});
    // A variable of three atoms intersects them all at once.
    const CompiledQuery star = compile_query(ResolvedQuery{{
        db.atom("e", {var("x"), var("a"), var("u1", unit())}),
        db.atom("e", {var("x"), var("b"), var("u2", unit())}),
        db.atom("e", {var("x"), var("c"), var("u3", unit())}),
    }});
    // A repeated variable makes every row of its atom checked.
    const CompiledQuery loops = compile_query(ResolvedQuery{{
        db.atom("e", {var("x"), var("x"), var("u1", unit())}),
        db.atom("e", {var("x"), var("y"), var("u2", unit())}),
    }});
    // Tails whose leading variable is not of the Unit sort, over a ternary
    // relation whose middle column repeats under one first column.
    Function& t = db.relation("t", 3);
    // Timestamps rise from 0 to 3 as i grows. There are only 45 possible rows, so draws may
    // repeat; that does no harm, because the query over t is compared only with itself, never with
    // the oracle.
    for (int i = 0, n = 30 + trial; i < n; ++i) {
      t.insert_row(Vs({rng() % 3, rng() % 3, rng() % 5}), Value(0), Timestamp(4 * i / n), false);
    }
    const CompiledQuery wide = compile_query(ResolvedQuery{{
        db.atom("e", {var("p"), var("q"), var("u1", unit())}),
        db.atom("t", {var("q"), var("r"), var("s"), var("u2", unit())}),
    }});
    for (bool subsumed : {false, true}) {
      // At 0 every match counts. At 5, above the largest edge timestamp of 4, all expected lists
      // are empty.
      for (Timestamp ts = 0; ts <= 5; ++ts) {
        std::vector<std::vector<std::uint64_t>> want_tri, want_path;
        for (const auto& [ab, t1] : live) {
          if (!visible(subsumed, ab)) continue;
          for (const auto& [bc, t2] : live) {
            if (bc.first != ab.second || !visible(subsumed, bc)) continue;
            // A match counts when at least one of its rows is as recent as ts. With rows from
            // times 1 and 3 it is expected for ts up to 3. The path is recorded before the closing
            // edge is looked at, as it does not need one.
            if (std::max(t1, t2) >= ts) want_path.push_back({ab.first, ab.second, bc.second});
            const std::pair<std::uint64_t, std::uint64_t> ac{ab.first, bc.second};
            // This test also protects the lookup below: live[ac] would insert a missing key into
            // the map the loops are walking over.
            if (!visible(subsumed, ac)) continue;
            if (std::max({t1, t2, live[ac]}) >= ts) {
              want_tri.push_back({ab.first, ab.second, bc.second});
            }
          }
        }
        std::sort(want_tri.begin(), want_tri.end());
        std::sort(want_path.begin(), want_path.end());
        std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, Timestamp>>> out;
        for (const auto& [xy, t1] : live) {
          if (visible(subsumed, xy)) out[xy.first].emplace_back(xy.second, t1);
        }
        std::vector<std::vector<std::uint64_t>> want_star;
        // The three loops are independent, so one edge may fill several places. A source with 3
        // visible edges gives 27 rows at ts 0.
        for (const auto& [x, next] : out) {
          for (const auto& [a, ta] : next) {
            for (const auto& [b, tb] : next) {
              for (const auto& [c, tc] : next) {
                if (std::max({ta, tb, tc}) >= ts) want_star.push_back({x, a, b, c});
              }
            }
          }
        }
        std::sort(want_star.begin(), want_star.end());
        std::vector<std::vector<std::uint64_t>> want_loops;
        // Each self-loop is paired with every visible edge leaving the same node, the self-loop
        // included.
        for (const auto& [xx, t1] : live) {
          if (xx.first != xx.second || !visible(subsumed, xx)) continue;
          for (const auto& [xy, t2] : live) {
            if (xy.first == xx.first && visible(subsumed, xy) && std::max(t1, t2) >= ts) {
              want_loops.push_back({xy.first, xy.second});
            }
          }
        }
        // The lists keep duplicates, so a match found in two seminaive stages would show up here
        // as one row too many.
        EXPECT_EQ(project(tri, db.run(tri, ts, true, subsumed), {"a", "b", "c"}), want_tri)
            << "trial " << trial << " ts " << ts;
        EXPECT_EQ(project(path, db.run(path, ts, true, subsumed), {"x", "y", "z"}), want_path)
            << "trial " << trial << " ts " << ts;
        EXPECT_EQ(project(star, db.run(star, ts, true, subsumed), {"x", "a", "b", "c"}), want_star)
            << "trial " << trial << " ts " << ts;
        EXPECT_EQ(project(loops, db.run(loops, ts, true, subsumed), {"x", "y"}), want_loops)
            << "trial " << trial << " ts " << ts;
      }
      // Rows that bind an atom's last variables at once come in the order
      // of the grouped levels, which run when the join keeps statistics.
      for (const CompiledQuery* q : {&tri, &path, &wide}) {
        // These rows are not sorted, so the comparison covers their order as well as their
        // content. With ts 2 the relation has both older and newer rows.
        const auto fast = db.run(*q, 2, true, subsumed);
        EXPECT_EQ(with_join_statistics([&] { return db.run(*q, 2, true, subsumed); }), fast)
            << "trial " << trial;
      }
      // Without seminaive stages every match comes once, whatever the time.
      auto all = project(tri, db.run(tri, 5, false, subsumed), {"a", "b", "c"});
      // With seminaive off, ts 5 hides nothing. With it on, ts 0 makes every row recent, so the
      // two runs must find the same matches.
      EXPECT_EQ(all, project(tri, db.run(tri, 0, true, subsumed), {"a", "b", "c"}));
    }
  }
}

TEST(GenericJoin, RepeatedVariablesConstantsAndStops) {
  Db db;
  Function& e = db.relation("e", 2);
  // Nodes 1, 2 and 3 all have self-loops, while 1 -> 2 and 3 -> 1 are there to be rejected by the
  // repeated x. Only the rows from 1 and 3 lead into node 1.
  for (auto [a, b] : {std::pair{1, 1}, {1, 2}, {2, 2}, {3, 1}, {3, 3}}) e.insert(Vs({std::uint64_t(a), std::uint64_t(b)}), Value(0), 0);
  const CompiledQuery loops = compile_query(ResolvedQuery{{db.atom("e", {var("x"), var("x"), var("u", unit())})}});
  EXPECT_EQ(project(loops, db.run(loops, 0, true), {"x"}),
            (std::vector<std::vector<std::uint64_t>>{{1}, {2}, {3}}));
  const CompiledQuery into1 = compile_query(ResolvedQuery{{db.atom("e", {var("x"), lit(1), var("u", unit())})}});
  EXPECT_EQ(project(into1, db.run(into1, 0, true), {"x"}),
            (std::vector<std::vector<std::uint64_t>>{{1}, {3}}));

  // A stop ends its stage only; the next stage still runs.
  Function& f = db.relation("f", 1);
  // For a run at time 1, f(1) is old and f(2) is new.
  f.insert(Vs({1}), Value(0), 0);
  f.insert(Vs({2}), Value(0), 1);
  const CompiledQuery pair = compile_query(ResolvedQuery{{
      db.atom("f", {var("p"), var("u1", unit())}), db.atom("f", {var("q"), var("u2", unit())})}});
  QueryEnv env{db.functions, db.values, true};
  int calls = 0;
  // The pairs with a new row are (2, 1), (2, 2) and (1, 2). Two atoms give two stages, so with a
  // stop at the first match of each the callback runs twice rather than three times.
  run_query(env, pair, 1, false, [&](std::span<const Value>) {
    ++calls;
    return MatchControl::Stop;
  });
  EXPECT_EQ(calls, 2);
}

// ------------------------------------------------------------------- tries

TEST(LazyTries, GroupLazilyAndBorrowCurrentIndexes) {
  Db db;
  Function& e = db.relation("e", 2);
  // Keys 0 and 1 get seven rows each and key 2 gets six, the first of them (2, 2), which is
  // subsumed next.
  for (std::uint64_t i = 0; i < 20; ++i) e.insert(Vs({i % 3, i}), Value(0), 0);
  e.subsume(Vs({2, 2}));
  AtomAccess acc;
  acc.function = &e;
  acc.column = 0;
  TrieArena arena;
  // Column 0 is asked for, but its index has not been brought up to date, so there is nothing to
  // borrow and grouping waits for force().
  const TrieId all = arena.initial(e, 0, Window{});
  EXPECT_EQ(arena.kind(all), TrieArena::Kind::Delayed);  // not indexed yet
  // e holds 20 rows and the size is still 0, so a size of 0 on a fresh delayed trie does not mean
  // it is empty.
  EXPECT_EQ(arena.size(all), 0u);
  arena.force(all, acc);
  ASSERT_EQ(arena.kind(all), TrieArena::Kind::Sparse);
  ASSERT_EQ(arena.entries(all), 3u);
  EXPECT_EQ(arena.entry(all, 1).first, Value(1));
  // The subsumed row is left out of key 2's group.
  const TrieId two = *arena.get(all, acc, Value(2));
  // Six rows less the subsumed one.
  EXPECT_EQ(arena.size(two), 5u);

  e.update_indexes(e.nodes().num_rows());
  const TrieId borrowed = arena.initial(e, 0, Window{});
  ASSERT_EQ(arena.kind(borrowed), TrieArena::Kind::Borrowed);
  // A borrowed trie reports its number of keys, not of rows.
  EXPECT_EQ(arena.size(borrowed), 3u);
  auto b2 = arena.get(borrowed, acc, Value(2));
  ASSERT_TRUE(b2);
  // The index was built while the subsumed row was present in the table, yet the borrowed child
  // must list the same rows as the grouped one.
  EXPECT_EQ(arena.rows(*b2), arena.rows(two));
  EXPECT_EQ(arena.get(borrowed, acc, Value(2)), b2);  // memoised
  EXPECT_FALSE(arena.get(borrowed, acc, Value(9)));
  AtomAccess late = acc;
  // All rows have timestamp 0, so a window starting at 1 shuts them out although the index knows
  // the key. Asking twice checks that the first miss leaves no child behind that would answer the
  // second call.
  late.window = Window{1, kMaxTimestamp};
  EXPECT_FALSE(arena.get(borrowed, late, Value(1)));  // filtered away, every time
  EXPECT_FALSE(arena.get(borrowed, late, Value(1)));
  // Grouping on the output column keys rows by their output.
  AtomAccess out = acc;
  // Inputs take columns 0 and 1, so 2 is the output.
  out.column = 2;
  const TrieId by_out = arena.initial(e, std::nullopt, Window{});
  arena.force(by_out, out);
  EXPECT_EQ(arena.entries(by_out), 1u);
  // Every row has output 0, which makes one group: 20 rows less the subsumed one.
  EXPECT_EQ(arena.size(*arena.get(by_out, out, Value(0))), 19u);
}

// Maps of more than a handful of keys get a lookup table; forcing a borrowed
// trie into one must leave the arena's other borrowed tries intact.
TEST(LazyTries, LargeBorrowedMapsForceAlongsideOtherBorrows) {
  Db db;
  Function& e = db.relation("e", 2);
  // 7 and 41 share no factor, so the first 41 values of i already reach each key from 0 to 40. The
  // 200 rows then leave four or five per key.
  for (std::uint64_t i = 0; i < 200; ++i) e.insert(Vs({(i * 7) % 41, i}), Value(0), 0);
  e.update_indexes(e.nodes().num_rows());
  AtomAccess acc;
  acc.function = &e;
  acc.column = 0;
  TrieArena arena;
  // Grouped from the rows without naming a column to borrow, this trie serves as the reference for
  // the borrowed ones.
  const TrieId grouped = arena.initial(e, std::nullopt, Window{});
  arena.force(grouped, acc);
  // Both tries borrow the same index. The child for key 5 is fetched from the second one before
  // the first is forced, so a change to shared storage would show afterwards.
  const TrieId first = arena.initial(e, 0, Window{});
  const TrieId second = arena.initial(e, 0, Window{});
  ASSERT_EQ(arena.kind(second), TrieArena::Kind::Borrowed);
  const auto memo = arena.get(second, acc, Value(5));
  ASSERT_TRUE(memo);
  arena.force(first, acc);
  ASSERT_EQ(arena.kind(first), TrieArena::Kind::Sparse);
  ASSERT_EQ(arena.entries(first), 41u);
  // For each key the forced trie must list the same row offsets, in the same order, as the trie
  // grouped from scratch.
  for (std::uint64_t k = 0; k < 41; ++k) {
    const auto a = arena.get(first, acc, Value(k)), b = arena.get(grouped, acc, Value(k));
    ASSERT_TRUE(a && b) << k;
    EXPECT_EQ(arena.rows(*a), arena.rows(*b)) << k;
  }
  // Keys end at 40, so 41 must miss in the lookup table as well.
  EXPECT_FALSE(arena.get(first, acc, Value(41)));
  // The other borrow still answers, from its memo and from the index.
  EXPECT_EQ(arena.kind(second), TrieArena::Kind::Borrowed);
  EXPECT_EQ(arena.get(second, acc, Value(5)), memo);
  const auto other = arena.get(second, acc, Value(40));
  ASSERT_TRUE(other);
  EXPECT_EQ(arena.rows(*other), arena.rows(*arena.get(grouped, acc, Value(40))));
}

// A key of one row names a child that is the row itself, which groups back
// to itself; a borrowed key whose rows all pass by position shares them with
// the index, and one with rows out of place is filtered.
TEST(LazyTries, OneRowChildrenAndRowsByPosition) {
  Db db;
  Function& e = db.relation("e", 2);
  // Key 0 holds rows 0, 2 and 4; keys 1 and 3 one row each.
  for (auto [a, b] : {std::pair{0, 10}, {1, 11}, {0, 12}, {3, 13}, {0, 14}}) {
    e.insert(Vs({std::uint64_t(a), std::uint64_t(b)}), Value(0), 0);
  }
  // The borrowed tries below need this index to be current.
  e.update_indexes(e.nodes().num_rows());
  AtomAccess checked;
  checked.function = &e;
  checked.column = 0;
  // Rows are accepted here by their offset alone, between lo and hi. With hi at 5, the number of
  // rows, all of them pass, so both accesses must give the same results.
  AtomAccess by_position = checked;
  by_position.by_position = true;
  by_position.hi = e.nodes().num_rows();
  TrieArena arena;
  for (const AtomAccess* a : {&checked, &by_position}) {
    const TrieId all = arena.initial(e, std::nullopt, Window{});
    // open() returns the number of keys: 0, 1 and 3.
    ASSERT_EQ(arena.open(all, *a), 3u);
    const auto [key, one] = arena.entry(all, 1, *a);
    EXPECT_EQ(key, Value(1));
    // The child stays delayed because one row needs no grouping, but unlike the fresh trie of a
    // whole relation it does report its size.
    EXPECT_EQ(arena.kind(one), TrieArena::Kind::Delayed);
    EXPECT_EQ(arena.size(one), 1u);
    EXPECT_EQ(arena.rows(one), (std::vector<RowOffset>{1}));
    AtomAccess second = *a;
    second.column = 1;
    // Row 1 is (1, 11), so on column 1 the only key is 11, and the child found under it is the
    // same trie id again.
    ASSERT_EQ(arena.open(one, second), 1u);
    EXPECT_EQ(arena.entry(one, 0, second), (std::pair{Value(11), one}));
    EXPECT_EQ(arena.get(one, second, Value(11)), one);
    // 10 is in the second column of row 0, which is not part of this child.
    EXPECT_FALSE(arena.get(one, second, Value(10)));
    std::vector<std::size_t> seen;
    arena.scan(one, second, [&](std::size_t r) {
      seen.push_back(r);
      return true;
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{1}));
    // These are row offsets, not values: key 0 was inserted first, third and fifth.
    EXPECT_EQ(arena.rows(*arena.get(all, *a, Value(0))), (std::vector<RowOffset>{0, 2, 4}));

    const TrieId borrowed = arena.initial(e, 0, Window{});
    ASSERT_EQ(arena.kind(borrowed), TrieArena::Kind::Borrowed);
    EXPECT_EQ(arena.rows(*arena.get(borrowed, *a, Value(0))), (std::vector<RowOffset>{0, 2, 4}));
    EXPECT_EQ(arena.rows(*arena.get(borrowed, *a, Value(3))), (std::vector<RowOffset>{3}));
    // Forcing the borrow keeps the rows its children share.
    arena.force(borrowed, *a);
    // Both before and after forcing, the children of key 0 must list offsets 0, 2 and 4.
    EXPECT_EQ(arena.rows(*arena.get(borrowed, *a, Value(0))), (std::vector<RowOffset>{0, 2, 4}));
  }
  AtomAccess late = by_position;
  // Raising lo to 2 cuts offset 0 from key 0 and leaves 2 and 4. Key 1 has only offset 1, so it
  // loses its single row and the lookup finds nothing.
  late.lo = 2;
  const TrieId borrowed = arena.initial(e, 0, Window{});
  EXPECT_EQ(arena.rows(*arena.get(borrowed, late, Value(0))), (std::vector<RowOffset>{2, 4}));
  EXPECT_FALSE(arena.get(borrowed, late, Value(1)));
}

}  // namespace
