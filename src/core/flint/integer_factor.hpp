#pragma once
// FLINT's integer factorisation pieces, for the staged factorisation of the
// number-theory functions, which polls its budget between them: the whole
// factorisation, the quadratic sieve, ECM curves with their random state,
// perfect powers and an iterator over the word primes.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/flint/integer.hpp"

namespace vortanix::flint {

struct FlintPrimePower {
  FlintInteger prime;
  std::uint64_t exponent = 0;
};

// The factorisation of n ≥ 1 (fmpz_factor), in FLINT's order; empty for 1.
// Above one word it may run the quadratic sieve (see quadratic_sieve).
std::vector<FlintPrimePower> factor_integer(const FlintInteger& n);
// The factors FLINT's quadratic sieve finds for an n ≥ 2 with no small
// factors (qsieve_factor), neither prime nor distinct necessarily. The sieve
// is not safe on two threads at once and keeps its relations in the file
// siqs.dat of the working directory: both are the caller's to ensure.
std::vector<FlintPrimePower> quadratic_sieve(const FlintInteger& n);

// e > 1 with root^e = n when n is a perfect power, else 0 or 1 with root
// unspecified (fmpz_is_perfect_power).
int perfect_power(FlintInteger& root, const FlintInteger& n);

// FLINT's random state, seeded as flint_randinit seeds it.
class FlintRandom {
 public:
  FlintRandom();
  FlintRandom(const FlintRandom&) = delete;
  FlintRandom& operator=(const FlintRandom&) = delete;
  ~FlintRandom();

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// `curves` ECM curves with stage bounds b1 and b2 on n (fmpz_factor_ecm):
// true with a factor in f (possibly 1 or n itself) when one turned up.
bool ecm_factor(FlintInteger& f, std::uint64_t curves, std::uint64_t b1, std::uint64_t b2,
                FlintRandom& rng, const FlintInteger& n);

// The primes 2, 3, 5, … in turn (n_primes_next).
class WordPrimes {
 public:
  WordPrimes();
  WordPrimes(const WordPrimes&) = delete;
  WordPrimes& operator=(const WordPrimes&) = delete;
  ~WordPrimes();
  std::uint64_t next();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vortanix::flint
