/*
 * Builds small images of polynomials modulo a word and combines them with FLINT's nmod kernels. A
 * term list in x and y becomes a polynomial in x at one point y = a, two such images give a
 * resultant value, and values at several points interpolate back to a polynomial. Differing moduli
 * or point counts fault before FLINT sees them.
 */
#include "core/flint/nmod_steps.hpp"

#include <algorithm>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

namespace {

nmod_t nmod_of(std::uint64_t n, std::uint64_t ninv, std::uint64_t norm) {
  nmod_t m;
  m.n = n;
  m.ninv = ninv;
  m.norm = norm;
  return m;
}

}  // namespace

WordModulus::WordModulus(std::uint64_t n) {
  if (n < 2) internal_fault("WordModulus: modulus below 2");
  nmod_t m;
  nmod_init(&m, n);
  n_ = m.n;
  ninv_ = m.ninv;
  norm_ = m.norm;
}

std::uint64_t WordModulus::add(std::uint64_t a, std::uint64_t b) const {
  return nmod_add(a, b, nmod_of(n_, ninv_, norm_));
}

std::uint64_t WordModulus::mul(std::uint64_t a, std::uint64_t b) const {
  return nmod_mul(a, b, nmod_of(n_, ninv_, norm_));
}

bool nmod_image_at(NmodPoly& out, std::span<const WordTerm> terms, std::uint32_t deg,
                   std::uint64_t a, std::vector<std::uint64_t>& powers, VanishingTop top) {
  nmod_poly_struct* q = raw(out);
  const nmod_t mod = q->mod;
  const auto len = static_cast<slong>(deg) + 1;
  nmod_poly_zero(q);
  // The sum is formed directly in the buffer, which must first be grown to deg + 1 words and
  // cleared, since fit_length only reserves room.
  nmod_poly_fit_length(q, len);
  std::fill(q->coeffs, q->coeffs + len, 0);
  powers.clear();
  for (const WordTerm& u : terms) {
    // A larger dx would write past the deg + 1 words cleared above.
    if (u.dx > deg) internal_fault("nmod_image_at: term above the degree");
    // powers[k] is a^k, extended only as far as the largest e met so far. With a = 3 modulo 7 and
    // e = 2 it holds 1, 3, 2, so a term with c = 4 adds 8 mod 7 = 1.
    while (powers.size() <= u.e)
      powers.push_back(powers.empty() ? 1 : nmod_mul(powers.back(), a, mod));
    q->coeffs[u.dx] = nmod_add(q->coeffs[u.dx], nmod_mul(u.c, powers[u.e], mod), mod);
  }
  if (q->coeffs[deg] == 0 && top == VanishingTop::GiveUp) return false;
  // Direct writes leave the length at 0, so it is set here and then trimmed of leading zeros,
  // which FLINT requires to be absent.
  _nmod_poly_set_length(q, len);
  _nmod_poly_normalise(q);
  return true;
}

std::uint64_t nmod_resultant(const NmodPoly& a, const NmodPoly& b) {
  if (a.modulus() != b.modulus()) internal_fault("nmod_resultant: moduli differ");
  return nmod_poly_resultant(raw(a), raw(b));
}

void nmod_interpolate(NmodPoly& out, std::span<const std::uint64_t> xs,
                      std::span<const std::uint64_t> ys) {
  if (xs.size() != ys.size()) internal_fault("nmod_interpolate: point counts differ");
  nmod_poly_interpolate_nmod_vec_fast(raw(out), xs.data(), ys.data(),
                                      static_cast<slong>(xs.size()));
}

}  // namespace vortanix::flint
