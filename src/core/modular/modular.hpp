#pragma once
// The modular toolkit over integer polynomials: images modulo a word-size
// prime, lucky primes, coefficient bounds, Chinese remaindering back to the
// integers with symmetric representatives, and rational reconstruction.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/flint/integer_ops.hpp"
#include "core/kernel/number.hpp"
#include "core/modular/modular_error.hpp"
#include "core/modular/multipoly_fp.hpp"
#include "core/modular/prime.hpp"
#include "core/poly/mpoly.hpp"

namespace vortanix {
namespace modular {

// InvalidModulus unless p is prime.
std::expected<MultiPolyFp, ModularOpError> reduce_mod_p(const MultiPoly& poly, std::uint64_t p);
// c mod p in [0, p); p = 0 is an internal fault.
std::uint64_t reduce_coefficient(const BigInt& c, std::uint64_t p);
// q mod the prime p in [0, p); absent when p divides the denominator; p = 0
// is an internal fault.
std::optional<std::uint64_t> reduce_rational(const BigRat& q, std::uint64_t p);
// Whether num/den (den > 0), or q, is the residue r in [0, p) modulo the
// prime p > 0, that is whether reduce_rational gives r: p does not divide
// den and num = r·den there, so no inverse is taken. Inline: the lifts call
// it once per coefficient and prime.
namespace detail {
inline bool agrees_mod(mpz_srcptr num, mpz_srcptr den, std::uint64_t r, std::uint64_t p) {
  const std::uint64_t d = mpz_fdiv_ui(den, p);
  if (d == 0) return false;
  const std::uint64_t rd =
      p < (std::uint64_t{1} << 32) ? mul_mod_below_2_32(r, d, p) : mul_mod(r, d, p);
  return mpz_fdiv_ui(num, p) == rd;
}
}  // namespace detail
inline bool agrees_mod(const BigInt& num, const BigInt& den, std::uint64_t r, std::uint64_t p) {
  return detail::agrees_mod(num.raw(), den.raw(), r, p);
}
inline bool agrees_mod(const BigRat& q, std::uint64_t r, std::uint64_t p) {
  return detail::agrees_mod(mpq_numref(q.raw()), mpq_denref(q.raw()), r, p);
}
// A bound on every coefficient of every factor of poly over Z: 2^d·max|c|
// in one variable of degree d, 2^D·|poly|_1 in several, D the sum of the
// degrees in each variable; 1 for the zero polynomial.
BigInt mignotte_bound(const MultiPoly& poly);
// Rational reconstruction: the fraction n/d ≡ a (mod m) read off the
// extended Euclidean algorithm on (m, a) at its first remainder n with
// |n| ≤ num (d the cofactor of a there), then accepted when 0 < d ≤ den and
// the check holds. A zero residue is 0/1 under every rule. When 2·num·den < m
// at most one fraction in lowest terms meets the bounds, and this finds it.
struct ReconstructionRule {
  enum class Check {
    lowest_terms,      // gcd(n, d) = 1
    unit_denominator,  // gcd(d, m) = 1, so that n/d stands for a (n/d is then in lowest terms)
  };
  BigInt num;
  BigInt den;
  Check check = Check::lowest_terms;
  // Set by unique_rule: above a word, FLINT's half-gcd reconstruction gives
  // the same answer faster.
  bool unique = false;
};
// |n|, d ≤ ⌊√⌊m/2⌋⌋ with gcd(d, m) = 1: modular_rational_reconstruction's
// rule. For m = 2k² the bounds meet (2k² = m) and k/1 is taken where a
// unique-answer rule would give nothing.
ReconstructionRule balanced_rule(const BigInt& m);
// |n|, d ≤ ⌊√((m − 1)/2)⌋ in lowest terms: the answer is unique, and it is
// the one FLINT's fmpq_reconstruct_fmpz gives.
ReconstructionRule unique_rule(const BigInt& m);
// |n|, d ≤ ⌊√⌊m/2⌋⌋ in lowest terms: the rule of the Gröbner lifts, which for
// odd m is unique_rule.
ReconstructionRule lowest_terms_rule(const BigInt& m);
// The fraction for 0 ≤ a < m (else an internal fault), into `out`; false,
// `out` left unspecified, when the rule refuses it.
bool reconstruct_rational(BigRat& out, const BigInt& a, const BigInt& m,
                          const ReconstructionRule& rule);
// lowest_terms_rule's reconstruction for a modulus below 2^62 on machine
// words: the same steps, so the same fraction, without big integers.
bool reconstruct_rational_word(BigRat& out, std::uint64_t a, std::uint64_t m);

// (a, b) with b > 0, a = b*n (mod m), |a|, b <= floor(sqrt(m/2)) and
// gcd(b, m) = 1 (the balanced rule on n mod m); nothing when m < 2 or the
// rule refuses.
std::optional<std::pair<BigInt, BigInt>> rational_reconstruction(const BigInt& n, const BigInt& m);

struct Image {
  const MultiPolyFp* poly;
  std::uint64_t prime;
};
// The integer polynomial whose coefficients are the symmetric CRT lifts of
// the images'. Every image shares the first one's variables and is taken
// modulo its own modulus, which must be the paired prime, prime, and distinct
// from the others' (IncompatibleImages otherwise).
std::expected<MultiPoly, ModularOpError> lift_crt(std::span<const Image> images);

// One step of Chinese remaindering (x in [0, m) to the value in [0, m·p)
// that is also r modulo p, with m_inv = crt_inverse(m, p)): FLINT's layer
// holds it, below poly/, which calls it too.
using flint::crt_step;
// The inverse of m modulo the prime p; 0 when p divides m.
std::uint64_t crt_inverse(const BigInt& m, std::uint64_t p);
// Chinese remaindering of two big moduli: for coprime m ≥ 1 and q ≥ 1,
// x in [0, m) and r in [0, q), x becomes the value in [0, m·q) that is x
// modulo m and r modulo q, and m becomes m·q. Moduli not coprime are an
// internal fault.
void crt_combine(BigInt& x, BigInt& m, const BigInt& r, const BigInt& q);

// The inverse of value modulo m as a (value, modulus) residue; nothing for 0.
std::optional<std::pair<std::uint64_t, std::uint64_t>> residue_inverse(std::uint64_t value,
                                                                       std::uint64_t m);

}  // namespace modular

// The smallest prime below 1,000,000 that is not in `used` and does not divide
// d (d = 0: any); none left is an internal fault.
std::uint64_t select_lucky_prime(const BigInt& d, std::span<const std::uint64_t> used);

}  // namespace vortanix
