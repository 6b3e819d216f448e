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
// A bound on every coefficient of every factor of poly over Z: 2^d·max|c|
// in one variable of degree d, 2^D·|poly|_1 in several, D the sum of the
// degrees in each variable; 1 for the zero polynomial.
BigInt mignotte_bound(const MultiPoly& poly);
// (a, b) with b > 0, a = b*n (mod m), |a|, b <= floor(sqrt(m/2)) and
// gcd(b, m) = 1; nothing when m < 2 or no such pair exists.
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

// One step of Chinese remaindering: x in [0, m) becomes the value in
// [0, m·p) that is x modulo m and r modulo p, for a prime p not dividing m,
// r < p and m_inv = crt_inverse(m, p). x stays as it is when p divides m.
void crt_step(BigInt& x, const BigInt& m, std::uint64_t r, std::uint64_t p, std::uint64_t m_inv);
// The inverse of m modulo the prime p; 0 when p divides m.
std::uint64_t crt_inverse(const BigInt& m, std::uint64_t p);

// The inverse of value modulo m as a (value, modulus) residue; nothing for 0.
std::optional<std::pair<std::uint64_t, std::uint64_t>> residue_inverse(std::uint64_t value,
                                                                       std::uint64_t m);

}  // namespace modular

// The smallest prime below 1,000,000 that is not in `used` and does not divide
// d (d = 0: any); none left is an internal fault.
std::uint64_t select_lucky_prime(const BigInt& d, std::span<const std::uint64_t> used);

}  // namespace vortanix
