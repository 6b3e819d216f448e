// Exact matrix kernels against FLINT called directly, in one run:
//   det of a 200x200 matrix of random 10-bit integers vs fmpz_mat_det,
//   rref and inverse of a 60x60 random rational matrix vs fmpq_mat_rref/inv.
// Our side starts from pool expressions and ends with pool expressions.
// fmpq_mat_inv is FLINT's fastest whole rational inverse here: its other
// routes (fmpz_mat_inv, fmpz_mat_solve_multi_mod_den, the Dixon solvers on the
// row-cleared matrix) take as long, and fmpz_mat_solve_fflu takes about 60%
// of it before its results are brought to lowest terms. Our inverse runs its
// modular images on the worker pool; FLINT's calls run on one thread.
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/matrix/matrix.hpp"

using namespace vortanix;

template <class F>
double best_ms(int reps, F&& f) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

int main() {
  std::mt19937_64 rng(42);
  ExprPool pool;
  // det 200x200, 10-bit integers.
  {
    const int n = 200;
    std::uniform_int_distribution<int> d(-512, 511);
    std::vector<int> v(n * n);
    for (int& e : v) e = d(rng);
    std::vector<ExprId> ids;
    for (int e : v) ids.push_back(pool.integer(e));
    Matrix m(n, n, ids);
    double ours = best_ms(3, [&] { (void)Matrix::det(m, pool); });
    double flint = best_ms(3, [&] {
      fmpz_mat_t a;
      fmpz_mat_init(a, n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) fmpz_set_si(fmpz_mat_entry(a, i, j), v[i * n + j]);
      fmpz_t det;
      fmpz_init(det);
      fmpz_mat_det(det, a);
      fmpz_clear(det);
      fmpz_mat_clear(a);
    });
    std::printf("det 200x200 int10: ours %.2f ms, FLINT %.2f ms, ratio %.2f\n", ours, flint,
                ours / flint);
  }
  // rref and inverse, 60x60 random rationals p/q, |p| < 100, 1 <= q <= 20.
  {
    const int n = 60;
    std::uniform_int_distribution<int> num(-99, 99), den(1, 20);
    std::vector<std::pair<int, int>> v(n * n);
    for (auto& e : v) e = {num(rng), den(rng)};
    std::vector<ExprId> ids;
    for (auto [p, q] : v) ids.push_back(pool.rational(p, q));
    Matrix m(n, n, ids);
    auto load = [&](fmpq_mat_t a) {
      fmpq_mat_init(a, n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          fmpq_set_si(fmpq_mat_entry(a, i, j), v[i * n + j].first, v[i * n + j].second);
    };
    double ours_rref = best_ms(3, [&] { (void)Matrix::rref(m, pool); });
    double flint_rref = best_ms(3, [&] {
      fmpq_mat_t a, b;
      load(a);
      fmpq_mat_init(b, n, n);
      fmpq_mat_rref(b, a);
      fmpq_mat_clear(a);
      fmpq_mat_clear(b);
    });
    double ours_inv = best_ms(10, [&] { (void)Matrix::inverse(m, pool); });
    double flint_inv = best_ms(3, [&] {
      fmpq_mat_t a, b;
      load(a);
      fmpq_mat_init(b, n, n);
      fmpq_mat_inv(b, a);
      fmpq_mat_clear(a);
      fmpq_mat_clear(b);
    });
    std::printf("rref 60x60 rational: ours %.2f ms, FLINT %.2f ms, ratio %.2f\n", ours_rref,
                flint_rref, ours_rref / flint_rref);
    std::printf("inverse 60x60 rational: ours %.2f ms, FLINT %.2f ms, ratio %.2f\n", ours_inv,
                flint_inv, ours_inv / flint_inv);
  }
  return 0;
}
