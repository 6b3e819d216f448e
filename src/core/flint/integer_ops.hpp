#pragma once
// Number theory on FLINT integers, beside FlintInteger so that the widely
// included integer.hpp stays small: primality, symbols and roots modulo a
// prime, the multimodular Chinese remainder, and in-place steps for loops. Rational
// reconstruction is modular/'s; word-size functions are in word.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/kernel/number.hpp"

namespace vortanix::flint {

// FLINT's primality proof (fmpz_is_prime): a proof, a composite, or, past
// what its methods reach, neither.
enum class PrimeProof { composite, prime, undecided };
PrimeProof prime_proof(const BigInt& n);
PrimeProof prime_proof(const FlintInteger& n);
// True only when FLINT proves n prime; false for a composite and when it
// cannot tell.
bool proved_prime(const BigInt& n);
// FLINT's BPSW probable-prime test (fmpz_is_probabprime), n ≥ 0.
bool is_probable_prime(const FlintInteger& n);
// The smallest prime above n, proved or probable (fmpz_nextprime), in place.
void next_prime(FlintInteger& n, bool proved);

// The Jacobi symbol (a/n) for 0 ≤ a < n and an odd n ≥ 3, else an internal
// fault.
int jacobi(const BigInt& a, const BigInt& n);
// A square root of a modulo the prime p (the caller's to ensure), for
// 0 ≤ a < p; nothing when a is not a square. The root FLINT picks
// (fmpz_sqrtmod).
std::optional<FlintInteger> sqrt_mod(const BigInt& a, const BigInt& p);
// a^e mod m in [0, m), for 0 ≤ a < m, e ≥ 0 and m ≥ 1, else an internal
// fault.
FlintInteger pow_mod(const BigInt& a, const BigInt& e, const BigInt& m);

// In-place integer steps for loops that reuse their values.
std::uint64_t bits(const FlintInteger& a);  // of |a|; 0 for 0
bool is_one(const FlintInteger& a);
bool is_even(const FlintInteger& a);
void abs_in_place(FlintInteger& a);
void add_word(FlintInteger& a, std::uint64_t v);
// a mod m in [0, m), m ≥ 1 (0 is an internal fault).
std::uint64_t mod_word(const FlintInteger& a, std::uint64_t m);
// a := a / d for d ≥ 1 dividing a, and out := a / b for b ≠ 0 dividing a
// (a zero divisor is an internal fault; an inexact division is not checked).
void divexact_word(FlintInteger& a, std::uint64_t d);
void divexact(FlintInteger& out, const FlintInteger& a, const FlintInteger& b);
// out := a·b, out := gcd(a, b) (non-negative), out := a mod m in [0, |m|)
// for m ≠ 0 (else an internal fault); out may alias an operand.
void negate(FlintInteger& a);
// acc += a·b.
void addmul(FlintInteger& acc, const FlintInteger& a, const FlintInteger& b);
void mul_into(FlintInteger& out, const FlintInteger& a, const FlintInteger& b);
void gcd_into(FlintInteger& out, const FlintInteger& a, const FlintInteger& b);
void mod_into(FlintInteger& out, const FlintInteger& a, const FlintInteger& m);

// v as a FlintInteger, and a := a·v in place, for any 64-bit word.
FlintInteger integer_from_word(std::uint64_t v);
void mul_word(FlintInteger& a, std::uint64_t v);

// One step of Chinese remaindering: x in [0, m) becomes the value in
// [0, m·p) that is x modulo m and r modulo p, for a prime p not dividing m,
// r < p and m_inv the inverse of m modulo p (modular::crt_inverse). x stays
// as it is when p divides m (m_inv is then 0). p = 0 is an internal fault.
void crt_step(BigInt& x, const BigInt& m, std::uint64_t r, std::uint64_t p, std::uint64_t m_inv);

// The value with the given residues modulo distinct word primes (one each,
// at least one, else an internal fault), in [0, Π p) or as the symmetric
// residue (fmpz_multi_CRT_ui).
FlintInteger multi_crt_words(std::span<const std::uint64_t> residues,
                             std::span<const std::uint64_t> primes, bool symmetric);

// The fraction n/d ≡ a (mod m) with |n|, d ≤ ⌊√((m − 1)/2)⌋ in lowest
// terms, unique when it exists, by FLINT's half-gcd reconstruction; false
// when there is none. m ≥ 3 and 0 ≤ a < m, else an internal fault.
bool reconstruct_unique(BigRat& out, const BigInt& a, const BigInt& m);

}  // namespace vortanix::flint
