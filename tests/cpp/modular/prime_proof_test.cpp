// The polled Jacobi-sum proof against FLINT: each check equals FLINT's own
// check function on primes and composites, and the verdicts agree with
// fmpz_is_prime (a composite is never called prime, a prime at most left
// open) on primes, semiprimes, Carmichael numbers and strong pseudoprimes
// to base 2.
#include "core/modular/prime_proof.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/aprcl.hpp"
#include "core/flint/integer_ops.hpp"

namespace vortanix {
namespace {

void no_poll() {}

BigInt next_probable_prime(const BigInt& from) {
  BigInt r;
  mpz_nextprime(r.raw(), from.raw());
  return r;
}

BigInt pow10_plus(unsigned d, unsigned long add) {
  BigInt r;
  mpz_ui_pow_ui(r.raw(), 10, d);
  mpz_add_ui(r.raw(), r.raw(), add);
  return r;
}

// (q, p, k) with p^k exactly dividing q - 1: every branch of the checks.
const std::vector<std::pair<unsigned long, std::pair<unsigned long, unsigned long>>> kPairs = {
    {3, {2, 1}},   {5, {2, 2}},   {7, {3, 1}},    {11, {5, 1}},   {13, {2, 2}}, {13, {3, 1}},
    {17, {2, 4}},  {19, {3, 2}},  {29, {7, 1}},   {41, {2, 3}},   {41, {5, 1}}, {23, {11, 1}},
    {53, {13, 1}}, {97, {2, 5}},  {101, {5, 2}},  {109, {3, 3}},  {193, {2, 6}}, {71, {7, 1}},
    {43, {7, 1}},  {73, {2, 3}},  {73, {3, 2}},   {2017, {2, 5}}, {181, {2, 2}}};

TEST(PrimeProof, ChecksEqualFlints) {
  std::vector<BigInt> ns;
  for (unsigned d : {25u, 60u}) {
    const BigInt p = next_probable_prime(pow10_plus(d, 0));
    const BigInt q = next_probable_prime(pow10_plus(d / 2, 7));
    ns.push_back(p);
    BigInt m;
    mpz_mul(m.raw(), p.raw(), q.raw());
    ns.push_back(m);
    mpz_add_ui(m.raw(), p.raw(), 2);  // odd, mostly composite
    ns.push_back(m);
  }
  for (const BigInt& n : ns)
    for (const auto& [q, pk] : kPairs) {
      if (mpz_divisible_ui_p(n.raw(), q)) continue;
      EXPECT_EQ(flint::aprcl_check_polled(n, q, pk.first, pk.second, &no_poll),
                flint::aprcl_check_flint(n, q, pk.first, pk.second))
          << n.to_string() << " q=" << q << " p=" << pk.first << " k=" << pk.second;
    }
}

TEST(PrimeProof, VerdictsAgreeWithFlint) {
  std::vector<BigInt> ns;
  int primes = 0;
  for (unsigned d : {20u, 40u, 70u, 100u}) {
    BigInt p = pow10_plus(d, 0);
    for (int i = 0; i < 3; ++i) {
      p = next_probable_prime(p);
      ns.push_back(p);
      ++primes;
    }
    BigInt m;
    const BigInt q = next_probable_prime(pow10_plus(d / 3 + 5, 3));
    mpz_mul(m.raw(), p.raw(), q.raw());
    ns.push_back(m);
  }
  // Carmichael numbers (6k+1)(12k+1)(18k+1) above 2^64, many of which pass
  // the strong test to base 2.
  int carmichael = 0;
  for (unsigned long k = 100000; carmichael < 12; ++k) {
    BigInt a(6 * k + 1), b(12 * k + 1), c(18 * k + 1);
    if (!mpz_probab_prime_p(a.raw(), 30) || !mpz_probab_prime_p(b.raw(), 30) ||
        !mpz_probab_prime_p(c.raw(), 30))
      continue;
    BigInt m;
    mpz_mul(m.raw(), a.raw(), b.raw());
    mpz_mul(m.raw(), m.raw(), c.raw());
    if (mpz_sizeinbase(m.raw(), 2) <= 64) continue;
    ns.push_back(m);
    ++carmichael;
  }
  // Strong pseudoprimes to base 2 of the form (k+1)(2k+1), k+1 and 2k+1
  // prime, above 2^64.
  int strong = 0;
  for (unsigned long k = 1ul << 33; strong < 6; ++k) {
    BigInt a(k + 1), b(2 * k + 1), m, d, x, m1;
    if (!mpz_probab_prime_p(a.raw(), 30) || !mpz_probab_prime_p(b.raw(), 30)) continue;
    mpz_mul(m.raw(), a.raw(), b.raw());
    mpz_sub_ui(m1.raw(), m.raw(), 1);
    const mp_bitcnt_t r = mpz_scan1(m1.raw(), 0);
    mpz_fdiv_q_2exp(d.raw(), m1.raw(), r);
    mpz_powm(x.raw(), BigInt(2).raw(), d.raw(), m.raw());
    bool passes = mpz_cmp_ui(x.raw(), 1) == 0 || mpz_cmp(x.raw(), m1.raw()) == 0;
    for (mp_bitcnt_t i = 1; i < r && !passes; ++i) {
      mpz_powm_ui(x.raw(), x.raw(), 2, m.raw());
      passes = mpz_cmp(x.raw(), m1.raw()) == 0;
    }
    if (!passes) continue;
    ns.push_back(m);
    ++strong;
  }
  int undecided = 0;
  for (const BigInt& n : ns) {
    const bool prime = flint::proved_prime(n);
    switch (flint::aprcl_prove_polled(n, &no_poll)) {
      case flint::AprclVerdict::Prime: EXPECT_TRUE(prime) << n.to_string(); break;
      case flint::AprclVerdict::Composite: EXPECT_FALSE(prime) << n.to_string(); break;
      case flint::AprclVerdict::Undecided: ++undecided; break;
    }
    EXPECT_EQ(number_theory::is_prime_proved_polled(n), prime) << n.to_string();
  }
  EXPECT_LT(undecided, primes / 4);
}

TEST(PrimeProof, StopsOnTheBudget) {
  const BigInt p = next_probable_prime(pow10_plus(600, 0));
  budget::Guard guard(Budget{BudgetDuration::from_nanos(50'000'000), std::nullopt, std::nullopt});
  EXPECT_THROW(number_theory::is_prime_proved_polled(p), budget::Stop);
}

}  // namespace
}  // namespace vortanix
