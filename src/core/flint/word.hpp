#pragma once
// FLINT's arithmetic on single machine words, for the areas that work with
// word-size residues without including FLINT's headers; and, inline, the
// word-size residue arithmetic that needs no FLINT call (sums, differences,
// products, a reduction by a precomputed reciprocal), kept here rather than
// in modular/ so that poly/, below modular/, has the same one. Operands are
// residues in [0, m) unless a function says otherwise; m is never 0.
#include <cstdint>
#include <vector>

namespace vortanix::flint {

// a + b and a - b for any modulus below 2^64 (a wrapped sum is corrected).
inline std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  const std::uint64_t s = a + b;
  return (s < a || s >= m) ? s - m : s;
}
inline std::uint64_t sub_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return a >= b ? a - b : a + (m - b);
}
// a + b for a, b < m <= 2^63, where the sum cannot wrap: one comparison less.
inline std::uint64_t add_mod_below_2_63(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  const std::uint64_t s = a + b;
  return s >= m ? s - m : s;
}
// a * b mod m for any a and b.
inline std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}
// a * b mod m for a, b < m < 2^32: the product fits 64 bits, so one 64-bit
// division where mul_mod divides 128 bits.
inline std::uint64_t mul_mod_below_2_32(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return a * b % m;
}
// a * b mod m for a, b < m <= 2^62 without a 128-bit division: the quotient
// estimated in extended precision (64-bit mantissa) is off by at most one,
// and the remainder computed modulo 2^64 is corrected once.
inline std::uint64_t mul_mod_below_2_62(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  const auto q = static_cast<std::uint64_t>(static_cast<long double>(a) * b / m);
  const auto r = static_cast<std::int64_t>(a * b - q * m);
  const auto sm = static_cast<std::int64_t>(m);
  return static_cast<std::uint64_t>(r < 0 ? r + sm : (r >= sm ? r - sm : r));
}
// x mod m for any 64-bit x by a multiplication with a reciprocal fixed per
// modulus instead of a division, for loops that reduce many values modulo
// one m >= 1: with r = floor((2^64 - 1) / m) the quotient estimate
// floor(x r / 2^64) falls short of floor(x / m) by at most one, which one
// subtraction corrects. mul(a, b) for a, b < m < 2^32.
struct Reciprocal {
  std::uint64_t m, r;
  explicit Reciprocal(std::uint64_t modulus) : m(modulus), r(~std::uint64_t{0} / modulus) {}
  std::uint64_t operator()(std::uint64_t x) const {
    const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * r) >> 64);
    const std::uint64_t rem = x - q * m;
    return rem >= m ? rem - m : rem;
  }
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const { return (*this)(a * b); }
};

// Primality of n, exact for every 64-bit n (FLINT's n_is_prime: trial
// division, then a BPSW test, checked against the tables of base-2
// pseudoprimes below 2^64).
bool word_is_prime(std::uint64_t n);
// a^e mod m for m >= 1 (0 when m = 1), a any word.
std::uint64_t word_pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m);

struct WordPrimePower {
  std::uint64_t prime = 0;
  std::uint32_t exponent = 0;
};
// The prime factorisation of n ≥ 1, primes ascending and proved (FLINT's
// n_factor); empty for 1.
std::vector<WordPrimePower> word_factor(std::uint64_t n);

// The smallest prime above n (FLINT's n_nextprime, proved); n at or above
// the largest 64-bit prime is an internal fault.
std::uint64_t word_next_prime(std::uint64_t n);

}  // namespace vortanix::flint
