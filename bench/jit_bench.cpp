// Compiled evaluation of the peer expression
//   sin(x)·exp(−x²/3) + sqrt(1 + x²)·cos(3x) − log(2 + x) + x³/(1 + x⁴)
// at 10^6 points: native compilation time of both entry points, the native
// batch against a gcc -O2 loop that makes the same library calls (pow for
// every power) and against a hand-written loop, the interpreter, and the
// parallel batch. Ratios in one run; nothing is asserted.
//
//   cmake -S . -B build/release -DVORTANIX_BUILD_BENCH=ON ... && build/release/bench/jit_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <tbb/task_arena.h>

#include "core/jit/batch.hpp"
#include "core/jit/kernel.hpp"
#include "core/jit/native.hpp"

using namespace vortanix;

namespace {

double seconds(auto&& f, int reps) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Through pointers the compiler cannot see through, so pow stays a call as in
// the generated code.
double (*volatile p_pow)(double, double) = std::pow;
double (*volatile p_sin)(double) = std::sin;
double (*volatile p_cos)(double) = std::cos;
double (*volatile p_exp)(double) = std::exp;
double (*volatile p_log)(double) = std::log;
double (*volatile p_sqrt)(double) = std::sqrt;

void same_calls(const double* xs, double* out, std::size_t n) {
  auto pow = p_pow;
  auto sin = p_sin, cos = p_cos, exp = p_exp, log = p_log, sqrt = p_sqrt;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i];
    out[i] = sin(x) * exp(-pow(x, 2.0) / 3.0) + sqrt(1.0 + pow(x, 2.0)) * cos(3.0 * x) -
             log(2.0 + x) + pow(x, 3.0) * pow(1.0 + pow(x, 4.0), -1.0);
  }
}

void hand_written(const double* xs, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i], x2 = x * x;
    out[i] = std::sin(x) * std::exp(-x2 / 3.0) + std::sqrt(1.0 + x2) * std::cos(3.0 * x) -
             std::log(2.0 + x) + x2 * x / (1.0 + x2 * x2);
  }
}

}  // namespace

int main() {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto i = [&](int v) { return pool.integer(v); };
  auto f = [&](const char* n, ExprId a) { return pool.func(n, {a}); };
  auto pw = [&](ExprId b, ExprId e) { return pool.pow(b, e); };
  const ExprId x2 = pw(x, i(2));
  const ExprId e = pool.add({
      pool.mul({f("sin", x), f("exp", pool.mul({pool.rational(-1, 3), x2}))}),
      pool.mul({f("sqrt", pool.add({i(1), x2})), f("cos", pool.mul({i(3), x}))}),
      pool.mul({i(-1), f("log", pool.add({i(2), x}))}),
      pool.mul({pw(x, i(3)), pw(pool.add({i(1), pw(x, i(4))}), i(-1))}),
  });
  const std::vector<ExprId> inputs{x};
  constexpr int kCompiles = 200;
  const double t_compile = seconds(
                               [&] {
                                 for (int r = 0; r < kCompiles; ++r)
                                   (void)jit::native::compile(e, inputs, pool);
                               },
                               3) /
                           kCompiles;
  const auto native = jit::compile(e, inputs, pool, {jit::CompileMode::Native, std::nullopt});
  const auto interp = jit::compile(e, inputs, pool, {jit::CompileMode::Interpreter, std::nullopt});
  constexpr std::size_t n = 1'000'000;
  std::vector<double> xs(n), out(n), ref(n);
  for (std::size_t k = 0; k < n; ++k) xs[k] = -1.5 + 5.5 * static_cast<double>(k) / n;
  const std::vector<std::span<const double>> cols{xs};
  // Sequential and parallel in alternation, so a change of machine load moves
  // both calls of a pair; medians of the times and of the per-pair ratio.
  std::vector<double> seq_t, par_t, ratio;
  for (int r = 0; r < 7; ++r) {
    seq_t.push_back(seconds([&] { jit::call_batch(**native, cols, out); }, 1));
    par_t.push_back(seconds([&] { jit::call_batch_par(**native, cols, out); }, 1));
    ratio.push_back(seq_t.back() / par_t.back());
  }
  const double t_native = median(seq_t), t_par = median(par_t), t_ratio = median(ratio);
  const double t_same = seconds([&] { same_calls(xs.data(), ref.data(), n); }, 5);
  const double t_hand = seconds([&] { hand_written(xs.data(), ref.data(), n); }, 5);
  const double t_interp = seconds([&] { jit::call_batch(**interp, cols, out); }, 2);
  std::printf("native compile, both entry points: %8.1f us\n", t_compile * 1e6);
  std::printf("native batch:                      %8.2f ns/point\n", t_native / n * 1e9);
  std::printf("gcc -O2 loop, same library calls:  %8.2f ns/point  (native / loop = %.2f)\n",
              t_same / n * 1e9, t_native / t_same);
  std::printf("hand-written C loop:               %8.2f ns/point\n", t_hand / n * 1e9);
  std::printf("interpreter batch:                 %8.2f ns/point\n", t_interp / n * 1e9);
  std::printf("parallel native batch:             %8.2f ns/point  (sequential / parallel = %.2f,"
              " median of 7 pairs, %d threads)\n",
              t_par / n * 1e9, t_ratio, tbb::this_task_arena::max_concurrency());
  return 0;
}
