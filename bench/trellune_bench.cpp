// Engine workloads timed through whole programs, for the driver
// bench/trellune_bench.py, which makes the graphs and runs the peers:
//   trellune_bench closure EDGES.tsv    transitive closure by a rule program,
//                                       and hand-written seminaive loops
//   trellune_bench triangles EDGES.tsv  triangle counting by a rule's join
//   trellune_bench ac N                 associativity and commutativity of a
//                                       sum of N terms, run to saturation
// Each prints "key value" lines; times are seconds.
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "trellune/engine/egraph.hpp"
#include "trellune/engine/run_report.hpp"

using namespace trellune;

namespace {

using Edge = std::pair<std::uint32_t, std::uint32_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<Edge> read_edges(const char* path) {
  std::ifstream in(path);
  std::vector<Edge> out;
  std::uint32_t a = 0, b = 0;
  while (in >> a >> b) out.emplace_back(a, b);
  // A file that cannot be opened leaves the stream failed, so it ends here just as an empty file
  // does. Reading also stops at the first text that does not parse as an unsigned number, which
  // keeps the edges read up to there.
  if (out.empty()) {
    fmt::print(stderr, "no edges in {}\n", path);
    std::exit(2);
  }
  return out;
}

// One past the largest id, so ids index an array directly. Edges (0,3) and (2,1) give 4, and an id
// that appears in no edge still gets a slot.
std::uint32_t node_count(const std::vector<Edge>& edges) {
  std::uint32_t n = 0;
  for (auto [a, b] : edges) n = std::max({n, a + 1, b + 1});
  return n;
}

// Runs a program, ending the bench on an engine error.
Outputs run(EGraph& eg, const std::string& text) {
  auto r = eg.parse_and_run_program(std::nullopt, text);
  if (!r) {
    fmt::print(stderr, "engine error: {}\n", r.error().message());
    std::exit(1);
  }
  return *r;
}

std::string facts(std::string_view relation, const std::vector<Edge>& edges) {
  std::string text;
  // Twenty bytes a line is only an estimate to save reallocations: "(edge 12 345)" and its newline
  // take 14, and longer lines just make the string grow.
  text.reserve(edges.size() * 20);
  for (auto [a, b] : edges) text += fmt::format("({} {} {})\n", relation, a, b);
  return text;
}

// Adds up the search time of each rule in the e-graph's overall report. Each workload builds its
// own EGraph, so the sum covers one workload.
double rule_search_seconds(const EGraph& eg) {
  double s = 0;
  for (const auto& [name, d] : eg.overall_run_report().search_time_per_rule) s += d.seconds();
  return s;
}

// ---------------------------------------------------------- hand loops

// Open addressing over nonzero 64-bit keys (pairs a+1, b), linear probing.
class FlatSet {
 public:
  // The capacity is a power of two, at least 16 and at least twice the expected count: 100 keys
  // give 256 slots. place() needs the power of two for its mask, and shift() for its bit count.
  explicit FlatSet(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    slots_.assign(cap, 0);
  }
  bool insert(std::uint64_t key) {
    // Growing before the table would pass half full leaves empty slots, without which the endless
    // probe loop in place() could not stop on a new key. With 16 slots, the insert made at size 8
    // grows first, since 18 > 16, even when its key is a duplicate.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    return place(key);
  }
  std::size_t size() const { return size_; }

 private:
  bool place(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    // The product wraps modulo 2^64 and its top bits choose the first slot: 16 slots give a shift
    // of 60 and a start in 0..15. Probing then wraps round through the mask.
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> shift();; i = (i + 1) & mask) {
      // Zero marks an empty slot, so a key of 0 would compare equal here and be reported as
      // already present. Callers must keep their keys nonzero.
      if (slots_[i] == key) return false;
      if (slots_[i] == 0) {
        slots_[i] = key;
        ++size_;
        return true;
      }
    }
  }
  unsigned shift() const { return 64 - static_cast<unsigned>(__builtin_ctzll(slots_.size())); }
  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    // After the swap the member is the doubled, zeroed table and the local holds the former keys
    // to be placed again.
    old.swap(slots_);
    // place() counts each key it stores, so the count restarts at zero or the keys would be
    // counted twice.
    size_ = 0;
    for (std::uint64_t k : old)
      if (k) place(k);
  }
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

// Seminaive closure: each round extends only the pairs found in the round before by one edge, and
// keeps those the set has not seen. Edges (0,1) and (1,2) start as the delta, the first round adds
// (0,2), the second finds nothing, and the result is 3. The set is taken by value and must arrive
// empty, because its final size is the answer.
template <class Set>
std::size_t hand_closure(const std::vector<Edge>& edges, Set all) {
  std::vector<std::vector<std::uint32_t>> succ(node_count(edges));
  for (auto [a, b] : edges) succ[a].push_back(b);
  // The 64-bit parameters keep the shift from losing bits, and a + 1 keeps the key nonzero for
  // FlatSet: the pair (0,0) becomes 4294967296.
  auto key = [](std::uint64_t a, std::uint64_t b) { return (a + 1) << 32 | b; };
  std::vector<Edge> delta, next;
  for (auto e : edges)
    if (all.insert(key(e.first, e.second))) delta.push_back(e);
  while (!delta.empty()) {
    next.clear();
    for (auto [x, y] : delta)
      for (auto z : succ[y])
        if (all.insert(key(x, z))) next.emplace_back(x, z);
    // Swapping lets both vectors keep their capacity from round to round; the stale pairs now in
    // next are cleared at the top of the loop.
    std::swap(delta, next);
  }
  return all.size();
}

// Gives the standard set the same interface as FlatSet, so both timings run the same loop and
// differ in the set alone.
struct StdSet {
  explicit StdSet(std::size_t expected) { set.reserve(expected); }
  bool insert(std::uint64_t k) { return set.insert(k).second; }
  std::size_t size() const { return set.size(); }
  std::unordered_set<std::uint64_t> set;
};

// ------------------------------------------------------------ workloads

const char* kPathProgram =
    "(relation edge (i64 i64))\n"
    "(relation path (i64 i64))\n"
    "(rule ((edge a b)) ((path a b)))\n"
    "(rule ((path a b) (edge b c)) ((path a c)))\n";

void closure(const char* file) {
  const auto edges = read_edges(file);
  EGraph eg;
  auto t0 = Clock::now();
  // Only declarations and facts go in here. The rules first run under the schedule below, which
  // keeps loading and searching in separate timings.
  run(eg, kPathProgram + facts("edge", edges));
  const double load_s = seconds_since(t0);
  t0 = Clock::now();
  const Outputs out = run(eg, "(run-schedule (saturate (run)))\n(print-size path)\n");
  const double run_s = seconds_since(t0);
  fmt::print("closure_load {:.6f}\nclosure_run {:.6f}\nclosure_search {:.6f}\nclosure_paths {}\n",
             load_s, run_s, rule_search_seconds(eg), out.at(0));
  // Halving takes the timestamp to advance by two in each iteration.
  fmt::print("closure_iterations {}\n", eg.timestamp() / 2);
  // Where the time went, for whoever tunes the engine.
  fmt::print(stderr, "{}", eg.overall_run_report().to_string());

  t0 = Clock::now();
  // The set is built inside the timed span and sized for the edges, not for the closure, so the
  // cost of growing it is part of the figure.
  const std::size_t flat = hand_closure(edges, FlatSet(edges.size()));
  const double flat_s = seconds_since(t0);
  t0 = Clock::now();
  const std::size_t std_n = hand_closure(edges, StdSet(edges.size()));
  const double std_s = seconds_since(t0);
  fmt::print("hand_flat {:.6f}\nhand_flat_paths {}\nhand_std {:.6f}\nhand_std_paths {}\n", flat_s,
             flat, std_s, std_n);
}

void triangles(const char* file) {
  const auto edges = read_edges(file);
  EGraph eg;
  // The facts are loaded before the clock starts, so the run time covers the join and the
  // insertion of its results.
  run(eg,
      "(relation edge (i64 i64))\n(relation tri (i64 i64 i64))\n"
      "(rule ((edge a b) (edge b c) (edge a c)) ((tri a b c)))\n" +
          facts("edge", edges));
  auto t0 = Clock::now();
  // One iteration is enough: the rule reads edge and writes tri, so its own results can give it no
  // new matches.
  const Outputs out = run(eg, "(run 1)\n(print-size tri)\n");
  const double run_s = seconds_since(t0);
  fmt::print("triangles_run {:.6f}\ntriangles_search {:.6f}\ntriangles {}\n", run_s,
             rule_search_seconds(eg), out.at(0));
}

void ac(int n) {
  std::string sum = fmt::format("(Var \"x{}\")", n - 1);
  // Builds the sum from the innermost term outwards, nested to the right: n = 3 gives x0 + (x1 +
  // x2), and n = 1 leaves the single variable.
  for (int i = n - 2; i >= 0; --i) sum = fmt::format("(Add (Var \"x{}\") {})", i, sum);
  EGraph eg;
  run(eg,
      "(datatype Math (Var String) (Add Math Math))\n"
      "(rewrite (Add a b) (Add b a))\n"
      "(rewrite (Add a (Add b c)) (Add (Add a b) c))\n"
      "(let e " +
          sum + ")\n");
  const auto t0 = Clock::now();
  // One direction of associativity suffices for saturation, because commutativity on both sides of
  // it yields the other.
  run(eg, "(run-schedule (saturate (run)))\n");
  const double run_s = seconds_since(t0);
  const std::uint64_t nodes = eg.num_tuples();
  // At saturation there is one Add row for each ordered split of a subset of the terms into two
  // nonempty parts. For n = 3 that is 6 rows for the pairs and 6 for the whole sum, 12 in all.
  const Outputs classes = run(eg, "(print-size Add)\n");
  fmt::print(stderr, "{}", eg.overall_run_report().to_string());
  rusage ru{};
  // The peak covers the whole process up to this point, including parsing and loading, not just
  // the timed run.
  getrusage(RUSAGE_SELF, &ru);
  fmt::print("ac_run {:.6f}\nac_enodes {}\nac_add_rows {}\nac_iterations {}\nac_maxrss_kb {}\n",
             run_s, nodes, classes.at(0), eg.timestamp() / 2, ru.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "closure" && argc == 3) {
    closure(argv[2]);
  } else if (mode == "triangles" && argc == 3) {
    triangles(argv[2]);
  } else if (mode == "ac" && argc == 3) {
    ac(std::atoi(argv[2]));
  } else {
    // Bad usage shares exit status 2 with an edge file that yields no edges, while an engine error
    // exits with 1.
    fmt::print(stderr, "usage: trellune_bench closure|triangles EDGES.tsv | ac N\n");
    return 2;
  }
}
