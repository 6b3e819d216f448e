// The word-modulus Taylor shift and solvability test against direct
// computation: values at shifted points, and exhaustive search for a
// solution over a small field.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/flint/nmod_linear.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

std::uint64_t value_mod(const NmodPoly& a, std::uint64_t x) {
  const auto p = static_cast<unsigned __int128>(a.modulus());
  unsigned __int128 acc = 0;
  for (std::int64_t i = a.length(); i-- > 0;) acc = (acc * x + a.get_coeff(i)) % p;
  return static_cast<std::uint64_t>(acc);
}

TEST(NmodLinear, ShiftMovesTheValues) {
  // A word-size prime near 2^61 and a small one, degrees past FLINT's switch
  // between its Horner and convolution shifts.
  std::mt19937_64 rng(51);
  for (const std::uint64_t p : {(std::uint64_t{1} << 61) - 1, std::uint64_t{1009}}) {
    for (const std::int64_t len : {0, 1, 2, 7, 40, 150}) {
      NmodPoly a(p), out(p);
      for (std::int64_t i = 0; i < len; ++i) a.set_coeff(i, rng() % p);
      const std::uint64_t c = rng();
      flint::nmod_shift(out, a, c);
      EXPECT_LE(out.length(), a.length());
      for (std::uint64_t x : {std::uint64_t{0}, std::uint64_t{3}, rng() % p})
        EXPECT_EQ(value_mod(out, x), value_mod(a, (x + c % p) % p)) << p << " " << len;
      flint::nmod_shift(a, a, c);  // aliased: the same shift in place
      EXPECT_TRUE(a == out);
    }
  }
}

TEST(NmodLinear, ShiftRefusesMixedModuli) {
  NmodPoly a(7), out(11);
  a.set_coeff(1, 1);
  EXPECT_THROW(flint::nmod_shift(out, a, 1), InternalFault);
}

// Whether A·x = b has a solution over F_5, by trying every x.
bool solvable_by_search(const std::vector<std::vector<std::uint64_t>>& m, std::size_t cols) {
  const std::size_t n = cols - 1;
  std::vector<std::uint64_t> x(n, 0);
  for (;;) {
    bool ok = true;
    for (const auto& row : m) {
      std::uint64_t s = 0;
      for (std::size_t j = 0; j < n; ++j) s = (s + row[j] * x[j]) % 5;
      if (s != row[n]) ok = false;
    }
    if (ok) return true;
    std::size_t j = 0;
    while (j < n && ++x[j] == 5) x[j++] = 0;
    if (j == n) return false;
  }
}

TEST(NmodLinear, SolvabilityAgreesWithExhaustiveSearch) {
  std::mt19937_64 rng(5151);
  int solvable = 0, unsolvable = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t rows = rng() % 5, cols = 1 + rng() % 4;
    std::vector<std::vector<std::uint64_t>> m(rows, std::vector<std::uint64_t>(cols));
    NmodMat M(rows, cols, 5);
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) {
        // Mostly zeros, so that rank-deficient systems are common.
        m[i][j] = rng() % 3 == 0 ? rng() % 5 : 0;
        flint::nmod_mat_put(M, i, j, m[i][j]);
        ASSERT_EQ(flint::nmod_mat_at(M, i, j), m[i][j]);
      }
    const bool expect = solvable_by_search(m, cols);
    EXPECT_EQ(flint::nmod_augmented_solvable(M), expect) << "trial " << trial;
    (expect ? solvable : unsolvable)++;
  }
  EXPECT_GT(solvable, 50);
  EXPECT_GT(unsolvable, 50);
}

TEST(NmodLinear, EntryAccessRefusesBadIndicesAndValues) {
  NmodMat M(2, 3, 7);
  EXPECT_THROW(flint::nmod_mat_put(M, 2, 0, 1), InternalFault);
  EXPECT_THROW(flint::nmod_mat_put(M, 0, 3, 1), InternalFault);
  EXPECT_THROW(flint::nmod_mat_put(M, 0, 0, 7), InternalFault);
  EXPECT_THROW((void)flint::nmod_mat_at(M, 0, 3), InternalFault);
  NmodMat empty(3, 0, 7);
  EXPECT_THROW((void)flint::nmod_augmented_solvable(empty), InternalFault);
}

}  // namespace
}  // namespace vortanix
