// x² + y² = n from the factorisation of n: each prime p ≡ 1 (mod 4) splits
// as a Gaussian prime and its conjugate, and every choice between the two
// gives one representation.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/modular/number_theory.hpp"
#include "core/modular/probable_prime.hpp"
#include "core/solver/diophantine/diophantine.hpp"

namespace vortanix::diophantine {

namespace {

using Err = DiophantineSolveError;
using Gauss = std::pair<BigInt, BigInt>;

// A pair (a, b) stands for a + bi. Norms multiply under this product, so factors of norms p and q
// give a pair whose squares sum to p·q.
Gauss gmul(const Gauss& a, const Gauss& b) {
  return {a.first * b.first - a.second * b.second, a.first * b.second + a.second * b.first};
}

BigInt powm(const BigInt& b, const BigInt& e, const BigInt& m) {
  BigInt r;
  mpz_powm(r.raw(), b.raw(), e.raw(), m.raw());
  return r;
}

// Euler's criterion: a^((p−1)/2) mod p is 1 for a square and p − 1 for a non-square. For p = 13
// and a = 2, 2^6 = 64 leaves 12, hence −1.
int legendre(const BigInt& a, const BigInt& p) {
  const BigInt r = powm(a, (p - 1).tdiv(2), p);
  if (r == 1L) return 1;
  if (r == p - 1) return -1;
  return 0;
}

// A square root of −1 modulo p (Tonelli–Shanks).
std::optional<BigInt> sqrt_minus_one(const BigInt& p) {
  const BigInt t = p - 1;
  if (legendre(t, p) != 1) return std::nullopt;
  // Writes p − 1 as q·2^s with q odd; 13 gives q = 3, s = 2.
  BigInt q = p - 1;
  std::uint64_t s = 0;
  while (q.mod4() % 2 == 0) q = q.tdiv(2), ++s;
  BigInt z = 2;
  while (legendre(z, p) != -1) {
    budget::poll();
    z += 1;
    if (z >= p) return std::nullopt;
  }
  // From here on r² ≡ −tt (mod p), so r is the wanted root once tt is 1. For p = 13: c = 8, tt =
  // 12, r = 1, and one round gives r = 8, with 64 = 5·13 − 1.
  BigInt c = powm(z, q, p), tt = powm(t, q, p), r = powm(t, (q + 1).tdiv(2), p);
  while (tt != 1L) {
    budget::poll();
    std::uint64_t i = 0;
    BigInt v = tt;
    while (v != 1L) {
      v = (v * v).tmod(p);
      // For a prime p the count stays below s. A composite that passed as prime may never reach 1,
      // and this bound ends the squaring.
      if (++i > s) return std::nullopt;
    }
    BigInt b = c;
    // Written as a sum because s − i − 1 would wrap around in unsigned arithmetic when i equals s.
    for (std::uint64_t k = 0; k + i + 1 < s; ++k) b = (b * b).tmod(p);
    r = (r * b).tmod(p);
    tt = (tt * b * b).tmod(p);
    c = (b * b).tmod(p);
    s = i;
  }
  return r;
}

std::string square_sum_refusal(const BigInt& n) {
  return fmt::format(
      "x² + y² = {} needs the factorisation of {}, which did not finish within the budget",
      n.to_string(), n.to_string());
}

using Factors = std::vector<std::pair<BigInt, std::uint64_t>>;

// Small primes by trial division (below 1000, or below 2^16 for a cofactor
// the polled test takes: it answers as FLINT's does on numbers without
// smaller prime factors); a cofactor that passes the BPSW probable-prime
// test is taken as prime, any other goes to the general factoriser, which
// stops on the budget.
std::expected<Factors, Err> factor(const BigInt& n) {
  Factors out;
  // n must be positive: zero is divisible by every p, so the division loop below would not end.
  BigInt r = n;
  auto trial = [&](unsigned long from, unsigned long to) {
    for (unsigned long p = from; p < to && r != 1L; p += (p == 2 ? 1 : 2)) {
      if ((p & 1023) == 1) budget::poll();
      std::uint64_t e = 0;
      while (mpz_divisible_ui_p(r.raw(), p) != 0) {
        mpz_divexact_ui(r.raw(), r.raw(), p);
        ++e;
      }
      if (e > 0) out.emplace_back(BigInt(p), e);
    }
  };
  trial(2, 1000);
  if (r.bit_length() >= number_theory::kPolledPrimeTestBits) trial(1001, 65536);
  if (r == 1L) return out;
  const bool probable = r.bit_length() >= number_theory::kPolledPrimeTestBits
                            ? number_theory::is_probable_prime_polled(r)
                            : flint::is_probable_prime(flint::integer_from_big_int(r));
  if (probable) {
    out.emplace_back(std::move(r), 1);
    return out;
  }
  std::optional<std::expected<IntegerFactorization, number_theory::NtResult>> f;
  try {
    f.emplace(number_theory::factorint(r.to_string()));
  } catch (const budget::Stop& s) {
    // Cancellation has to reach the caller; any other budget stop becomes an ordinary refusal.
    if (std::holds_alternative<BudgetError::Cancelled>(s.error().variant())) throw;
    return std::unexpected(Err(dioph_error::Unsupported{square_sum_refusal(n)}));
  }
  if (!*f) return std::unexpected(Err(dioph_error::Unsupported{square_sum_refusal(n)}));
  for (const auto& [text, e] : (*f)->factors) out.emplace_back(*BigInt::parse(text), e);
  return out;
}

}  // namespace

// Runs Euclid's algorithm on p and a root of −1 down to the first remainder whose square is at
// most p. For 13 the root 8 becomes 5, the remainders go 5, 3, and 13 − 9 = 4 gives (3, 2). Empty
// when no root is found or the rest is not a square.
std::optional<std::pair<BigInt, BigInt>> split_prime(const BigInt& p) {
  auto r0 = sqrt_minus_one(p);
  if (!r0) return std::nullopt;
  BigInt r = *r0;
  if (r > p.tdiv(2)) r = p - r;
  BigInt u0 = p, u1 = r;
  while (u1 * u1 > p) {
    budget::poll();
    BigInt next = u0.tmod(u1);
    u0 = std::move(u1), u1 = std::move(next);
  }
  const BigInt rest = p - u1 * u1;
  if (!is_perfect_square(rest)) return std::nullopt;
  BigInt v;
  mpz_sqrt(v.raw(), rest.raw());
  return std::make_pair(u1, v);
}

// Lists the non-negative pairs in both orders; sign changes are left out. An empty list means no
// representation exists, while an error means the question stayed undecided. For 25 the result is
// (3,4), (4,3), (0,5), (5,0).
std::expected<std::vector<std::pair<BigInt, BigInt>>, DiophantineSolveError>
two_square_representations(const BigInt& n) {
  using Out = std::vector<std::pair<BigInt, BigInt>>;
  if (n.sign() < 0) return Out{};
  if (n.is_zero()) return Out{{BigInt(0), BigInt(0)}};
  auto factors = factor(n);
  if (!factors) return std::unexpected(factors.error());
  // Every Gaussian integer of norm n, up to units, as a list of choices.
  std::vector<Gauss> products{{BigInt(1), BigInt(0)}};
  Gauss canonical{BigInt(1), BigInt(0)};
  for (const auto& [p, e] : *factors) {
    // 1 + i and its conjugate differ only by a unit, so the prime 2 offers no choice and the list
    // does not grow.
    if (p == 2L) {
      for (std::uint64_t k = 0; k < e; ++k) {
        canonical = gmul(canonical, {BigInt(1), BigInt(1)});
        for (Gauss& g : products) g = gmul(g, {BigInt(1), BigInt(1)});
      }
      continue;
    }
    if (p.mod4() == 3) {
      // A prime ≡ 3 (mod 4) stays prime among the Gaussian integers, so it must divide both
      // coordinates and appear to an even power: 3 has no representation, 9 has only 0 and 3.
      if (e % 2 == 1) return Out{};
      const BigInt scale = p.pow(static_cast<std::uint32_t>(e / 2));
      canonical = {canonical.first * scale, canonical.second * scale};
      for (Gauss& g : products) g = {g.first * scale, g.second * scale};
      continue;
    }
    auto uv = split_prime(p);
    if (!uv) return std::unexpected(Err(dioph_error::Unsupported{square_sum_refusal(n)}));
    const Gauss pi{uv->first, uv->second}, conj{uv->first, -uv->second};
    // pi^k · conj^(e−k) for k = 0 … e.
    std::vector<Gauss> powers;
    Gauss acc{BigInt(1), BigInt(0)};
    for (std::uint64_t k = 0; k < e; ++k) acc = gmul(acc, conj);
    for (std::uint64_t k = 0; k <= e; ++k) {
      budget::poll();
      powers.push_back(acc);
      if (k < e) {
        // Trade one conjugate factor for pi: multiply by pi/conj = pi²/p.
        Gauss next = gmul(gmul(acc, pi), pi);
        // Exact because acc still holds a conj factor while k < e, and conj·pi = p.
        mpz_divexact(next.first.raw(), next.first.raw(), p.raw());
        mpz_divexact(next.second.raw(), next.second.raw(), p.raw());
        acc = std::move(next);
      }
    }
    canonical = gmul(canonical, powers.back());
    // The list grows by a factor e + 1 for each such prime, so the budget sees the new size before
    // it is built.
    budget::poll_size(static_cast<std::uint64_t>(products.size()) * powers.size());
    std::vector<Gauss> next;
    for (const Gauss& g : products)
      for (const Gauss& w : powers) {
        budget::poll();
        next.push_back(gmul(g, w));
      }
    products = std::move(next);
  }
  // Drops signs and order, so units and conjugates fall together: for 25, both (3, −4) and (3, 4)
  // become (3, 4).
  const auto unordered = [](const Gauss& g) {
    BigInt a = g.first.abs(), b = g.second.abs();
    if (b < a) std::swap(a, b);
    return std::make_pair(a, b);
  };
  std::set<std::pair<BigInt, BigInt>> pairs;
  for (const Gauss& g : products) pairs.insert(unordered(g));
  Out out;
  const auto both = [&](const std::pair<BigInt, BigInt>& ab) {
    out.push_back(ab);
    if (ab.first != ab.second) out.emplace_back(ab.second, ab.first);
  };
  // The all-pi product leads the list; the remaining pairs follow in the set's ascending order.
  const auto first = unordered(canonical);
  both(first);
  for (const auto& ab : pairs)
    if (ab != first) both(ab);
  return out;
}

DiophResult sum_of_two_squares(const ExprPool& pool, const BigInt& n) {
  auto reps = two_square_representations(n);
  if (!reps) return std::unexpected(reps.error());
  if (reps->empty()) return dioph_outcome::NoSolution{};
  dioph_outcome::Finite out;
  for (const auto& [x, y] : *reps) out.points.push_back({pool.integer_big(x), pool.integer_big(y)});
  return out;
}

}  // namespace vortanix::diophantine
