// Modular toolkit internals: word-size primality, prime-field images, lifting,
// number theory and factorisation modulo a prime.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/modular/multipoly_fp.hpp"
#include "core/modular/prime.hpp"

namespace vortanix {
namespace {

// Trial division, the independent oracle for small n.
bool trial_prime(std::uint64_t n) {
  if (n < 2) return false;
  for (std::uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

TEST(IsPrimeU64, AgreesWithTrialDivisionBelowTwentyThousand) {
  for (std::uint64_t n = 0; n < 20000; ++n)
    ASSERT_EQ(modular::is_prime_u64(n), trial_prime(n)) << n;
}

TEST(IsPrimeU64, PseudoprimesAndLargePrimes) {
  struct Case {
    std::uint64_t n;
    bool prime;
  };
  const Case cases[] = {
      {3'215'031'751ull, false},              // strong pseudoprime to 2, 3, 5, 7
      {3'825'123'056'546'413'051ull, false},  // strong pseudoprime to 2..23
      {18'446'744'073'709'551'557ull, true},  // largest 64-bit prime
      {18'446'744'073'709'551'615ull, false},
      {4'294'967'291ull, true},
      {4'294'967'297ull, false},  // 641 * 6700417
      {1'000'000'007ull, true},
      {(1ull << 61) - 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(modular::is_prime_u64(c.n), c.prime) << c.n;
}

TEST(MultiPolyFp, DisplayOrdersTermsAndWritesPositions) {
  EXPECT_EQ(MultiPolyFp({}, 7).fmt(), "0 (mod 7)");
  MultiPolyFp p({1, 2}, 7, {{{2, 1}, 3}, {{0, 0}, 5}});
  EXPECT_EQ(p.fmt(), "5 + 3*x0^2*x1 (mod 7)");
  MultiPolyFp q({1, 2}, 11, {{{0, 1}, 1}, {{1}, 4}});
  EXPECT_EQ(q.fmt(), "1*x1 + 4*x0 (mod 11)");
}

}  // namespace
}  // namespace vortanix
