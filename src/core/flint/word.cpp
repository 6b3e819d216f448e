/*
 * Answers single-word number theory questions through FLINT's ulong_extras routines and returns
 * standard types, settling edge arguments before FLINT is called.
 */
#include "core/flint/word.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include <flint/flint.h>
#include <flint/ulong_extras.h>

namespace vortanix::flint {

bool word_is_prime(std::uint64_t n) { return n_is_prime(n) != 0; }

std::uint64_t word_pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m) {
  // Modulo 1 the one residue is 0, even for e = 0.
  if (m == 1) return 0;
  // FLINT wants the base already reduced below m.
  return n_powmod2_ui_preinv(a % m, e, m, n_preinvert_limb(m));
}

std::vector<WordPrimePower> word_factor(std::uint64_t n) {
  std::vector<WordPrimePower> out;
  if (n < 2) return out;
  n_factor_t f;
  n_factor_init(&f);
  // The final 1 asks for proved prime factors.
  n_factor(&f, n, 1);
  for (int i = 0; i < f.num; ++i)
    out.push_back({static_cast<std::uint64_t>(f.p[i]), static_cast<std::uint32_t>(f.exp[i])});
  return out;
}

std::uint64_t word_next_prime(std::uint64_t n) {
  // 2^64 − 59 is the largest prime below 2^64.
  if (n >= UINT64_MAX - 58) internal_fault("word_next_prime: no 64-bit prime above the argument");
  return n_nextprime(n, 1);
}

}  // namespace vortanix::flint
