// The word-modulus Taylor shift, solvability test and pivot columns against
// direct computation: values at shifted points, exhaustive search for a
// solution over a small field, and plain elimination.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/flint/nmod_linear.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

// Evaluates a at x by Horner's rule, from the top coefficient down. acc stays below p, so acc * x
// plus a coefficient fits in 128 bits for any 64-bit x. The zero polynomial skips the loop and
// gives 0.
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
      // The top coefficient may be drawn as zero, so len is only an upper bound on the length of
      // a.
      for (std::int64_t i = 0; i < len; ++i) a.set_coeff(i, rng() % p);
      // c is a full 64-bit word and usually not below p, so nmod_shift has to cope with an
      // unreduced shift.
      const std::uint64_t c = rng();
      flint::nmod_shift(out, a, c);
      EXPECT_LE(out.length(), a.length());
      // The shift means out(x) = a(x + c). Reducing c before adding x keeps the sum below 2p, so
      // it cannot wrap around 64 bits.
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
  // The last column of m is the right-hand side b, which leaves cols - 1 unknowns; cols must be at
  // least 1.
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
    // Steps x like a base-5 counter: a digit reaching 5 returns to 0 and carries, so (4, 0)
    // becomes (0, 1). A carry out of the last digit means that all 5^n vectors have been tried.
    // With n = 0 the one empty vector is tested and the search ends.
    std::size_t j = 0;
    while (j < n && ++x[j] == 5) x[j++] = 0;
    if (j == n) return false;
  }
}

TEST(NmodLinear, SolvabilityAgreesWithExhaustiveSearch) {
  std::mt19937_64 rng(5151);
  int solvable = 0, unsolvable = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Rows may be 0, where each system is trivially solvable, and there may be no unknowns at all.
    // With at most three unknowns the search tries no more than 125 vectors.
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
    // The same matrix column by column, over a matrix left dirty.
    NmodMat C(rows, cols, 5);
    // Filling with 4 first shows whether set_column also writes the zeros.
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) flint::nmod_mat_put(C, i, j, 4);
    for (std::size_t j = 0; j < cols; ++j) {
      NmodPoly col(5);
      for (std::size_t i = 0; i < rows; ++i) col.set_coeff(static_cast<std::int64_t>(i), m[i][j]);
      // A polynomial drops its trailing zeros, so the column (3, 0, 0) arrives with length 1. The
      // rows past that length must still be cleared of the 4 left there.
      flint::nmod_mat_set_column(C, j, col);
    }
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) ASSERT_EQ(flint::nmod_mat_at(C, i, j), m[i][j]);
    const bool expect = solvable_by_search(m, cols);
    EXPECT_EQ(flint::nmod_augmented_solvable(M), expect) << "trial " << trial;
    EXPECT_EQ(flint::nmod_augmented_solvable(C), expect) << "trial " << trial;
    (expect ? solvable : unsolvable)++;
  }
  // Agreement means little if one outcome hardly occurs, so both must turn up often. The fixed
  // seed makes these counts repeatable.
  EXPECT_GT(solvable, 50);
  EXPECT_GT(unsolvable, 50);
}

// rank [A | b] == rank A, by plain forward elimination modulo p.
bool solvable_by_elimination(std::vector<std::vector<std::uint64_t>> m, std::size_t cols,
                             std::uint64_t p) {
  auto mul = [p](std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
  };
  // Inverts by Fermat's little theorem as a^(p-2), with square and multiply, so p must be prime
  // and a nonzero. For p = 5, inv(2) = 2^3 = 8 ≡ 3, and 2·3 ≡ 1.
  auto inv = [&](std::uint64_t a) {
    std::uint64_t r = 1;
    for (std::uint64_t e = p - 2; e != 0; e >>= 1, a = mul(a, a))
      if (e & 1) r = mul(r, a);
    return r;
  };
  std::size_t r = 0;
  // The loop stops short of the last column, so b never supplies a pivot, and r counts the pivots
  // found so far, which is the rank of A at the end.
  for (std::size_t c = 0; c + 1 < cols && r < m.size(); ++c) {
    std::size_t piv = r;
    while (piv < m.size() && m[piv][c] == 0) ++piv;
    // A column with no pivot leaves r alone, so the next column searches the same rows.
    if (piv == m.size()) continue;
    std::swap(m[piv], m[r]);
    const std::uint64_t d = inv(m[r][c]);
    for (std::size_t i = r + 1; i < m.size(); ++i) {
      const std::uint64_t f = mul(m[i][c], d);
      // p is added before subtracting so that the unsigned difference cannot go below zero. f was
      // computed beforehand because this loop overwrites m[i][c].
      for (std::size_t j = c; j < cols; ++j) m[i][j] = (m[i][j] + p - mul(f, m[r][j])) % p;
    }
    ++r;
  }
  // From row r down the coefficients are all zero, so a nonzero last entry reads 0 = nonzero and
  // rules out a solution. If each row held a pivot, the loop is empty and the system is solvable.
  for (std::size_t i = r; i < m.size(); ++i)
    if (m[i][cols - 1] != 0) return false;
  return true;
}

TEST(NmodLinear, SolvabilityOfLargeRankDeficientSystems) {
  // Sizes past FLINT's switch to its blocked LU, over p = 2^61 - 1: A = X·Y of
  // inner dimension k, b in A's column space or not.
  const std::uint64_t p = (std::uint64_t{1} << 61) - 1;
  std::mt19937_64 rng(6161);
  int solvable = 0, unsolvable = 0;
  for (int trial = 0; trial < 60; ++trial) {
    // The product's rank is at most k, and k = 0 makes A the zero matrix.
    const std::size_t rows = 1 + rng() % 70, n = 1 + rng() % 70, k = rng() % (n + 1);
    std::vector<std::vector<std::uint64_t>> X(rows, std::vector<std::uint64_t>(k)),
        Y(k, std::vector<std::uint64_t>(n));
    for (auto& row : X)
      for (auto& v : row) v = rng() % p;
    for (auto& row : Y)
      for (auto& v : row) v = rng() % 4 == 0 ? 0 : rng() % p;
    std::vector<std::vector<std::uint64_t>> m(rows, std::vector<std::uint64_t>(n + 1, 0));
    std::vector<std::uint64_t> x(n);
    for (auto& v : x) v = rng() % p;
    const bool in_span = trial % 2 == 0;
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t t = 0; t < k; ++t)
          m[i][j] = static_cast<std::uint64_t>((m[i][j] + static_cast<unsigned __int128>(X[i][t]) * Y[t][j]) % p);
      if (in_span) {
        // Sets b = A·x for a known x, which guarantees a solution. It needs row i of A finished,
        // so it follows the product loop.
        for (std::size_t j = 0; j < n; ++j)
          m[i][n] = static_cast<std::uint64_t>((m[i][n] + static_cast<unsigned __int128>(m[i][j]) * x[j]) % p);
      } else {
        // A random b can still lie in the column space, for example when A has full row rank, so
        // the expected answer comes from elimination and not from in_span.
        m[i][n] = rng() % p;
      }
    }
    NmodMat M(rows, n + 1, p);
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j <= n; ++j) flint::nmod_mat_put(M, i, j, m[i][j]);
    const bool expect = solvable_by_elimination(m, n + 1, p);
    EXPECT_EQ(flint::nmod_augmented_solvable(M), expect)
        << "trial " << trial << " " << rows << "x" << n << " rank<=" << k;
    (expect ? solvable : unsolvable)++;
  }
  // The 30 even trials are solvable by construction, while unsolvable ones can come only from the
  // odd trials, hence the lower floor for them.
  EXPECT_GT(solvable, 20);
  EXPECT_GT(unsolvable, 10);
}

// The columns of m independent of the columns before them, by reducing each
// column against the reduced ones modulo p.
std::vector<std::uint64_t> pivot_columns_greedy(const std::vector<std::vector<std::uint64_t>>& m,
                                                std::size_t cols, std::uint64_t p) {
  auto mul = [p](std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
  };
  auto inv = [&](std::uint64_t a) {
    std::uint64_t r = 1;
    for (std::uint64_t e = p - 2; e != 0; e >>= 1, a = mul(a, a))
      if (e & 1) r = mul(r, a);
    return r;
  };
  std::vector<std::vector<std::uint64_t>> basis;  // monic at its first nonzero entry
  // lead[b] is the row where basis[b] has its leading 1.
  std::vector<std::size_t> lead;
  std::vector<std::uint64_t> out;
  // For the columns (1, 2), (2, 4), (0, 1) modulo 5, the second minus twice the first is zero and
  // is skipped, while the third keeps its 1 in row 1, so the result is {0, 2}.
  for (std::size_t c = 0; c < cols; ++c) {
    std::vector<std::uint64_t> v(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) v[i] = m[i][c];
    // Order matters little for correctness of the zeros: each basis vector is already zero at the
    // leads of earlier ones, so clearing one lead does not disturb those cleared before it.
    for (std::size_t b = 0; b < basis.size(); ++b) {
      const std::uint64_t f = v[lead[b]];
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = (v[i] + p - mul(f, basis[b][i])) % p;
    }
    std::size_t l = 0;
    while (l < v.size() && v[l] == 0) ++l;
    // Nothing left after the reduction means that the column is a combination of earlier ones, so
    // it is no pivot.
    if (l == v.size()) continue;
    const std::uint64_t d = inv(v[l]);
    for (auto& x : v) x = mul(x, d);
    basis.push_back(std::move(v));
    lead.push_back(l);
    out.push_back(c);
  }
  return out;
}

TEST(NmodLinear, PivotColumnsAreTheFirstIndependentOnes) {
  // Low-rank products with whole columns zeroed or repeated, small and past
  // FLINT's switch to its blocked LU, wide and tall.
  std::mt19937_64 rng(4242);
  for (int trial = 0; trial < 80; ++trial) {
    const std::uint64_t p = trial % 3 == 0 ? 5 : (std::uint64_t{1} << 61) - 1;
    // The first 40 trials stay within 6 by 6, and the later ones reach 90 in each direction.
    const std::size_t rows = 1 + rng() % (trial < 40 ? 6 : 90);
    const std::size_t cols = 1 + rng() % (trial < 40 ? 6 : 90), k = rng() % (rows + 1);
    std::vector<std::vector<std::uint64_t>> m(rows, std::vector<std::uint64_t>(cols, 0));
    std::vector<std::vector<std::uint64_t>> X(rows, std::vector<std::uint64_t>(k)),
        Y(k, std::vector<std::uint64_t>(cols));
    for (auto& row : X)
      for (auto& v : row) v = rng() % p;
    for (auto& row : Y)
      for (auto& v : row) v = rng() % 3 == 0 ? 0 : rng() % p;
    for (std::size_t j = 0; j < cols; ++j) {
      // A copy of its left neighbour can never be a pivot column. Column 0 has no neighbour, hence
      // the test on j first.
      const bool copy = j > 0 && rng() % 5 == 0;
      for (std::size_t i = 0; i < rows; ++i) {
        if (copy) {
          m[i][j] = m[i][j - 1];
          continue;
        }
        for (std::size_t t = 0; t < k; ++t)
          m[i][j] = static_cast<std::uint64_t>(
              (m[i][j] + static_cast<unsigned __int128>(X[i][t]) * Y[t][j]) % p);
      }
    }
    NmodMat M(rows, cols, p);
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) flint::nmod_mat_put(M, i, j, m[i][j]);
    EXPECT_EQ(flint::nmod_pivot_columns(M), pivot_columns_greedy(m, cols, p))
        << "trial " << trial << " " << rows << "x" << cols << " rank<=" << k;
  }
  // No rows, no columns, and a matrix with no entry written: none of them has an independent
  // column.
  NmodMat none(0, 4, 7), empty(3, 0, 7), zero(3, 4, 7);
  EXPECT_TRUE(flint::nmod_pivot_columns(none).empty());
  EXPECT_TRUE(flint::nmod_pivot_columns(empty).empty());
  EXPECT_TRUE(flint::nmod_pivot_columns(zero).empty());
}

TEST(NmodLinear, EntryAccessRefusesBadIndicesAndValues) {
  NmodMat M(2, 3, 7);
  EXPECT_THROW(flint::nmod_mat_put(M, 2, 0, 1), InternalFault);
  EXPECT_THROW(flint::nmod_mat_put(M, 0, 3, 1), InternalFault);
  // The value 7 is not a reduced residue modulo 7, and it is refused rather than reduced to 0.
  EXPECT_THROW(flint::nmod_mat_put(M, 0, 0, 7), InternalFault);
  EXPECT_THROW((void)flint::nmod_mat_at(M, 0, 3), InternalFault);
  NmodPoly longer(7), other(11);
  // A term in x^2 gives length 3, one more than the two rows of M.
  longer.set_coeff(2, 1);
  EXPECT_THROW(flint::nmod_mat_set_column(M, 0, longer), InternalFault);
  EXPECT_THROW(flint::nmod_mat_set_column(M, 3, other), InternalFault);
  // Column 0 is valid and other is the zero polynomial, so only its modulus 11 can be the reason
  // for the refusal.
  EXPECT_THROW(flint::nmod_mat_set_column(M, 0, other), InternalFault);
  // Without any column there is no right-hand side, so solvability has no meaning and the call
  // faults.
  NmodMat empty(3, 0, 7);
  EXPECT_THROW((void)flint::nmod_augmented_solvable(empty), InternalFault);
}

}  // namespace
}  // namespace vortanix
