// binomial(a, b) mod p^k from the p-free parts of the three factorials:
// n! = p^(v_p(n!)) · Π_{j≥0} F(⌊n/p^j⌋), with F(n) the product of the integers
// in 1 … n prime to p. F is evaluated modulo m = p^k from the polynomial
// Q(y) = Π_{t=1}^{p−1} (p·y + t), of which only the k lowest coefficients
// matter: the coefficient of y^i carries p^i. At k = 1 this is Lucas' theorem.
#include "core/holonomic/binomial_mod.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/mod_arith.hpp"
#include "core/modular/prime.hpp"

namespace vortanix::modular_recurrence {
namespace {

constexpr u64 kWorkBudget = u64{1} << 31;
constexpr u64 kPollEvery = 4096;

// Counts unit steps and consults the budget and the cancellation flag every
// kPollEvery of them; a stop is thrown as the budget's stop.
class Poller {
 public:
  void step(u64 n = 1) {
    done_ += n;
    if (done_ < kPollEvery) return;
    done_ = 0;
    budget::poll();
  }

 private:
  u64 done_ = 0;
};

struct PFreeTable {
  std::vector<u64> coeffs;  // Q_0 … Q_(k−1)
  u64 p;
  u64 modulus;
  std::uint32_t precision;
  u64 sign;  // the product of all units modulo m
};

PFreeTable pfree_table(u64 p, std::uint32_t k, u64 m, Poller& poll) {
  std::vector<u64> c(k, 0);
  c[0] = 1 % m;
  for (u64 t = 1; t < p; ++t) {
    const u64 tm = t % m;
    for (std::size_t i = k - 1; i > 0; --i) c[i] = add_mod(c[i - 1], mul_mod(tm, c[i], m), m);
    c[0] = mul_mod(tm, c[0], m);
    poll.step(k);
  }
  u64 pi = 1 % m;
  for (std::size_t i = 0; i < k; ++i) {
    c[i] = mul_mod(c[i], pi, m);
    pi = mul_mod(pi, p % m, m);
  }
  const u64 sign = (p == 2 && k > 2) ? 1 % m : m - 1;
  return PFreeTable{std::move(c), p, m, k, sign};
}

// Π_{i=0}^{j−1} R(i) mod m for R of degree below k whose coefficient of y^i is
// divisible by p^i. Long runs fold p consecutive arguments into one
// polynomial of the same shape, so each level divides j by p.
u64 block_product(const std::vector<u64>& r, u64 j, u64 p, u64 m, std::uint32_t k, Poller& poll) {
  const u64 one = 1 % m;
  if (j == 0) return one;
  if (j <= 64 || j <= p) {
    u64 f = one;
    for (u64 i = 0; i < j; ++i) {
      f = mul_mod(f, horner(r, i % m, m), m);
      poll.step(k);
    }
    return f;
  }
  const u64 q = j / p;
  const u64 rest = j % p;
  // Pascal's triangle below row k.
  std::vector<std::vector<u64>> binom(k);
  for (std::size_t s = 0; s < k; ++s) {
    binom[s].assign(s + 1, one);
    for (std::size_t t = 1; t < s; ++t)
      binom[s][t] = add_mod(binom[s - 1][t - 1], binom[s - 1][t], m);
  }
  std::vector<u64> block(k, 0), shifted(k), next(k);
  block[0] = one;
  for (u64 c = 0; c < p; ++c) {
    // Coefficients of R(p·y + c).
    const u64 cm = c % m;
    u64 pt = one;
    for (std::size_t t = 0; t < k; ++t) {
      u64 sum = 0, cpow = one;
      for (std::size_t s = t; s < k; ++s) {
        sum = add_mod(sum, mul_mod(mul_mod(r[s], binom[s][t], m), cpow, m), m);
        cpow = mul_mod(cpow, cm, m);
      }
      shifted[t] = mul_mod(pt, sum, m);
      pt = mul_mod(pt, p % m, m);
    }
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t u = 0; u < k; ++u) {
      if (block[u] == 0) continue;
      for (std::size_t v = 0; u + v < k; ++v)
        next[u + v] = add_mod(next[u + v], mul_mod(block[u], shifted[v], m), m);
    }
    block.swap(next);
    poll.step(u64{k} * k);
  }
  u64 f = block_product(block, q, p, m, k, poll);
  const u64 base = modular::mul_mod(q, p, m);
  for (u64 i = 0; i < rest; ++i) {
    f = mul_mod(f, horner(r, add_mod(base, i, m), m), m);
    poll.step(k);
  }
  return f;
}

// F(n): the product of the integers in 1 … n prime to p, modulo m.
u64 pfree_factorial(const PFreeTable& t, u64 n, Poller& poll) {
  const u64 m = t.modulus;
  const u64 q = n / m;
  const u64 r = n % m;
  const u64 j = r / t.p;
  const u64 d = r % t.p;
  u64 f = block_product(t.coeffs, j, t.p, m, t.precision, poll);
  const u64 base = modular::mul_mod(j, t.p, m);
  for (u64 s = 1; s <= d; ++s) {
    f = mul_mod(f, add_mod(base, s, m), m);
    poll.step();
  }
  if (q % 2 == 1) f = mul_mod(f, t.sign, m);
  return f;
}

ModRecurrenceError unsupported(std::string text) {
  return ModRecurrenceError(ModRecurrenceKind::UnsupportedModulus, std::move(text));
}

}  // namespace

std::expected<u64, ModRecurrenceError> binomial_mod(u64 a, __int128 b, u64 p, std::uint32_t k) {
  if (k == 0)
    return std::unexpected(
        unsupported("precision k must be at least 1; p^0 = 1 has one residue and says nothing"));
  if (!modular::is_prime_u64(p))
    return std::unexpected(
        unsupported(fmt::format("{} is not prime; binomial_mod needs a prime power modulus", p)));
  const auto power = prime_power(p, k);
  if (!power)
    return std::unexpected(unsupported(fmt::format(
        "{}^{} does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use "
        "a smaller prime",
        p, k)));
  const u64 m = *power;
  if (b < 0 || b > static_cast<__int128>(a)) return 0;
  const u64 lo = static_cast<u64>(b);
  const u64 hi = a - lo;

  // Kummer: the valuation counts the carries of lo + hi in base p.
  u64 e = 0;
  u64 digits = 1;
  if (a >= p) {
    digits = 0;
    for (u128 pp = p; pp <= a; pp *= p) {
      e += static_cast<u64>(a / pp - lo / pp - hi / pp);
      if (e >= k) return 0;
    }
    for (u64 n = a; n != 0; n /= p) ++digits;
  }

  const u128 cost = u128{p} * k * (u128{k} * k + digits);
  if (cost > kWorkBudget)
    return std::unexpected(ModRecurrenceError(
        ModRecurrenceKind::WorkLimit,
        fmt::format("binomial({}, {}) mod {}^{} needs about {} unit operations, past the budget "
                    "of {}; the cost is O(p·k³), so lower k or p",
                    a, lo, p, k, cost, kWorkBudget)));

  Poller poll;
  const PFreeTable table = pfree_table(p, k, m, poll);
  u64 g = 1 % m, h = 1 % m;
  for (u64 n = a, kk = lo, rr = hi;; n /= p, kk /= p, rr /= p) {
    g = mul_mod(g, pfree_factorial(table, n, poll), m);
    h = mul_mod(h, pfree_factorial(table, kk, poll), m);
    h = mul_mod(h, pfree_factorial(table, rr, poll), m);
    if (n == 0) break;
  }
  const auto h_inv = inverse_mod(h, m);
  if (!h_inv)
    return std::unexpected(ModRecurrenceError(
        ModRecurrenceKind::NotPAdic,
        fmt::format("the p-free part of a factorial came out non-invertible mod {}^{}; this is an "
                    "internal invariant violation, please report binomial({}, {}) mod {}^{}",
                    p, k, a, lo, p, k)));
  return mul_mod(mul_mod(g, *h_inv, m), modular::pow_mod(p, e, m), m);
}

}  // namespace vortanix::modular_recurrence
