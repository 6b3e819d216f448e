// Powers in polynomial conversion against FLINT's own power, in one run:
// UniPoly::from_symbolic of (x+1)^n against fmpz_poly_pow, and
// MultiPoly::from_symbolic of (x+y+z+1)^m against fmpz_mpoly_pow_ui (lex
// context, as MultiPoly's). The expressions are built once, outside the
// timing; each figure is the best of several runs.
//
//   poly_pow_bench [n] [m] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/kernel/pool.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/uni_poly.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_mpoly.h>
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

double flint_uni(ulong n, int repeats) {
  fmpz_poly_t a, r;
  fmpz_poly_init(a);
  fmpz_poly_init(r);
  fmpz_poly_set_coeff_si(a, 0, 1);
  fmpz_poly_set_coeff_si(a, 1, 1);
  const double t = best_of(repeats, [&] { fmpz_poly_pow(r, a, n); });
  fmpz_poly_clear(r);
  fmpz_poly_clear(a);
  return t;
}

double flint_multi(ulong m, int repeats) {
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 3, ORD_LEX);
  fmpz_mpoly_t a, g, r;
  fmpz_mpoly_init(a, ctx);
  fmpz_mpoly_init(g, ctx);
  fmpz_mpoly_init(r, ctx);
  fmpz_mpoly_set_ui(a, 1, ctx);
  for (slong i = 0; i < 3; ++i) {
    fmpz_mpoly_gen(g, i, ctx);
    fmpz_mpoly_add(a, a, g, ctx);
  }
  const double t = best_of(repeats, [&] { fmpz_mpoly_pow_ui(r, a, m, ctx); });
  fmpz_mpoly_clear(r, ctx);
  fmpz_mpoly_clear(g, ctx);
  fmpz_mpoly_clear(a, ctx);
  fmpz_mpoly_ctx_clear(ctx);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const auto n = static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 20000);
  const auto m = static_cast<std::uint32_t>(argc > 2 ? std::atoi(argv[2]) : 30);
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 7;

  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId one = pool.integer(1);
  const ExprId uni = pool.pow(pool.add({x, one}), pool.integer_i64(n));
  const ExprId multi = pool.pow(pool.add({x, y, z, one}), pool.integer_i64(m));

  std::int64_t degree = 0;
  const double ours_uni = best_of(repeats, [&] {
    auto p = UniPoly::from_symbolic(uni, x, pool);
    if (!p) std::abort();
    degree = p->degree();
  });
  std::size_t terms = 0;
  const double ours_multi = best_of(repeats, [&] {
    auto p = MultiPoly::from_symbolic(multi, {x, y, z}, pool);
    if (!p) std::abort();
    terms = p->term_count();
  });
  const double fl_uni = flint_uni(n, repeats);
  const double fl_multi = flint_multi(m, repeats);

  std::printf(
      "(x+1)^%u        degree %lld: UniPoly.from_symbolic %.4f s, fmpz_poly_pow %.4f s, ratio "
      "%.2f\n",
      n, static_cast<long long>(degree), ours_uni, fl_uni, ours_uni / fl_uni);
  std::printf(
      "(x+y+z+1)^%u    %zu terms: MultiPoly.from_symbolic %.5f s, fmpz_mpoly_pow_ui %.5f s, ratio "
      "%.2f\n",
      m, terms, ours_multi, fl_multi, ours_multi / fl_multi);
  return 0;
}
