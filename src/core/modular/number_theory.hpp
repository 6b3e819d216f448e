#pragma once
// Integer number theory on decimal texts: every argument arrives as text and
// every result that can be large leaves as text, so integers of any size pass
// unchanged. The arithmetic is FLINT's and GMP's, in number_theory.cpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/modular/modular_error.hpp"

namespace vortanix {

struct IntegerFactorization {
  std::int32_t sign = 1;  // -1 or 1
  // (prime as decimal text, exponent) in FLINT's order, primes ascending.
  std::vector<std::pair<std::string, std::uint64_t>> factors;
};

namespace number_theory {

using NtResult = NumberTheoryOpError;

// Surrounding white space is removed; inside, ASCII white space is skipped,
// one sign may stand before the first digit and underscores may separate
// digits. Anything else is "invalid decimal integer string".
std::expected<BigInt, NtResult> parse_decimal(std::string_view text);

std::expected<bool, NtResult> isprime(std::string_view n);
// factorint, totient and nextprime run in stages (factor_integer.hpp) and
// throw budget::Stop when the budget runs out or cancellation is requested.
std::expected<IntegerFactorization, NtResult> factorint(std::string_view n);
std::expected<std::int32_t, NtResult> jacobi(std::string_view a, std::string_view n);
std::expected<std::string, NtResult> nthroot_mod(std::string_view a, std::uint64_t k,
                                                 std::string_view p);
// The smallest e >= 0 with base^e = residue (mod modulus), the modulus prime:
// Pohlig-Hellman over the factors of the base's order, each prime piece by
// baby-step giant-step with a bounded table. A stop of the budget or a
// cancellation is thrown as budget::Stop.
std::expected<std::string, NtResult> discrete_log(std::string_view residue, std::string_view base,
                                                  std::string_view modulus);
std::expected<std::string, NtResult> totient(std::string_view n);
std::expected<std::string, NtResult> nextprime(std::string_view n, bool proved);

// The inverse of a modulo m in [0, m); nothing when m <= 0 or gcd(a, m) != 1.
std::optional<BigInt> mod_inverse(const BigInt& a, const BigInt& m);
bool is_odd(const BigInt& n);
// The non-negative lcm (GMP's mpz_lcm): 0 when a or b is 0.
BigInt lcm(const BigInt& a, const BigInt& b);
// acc = lcm(acc, b) in place, and acc = lcm(acc, the denominator of q)
// without a copy of it: the loops that clear denominators.
void lcm_assign(BigInt& acc, const BigInt& b);
void lcm_assign_den(BigInt& acc, const BigRat& q);

}  // namespace number_theory

// The quadratic character n -> (n | q) of an odd, square-free conductor q >= 3.
class DirichletChi {
 public:
  static std::expected<DirichletChi, NumberTheoryOpError> make(std::string_view conductor);
  const BigInt& conductor() const { return q_; }
  std::expected<std::int32_t, NumberTheoryOpError> eval(std::string_view n) const;
  std::string fmt() const { return q_.to_string(); }

 private:
  explicit DirichletChi(BigInt q) : q_(std::move(q)) {}
  BigInt q_;
};

}  // namespace vortanix
