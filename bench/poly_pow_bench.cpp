// Powers in polynomial conversion against FLINT's own power, in one run:
// UniPoly::from_symbolic of (x+1)^n against fmpz_poly_pow, and
// MultiPoly::from_symbolic of (x+y+z+1)^m against fmpz_mpoly_pow_ui (lex
// context, as MultiPoly's). The expressions and FLINT's operands are built
// once, outside the timing; each figure is the best of several runs, ours and
// FLINT's alternating.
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

double seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best times of `ours` and `theirs`, run alternately so that the load of a
// shared machine falls on both alike.
template <class F, class G>
std::pair<double, double> best_alternating(int repeats, F&& ours, G&& theirs) {
  double a = std::numeric_limits<double>::infinity();
  double b = a;
  for (int i = 0; i < repeats; ++i) {
    auto t0 = Clock::now();
    ours();
    a = std::min(a, seconds(t0));
    t0 = Clock::now();
    theirs();
    b = std::min(b, seconds(t0));
  }
  return {a, b};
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

  // FLINT's operands, built as the peers build them.
  fmpz_poly_t ua, ur;
  fmpz_poly_init(ua);
  fmpz_poly_init(ur);
  fmpz_poly_set_coeff_si(ua, 0, 1);
  fmpz_poly_set_coeff_si(ua, 1, 1);
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 3, ORD_LEX);
  fmpz_mpoly_t ma, mg, mr;
  fmpz_mpoly_init(ma, ctx);
  fmpz_mpoly_init(mg, ctx);
  fmpz_mpoly_init(mr, ctx);
  fmpz_mpoly_set_ui(ma, 1, ctx);
  for (slong i = 0; i < 3; ++i) {
    fmpz_mpoly_gen(mg, i, ctx);
    fmpz_mpoly_add(ma, ma, mg, ctx);
  }

  std::int64_t degree = 0;
  const auto [ours_uni, fl_uni] = best_alternating(
      repeats,
      [&] {
        auto p = UniPoly::from_symbolic(uni, x, pool);
        if (!p) std::abort();
        degree = p->degree();
      },
      [&] { fmpz_poly_pow(ur, ua, n); });
  std::size_t terms = 0;
  const auto [ours_multi, fl_multi] = best_alternating(
      repeats,
      [&] {
        auto p = MultiPoly::from_symbolic(multi, {x, y, z}, pool);
        if (!p) std::abort();
        terms = p->term_count();
      },
      [&] { fmpz_mpoly_pow_ui(mr, ma, m, ctx); });
  if (fmpz_poly_degree(ur) != degree ||
      static_cast<std::size_t>(fmpz_mpoly_length(mr, ctx)) != terms)
    std::abort();

  std::printf(
      "(x+1)^%u        degree %lld: UniPoly.from_symbolic %.4f s, fmpz_poly_pow %.4f s, ratio "
      "%.2f\n",
      n, static_cast<long long>(degree), ours_uni, fl_uni, ours_uni / fl_uni);
  std::printf(
      "(x+y+z+1)^%u    %zu terms: MultiPoly.from_symbolic %.5f s, fmpz_mpoly_pow_ui %.5f s, ratio "
      "%.2f\n",
      m, terms, ours_multi, fl_multi, ours_multi / fl_multi);
  fmpz_mpoly_clear(mr, ctx);
  fmpz_mpoly_clear(mg, ctx);
  fmpz_mpoly_clear(ma, ctx);
  fmpz_mpoly_ctx_clear(ctx);
  fmpz_poly_clear(ur);
  fmpz_poly_clear(ua);
  return 0;
}
