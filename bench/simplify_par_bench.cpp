// simplify_par against the sequential driver on a sum of 10^5 independent
// subexpressions, each engine on a fresh pool holding the same input.
// Prints the wall time of each and the ratios.
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/simplify/forkjoin.hpp"
#include "core/simplify/simplify.hpp"

using namespace vortanix;

namespace {

constexpr int kTerms = 100'000;

// 2·s·1·(s + 0 + s) + sin(s·1)^1: a few firings of several rules per term.
ExprId build(const ExprPool& pool) {
  // Each term gets its own symbol s0, s1, ..., so terms share no more than the constants 0, 1 and
  // 2, and simplifying one gives nothing to reuse in another. In ordinary algebra a term comes to
  // 4·s^2 + sin(s).
  std::vector<ExprId> terms;
  terms.reserve(kTerms);
  const ExprId zero = pool.integer(0);
  const ExprId one = pool.integer(1);
  const ExprId two = pool.integer(2);
  for (int i = 0; i < kTerms; ++i) {
    const ExprId s = pool.symbol("s" + std::to_string(i), Domain::Real);
    const ExprId a = pool.mul({two, s, one, pool.add({s, zero, s})});
    const ExprId b = pool.pow(pool.func("sin", {pool.mul({s, one})}), one);
    terms.push_back(pool.add({a, b}));
  }
  return pool.add(terms);
}

template <class F>
double seconds(F&& f, ExprId& out) {
  const auto t0 = std::chrono::steady_clock::now();
  out = f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Engines are called as engine(e, pool) and return the id of the simplified expression. That id is
// dropped; value_text receives the pool's node count, left over from the last run.
double best_of(int runs, const auto& engine, std::string& value_text) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    // A new pool per run keeps nodes made by an earlier run from shortening this one. Building the
    // input stays outside the timed call.
    ExprPool pool;
    const ExprId e = build(pool);
    ExprId v = 0;
    const double t = seconds([&] { return engine(e, pool); }, v);
    if (t < best) best = t;
    value_text = std::to_string(pool.len());
  }
  return best;
}

}  // namespace

int main() {
  std::string n_seq, n_par1, n_par8;
  const double seq = best_of(3, [](ExprId e, const ExprPool& p) { return simplify::simplify(e, p).value; }, n_seq);
  // An arena caps how many threads may work inside its execute(), so the same simplify_par call is
  // measured with one slot and with eight.
  tbb::task_arena one(1), eight(8);
  const double par1 = best_of(3, [&](ExprId e, const ExprPool& p) {
    return one.execute([&] { return simplify::simplify_par(e, p).value; });
  }, n_par1);
  const double par8 = best_of(3, [&](ExprId e, const ExprPool& p) {
    return eight.execute([&] { return simplify::simplify_par(e, p).value; });
  }, n_par8);
  std::printf("terms %d\n", kTerms);
  std::printf("driver            %.3f s  (pool %s nodes)\n", seq, n_seq.c_str());
  // The ratio is sequential time over parallel time, so 2.00 means simplify_par took half as long.
  std::printf("simplify_par 1 th %.3f s  ratio %.2f\n", par1, seq / par1);
  std::printf("simplify_par 8 th %.3f s  ratio %.2f\n", par8, seq / par8);
  return 0;
}
