// LLL of a 100-dimensional knapsack lattice: lll::reduce against FLINT's
// fmpz_lll on the same basis, δ = 0.99 for both (FLINT with η = 0.51).
#include <flint/fmpz_lll.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/lattice/lll.hpp"

using namespace vortanix;

namespace {

// Row i is the i-th unit vector with a random weight appended, giving n independent rows of length
// n + 1. The same seed gives the same basis.
lll::Rows knapsack(std::size_t n, unsigned bits, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  lll::Rows b(n, std::vector<BigInt>(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    b[i][i] = BigInt(1);
    BigInt w;
    // Each pass shifts w up by 32 bits and fills the low end, so the width is rounded up to a
    // multiple of 32: 100 takes four passes, up to 128 bits.
    for (unsigned k = 0; k < bits; k += 32) {
      w *= BigInt(1L << 32);
      w += BigInt(static_cast<long>(gen() & 0xFFFFFFFFu));
    }
    b[i][n] = w;
  }
  return b;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// fmpz_lll reduces m in place, so the rows are copied first, outside the timed part. The null
// argument means no transformation matrix is requested.
double run_flint(const lll::Rows& rows) {
  const auto n = static_cast<slong>(rows.size()), d = static_cast<slong>(rows[0].size());
  fmpz_mat_t m;
  fmpz_mat_init(m, n, d);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].raw());
  fmpz_lll_t fl;
  fmpz_lll_context_init(fl, 0.99, 0.51, Z_BASIS, APPROX);
  const auto t0 = std::chrono::steady_clock::now();
  fmpz_lll(m, nullptr, fl);
  const double s = seconds_since(t0);
  fmpz_mat_clear(m);
  return s;
}

double run_ours(const lll::Rows& rows) {
  const auto t0 = std::chrono::steady_clock::now();
  // δ is passed as the exact fraction 99/100. A failed reduction is reported, but its time still
  // counts.
  auto r = lll::reduce(rows, BigRat(BigInt(99), BigInt(100)));
  const double s = seconds_since(t0);
  if (!r) std::printf("reduction failed: %s\n", r.error().message().c_str());
  return s;
}

}  // namespace

int main() {
  for (unsigned bits : {100u, 400u}) {
    double flint = 0, ours = 0;
    const int reps = 3;
    for (int rep = 0; rep < reps; ++rep) {
      // Both reducers get the same basis, and the seeds 1000 to 1002 repeat from run to run.
      const lll::Rows b = knapsack(100, bits, 1000 + rep);
      flint += run_flint(b);
      ours += run_ours(b);
    }
    std::printf("knapsack n=100, %u-bit weights: fmpz_lll %.3f s, lll::reduce %.3f s, ratio %.2f\n",
                bits, flint / reps, ours / reps, ours / flint);
  }
}
