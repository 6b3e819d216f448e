#pragma once
// Discrete logarithms in the multiplicative group modulo a prime, one
// algorithm on words (p < 2^64) and on big integers: Pohlig-Hellman over the
// prime factors of p − 1 (the caller's factorisation, so that each caller
// keeps its own), baby-step giant-step in each prime-order subgroup with a
// table of at most 2^20 entries, so memory stays small for every prime (time
// then grows with the largest prime factor). Where the search polls is the
// caller's (LogPolls): each keeps its budget accounting.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/modular/factor_integer.hpp"

namespace vortanix::modular {

struct LogPolls {
  // The caller's poll (budget::poll, or one that also runs its hooks).
  void (*poll)() = nullptr;
  // A poll at baby step j when j % baby_every == 0 (0: never), and at giant
  // step i when i % giant_every == giant_phase (giant_every 0: never).
  std::uint64_t baby_every = 0;
  std::uint64_t giant_every = 0;
  std::uint64_t giant_phase = 0;
  // Baby steps per subgroup of prime order q: min(⌊√q⌋ + table_extra, 2^20).
  std::uint64_t table_extra = 1;
};

// Logarithms to one base g, a unit modulo the prime p < 2^64, given the
// factors of p − 1 (prime, exponent; primes ascending). What depends on g
// alone is found once, at construction.
class WordDiscreteLog {
 public:
  WordDiscreteLog(std::uint64_t g, std::uint64_t p,
                  std::span<const std::pair<std::uint64_t, std::uint32_t>> factors, LogPolls polls);
  ~WordDiscreteLog();
  WordDiscreteLog(WordDiscreteLog&&) noexcept;
  WordDiscreteLog& operator=(WordDiscreteLog&&) noexcept;
  // e in [0, ord g) with g^e = h, for a unit h in [1, p); absent when h is
  // not a power of g.
  std::optional<std::uint64_t> operator()(std::uint64_t h) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// e in [0, ord g) with g^e = h for units g, h modulo the prime p (reduced,
// in [1, p)), given the factors of p − 1; absent when h is not a power of g.
std::optional<BigInt> discrete_log(const BigInt& g, const BigInt& h, const BigInt& p,
                                   std::span<const number_theory::PrimeFactor> factors,
                                   LogPolls polls);

}  // namespace vortanix::modular
