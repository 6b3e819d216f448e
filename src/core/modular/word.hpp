#pragma once
// Residues in one machine word: sums and differences with one correction,
// products through 128-bit intermediates or a precomputed reciprocal (these
// in core/flint/word.hpp, re-exported here) or in Montgomery form, powers and
// primality through FLINT, inverses by the extended Euclidean algorithm, and
// the folding reduction modulo the Mersenne prime 2^61 - 1. Every operand is a residue
// in [0, m) unless a function says otherwise; m is never 0.
#include <cstdint>
#include <optional>

#include "core/flint/word.hpp"

namespace vortanix::modular {

// Sums, differences, products and the reduction by a reciprocal live with
// FLINT's word functions, below poly/, which calls them too.
using flint::add_mod;
using flint::add_mod_below_2_63;
using flint::mul_mod;
using flint::mul_mod_below_2_32;
using flint::mul_mod_below_2_62;
using flint::Reciprocal;
using flint::sub_mod;

// a^e mod m for any a; 1 % m for e = 0.
inline std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m) {
  return flint::word_pow_mod(a, e, m);
}

struct Bezout {
  std::uint64_t gcd;
  std::uint64_t cofactor;  // in [0, m), cofactor * a = gcd (mod m)
};
// The extended Euclidean algorithm on (m, a mod m), any a and m >= 1: the
// last nonzero remainder and its cofactor of a. The cofactors stay within m
// in size: below 2^63 signed words hold them.
inline Bezout bezout_mod(std::uint64_t a, std::uint64_t m) {
  if (m < (std::uint64_t{1} << 63)) {
    auto r0 = static_cast<std::int64_t>(m), r1 = static_cast<std::int64_t>(a % m);
    std::int64_t s0 = 0, s1 = 1;
    while (r1 != 0) {
      const std::int64_t q = r0 / r1;
      const std::int64_t r2 = r0 - q * r1;
      const std::int64_t s2 = s0 - q * s1;
      r0 = r1;
      r1 = r2;
      s0 = s1;
      s1 = s2;
    }
    const auto sm = static_cast<std::int64_t>(m);
    return {static_cast<std::uint64_t>(r0), static_cast<std::uint64_t>(s0 < 0 ? s0 + sm : s0 % sm)};
  }
  std::uint64_t r0 = m, r1 = a % m;
  __int128 s0 = 0, s1 = 1;
  while (r1 != 0) {
    const std::uint64_t q = r0 / r1;
    const std::uint64_t r2 = r0 - q * r1;
    const __int128 s2 = s0 - static_cast<__int128>(q) * s1;
    r0 = r1;
    r1 = r2;
    s0 = s1;
    s1 = s2;
  }
  const __int128 sm = m;
  return {r0, static_cast<std::uint64_t>(((s0 % sm) + sm) % sm)};
}
// The inverse of a modulo m >= 1; nothing when gcd(a, m) != 1.
inline std::optional<std::uint64_t> inverse_mod(std::uint64_t a, std::uint64_t m) {
  const Bezout b = bezout_mod(a, m);
  if (b.gcd != 1) return std::nullopt;
  return b.cofactor;
}
// The inverse of a unit modulo m, unchecked: for a nonzero residue of a
// prime. A residue sharing a factor with m gets its Bezout cofactor, which is
// no inverse.
inline std::uint64_t inv_mod(std::uint64_t a, std::uint64_t m) { return bezout_mod(a, m).cofactor; }

// Multiplication modulo an odd m below 2^64 without a division, for inner
// loops: residues in Montgomery form x 2^64 mod m multiply with one wide
// product and two high halves. mul(a, b) = a b 2^-64 mod m, so a plain
// residue times one in Montgomery form gives a plain residue.
class Montgomery {
 public:
  explicit Montgomery(std::uint64_t m) : m_(m) {
    // Newton's iteration doubles the correct low bits of m^-1 mod 2^64
    // (m m = 1 mod 8 gives three to start).
    std::uint64_t x = m;
    for (int i = 0; i < 5; ++i) x *= 2 - m * x;
    minv_ = x;
    const std::uint64_t r = (0 - m) % m;
    r2_ = mul_mod(r, r, m);
  }
  std::uint64_t modulus() const { return m_; }
  // a, b in [0, m); the result too.
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    const auto lo = static_cast<std::uint64_t>(t), hi = static_cast<std::uint64_t>(t >> 64);
    const std::uint64_t q = lo * minv_;
    const auto qh = static_cast<std::uint64_t>((static_cast<unsigned __int128>(q) * m_) >> 64);
    return hi >= qh ? hi - qh : hi - qh + m_;
  }
  std::uint64_t to_form(std::uint64_t a) const { return mul(a, r2_); }
  std::uint64_t from_form(std::uint64_t a) const { return mul(a, 1); }
  // The form of 1.
  std::uint64_t one() const { return to_form(1 % m_); }

 private:
  std::uint64_t m_, minv_ = 0, r2_ = 0;
};

// Primality of any 64-bit n, exact.
inline bool is_prime_word(std::uint64_t n) { return flint::word_is_prime(n); }

// Arithmetic modulo the Mersenne prime 2^61 - 1, reducing a product by
// folding its high bits onto its low ones instead of dividing.
namespace m61 {

inline constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;

// The product's low 61 bits plus its high bits are below 2p for residues a
// and b: one correction.
inline std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
  const std::uint64_t r = (static_cast<std::uint64_t>(t) & kPrime) + static_cast<std::uint64_t>(t >> 61);
  return r >= kPrime ? r - kPrime : r;
}
inline std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s >= kPrime ? s - kPrime : s;
}
inline std::uint64_t sub(std::uint64_t a, std::uint64_t b) {
  return a >= b ? a - b : a + kPrime - b;
}
inline std::uint64_t pow(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  for (; e != 0; e >>= 1, a = mul(a, a))
    if ((e & 1u) != 0) r = mul(r, a);
  return r;
}
// a^(p - 2): the inverse of a nonzero residue, 0 for 0.
inline std::uint64_t inv(std::uint64_t a) { return pow(a, kPrime - 2); }

}  // namespace m61
}  // namespace vortanix::modular
