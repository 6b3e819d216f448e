#pragma once
// Polynomials modulo a word-size prime, in the packed layout, shared by the
// modular kernels of this folder (the Buchberger runs and the matrix
// reduction). Only those kernels include it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/poly/groebner/packed.hpp"

namespace vortanix::groebner::packed {

struct ModPoly {
  std::vector<std::uint32_t> exps;
  std::vector<std::uint64_t> coefs;
  std::size_t size() const { return coefs.size(); }
  bool empty() const { return coefs.empty(); }
  const std::uint32_t* mono(const Ring& r, std::size_t i) const {
    return exps.data() + i * r.words();
  }
  const std::uint32_t* lm() const { return exps.data(); }
};

// The primes are below 2^31, so a product of two residues fits 64 bits.
inline std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return a * b % p;
}
inline std::uint64_t inv_mod(std::uint64_t a, std::uint64_t p) {
  std::uint64_t r = 1, e = p - 2;
  for (; e; e >>= 1, a = mul_mod(a, a, p))
    if (e & 1) r = mul_mod(r, a, p);
  return r;
}

// Monomials of a degree order as single words: the total degree in the top
// digit, then the exponents, `bits` bits each (last variable first and
// subtracted for grevlex, first variable first for grlex), so that integer
// order is the term order and the key of a product is the sum of the keys.
// Exact while every degree stays below 2^bits. None for lex, or with too
// many variables for 8-bit digits.
inline std::optional<unsigned> key_bits(const Ring& r) {
  if (r.order == MonomialOrder::Lex) return std::nullopt;
  const std::size_t bits = std::min<std::size_t>(64 / (r.n + 1), 32);
  if (bits < 8) return std::nullopt;
  return static_cast<unsigned>(bits);
}
inline std::uint64_t mono_key(const std::uint32_t* m, const Ring& r, unsigned bits) {
  std::uint64_t k = std::uint64_t{m[0]} << (bits * r.n);
  for (std::size_t i = 1; i <= r.n; ++i) {
    if (r.order == MonomialOrder::GRevLex)
      k -= std::uint64_t{m[i]} << (bits * (i - 1));
    else
      k += std::uint64_t{m[i]} << (bits * (r.n - i));
  }
  return k;
}

// The keys of the terms of g, and of the packed polynomial's terms.
std::vector<std::uint64_t> term_keys(const ModPoly& g, const Ring& r, unsigned bits);
std::vector<std::uint64_t> term_keys(const Poly& g, const Ring& r, unsigned bits);

// The budget poll of the modular runs: on a helper thread of a batch of
// primes it also stops when the batch is abandoned.
void poll_mod();

// The inputs modulo p, monic, with a leading coefficient that p does not
// divide; none otherwise (such a prime cannot follow the rational run).
std::optional<std::vector<ModPoly>> inputs_mod(const std::vector<Poly>& inputs, const Ring& r,
                                               std::uint64_t p);

// The reduced Gröbner basis of the inputs modulo p by matrix reduction:
// the pairs of lowest sugar at once, their reducers from the basis found by
// symbolic preprocessing, one sparse elimination per step. The generators
// come sorted by decreasing leading monomial. None when an input's leading
// coefficient vanishes modulo p.
std::optional<std::vector<ModPoly>> f4_mod(const std::vector<Poly>& inputs, const Ring& r,
                                           std::uint64_t p);

// Division by a basis over the rationals, the steps of packed::reduce with
// FLINT's rationals. `vanishes`: Buchberger's criterion for one pair of a
// monic basis, whether S(basis[i], basis[j]) (their lcm given) reduces to
// zero. The basis must outlive the object; calls from several threads at
// once are safe.
class SPairCheck {
 public:
  SPairCheck(const std::vector<Poly>& basis, const Ring& r);
  ~SPairCheck();
  SPairCheck(const SPairCheck&) = delete;
  SPairCheck& operator=(const SPairCheck&) = delete;
  bool vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm) const;
  // Whether q reduces to zero by the basis.
  bool reduces_to_zero(const Poly& q) const;
  // The remainder of the monomial (packed) on division by the basis.
  Poly normal_form(const std::uint32_t* monomial) const;

  struct Impl;  // FLINT's rationals, kept out of this header

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vortanix::groebner::packed
