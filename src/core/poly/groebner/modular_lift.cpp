// The lift of modular bases to the rationals: residues combined prime by
// prime (CRT) and each coefficient's fraction reconstructed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/groebner/modular_internal.hpp"

namespace vortanix::groebner::packed::detail {

bool same_shape(const std::vector<ModPoly>& a, const std::vector<ModPoly>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].exps != b[i].exps) return false;
  return true;
}

// The fraction of a coefficient: modular's reconstruction under the
// lowest-terms rule |n|, d ≤ ⌊√⌊m/2⌋⌋ (for the odd moduli of the lifts,
// FLINT's half-gcd does it, several times faster on the thousands of bits of
// a lex lift), on machine words below 2^62 (the lift of one or two primes).
// `rule` is lowest_terms_rule(m), made once per modulus.
std::optional<BigRat> reconstruct(const BigInt& a, const BigInt& m,
                                  const modular::ReconstructionRule& rule) {
  BigRat out;
  bool found = false;
  if (mpz_sgn(a.raw()) >= 0 && mpz_cmp(a.raw(), m.raw()) < 0) {
    found = modular::reconstruct_rational(out, a, m, rule);
  } else {
    BigInt residue;
    mpz_fdiv_r(residue.raw(), a.raw(), m.raw());
    found = modular::reconstruct_rational(out, residue, m, rule);
  }
  if (!found) return std::nullopt;
  return out;
}

std::optional<BigRat> reconstruct(const BigInt& a, const BigInt& m) {
  if (mpz_sizeinbase(m.raw(), 2) <= 62) {
    BigInt residue;
    mpz_fdiv_r(residue.raw(), a.raw(), m.raw());
    BigRat out;
    if (!modular::reconstruct_rational_word(out, mpz_get_ui(residue.raw()), mpz_get_ui(m.raw())))
      return std::nullopt;
    return out;
  }
  return reconstruct(a, m, modular::lowest_terms_rule(m));
}

void combine(Lift& lift, const std::vector<ModPoly>& next, std::uint64_t p) {
  if (lift.residues.empty())
    for (const ModPoly& g : lift.shape) {
      std::vector<BigInt> row;
      row.reserve(g.size());
      for (std::uint64_t c : g.coefs) row.emplace_back(static_cast<unsigned long>(c));
      lift.residues.push_back(std::move(row));
    }
  const std::uint64_t m_inv = modular::crt_inverse(lift.modulus, p);
  for (std::size_t i = 0; i < next.size(); ++i)
    for (std::size_t j = 0; j < next[i].size(); ++j)
      modular::crt_step(lift.residues[i][j], lift.modulus, next[i].coefs[j], p, m_inv);
  mpz_mul_ui(lift.modulus.raw(), lift.modulus.raw(), p);
}

Lift start_lift(std::vector<ModPoly> basis, std::uint64_t p) {
  Lift lift;
  lift.shape = std::move(basis);
  lift.modulus = BigInt(static_cast<unsigned long>(p));
  lift.prime = p;
  return lift;
}

std::optional<std::vector<Poly>> reconstruct_all(const Lift& lift) {
  const std::optional<modular::ReconstructionRule> rule =
      lift.residues.empty() ? std::nullopt
                            : std::optional(modular::lowest_terms_rule(lift.modulus));
  std::vector<Poly> out;
  out.reserve(lift.shape.size());
  for (std::size_t i = 0; i < lift.shape.size(); ++i) {
    Poly g;
    g.exps = lift.shape[i].exps;
    const std::size_t size = lift.shape[i].size();
    g.coefs.resize(size);  // each fraction is written in its place
    for (std::size_t j = 0; j < size; ++j) {
      if (lift.residues.empty()) {
        if (!modular::reconstruct_rational_word(g.coefs[j], lift.shape[i].coefs[j], lift.prime))
          return std::nullopt;
        continue;
      }
      auto q = reconstruct(lift.residues[i][j], lift.modulus, *rule);
      if (!q) return std::nullopt;
      mpq_swap(g.coefs[j].raw(), q->raw());
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Compared in place (modular::agrees_mod), without an inverse.
bool agrees_mod(const std::vector<Poly>& lifted, const std::vector<ModPoly>& basis,
                std::uint64_t p) {
  if (lifted.size() != basis.size()) return false;
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    const Poly& g = lifted[i];
    if (g.exps != basis[i].exps) return false;
    for (std::size_t j = 0; j < g.size(); ++j)
      if (!modular::agrees_mod(g.coefs[j], basis[i].coefs[j], p)) return false;
  }
  return true;
}

// Whether every numerator and denominator of the basis has at most half the
// bits of the modulus less a margin of 4: residues that do not lift to the
// basis give a fraction that small for one coefficient about once in 2^8,
// and for all of them hardly ever.
bool far_below_bound(const std::vector<Poly>& basis, const BigInt& modulus) {
  constexpr std::size_t kMargin = 4;
  const std::size_t bits = mpz_sizeinbase(modulus.raw(), 2);
  if (bits < 2 * kMargin + 16) return false;
  const std::size_t limit = bits / 2 - kMargin;
  for (const Poly& g : basis)
    for (const BigRat& c : g.coefs)
      if (mpz_sizeinbase(mpq_numref(c.raw()), 2) > limit ||
          mpz_sizeinbase(mpq_denref(c.raw()), 2) > limit)
        return false;
  return true;
}

}  // namespace vortanix::groebner::packed::detail
