#include "core/modular/probable_prime.hpp"

#include <gmp.h>

#include <algorithm>
#include <cstdint>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::number_theory {
namespace {

struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  operator mpz_ptr() { return v; }  // NOLINT: a scratch value passed to GMP calls
};

// Exponent bits per modular power: 2^v for v below 2^kChunk is a shift, so a
// chunk costs kChunk squarings and one short division.
constexpr unsigned kChunk = 10;
// Squarings (or Lucas doubling steps) between two polls.
constexpr std::uint64_t kPollEvery = 64;

// x = 2^d mod n, by chunks of the exponent from its top bits down.
void pow2_polled(mpz_ptr x, mpz_srcptr d, mpz_srcptr n) {
  Z e;
  mpz_set_ui(x, 1);
  mpz_setbit(e, kChunk);
  std::uint64_t done = 0;
  for (std::size_t hi = mpz_sizeinbase(d, 2); hi > 0;) {
    const std::size_t c = std::min<std::size_t>(kChunk, hi);
    const std::size_t lo = hi - c;
    unsigned long v = 0;
    for (std::size_t b = hi; b-- > lo;) v = 2 * v + static_cast<unsigned long>(mpz_tstbit(d, b));
    if (mpz_cmp_ui(x, 1) != 0) {
      if (c != kChunk) {
        mpz_set_ui(e, 0);
        mpz_setbit(e, c);
      }
      mpz_powm(x, x, e, n);
    }
    mpz_mul_2exp(x, x, v);
    mpz_mod(x, x, n);
    hi = lo;
    if ((done += c) >= kPollEvery) {
      done = 0;
      budget::poll();
    }
  }
}

}  // namespace

bool is_strong_probable_prime_base2_polled(const BigInt& big) {
  mpz_srcptr n = big.raw();
  Z d, x, m1;
  mpz_sub_ui(m1, n, 1);
  const mp_bitcnt_t s = mpz_scan1(m1, 0);
  mpz_fdiv_q_2exp(d, m1, s);
  pow2_polled(x, d, n);
  if (mpz_cmp_ui(x.v, 1) == 0 || mpz_cmp(x, m1) == 0) return true;
  for (mp_bitcnt_t r = 1; r < s; ++r) {
    if (r % kPollEvery == 0) budget::poll();
    mpz_mul(x, x, x);
    mpz_mod(x, x, n);
    if (mpz_cmp(x, m1) == 0) return true;
    if (mpz_cmp_ui(x.v, 1) == 0) return false;
  }
  return false;
}

bool is_lucas_probable_prime_polled(const BigInt& big) {
  mpz_srcptr n = big.raw();
  // A square has no D with (D/n) = -1.
  if (mpz_perfect_square_p(n)) return false;
  // Selfridge: the first D of 5, -7, 9, -11, … with (D/n) = -1; P = 1 and
  // Q = (1 - D)/4.
  long D = 5;
  for (std::uint64_t i = 0;; ++i, D = D > 0 ? -(D + 2) : -D + 2) {
    if (i % kPollEvery == kPollEvery - 1) budget::poll();
    Z dz;
    mpz_set_si(dz, D);
    const int j = mpz_jacobi(dz, n);
    if (j == -1) break;
    // n above 2^64 and |D| small: a common factor is a proper one.
    if (j == 0) return false;
  }
  const long Q = (1 - D) / 4;
  // U_k, V_k, Q^k for the prefixes k of n + 1, top bit first; halving mod n
  // adds n to odd values first (n is odd).
  Z k, U, V, Qk, t;
  mpz_add_ui(k, n, 1);
  mpz_set_ui(U, 1);
  mpz_set_ui(V, 1);
  mpz_set_si(Qk, Q);
  mpz_mod(Qk, Qk, n);
  const auto halve = [&](mpz_ptr a) {
    if (mpz_odd_p(a)) mpz_add(a, a, n);
    mpz_fdiv_q_2exp(a, a, 1);
  };
  const std::size_t bits = mpz_sizeinbase(k, 2);
  for (std::size_t b = bits - 1; b-- > 0;) {
    if (b % kPollEvery == 0) budget::poll();
    // k -> 2k: U_2k = U_k·V_k, V_2k = V_k^2 - 2·Q^k, Q^2k = (Q^k)^2.
    mpz_mul(U, U, V);
    mpz_mod(U, U, n);
    mpz_mul(V, V, V);
    mpz_submul_ui(V, Qk, 2);
    mpz_mod(V, V, n);
    mpz_mul(Qk, Qk, Qk);
    mpz_mod(Qk, Qk, n);
    if (mpz_tstbit(k, b)) {
      // k -> k + 1: U = (P·U + V)/2, V = (D·U + P·V)/2, Q^(k+1) = Q^k·Q.
      mpz_mul_si(t, U, D);
      mpz_add(U, U, V);
      halve(U);
      mpz_add(V, V, t);
      mpz_mod(V, V, n);
      halve(V);
      mpz_mul_si(Qk, Qk, Q);
      mpz_mod(Qk, Qk, n);
    }
  }
  mpz_mod(U, U, n);
  return mpz_sgn(U.v) == 0;
}

bool is_probable_prime_polled(const BigInt& n) {
  return is_strong_probable_prime_base2_polled(n) && is_lucas_probable_prime_polled(n);
}

}  // namespace vortanix::number_theory
