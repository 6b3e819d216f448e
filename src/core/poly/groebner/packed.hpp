#pragma once
// The working form of the Gröbner kernels: terms sorted by decreasing
// monomial under one order, each monomial packed as n + 1 words (the total
// degree first, then the exponents), coefficients side by side. Leading data
// is the first term, so no scan is needed. Only the kernels of this folder
// include it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::groebner::packed {

struct Ring {
  std::size_t n;  // variable slots
  MonomialOrder order;
  std::size_t words() const { return n + 1; }
  // <0, 0, >0 as a is smaller than, equal to or greater than b. Inline: the
  // heaps of the divisions call it for every term.
  int cmp(const std::uint32_t* a, const std::uint32_t* b) const {
    if (order != MonomialOrder::Lex && a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (order == MonomialOrder::GRevLex) {
      for (std::size_t i = n; i >= 1; --i)
        if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
      return 0;
    }
    for (std::size_t i = 1; i <= n; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
  }
  static bool divides(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    if (a[0] > b[0]) return false;
    for (std::size_t i = 1; i <= n; ++i)
      if (a[i] > b[i]) return false;
    return true;
  }
};

// Ring::cmp with the order fixed at compile time: the heap of a division
// compares monomials for almost every step.
template <MonomialOrder O>
inline int cmp_in(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  if constexpr (O != MonomialOrder::Lex)
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  if constexpr (O == MonomialOrder::GRevLex) {
    for (std::size_t i = n; i >= 1; --i)
      if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
  } else {
    for (std::size_t i = 1; i <= n; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// One bit per variable (slot mod 64) with a non-zero exponent: a divisor
// whose bits are not all in the monomial's cannot divide it.
inline std::uint64_t divmask(const std::uint32_t* m, std::size_t n) {
  std::uint64_t mask = 0;
  for (std::size_t i = 1; i <= n; ++i)
    if (m[i] != 0) mask |= std::uint64_t{1} << ((i - 1) % 64);
  return mask;
}

// A divisibility filter finer than divmask, for the divisor searches of the
// divisions and the pair updates: each variable has B = 64/n bits (at most
// 16, at least 1), of which the lowest min(e, B) are set for exponent e, so
// that a divisor's bits lie within those of every multiple (with more than
// 64 variables they share bits, as in divmask, which keeps that true). It
// only passes over non-divisors, so every search finds what it found with
// divmask.
inline std::uint64_t exp_mask(const std::uint32_t* m, std::size_t n) {
  if (n == 0 || n > 64) return divmask(m, n);
  const std::size_t b = std::clamp<std::size_t>(64 / n, 1, 16);
  std::uint64_t mask = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t e = std::min<std::size_t>(m[i], b);
    mask |= ((std::uint64_t{1} << e) - 1) << ((i - 1) * b);
  }
  return mask;
}

struct Poly {
  std::vector<std::uint32_t> exps;  // words() per term
  std::vector<BigRat> coefs;
  std::size_t size() const { return coefs.size(); }
  bool empty() const { return coefs.empty(); }
  const std::uint32_t* mono(const Ring& r, std::size_t i) const {
    return exps.data() + i * r.words();
  }
  const std::uint32_t* lm() const { return exps.data(); }
  // Largest total degree over the terms.
  std::uint32_t sugar(const Ring& r) const;
};

Poly from_gb(const GbPoly& p, const Ring& r);
GbPoly to_gb(const Poly& p, const Ring& r);
std::vector<std::uint32_t> pack(const Exponents& e);
Exponents unpack(const std::uint32_t* m, std::size_t n);

// out = a + b word by word (degree included), ExponentOverflow past 32 bits.
// Inline: the heaps of the divisions call it for every term they load.
inline void mono_mul(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out,
                     std::size_t w) {
  // The degree word is the largest sum, so checking it alone suffices.
  const std::uint64_t deg = std::uint64_t{a[0]} + b[0];
  if (deg > 0xffffffffu) throw ExponentOverflow(deg);
  for (std::size_t i = 0; i < w; ++i) out[i] = a[i] + b[i];
}
// out = lcm(a, b); out = a - b (b dividing a). Inline, as coprime: the
// pair updates call them for every older element.
inline void mono_lcm(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out,
                     std::size_t n) {
  std::uint64_t d = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    out[i] = std::max(a[i], b[i]);
    d += out[i];
  }
  if (d > 0xffffffffu) throw ExponentOverflow(d);
  out[0] = static_cast<std::uint32_t>(d);
}
inline void mono_div(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out,
                     std::size_t w) {
  for (std::size_t i = 0; i < w; ++i) out[i] = a[i] - b[i];
}
inline bool coprime(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  for (std::size_t i = 1; i <= n; ++i)
    if (a[i] != 0 && b[i] != 0) return false;
  return true;
}

void make_monic(Poly& p);

// One summand of a reduction: coef · x^shift · p, read from term `first` on.
struct Summand {
  const Poly* poly;
  std::size_t first;
  std::vector<std::uint32_t> shift;  // words()
  BigRat coef;
};

// Full reduction of the sum of `summands` by `divisors` (any of which may be
// empty): at each step the leading term of what is left is cancelled by the
// first divisor, in cyclic order from the last one used, whose leading
// monomial divides it, or else moved to the remainder. The sum is read
// lazily through a heap of term streams, so no intermediate polynomial is
// ever built. Polls the budget.
Poly reduce(const Ring& r, std::vector<Summand> summands, std::span<const Poly* const> divisors);

// a - c · x^shift · b, merged.
Poly sub_mul(const Ring& r, const Poly& a, const BigRat& c, const std::uint32_t* shift,
             const Poly& b);

// A pending pair of Buchberger's algorithm, its lcm packed.
struct Pair {
  std::vector<std::uint32_t> lcm;
  std::size_t first, second;
  std::uint32_t sugar, degree;
};
// Inline: each step of a run scans every pending pair with it.
inline bool pair_before(const Pair& a, const Pair& b) {
  if (a.sugar != b.sugar) return a.sugar < b.sugar;
  if (a.degree != b.degree) return a.degree < b.degree;
  if (a.first != b.first) return a.first > b.first;
  return a.second > b.second;
}
// The buffers of update_pairs, held by a run across its updates so that
// they grow only.
struct PairScratch {
  struct Candidate {
    std::size_t first;
    std::uint32_t excess;
    std::uint64_t mask;
  };
  std::vector<Candidate> cands;
  std::vector<std::uint32_t> lcms;
  std::vector<char> keep;
  std::vector<std::uint32_t> by_degree;
  std::vector<std::uint64_t> sorted_masks;
};
// The pair update after element `row` (the last) was appended; it depends on
// leading monomials and sugars only, so every coefficient field shares it.
// With `one_per_lcm`, of the new pairs that share an lcm only one is kept,
// and none when that lcm is also the product of the new leading monomial
// and a coprime one (Gebauer and Möller's full update). The runs keep every
// such pair, as their steps fix the order of the bases they return; a test
// of whether a set is a Gröbner basis needs only one of each.
void update_pairs(const std::vector<std::vector<std::uint32_t>>& lms,
                  const std::vector<std::uint32_t>& sugars, std::vector<Pair>& pending,
                  std::size_t row, std::size_t n, PairScratch& scratch,
                  bool one_per_lcm = false);

// The reduced basis of homogeneous `inputs` by the rational run's exact steps
// carried out modulo word-size primes, lifted by Chinese remaindering and
// rational reconstruction, and proven: an extra prime agrees, the inputs
// reduce to zero, and every S-pair the criteria keep reduces to zero over the
// rationals. None for inhomogeneous input or when a check fails, and the
// caller runs over the rationals.
std::optional<std::vector<Poly>> modular_basis(const std::vector<Poly>& inputs, const Ring& r);
// The reduced basis `basis` of <inputs> in the order the rational run appends
// its generators (from a modular run with its steps); none when three primes
// disagree.
std::optional<std::vector<Poly>> in_generation_order(std::vector<Poly> basis,
                                                     const std::vector<Poly>& inputs,
                                                     const Ring& r);
// The time an inhomogeneous grevlex route runs before it offers the run
// that gives the generation order to a spare core of the pool (300 µs); tests
// set other values. Returns the previous value.
std::chrono::nanoseconds set_spare_core_offer_after(std::chrono::nanoseconds after);
// The largest prime below n (n ≤ 2^32).
std::uint64_t prime_below(std::uint64_t n);
// n/d with |n|, d ≤ √(m/2) and n ≡ a·d mod m, if any.
std::optional<BigRat> rational_reconstruct(const BigInt& a, const BigInt& m);
// Buchberger's algorithm over the rationals itself.
std::vector<Poly> buchberger_rational(std::vector<Poly> inputs, const Ring& r);

}  // namespace vortanix::groebner::packed
