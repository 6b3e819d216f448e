// The forward pass of a P-recursive sequence modulo p^K, after a scan of
// the leading coefficient that budgets the precision the singular steps
// cost.
#include "core/holonomic/mod_recurrence.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/holonomic/mod_arith.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::modular_recurrence {

namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kSingularListed = 64;
using i128 = __int128;

ModRecurrenceError invalid(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::InvalidInput, std::move(t));
}
ModRecurrenceError unsupported(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::UnsupportedModulus, std::move(t));
}
ModRecurrenceError undetermined(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::NotPAdic, std::move(t));
}
ModRecurrenceError work_limit(std::string t) {
  return ModRecurrenceError(ModRecurrenceKind::WorkLimit, std::move(t));
}

u64 residue(const BigInt& v, u64 m) {
  BigInt r;
  mpz_fdiv_r_ui(r.raw(), v.raw(), m);
  if (!r.fits_i64()) internal_fault("residue of a positive modulus fits u64");
  return static_cast<u64>(r.to_i64());
}

u64 index_residue(std::int64_t n, u64 m) {
  const i128 r = static_cast<i128>(n) % static_cast<i128>(m);
  return static_cast<u64>(r < 0 ? r + m : r);
}

std::vector<u64> reduce(const std::vector<BigInt>& c, u64 m) {
  std::vector<u64> out;
  out.reserve(c.size());
  for (const BigInt& v : c) out.push_back(residue(v, m));
  return out;
}

BigInt exact_eval(const std::vector<BigInt>& c, std::int64_t n) {
  BigInt acc;
  const BigInt x{static_cast<long>(n)};
  for (auto it = c.rbegin(); it != c.rend(); ++it) {
    acc *= x;
    acc += *it;
  }
  return acc;
}

// Factors p in v, up to `cap`.
std::uint32_t valuation(u64 v, u64 p, std::uint32_t cap) {
  std::uint32_t e = 0;
  while (e < cap && v % p == 0 && v != 0) {
    v /= p;
    ++e;
  }
  return e;
}

std::string_view not_prime_text() {
  return "is not prime; the lifting argument this module rests on needs a prime power modulus, "
         "and v_p is not defined otherwise";
}

}  // namespace

std::expected<ModularRecurrence, ModRecurrenceError> ModularRecurrence::make(
    std::vector<std::vector<BigInt>> coeffs, std::vector<std::pair<BigInt, BigInt>> initial,
    std::vector<BigInt> rhs, std::int64_t start) {
  if (coeffs.size() < 2)
    return std::unexpected(invalid(fmt::format(
        "a recurrence needs at least one shift: got {} coefficient polynomials, so the order "
        "would be 0",
        coeffs.size())));
  for (const auto& c : coeffs)
    if (c.empty())
      return std::unexpected(
          invalid("every coefficient polynomial needs at least one coefficient; use [0] for a "
                  "coefficient that is identically zero"));
  const std::uint64_t j = coeffs.size() - 1;
  if (std::all_of(coeffs.back().begin(), coeffs.back().end(),
                  [](const BigInt& v) { return v.is_zero(); }))
    return std::unexpected(invalid(fmt::format(
        "the leading coefficient a_{}(n) is the zero polynomial, so the relation never "
        "determines S(n+{}); drop the trailing coefficient and use the order-{} recurrence it "
        "really is",
        j, j, j - 1)));
  if (initial.size() != j)
    return std::unexpected(invalid(fmt::format(
        "an order-{} recurrence needs exactly {} initial values, got {}", j, j, initial.size())));
  for (std::size_t i = 0; i < initial.size(); ++i) {
    auto& [u, w] = initial[i];
    if (w.is_zero())
      return std::unexpected(invalid(fmt::format("initial value {} has a zero denominator", i)));
    if (w.sign() < 0) {
      u = -u;
      w = -w;
    }
  }
  ModularRecurrence r;
  r.coeffs_ = std::move(coeffs);
  r.initial_ = std::move(initial);
  r.rhs_ = std::move(rhs);
  r.start_ = start;
  return r;
}

std::uint64_t ModularRecurrence::degree() const {
  std::uint64_t d = 0;
  for (const auto& c : coeffs_) d = std::max<std::uint64_t>(d, c.empty() ? 0 : c.size() - 1);
  return std::max<std::uint64_t>(d, rhs_.empty() ? 0 : rhs_.size() - 1);
}

bool ModularRecurrence::is_homogeneous() const {
  return std::all_of(rhs_.begin(), rhs_.end(), [](const BigInt& v) { return v.is_zero(); });
}

std::expected<std::uint64_t, ModRecurrenceError> ModularRecurrence::value_mod(
    std::int64_t n, std::uint64_t p, std::uint32_t k) const {
  auto e = values_mod({n}, p, k);
  if (!e) return std::unexpected(std::move(e.error()));
  return e->residues.front();
}

std::expected<ModularEvaluation, ModRecurrenceError> ModularRecurrence::values_mod(
    const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k) const {
  if (k == 0)
    return std::unexpected(
        unsupported("precision k must be at least 1; p^0 = 1 has one residue and says nothing"));
  if (!modular::is_prime_u64(p))
    return std::unexpected(unsupported(fmt::format("{} {}", p, not_prime_text())));
  const auto too_big = [&] {
    return unsupported(fmt::format(
        "{}^{} does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a "
        "smaller prime",
        p, k));
  };
  const auto m = prime_power(p, k);
  if (!m) return std::unexpected(too_big());
  if (targets.empty()) return std::unexpected(invalid("no target indices were given"));
  for (std::size_t i = 0; i + 1 < targets.size(); ++i)
    if (targets[i + 1] <= targets[i])
      return std::unexpected(
          invalid(fmt::format("target indices must be strictly increasing, got {} after {}",
                              targets[i + 1], targets[i])));
  if (targets.front() < start_)
    return std::unexpected(invalid(
        fmt::format("target index {} is below start = {}; the recurrence is only run forwards",
                    targets.front(), start_)));
  const std::int64_t j = static_cast<std::int64_t>(order());
  const i128 span = static_cast<i128>(targets.back()) - (static_cast<i128>(start_) + j) + 1;
  const auto steps = static_cast<u64>(span > 0 ? span : 0);

  ModularEvaluation ev;
  ev.prime = p;
  ev.modulus = *m;
  ev.precision = k;
  ev.steps = steps;
  std::uint64_t total = 0;
  if (steps > 0) {
    std::uint32_t k_scan = k;
    while (k_scan < k + 16 && prime_power(p, k_scan + 1)) ++k_scan;
    const u64 ms = *prime_power(p, k_scan);
    const std::vector<u64> lead = reduce(coeffs_.back(), ms);
    for (u64 s = 0; s < steps; ++s) {
      if ((s % kBlock) == kBlock - 1) budget::poll();
      const std::int64_t n = static_cast<std::int64_t>(static_cast<i128>(start_) + s);
      const u64 l = horner(lead, index_residue(n, ms), ms);
      std::uint64_t v = l == 0 ? k_scan : valuation(l, p, k_scan);
      if (v >= k_scan) {
        const BigInt exact = exact_eval(coeffs_.back(), n);
        if (exact.is_zero())
          return std::unexpected(undetermined(fmt::format(
              "the leading coefficient a_{}(n) vanishes at n = {}, so the recurrence does not "
              "determine S({}) from the terms before it — no modulus can repair that",
              j, n,
              static_cast<i128>(n) + j > INT64_MAX ? std::string("overflow")
                                                   : std::to_string(n + j))));
        v = mpz_remove(BigInt{}.raw(), exact.raw(), BigInt{static_cast<unsigned long>(p)}.raw());
      }
      if (v > 0) {
        ++ev.n_singular;
        total += v;
        if (ev.singular_indices.size() < kSingularListed) ev.singular_indices.push_back(n);
      }
    }
  }
  if (total >= (std::uint64_t{1} << 32))
    return std::unexpected(work_limit(fmt::format(
        "the singular steps of this recurrence cost {} digits of p-adic precision at p = {}, far "
        "past any workable modulus",
        total, p)));
  std::uint32_t big_k = 0;
  if (__builtin_add_overflow(k, static_cast<std::uint32_t>(total), &big_k))
    return std::unexpected(work_limit(fmt::format(
        "the singular steps cost {} digits of p-adic precision, so answering to {}^{} would need "
        "a working precision of {} + {}, which overflows",
        total, p, k, k, total)));
  const auto big_m = prime_power(p, big_k);
  if (!big_m)
    return std::unexpected(work_limit(fmt::format(
        "the {} singular step(s) cost {} digits of p-adic precision, so answering to p^{} needs a "
        "working modulus of {}^{}, which is past the machine-word backend's ceiling of 2^62",
        ev.n_singular, total, k, p, big_k)));
  ev.working_precision = big_k;
  auto res = forward_pass(targets, p, k, big_k, *big_m, *m, steps);
  if (!res) return std::unexpected(std::move(res.error()));
  ev.residues = std::move(*res);
  return ev;
}

std::expected<std::vector<std::uint64_t>, ModRecurrenceError> ModularRecurrence::forward_pass(
    const std::vector<std::int64_t>& targets, std::uint64_t p, std::uint32_t k, std::uint32_t big_k,
    std::uint64_t big_m, std::uint64_t m, std::uint64_t steps) const {
  const u64 M = big_m;
  const std::size_t j = order();
  std::vector<std::vector<u64>> a;
  for (const auto& c : coeffs_) a.push_back(reduce(c, M));
  const std::vector<u64> b = reduce(rhs_, M);
  std::vector<u64> window;
  for (const auto& [u, w] : initial_) {
    const auto inv = inverse_mod(residue(w, M), M);
    if (!inv)
      return std::unexpected(undetermined(fmt::format(
          "initial value {}/{} has a denominator divisible by {}, so it is not a p-adic integer "
          "and has no residue mod {}^{}",
          u.to_string(), w.to_string(), p, p, big_k)));
    window.push_back(mul_mod(residue(u, M), *inv, M));
  }
  std::vector<u64> out;
  std::size_t next = 0;
  while (next < targets.size() &&
         static_cast<i128>(targets[next]) < static_cast<i128>(start_) + j) {
    out.push_back(window[static_cast<std::size_t>(targets[next] - start_)] % m);
    ++next;
  }
  if (next == targets.size()) return out;
  std::uint64_t precision = big_k;
  std::vector<u64> unit(kBlock), inv(kBlock), prefix(kBlock + 1);
  std::vector<std::uint32_t> val(kBlock);
  for (u64 first = 0; first < steps; first += kBlock) {
    budget::poll();
    const std::size_t len = static_cast<std::size_t>(std::min<u64>(kBlock, steps - first));
    const auto index = [&](std::size_t i) {
      return static_cast<std::int64_t>(static_cast<i128>(start_) + first + i);
    };
    for (std::size_t i = 0; i < len; ++i) {
      const std::int64_t n = index(i);
      const u64 l = horner(a[j], index_residue(n, M), M);
      const std::uint32_t v = l == 0 ? big_k : valuation(l, p, big_k);
      if (v >= big_k)
        return std::unexpected(undetermined(fmt::format(
            "the leading coefficient at n = {} is 0 mod {}^{} even though the scan budgeted a "
            "finite valuation for it; please report this recurrence",
            n, p, big_k)));
      const auto q = prime_power(p, v);
      if (!q) internal_fault("v < working and p^working fits");
      val[i] = v;
      unit[i] = l / *q;
    }
    prefix[0] = 1 % M;
    for (std::size_t i = 0; i < len; ++i) prefix[i + 1] = mul_mod(prefix[i], unit[i], M);
    auto run = inverse_mod(prefix[len], M);
    if (!run)
      return std::unexpected(undetermined(fmt::format(
          "the unit part of a leading coefficient near n = {} is not invertible mod {}^{}; this is "
          "an internal invariant violation, please report it",
          index(0), p, big_k)));
    for (std::size_t i = len; i-- > 0;) {
      inv[i] = mul_mod(*run, prefix[i], M);
      *run = mul_mod(*run, unit[i], M);
    }
    for (std::size_t i = 0; i < len; ++i) {
      const std::int64_t n = index(i);
      const u64 x = index_residue(n, M);
      u64 s = b.empty() ? 0 : horner(b, x, M);
      for (std::size_t t = 0; t < j; ++t)
        s = sub_mod(s, mul_mod(horner(a[t], x, M), window[t], M), M);
      if (val[i] > 0) {
        const u64 q = *prime_power(p, val[i]);
        if (s % q != 0)
          return std::unexpected(undetermined(fmt::format(
              "at n = {} the leading coefficient a_{}(n) has v_{} = {} but the numerator has v_{} "
              "= {}, so S({}) is not a p-adic integer and has no residue mod a power of {}",
              n, j, p, val[i], p, valuation(s, p, val[i]),
              static_cast<i128>(n) + j > INT64_MAX ? 0 : n + static_cast<std::int64_t>(j), p)));
        s /= q;
        precision -= val[i];
      }
      const u64 value = mul_mod(s, inv[i], M);
      window.erase(window.begin());
      window.push_back(value);
      if (next < targets.size() && static_cast<i128>(targets[next]) == static_cast<i128>(n) + j) {
        out.push_back(value % m);
        ++next;
      }
    }
  }
  if (precision < k)
    return std::unexpected(undetermined(fmt::format(
        "the forward pass ended with {} digits of p-adic precision at p = {}, below the {} the "
        "leading-coefficient scan budgeted for; please report this recurrence",
        precision, p, k)));
  return out;
}

}  // namespace vortanix::modular_recurrence
