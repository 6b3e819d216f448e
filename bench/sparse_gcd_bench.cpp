// Sparse modular gcd against FLINT's fmpz_mpoly_gcd on the same inputs: two
// 6-variable polynomials of about 500 terms each sharing a sparse factor.
//   sparse_gcd_bench [repeats]
#include <flint/flint.h>
#include <flint/fmpz_mpoly.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/poly/interp/sparse_interp.hpp"

using namespace vortanix;

namespace {

// Draws monomials until the map holds the requested number of distinct ones, so terms must not
// exceed (deg + 1)^6, which is 729 for deg 2. A repeated monomial replaces the earlier coefficient
// and adds no term.
MultiPoly random_poly(std::size_t terms, std::uint32_t deg, long coeff, std::uint64_t seed) {
  Xorshift64 rng(seed);
  std::vector<ExprId> vars{1, 2, 3, 4, 5, 6};
  MultiPoly f(vars, {});
  while (f.term_count() < terms) {
    ExpVec e(6);
    for (auto& k : e) k = static_cast<std::uint32_t>(rng.next() % (deg + 1));
    while (!e.empty() && e.back() == 0) e.pop_back();
    // With coeff 100 the remainder lies in 0..200 and c in -100..100; a zero becomes 1, so no zero
    // term is stored.
    long c = static_cast<long>(rng.next() % (2 * coeff + 1)) - coeff;
    f.mutable_terms()[e] = BigInt(c == 0 ? 1 : c);
  }
  return f;
}

void to_flint(const MultiPoly& p, fmpz_mpoly_t out, const fmpz_mpoly_ctx_t ctx) {
  fmpz_mpoly_zero(out, ctx);
  for (const auto& [e, c] : p.terms()) {
    // Stored exponent vectors may be shorter than six entries, so the missing ones must start at
    // zero.
    ulong exps[6] = {0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < e.size(); ++i) exps[i] = e[i];
    fmpz_mpoly_set_coeff_si_ui(out, c.to_i64(), exps, ctx);
  }
}

// Counts the calling thread only; work done on other threads would show in the wall time but not
// here.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timing {
  double wall, cpu;
};

// Medians of the wall-clock and the thread's processor time; the second is
// steadier on a busy machine.
template <class F>
Timing median_ms(int repeats, F&& f) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    f();
    // The processor time is read first, so its interval lies inside the wall-clock one.
    cpu.push_back(thread_cpu_ms() - cpu_start);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  // The two medians may come from different runs. For an even count this takes the upper middle,
  // index 2 of 4; repeats must be at least 1.
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  const MultiPoly g = random_poly(40, 3, 1000, 11);
  // 40 by 13 terms give at most 520 products before equal monomials merge. Different seeds give
  // the two cofactors different terms.
  const MultiPoly f1 = *MultiPoly::mul(g, random_poly(13, 2, 100, 12));
  const MultiPoly f2 = *MultiPoly::mul(g, random_poly(13, 2, 100, 13));
  std::printf("terms: f %zu, g %zu, gcd %zu\n", f1.term_count(), f2.term_count(), g.term_count());

  // This untimed call supplies the result to compare and stops the program on an error before any
  // FLINT object exists.
  auto ours = interp::sparse_gcd(f1, f2, 200, 16, 0);
  if (!ours) {
    std::printf("sparse_gcd failed: %s\n", ours.error().message().c_str());
    return 1;
  }
  const Timing t_ours = median_ms(repeats, [&] { (void)interp::sparse_gcd(f1, f2, 200, 16, 0); });

  fmpz_mpoly_ctx_t ctx;
  fmpz_mpoly_ctx_init(ctx, 6, ORD_LEX);
  fmpz_mpoly_t a, b, r;
  fmpz_mpoly_init(a, ctx);
  fmpz_mpoly_init(b, ctx);
  fmpz_mpoly_init(r, ctx);
  to_flint(f1, a, ctx);
  to_flint(f2, b, ctx);
  const Timing t_flint = median_ms(repeats, [&] { fmpz_mpoly_gcd(r, a, b, ctx); });
  // Compares term counts only, not coefficients, and has to read r before it is cleared.
  const bool same = static_cast<std::size_t>(fmpz_mpoly_length(r, ctx)) == ours->term_count();
  fmpz_mpoly_clear(a, ctx);
  fmpz_mpoly_clear(b, ctx);
  fmpz_mpoly_clear(r, ctx);
  fmpz_mpoly_ctx_clear(ctx);

  std::printf("sparse_gcd      %9.3f ms wall %9.3f ms cpu (%zu terms)\n", t_ours.wall, t_ours.cpu,
              ours->term_count());
  std::printf("fmpz_mpoly_gcd  %9.3f ms wall %9.3f ms cpu (%s)\n", t_flint.wall, t_flint.cpu,
              same ? "same size" : "DIFFERENT");
  std::printf("ratio           %9.2fx wall %9.2fx cpu\n", t_ours.wall / t_flint.wall,
              t_ours.cpu / t_flint.cpu);
  return same ? 0 : 1;
}
