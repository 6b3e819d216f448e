// MultiPoly against FLINT on the same work, in one run: (x+y+z+w+1)^n through
// MultiPoly::pow (FLINT's power, kept in FLINT's form) and through
// fmpz_mpoly_pow_ui alone. Reading the term map of a power costs a copy into
// the sorted map: that is timed too, as a power followed by its first map read,
// and as the map-only multipoly::pow_terms. Prints the best of several runs and
// the ratios against FLINT.
//
//   poly_bench [n] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/poly/mpoly.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/fmpz_mpoly.h>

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

MultiPoly linear_sum(std::size_t nvars) {
  TermMap m;
  m.emplace(ExpVec{}, BigInt(1));
  std::vector<ExprId> vars;
  for (std::size_t i = 0; i < nvars; ++i) {
    ExpVec e(i + 1, 0);
    e[i] = 1;
    m.emplace(std::move(e), BigInt(1));
    vars.push_back(static_cast<ExprId>(i + 1));
  }
  return MultiPoly{std::move(vars), std::move(m)};
}

// The same polynomial and power in FLINT alone (lex context, as MultiPoly's).
double flint_pow(std::size_t nvars, ulong n, int repeats, slong& terms) {
  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, static_cast<slong>(nvars), ORD_LEX);
  fmpz_mpoly_t a, r;
  fmpz_mpoly_init(a, ctx);
  fmpz_mpoly_init(r, ctx);
  fmpz_mpoly_set_ui(a, 1, ctx);
  for (std::size_t i = 0; i < nvars; ++i) {
    fmpz_mpoly_t g;
    fmpz_mpoly_init(g, ctx);
    fmpz_mpoly_gen(g, static_cast<slong>(i), ctx);
    fmpz_mpoly_add(a, a, g, ctx);
    fmpz_mpoly_clear(g, ctx);
  }
  const double t = best_of(repeats, [&] { fmpz_mpoly_pow_ui(r, a, n, ctx); });
  terms = fmpz_mpoly_length(r, ctx);
  fmpz_mpoly_clear(r, ctx);
  fmpz_mpoly_clear(a, ctx);
  fmpz_mpoly_ctx_clear(ctx);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const auto n = static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 20);
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  constexpr std::size_t kVars = 4;
  const MultiPoly base = linear_sum(kVars);
  std::size_t ours_terms = 0;
  std::size_t map_terms = 0;
  std::size_t old_terms = 0;
  // The result's release is timed too: a caller pays for it.
  const double ours = best_of(repeats, [&] {
    auto r = MultiPoly::pow(base, n);
    if (!r) std::abort();
    ours_terms = r->term_count();
  });
  const double read = best_of(repeats, [&] {
    auto r = MultiPoly::pow(base, n);
    if (!r) std::abort();
    map_terms = r->terms().size();
  });
  const double old = best_of(repeats, [&] {
    auto r = multipoly::pow_terms(base.terms(), n);
    if (!r) std::abort();
    old_terms = r->size();
  });
  slong flint_terms = 0;
  const double ref = flint_pow(kVars, n, repeats, flint_terms);
  std::printf("(x+y+z+w+1)^%u: %zu terms (FLINT %ld)\n", n, ours_terms,
              static_cast<long>(flint_terms));
  std::printf("  fmpz_mpoly_pow_ui              %8.3f ms\n", ref * 1e3);
  std::printf("  MultiPoly::pow                 %8.3f ms  ratio %5.2fx\n", ours * 1e3, ours / ref);
  std::printf("  MultiPoly::pow, then terms()   %8.3f ms  ratio %5.2fx  (map read %.3f ms)\n",
              read * 1e3, read / ref, (read - ours) * 1e3);
  std::printf("  multipoly::pow_terms (map)     %8.3f ms  ratio %5.2fx\n", old * 1e3, old / ref);
  const auto want = static_cast<std::size_t>(flint_terms);
  return ours_terms == want && map_terms == want && old_terms == want ? 0 : 1;
}
