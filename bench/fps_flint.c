/* FLINT's own time for the two Fps benchmark cases: sin reverted and exp∘sin
   to n coefficients, best of three. Build: cc -O2 fps_flint.c -lflint -lgmp */
#include <flint/fmpq_poly.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char** argv) {
  slong n = argc > 1 ? atol(argv[1]) : 500;
  double best_rev = 1e9, best_comp = 1e9;
  for (int r = 0; r < 3; ++r) {
    fmpq_poly_t x, s, e, out;
    fmpq_poly_init(x), fmpq_poly_init(s), fmpq_poly_init(e), fmpq_poly_init(out);
    double t0 = now();
    fmpq_poly_set_coeff_si(x, 1, 1);
    fmpq_poly_sin_series(s, x, n);
    fmpq_poly_revert_series(out, s, n);
    double t1 = now();
    fmpq_poly_set_coeff_si(x, 1, 1);
    fmpq_poly_sin_series(s, x, n);
    fmpq_poly_exp_series(out, s, n);
    double t2 = now();
    if (t1 - t0 < best_rev) best_rev = t1 - t0;
    if (t2 - t1 < best_comp) best_comp = t2 - t1;
    fmpq_poly_clear(x), fmpq_poly_clear(s), fmpq_poly_clear(e), fmpq_poly_clear(out);
  }
  printf("%.6f %.6f\n", best_rev, best_comp);
  return 0;
}
