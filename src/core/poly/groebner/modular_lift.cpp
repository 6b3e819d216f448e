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

namespace {

// n/d with |n|, d <= sqrt(m/2) and n/d = a mod m, if any, by the extended
// Euclidean algorithm on (m, a) stopped at the bound.
std::optional<BigRat> reconstruct_euclid(const BigInt& a, const BigInt& m) {
  BigInt bound;
  mpz_fdiv_q_2exp(bound.raw(), m.raw(), 1);
  mpz_sqrt(bound.raw(), bound.raw());
  BigInt r0 = m, r1 = a, s0(0), s1(1), q, t;
  while (mpz_cmp(r1.raw(), bound.raw()) > 0) {
    mpz_fdiv_q(q.raw(), r0.raw(), r1.raw());
    mpz_submul(r0.raw(), q.raw(), r1.raw());
    std::swap(r0, r1);
    mpz_submul(s0.raw(), q.raw(), s1.raw());
    std::swap(s0, s1);
  }
  if (mpz_cmpabs(s1.raw(), bound.raw()) > 0 || s1.is_zero()) return std::nullopt;
  mpz_gcd(t.raw(), r1.raw(), s1.raw());
  if (mpz_cmp_ui(t.raw(), 1) != 0) return std::nullopt;
  return BigRat(r1, s1);
}

// The same fraction by FLINT's reconstruction, several times faster on the
// thousands of bits of a lex lift. For odd m both bound |n| and d by
// ⌊√((m − 1)/2)⌋, below which the fraction is unique, so both give the same
// answer; FLINT wants 0 ≤ a < m, and anything else takes the loop above.
// reconstruct_euclid on machine words, for a modulus below 2^62 (the lift
// of one or two primes): the same steps, so the same fraction.
// Written into `out`, the place the fraction is kept: a BigRat made and
// moved costs an allocation each time.
bool reconstruct_word(std::uint64_t a, std::uint64_t m, BigRat& out) {
  std::uint64_t bound = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(m / 2)));
  while (bound * bound > m / 2) --bound;
  while ((bound + 1) * (bound + 1) <= m / 2) ++bound;
  std::int64_t r0 = static_cast<std::int64_t>(m), r1 = static_cast<std::int64_t>(a), s0 = 0,
               s1 = 1;
  while (static_cast<std::uint64_t>(r1) > bound) {
    const std::int64_t q = r0 / r1;
    r0 -= q * r1;
    std::swap(r0, r1);
    s0 -= q * s1;
    std::swap(s0, s1);
  }
  const std::uint64_t d = static_cast<std::uint64_t>(s1 < 0 ? -s1 : s1);
  if (d > bound || d == 0 || std::gcd(static_cast<std::uint64_t>(r1), d) != 1) return false;
  mpq_set_si(out.raw(), s1 < 0 ? -r1 : r1, d);
  return true;
}

}  // namespace

std::optional<BigRat> reconstruct(const BigInt& a, const BigInt& m) {
  if (mpz_sgn(a.raw()) >= 0 && mpz_cmp(a.raw(), m.raw()) < 0 &&
      mpz_sizeinbase(m.raw(), 2) <= 62) {
    BigRat out;
    if (!reconstruct_word(mpz_get_ui(a.raw()), mpz_get_ui(m.raw()), out)) return std::nullopt;
    return out;
  }
  if (mpz_sgn(a.raw()) < 0 || mpz_cmp(a.raw(), m.raw()) >= 0 || mpz_even_p(m.raw()) ||
      mpz_cmp_ui(m.raw(), 2) < 0)
    return reconstruct_euclid(a, m);
  BigRat out;
  if (!flint::reconstruct_rational(out, flint::integer_from_big_int(a),
                                   flint::integer_from_big_int(m)))
    return std::nullopt;
  return out;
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
  std::vector<Poly> out;
  out.reserve(lift.shape.size());
  for (std::size_t i = 0; i < lift.shape.size(); ++i) {
    Poly g;
    g.exps = lift.shape[i].exps;
    const std::size_t size = lift.shape[i].size();
    g.coefs.resize(size);  // each fraction is written in its place
    for (std::size_t j = 0; j < size; ++j) {
      if (lift.residues.empty()) {
        if (!reconstruct_word(lift.shape[i].coefs[j], lift.prime, g.coefs[j])) return std::nullopt;
        continue;
      }
      auto q = reconstruct(lift.residues[i][j], lift.modulus);
      if (!q) return std::nullopt;
      mpq_swap(g.coefs[j].raw(), q->raw());
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Compared in place: a/d is b modulo p when p does not divide d and
// a = b·d there, so no inverse is taken.
bool agrees_mod(const std::vector<Poly>& lifted, const std::vector<ModPoly>& basis,
                std::uint64_t p) {
  if (lifted.size() != basis.size()) return false;
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    const Poly& g = lifted[i];
    if (g.exps != basis[i].exps) return false;
    for (std::size_t j = 0; j < g.size(); ++j) {
      const BigRat& c = g.coefs[j];
      const std::uint64_t den = mpz_fdiv_ui(mpq_denref(c.raw()), p);
      if (den == 0 ||
          mpz_fdiv_ui(mpq_numref(c.raw()), p) != mul_mod(basis[i].coefs[j], den, p))
        return false;
    }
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
