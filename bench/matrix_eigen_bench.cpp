// Characteristic polynomial of an n×n integer matrix (entries in [-99, 99],
// fixed seed) against FLINT's fmpz_mat_charpoly on the same matrix, in one
// run. Two figures: the exact coefficients (eigen::rational_charpoly: entry
// conversion plus FLINT), and the whole eigen::charpoly, which also builds
// and simplifies the polynomial expression. Prints the best of several runs.
//
//   matrix_eigen_bench [n] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/matrix.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>

using namespace vortanix;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double best_of(int repeats, F&& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int> dist(-99, 99);
  std::vector<int> values(n * n);
  for (int& v : values) v = dist(rng);

  ExprPool pool;
  std::vector<ExprId> ids;
  for (int v : values) ids.push_back(pool.integer(v));
  const Matrix m(n, n, ids);

  fmpz_mat_t a;
  fmpz_mat_init(a, static_cast<slong>(n), static_cast<slong>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) fmpz_set_si(fmpz_mat_entry(a, i, j), values[i * n + j]);
  fmpz_poly_t cp;
  fmpz_poly_init(cp);
  const double t_flint = best_of(repeats, [&] { fmpz_mat_charpoly(cp, a); });

  bool same = true;
  const double t_coeffs = best_of(repeats, [&] {
    auto c = eigen::rational_charpoly(m, pool);
    same = c && c->size() == static_cast<std::size_t>(fmpz_poly_length(cp));
  });
  const double t_full = best_of(repeats, [&] { (void)eigen::charpoly(m, pool); });

  std::printf(
      "charpoly %zux%zu: flint %.3f ms, coefficients %.3f ms (%.2fx), expression %.3f ms "
      "(%.2fx)%s\n",
      n, n, t_flint * 1e3, t_coeffs * 1e3, t_coeffs / t_flint, t_full * 1e3, t_full / t_flint,
      same ? "" : "  [length mismatch]");
  fmpz_poly_clear(cp);
  fmpz_mat_clear(a);
  return same ? 0 : 1;
}
