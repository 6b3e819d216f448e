#pragma once
// Word-modulus steps for loops that build many small images (the modular
// resultant): residue arithmetic, images at a point as NmodPoly, their
// resultant and interpolation, and the Chinese-remainder step of a
// FlintInteger by a word prime. No FLINT header is needed to call
// them; shapes FLINT would abort on are internal faults.
#include <cstdint>
#include <span>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/nmod_poly.hpp"

namespace vortanix::flint {

// FLINT's residue arithmetic modulo one word n ≥ 2 (else an internal fault),
// by the precomputed inverse of nmod_t; operands are residues in [0, n).
// Out of line: for loops whose cost lies elsewhere (maps, allocation).
class WordModulus {
 public:
  explicit WordModulus(std::uint64_t n);
  std::uint64_t n() const { return n_; }
  std::uint64_t add(std::uint64_t a, std::uint64_t b) const;
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const;

 private:
  std::uint64_t n_, ninv_, norm_;
};

// One term c·y^e·x^dx of a polynomial in x whose coefficients are
// polynomials in y, c a residue.
struct WordTerm {
  std::uint32_t dx;
  std::uint32_t e;
  std::uint64_t c;
};
// What nmod_image_at does when the coefficient of x^deg vanishes at a.
enum class VanishingTop {
  GiveUp,     // return false, out left unspecified
  Normalise,  // keep the image, of lower degree (zero when every coefficient vanishes)
};
// out := Σ c·a^e·x^dx over the terms, modulo out's modulus, every dx ≤ deg;
// false only when the coefficient of x^deg vanishes and `top` says GiveUp.
// `powers` is scratch (the powers of a, reused across terms).
bool nmod_image_at(NmodPoly& out, std::span<const WordTerm> terms, std::uint32_t deg,
                   std::uint64_t a, std::vector<std::uint64_t>& powers,
                   VanishingTop top = VanishingTop::GiveUp);

// The resultant of a and b, of one prime modulus (else an internal fault).
std::uint64_t nmod_resultant(const NmodPoly& a, const NmodPoly& b);
// out := the polynomial of length < n through (xs_i, ys_i), for n points at
// distinct residues xs of out's prime modulus (sizes that differ, and a
// repeated point, are an internal fault).
void nmod_interpolate(NmodPoly& out, std::span<const std::uint64_t> xs,
                      std::span<const std::uint64_t> ys);

}  // namespace vortanix::flint
