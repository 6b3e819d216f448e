// Generic join against hand-written loops: triangle counting on random edges
// and transitive closure by seminaive iteration. Prints times and ratios.
//   trellune_join_bench [edges nodes] [tc_nodes tc_edges]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <unordered_set>
#include <vector>

#include "trellune/db/table.hpp"
#include "trellune/query/join.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/value_tables.hpp"

using namespace trellune;

namespace {

using Edge = std::pair<std::uint64_t, std::uint64_t>;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Draws pairs until n_edges distinct ones are found, so n_edges must not exceed nodes * nodes: 10
// nodes allow at most 100. Self-loops can occur. The generator's sequence is fixed by the
// standard, so a given seed gives the same graph on each run.
std::vector<Edge> random_edges(std::size_t n_edges, std::uint64_t nodes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::unordered_set<std::uint64_t> seen;
  std::vector<Edge> out;
  while (out.size() < n_edges) {
    const std::uint64_t a = rng() % nodes, b = rng() % nodes;
    // Packing the pair into one word needs both ids below 2^32; with larger ids two different
    // pairs could share a key.
    if (seen.insert(a << 32 | b).second) out.emplace_back(a, b);
  }
  return out;
}

// The parts of the engine that a query needs, without its parser or scheduler. A QueryEnv is built
// from the function map and value tables held here, so the Engine is kept alive for as long as
// queries run.
struct Engine {
  const TypeInfo info = TypeInfo::make_default();
  FunctionMap functions;
  ValueTables values;
  Function& relation(std::string_view name) {
    ResolvedFunctionDecl decl;
    decl.name = EngineSymbol::intern(name);
    decl.subtype = FunctionSubtype::Relation;
    decl.schema.input = {EngineSymbol::intern("i64"), EngineSymbol::intern("i64")};
    decl.schema.output = EngineSymbol::intern("Unit");
    auto f = Function::create(info, decl, {});
    return functions.insert({decl.name, std::move(*f)}).first.value();
  }
  // Builds one query atom over a relation that relation() must already have added, since the
  // lookup result is used directly. A row has three columns, the two inputs and the Unit output,
  // so the output needs a variable as well.
  ResolvedAtom atom(std::string_view rel, std::string_view a, std::string_view b,
                    std::string_view u) {
    const Function& f = functions.find(EngineSymbol::intern(rel))->second;
    auto v = [&](std::string_view n, SortHandle s) {
      return ResolvedAtomTerm::make_var(Span(), ResolvedVar{EngineSymbol::intern(n), s});
    };
    return ResolvedAtom{Span(),
                        ResolvedCall(FuncType{f.name(), FunctionSubtype::Relation,
                                              f.schema().input, f.schema().output}),
                        {v(a, f.schema().input[0]), v(b, f.schema().input[1]),
                         v(u, f.schema().output)}};
  }
};

void triangles(std::size_t n_edges, std::uint64_t nodes) {
  const auto edges = random_edges(n_edges, nodes, 1);
  Engine eng;
  Function& e = eng.relation("edge");
  for (auto [a, b] : edges) e.insert(std::vector<Value>{Value(a), Value(b)}, Value(0), 0);
  UnionFind uf;
  (void)e.rebuild(uf, 0);  // indexes current, as after the engine's rebuild
  // Shared names are the join conditions: a, b and c each occur in two atoms. The outputs get
  // separate names, u1 to u3, so that they add no condition of their own. Compiling happens before
  // the clock starts.
  const CompiledQuery q = compile_query(ResolvedQuery{{eng.atom("edge", "a", "b", "u1"),
                                                       eng.atom("edge", "b", "c", "u2"),
                                                       eng.atom("edge", "a", "c", "u3")}});
  QueryEnv env{eng.functions, eng.values, true};
  auto t0 = std::chrono::steady_clock::now();
  std::uint64_t count = 0;
  // The callback always asks to continue, so the join enumerates each match instead of stopping at
  // the first.
  run_query(env, q, 0, false, [&](std::span<const Value>) {
    ++count;
    return MatchControl::Continue;
  });
  const double join_s = seconds_since(t0);

  // Building the successor lists counts towards the hand loop's time, whereas the join's indexes
  // were brought up to date before its clock started.
  t0 = std::chrono::steady_clock::now();
  std::vector<std::vector<std::uint64_t>> succ(nodes);
  for (auto [a, b] : edges) succ[a].push_back(b);
  std::vector<std::uint8_t> mark(nodes, 0);
  std::uint64_t hand = 0;
  for (std::uint64_t a = 0; a < nodes; ++a) {
    // Marks the successors of a, so the inner loop tests the closing edge a to c with one array
    // read. For edges 0-1, 1-2 and 0-2, node 0 marks 1 and 2, the path through 1 reaches the
    // marked 2, and the count is 1.
    for (auto c : succ[a]) mark[c] = 1;
    for (auto b : succ[a]) {
      for (auto c : succ[b]) hand += mark[c];
    }
    // Unmarks just the entries that were set, which costs the degree of a and not a sweep over all
    // nodes. A mark left behind would count false triangles for the next a.
    for (auto c : succ[a]) mark[c] = 0;
  }
  const double hand_s = seconds_since(t0);
  fmt::print("triangles: {} edges, {} nodes: join {} in {:.3f}s, hand loop {} in {:.3f}s, ratio {:.2f}\n",
             n_edges, nodes, count, join_s, hand, hand_s, join_s / hand_s);
}

void closure(std::uint64_t nodes, std::size_t n_edges) {
  const auto edges = random_edges(n_edges, nodes, 2);
  // The clock starts before the engine exists, so loading the relations and compiling the query
  // count towards the join time.
  auto t0 = std::chrono::steady_clock::now();
  Engine eng;
  Function& e = eng.relation("edge");
  Function& path = eng.relation("path");
  Timestamp ts = 0;
  for (auto [a, b] : edges) {
    std::vector<Value> in{Value(a), Value(b)};
    e.insert(in, Value(0), ts);
    // Each edge is also a path of length one. Seeding path here replaces a base rule, so the loop
    // needs only the extending query.
    path.insert(in, Value(0), ts);
  }
  const CompiledQuery q = compile_query(
      ResolvedQuery{{eng.atom("path", "x", "y", "u1"), eng.atom("edge", "y", "z", "u2")}});
  // A match arrives as a flat tuple of values, and the slots say where x and z stand in it.
  const std::size_t sx = *q.slot(EngineSymbol::intern("x")), sz = *q.slot(EngineSymbol::intern("z"));
  QueryEnv env{eng.functions, eng.values, true};
  UnionFind uf;
  Timestamp last_run = 0;
  std::vector<Value> found;
  for (;;) {
    for (auto it = eng.functions.begin(); it != eng.functions.end(); ++it) {
      (void)it.value().rebuild(uf, ts);
    }
    // Searching and inserting use separate stamps. The first round searches at 1 and stores its
    // paths with stamp 1, and the next searches at 3 with last_run = 1, so those paths still count
    // as new. Dropping either increment would break this order.
    ++ts;
    found.clear();
    run_query(env, q, last_run, false, [&](std::span<const Value> t) {
      // Matches are collected first and inserted afterwards, so path does not change while the
      // join is reading it.
      found.push_back(t[sx]);
      found.push_back(t[sz]);
      return MatchControl::Continue;
    });
    last_run = ts;
    const std::size_t before = path.nodes().len();
    for (std::size_t i = 0; i < found.size(); i += 2) path.insert(std::span(&found[i], 2), Value(0), ts);
    ++ts;
    // An unchanged length means that each path found was already there, so another round could add
    // nothing.
    if (path.nodes().len() == before) break;
  }
  const double join_s = seconds_since(t0);
  const std::size_t n_paths = path.nodes().len();

  t0 = std::chrono::steady_clock::now();
  std::vector<std::vector<std::uint64_t>> succ(nodes);
  for (auto [a, b] : edges) succ[a].push_back(b);
  std::unordered_set<std::uint64_t> all;
  // The random edges are distinct, so they can form the first delta without a duplicate test.
  std::vector<Edge> delta(edges), next;
  for (auto [a, b] : edges) all.insert(a << 32 | b);
  while (!delta.empty()) {
    next.clear();
    for (auto [x, y] : delta) {
      for (auto z : succ[y]) {
        if (all.insert(x << 32 | z).second) next.emplace_back(x, z);
      }
    }
    std::swap(delta, next);
  }
  const double hand_s = seconds_since(t0);
  fmt::print("closure: {} nodes, {} edges: join {} paths in {:.3f}s, hand loop {} in {:.3f}s, ratio {:.2f}\n",
             nodes, n_edges, n_paths, join_s, all.size(), hand_s, join_s / hand_s);
}

}  // namespace

int main(int argc, char** argv) {
  auto arg = [&](int i, std::uint64_t d) { return argc > i ? std::strtoull(argv[i], nullptr, 10) : d; };
  // The two calls take their numbers in opposite order: edges then nodes here, nodes then edges
  // for the closure. A missing argument takes its default.
  triangles(arg(1, 100000), arg(2, 10000));
  closure(arg(3, 2000), arg(4, 8000));
}
