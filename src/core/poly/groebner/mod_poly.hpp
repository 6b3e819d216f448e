#pragma once
// Polynomials modulo a word-size prime, in the packed layout, shared by the
// modular kernels of this folder (the Buchberger runs and the matrix
// reduction). Only those kernels include it.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/modular/word.hpp"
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

// The primes are below 2^31, so a product of two residues fits 64 bits: one
// 64-bit division (mul_mod_below_2_32), where modular::mul_mod for any
// modulus divides 128 bits; and sums of products, below 2^62, reduce by a
// reciprocal fixed per prime (Reciprocal) instead of a division, once per
// monomial of a division.
using modular::mul_mod_below_2_32;
using modular::Reciprocal;
// The names the kernels' tests read the same operations by: a residue
// product for any modulus, and the reduction by a reciprocal.
using modular::mul_mod;
using Reducer = Reciprocal;
// Inverses by the extended Euclidean algorithm, which for these primes is
// about twice as fast as a^(p−2) with a Reciprocal.
using modular::inv_mod;

// Monomials of a degree order as single words: the total degree in the top
// digit, then the exponents, `bits` bits each (last variable first and
// subtracted for grevlex, first variable first for grlex), so that integer
// order is the term order and the key of a product is the sum of the keys.
// Exact while every degree stays below 2^bits. None for lex, or with too
// many variables for 8-bit digits.
inline std::optional<unsigned> key_bits(const Ring& r) {
  if (r.order == MonomialOrder::Lex) return std::nullopt;
  const std::size_t bits = std::min<std::size_t>(64 / (r.n + 1), 32);
  if (bits < 6) return std::nullopt;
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

// The monomial table of the keyed divisions (modular.cpp, spair_check.cpp):
// open addressing over 2^bits slots of entry indices, a slot in use when its
// stamp is the current one, so that a new stamp empties the table at once,
// and a heap item that carries its entry's key so that the heap compares
// without looking the entry up.
struct KeyedItem {
  std::uint64_t key;
  std::uint32_t entry;
};
// The slot of a key in a table of 2^bits slots: the top bits of the mixed key.
inline std::size_t table_slot(std::uint64_t key, unsigned bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
struct KeyedSlots {
  std::vector<std::uint32_t> table, stamp;
  std::uint32_t current = 0;
  unsigned bits = 0;
  // Empty, over 2^new_bits slots.
  void reset(unsigned new_bits) {
    bits = new_bits;
    const std::size_t size = std::size_t{1} << bits;
    if (table.size() < size) {
      table.resize(size);
      stamp.resize(size, 0);
    }
    if (++current == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      current = 1;
    }
  }
  // At least `need` slots; when the table grows, every entry so far (each
  // with its `key`) is entered again.
  template <class Entry>
  void make_room(std::size_t need, const std::vector<Entry>& entries, const char* what) {
    if (need <= (std::size_t{1} << bits)) return;
    if (need >= std::numeric_limits<std::uint32_t>::max() / 2) internal_fault(what);
    unsigned b = bits;
    while ((std::size_t{1} << b) < need) ++b;
    reset(b);
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    for (std::uint32_t e = 0; e < entries.size(); ++e) {
      std::size_t i = table_slot(entries[e].key, bits);
      while (stamp[i] == current) i = (i + 1) & mask;
      stamp[i] = current;
      table[i] = e;
    }
  }
};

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

// Division by a basis over the rationals, the steps of packed::reduce.
// `vanishes`: Buchberger's criterion for one pair of a monic basis, whether
// S(basis[i], basis[j]) (their lcm given) reduces to zero. The basis must
// outlive the object; calls from several threads at once are safe, each
// thread with a Workspace of its own.
class SPairCheck {
 public:
  // The scratch of the divisions, kept by a caller across its calls (a
  // proof runs thousands of them on each of its threads) so that they
  // allocate only while it grows. One thread at a time.
  class Workspace {
   public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    struct Parts;  // kept out of this header

   private:
    friend class SPairCheck;
    std::unique_ptr<Parts> parts_;
  };

  SPairCheck(const std::vector<Poly>& basis, const Ring& r);
  ~SPairCheck();
  SPairCheck(const SPairCheck&) = delete;
  SPairCheck& operator=(const SPairCheck&) = delete;
  bool vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm, Workspace& ws) const;
  // With a workspace of its own.
  bool vanishes(std::size_t i, std::size_t j, const std::uint32_t* lcm) const;
  // Whether q reduces to zero by the basis.
  bool reduces_to_zero(const Poly& q, Workspace& ws) const;
  bool reduces_to_zero(const Poly& q) const;
  // The remainder of the monomial (packed) on division by the basis.
  Poly normal_form(const std::uint32_t* monomial, Workspace& ws) const;
  Poly normal_form(const std::uint32_t* monomial) const;
  // The remainder of q, read from term `first` on, on division by the basis.
  Poly remainder(const Poly& q, std::size_t first, Workspace& ws) const;
  Poly remainder(const Poly& q, std::size_t first) const;

  struct Impl;  // FLINT's rationals, kept out of this header

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vortanix::groebner::packed
