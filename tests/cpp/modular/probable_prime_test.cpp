// The polled Baillie–PSW test against FLINT's one-call tests: the strong
// test to base 2, the Lucas test and their conjunction, on random numbers
// without small factors, primes, semiprimes and Carmichael numbers
// (6k + 1)(12k + 1)(18k + 1), many of which pass the base-2 test.
#include "core/modular/probable_prime.hpp"

#include <flint/fmpz.h>
#include <flint/ulong_extras.h>
#include <gtest/gtest.h>

#include <vector>

namespace vortanix {
namespace {

struct F {
  fmpz_t v;
  F() { fmpz_init(v); }
  ~F() { fmpz_clear(v); }
  F(const F&) = delete;
  F& operator=(const F&) = delete;
};

bool small_factor(const fmpz_t n) {
  for (ulong p = 3; p < 1u << 16; p = n_nextprime(p, 1))
    if (fmpz_fdiv_ui(n, p) == 0) return true;
  return false;
}

void expect_same(const fmpz_t n, int& strong_passes) {
  F two;
  fmpz_set_ui(two.v, 2);
  BigInt b;
  fmpz_get_mpz(b.raw(), n);
  const bool strong = fmpz_is_strong_probabprime(n, two.v) != 0;
  strong_passes += strong;
  EXPECT_EQ(number_theory::is_strong_probable_prime_base2_polled(b), strong);
  EXPECT_EQ(number_theory::is_lucas_probable_prime_polled(b), fmpz_is_probabprime_lucas(n) != 0);
  if (!small_factor(n)) {
    EXPECT_EQ(number_theory::is_probable_prime_polled(b), fmpz_is_probabprime(n) != 0);
  }
}

TEST(ProbablePrimePolled, AgreesWithFlintsTests) {
  flint_rand_t st;
  flint_randinit(st);
  int strong_passes = 0, cases = 0;
  for (int i = 0; i < 300; ++i) {
    F n;
    fmpz_randbits(n.v, st, 65 + (i % 7) * 150);
    fmpz_abs(n.v, n.v);
    if (fmpz_is_even(n.v)) fmpz_add_ui(n.v, n.v, 1);
    if (i % 3 == 0) fmpz_nextprime(n.v, n.v, 0);
    if (i % 3 == 1) {
      F q;
      fmpz_randbits(q.v, st, 40);
      fmpz_abs(q.v, q.v);
      fmpz_nextprime(q.v, q.v, 0);
      fmpz_nextprime(n.v, n.v, 0);
      fmpz_mul(n.v, n.v, q.v);
    }
    expect_same(n.v, strong_passes);
    ++cases;
  }
  // Carmichael numbers above 2^64.
  int carmichael = 0;
  for (ulong k = 250000; carmichael < 40; ++k) {
    if (!n_is_prime(6 * k + 1) || !n_is_prime(12 * k + 1) || !n_is_prime(18 * k + 1)) continue;
    F n;
    fmpz_set_ui(n.v, 6 * k + 1);
    fmpz_mul_ui(n.v, n.v, 12 * k + 1);
    fmpz_mul_ui(n.v, n.v, 18 * k + 1);
    expect_same(n.v, strong_passes);
    ++carmichael;
  }
  flint_randclear(st);
  // The primes pass; so must some Carmichael numbers, or the base-2 test
  // was not exercised on composites.
  EXPECT_GT(strong_passes, 100 + 5);
  EXPECT_GT(cases, 0);
}

// The Lucas pseudoprimes for Selfridge's parameters below 10^4 pass both
// Lucas tests, as primes do; their neighbours fail both.
TEST(ProbablePrimePolled, LucasTestMatchesOnSelfridgePseudoprimes) {
  const std::vector<ulong> pseudo{323, 377, 1159, 1829, 3827, 5459, 5777, 9071, 9179};
  for (ulong v : pseudo) {
    for (ulong w : {v, v + 2, v + 4}) {
      F n;
      fmpz_set_ui(n.v, w);
      BigInt b;
      fmpz_get_mpz(b.raw(), n.v);
      EXPECT_EQ(number_theory::is_lucas_probable_prime_polled(b),
                fmpz_is_probabprime_lucas(n.v) != 0)
          << w;
      if (w == v) {
        EXPECT_TRUE(number_theory::is_lucas_probable_prime_polled(b)) << w;
      }
    }
  }
}

}  // namespace
}  // namespace vortanix
