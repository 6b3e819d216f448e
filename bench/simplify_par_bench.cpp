// simplify_par against the sequential driver on a sum of 10^5 independent
// subexpressions, each engine on a fresh pool holding the same input.
// Prints the best wall time of each and its ratio to the driver's, and
// checks every run against the driver's value and steps.
//
//   simplify_par_bench [engine] [runs]
// engine: all (default), driver, par1, par8, redex8; one engine alone is
// for profiling.
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/simplify/forkjoin.hpp"
#include "core/simplify/level.hpp"
#include "core/simplify/simplify.hpp"

using namespace vortanix;

namespace {

constexpr int kTerms = 100'000;

// 2·s·1·(s + 0 + s) + sin(s·1)^1: a few firings of several rules per term.
ExprId build(const ExprPool& pool) {
  std::vector<ExprId> terms;
  terms.reserve(kTerms);
  const ExprId zero = pool.integer(0);
  const ExprId one = pool.integer(1);
  const ExprId two = pool.integer(2);
  for (int i = 0; i < kTerms; ++i) {
    std::string name = "s";  // appended, not concatenated: g++ 12 warns wrongly at -O3
    name += std::to_string(i);
    const ExprId s = pool.symbol(name, Domain::Real);
    const ExprId a = pool.mul({two, s, one, pool.add({s, zero, s})});
    const ExprId b = pool.pow(pool.func("sin", {pool.mul({s, one})}), one);
    terms.push_back(pool.add({a, b}));
  }
  return pool.add(terms);
}

using Engine = Derivation (*)(ExprId, const ExprPool&);

Derivation driver(ExprId e, const ExprPool& p) { return simplify::simplify(e, p); }
Derivation par(ExprId e, const ExprPool& p) { return simplify::simplify_par(e, p); }
Derivation level(ExprId e, const ExprPool& p) { return simplify::simplify_redex(e, p); }

// The level engine orders its steps level by level: only its value and the
// number of its steps are the driver's.
bool check(const Derivation& got, const Derivation& want, Engine engine) {
  if (engine == level) return got.value == want.value && got.steps.size() == want.steps.size();
  return got == want;
}

struct Timing {
  double best = 1e300;
  std::size_t steps = 0;
  bool same = true;  // value and steps equal the driver's on the same pool, every run
};

Timing best_of(int runs, int threads, Engine engine) {
  Timing t;
  tbb::task_arena arena(threads);
  for (int r = 0; r < runs; ++r) {
    ExprPool pool;
    const ExprId e = build(pool);
    const auto t0 = std::chrono::steady_clock::now();
    Derivation d = arena.execute([&] { return engine(e, pool); });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < t.best) t.best = s;
    t.steps = d.steps.size();
    // Parallel interning numbers new nodes in no fixed order, so results are
    // compared on one pool, against the driver run after the timed engine.
    if (engine != driver) t.same = t.same && check(d, simplify::simplify(e, pool), engine);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view which = argc > 1 ? argv[1] : "all";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  struct Row {
    const char* name;
    int threads;
    Engine engine;
  };
  const Row rows[] = {
      {"driver", 1, driver}, {"par1", 1, par}, {"par8", 8, par}, {"redex8", 8, level}};
  std::printf("terms %d, best of %d\n", kTerms, runs);
  double base = 0;
  for (const Row& row : rows) {
    if (which != "all" && which != row.name) continue;
    const Timing t = best_of(runs, row.threads, row.engine);
    std::printf("%-8s %.3f s  steps %zu", row.name, t.best, t.steps);
    if (row.engine == driver) base = t.best;
    if (row.engine != driver && base > 0) std::printf("  ratio %.2f", base / t.best);
    if (row.engine != driver)
      std::printf("  %s", t.same ? "same as driver" : "DIFFERENT from driver");
    std::printf("\n");
  }
  return 0;
}
