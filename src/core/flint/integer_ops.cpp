#include "core/flint/integer_ops.hpp"

#include <string>
#include <type_traits>

#include "core/flint/word.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"
#include <flint/ulong_extras.h>

namespace vortanix::flint {

namespace {
void check_nonzero_divisor(const FlintInteger& b, const char* what) {
  if (b.is_zero()) internal_fault(std::string(what) + ": division by zero");
}
}  // namespace

PrimeProof prime_proof(const FlintInteger& n) {
  install_abort_handler();
  const int r = fmpz_is_prime(raw(n));
  return r == 1 ? PrimeProof::prime : r == 0 ? PrimeProof::composite : PrimeProof::undecided;
}
PrimeProof prime_proof(const BigInt& n) { return prime_proof(integer_from_big_int(n)); }
bool proved_prime(const BigInt& n) { return prime_proof(n) == PrimeProof::prime; }

bool is_probable_prime(const FlintInteger& n) {
  if (n.sign() < 0) internal_fault("is_probable_prime: negative argument");
  return fmpz_is_probabprime(raw(n)) != 0;
}

void next_prime(FlintInteger& n, bool proved) {
  install_abort_handler();
  fmpz_nextprime(raw(n), raw(n), proved ? 1 : 0);
}

int jacobi(const BigInt& a, const BigInt& n) {
  if (n < 3 || mpz_even_p(n.raw()) || a.sign() < 0 || a >= n)
    internal_fault("jacobi: arguments out of range");
  const FlintInteger fa = integer_from_big_int(a), fn = integer_from_big_int(n);
  return fmpz_jacobi(raw(fa), raw(fn));
}

std::optional<FlintInteger> sqrt_mod(const BigInt& a, const BigInt& p) {
  if (p < 2 || a.sign() < 0 || a >= p) internal_fault("sqrt_mod: arguments out of range");
  install_abort_handler();
  const FlintInteger fa = integer_from_big_int(a), fp = integer_from_big_int(p);
  FlintInteger root;
  if (fmpz_sqrtmod(raw(root), raw(fa), raw(fp)) == 0) return std::nullopt;
  return root;
}

FlintInteger pow_mod(const BigInt& a, const BigInt& e, const BigInt& m) {
  if (m.sign() <= 0 || e.sign() < 0 || a.sign() < 0 || a >= m)
    internal_fault("pow_mod: arguments out of range");
  install_abort_handler();
  const FlintInteger fa = integer_from_big_int(a), fe = integer_from_big_int(e),
                     fm = integer_from_big_int(m);
  FlintInteger out;
  fmpz_powm(raw(out), raw(fa), raw(fe), raw(fm));
  return out;
}

std::uint64_t bits(const FlintInteger& a) { return fmpz_bits(raw(a)); }
bool is_one(const FlintInteger& a) { return fmpz_is_one(raw(a)) != 0; }
bool is_even(const FlintInteger& a) { return fmpz_is_even(raw(a)) != 0; }
void abs_in_place(FlintInteger& a) { fmpz_abs(raw(a), raw(a)); }
void add_word(FlintInteger& a, std::uint64_t v) { fmpz_add_ui(raw(a), raw(a), v); }

std::uint64_t mod_word(const FlintInteger& a, std::uint64_t m) {
  if (m == 0) internal_fault("mod_word: division by zero");
  return fmpz_fdiv_ui(raw(a), m);
}

void divexact_word(FlintInteger& a, std::uint64_t d) {
  if (d == 0) internal_fault("divexact_word: division by zero");
  fmpz_divexact_ui(raw(a), raw(a), d);
}

void divexact(FlintInteger& out, const FlintInteger& a, const FlintInteger& b) {
  check_nonzero_divisor(b, "divexact");
  fmpz_divexact(raw(out), raw(a), raw(b));
}

void negate(FlintInteger& a) { fmpz_neg(raw(a), raw(a)); }
void addmul(FlintInteger& acc, const FlintInteger& a, const FlintInteger& b) {
  fmpz_addmul(raw(acc), raw(a), raw(b));
}
void mul_into(FlintInteger& out, const FlintInteger& a, const FlintInteger& b) {
  fmpz_mul(raw(out), raw(a), raw(b));
}
void gcd_into(FlintInteger& out, const FlintInteger& a, const FlintInteger& b) {
  fmpz_gcd(raw(out), raw(a), raw(b));
}
void mod_into(FlintInteger& out, const FlintInteger& a, const FlintInteger& m) {
  check_nonzero_divisor(m, "mod");
  fmpz_mod(raw(out), raw(a), raw(m));
}

FlintInteger integer_from_word(std::uint64_t v) {
  FlintInteger out;
  fmpz_set_ui(raw(out), v);
  return out;
}

void mul_word(FlintInteger& a, std::uint64_t v) { fmpz_mul_ui(raw(a), raw(a), v); }

void crt_step(BigInt& x, const BigInt& m, std::uint64_t r, std::uint64_t p, std::uint64_t m_inv) {
  if (p == 0) internal_fault("division by zero");
  const std::uint64_t t = mul_mod(sub_mod(r, mpz_fdiv_ui(x.raw(), p), p), m_inv, p);
  mpz_addmul_ui(x.raw(), m.raw(), static_cast<unsigned long>(t));
}

FlintInteger multi_crt_words(std::span<const std::uint64_t> residues,
                             std::span<const std::uint64_t> primes, bool symmetric) {
  if (primes.empty() || residues.size() != primes.size())
    internal_fault("multi_crt_words: one residue per prime, at least one");
  install_abort_handler();
  static_assert(std::is_same_v<mp_limb_t, std::uint64_t>);
  fmpz_comb_t comb;
  fmpz_comb_temp_t temp;
  fmpz_comb_init(comb, primes.data(), static_cast<slong>(primes.size()));
  fmpz_comb_temp_init(temp, comb);
  FlintInteger out;
  fmpz_multi_CRT_ui(raw(out), residues.data(), comb, temp, symmetric ? 1 : 0);
  fmpz_comb_temp_clear(temp);
  fmpz_comb_clear(comb);
  return out;
}

bool reconstruct_unique(BigRat& out, const BigInt& a, const BigInt& m) {
  if (mpz_cmp_ui(m.raw(), 3) < 0 || mpz_sgn(a.raw()) < 0 || mpz_cmp(a.raw(), m.raw()) >= 0)
    internal_fault("reconstruct_unique: residue or modulus out of range");
  const FlintInteger fa = integer_from_big_int(a), fm = integer_from_big_int(m);
  FlintInteger num, den;
  if (_fmpq_reconstruct_fmpz(raw(num), raw(den), raw(fa), raw(fm)) == 0) return false;
  fmpz_get_mpz(mpq_numref(out.raw()), raw(num));
  fmpz_get_mpz(mpq_denref(out.raw()), raw(den));
  return true;
}

}  // namespace vortanix::flint
