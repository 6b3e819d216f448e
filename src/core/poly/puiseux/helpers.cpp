// The rational helpers every recursion uses, and the finishing of a branch.
#include <gmp.h>

#include <algorithm>
#include <bit>
#include <map>

#include "core/flint/poly.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/factor_integer.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace detail {

BigRat rat_pow(const BigRat& c, std::uint32_t e) {
  BigRat r(BigInt(1));
  if (e == 0 || c == r) return r;
  if (c.is_zero()) return BigRat();
  budget::poll_size(c.bit_length() * e);
  return dense::qlist::rat_pow_unchecked(c, e);
}

std::uint32_t y_degree(std::span<const BivariateTerm> f) {
  std::uint32_t d = 0;
  for (const BivariateTerm& t : f)
    if (!t.coeff.is_zero()) d = std::max(d, t.y_exp);
  return d;
}

void check_ramification(std::uint64_t ramification, std::uint32_t y_deg) {
  if (ramification > std::max<std::uint64_t>(y_deg, 1))
    internal_fault("puiseux: a branch ramifies beyond the y-degree of its curve");
}

}  // namespace detail

using detail::trimmed;

BigInt binomial(std::uint32_t n, std::uint32_t k) {
  if (k > n) return BigInt(0);
  const std::uint32_t kk = std::min(k, n - k);
  // C(n, kk) < n^kk.
  budget::poll_size(static_cast<std::uint64_t>(kk) * static_cast<std::uint64_t>(std::bit_width(n)));
  BigInt r;
  mpz_bin_uiui(r.raw(), n, kk);
  return r;
}

std::vector<BigInt> divisors(const BigInt& n) {
  const BigInt a = n.abs();
  if (a <= 1) return {BigInt(1)};
  // From the factorisation: trial division up to √|n| is out of reach for
  // coefficients of a few dozen digits.
  const auto primes = number_theory::factor_staged(a);
  std::vector<BigInt> all{BigInt(1)};
  for (const auto& pf : primes) {
    const std::size_t base = all.size();
    BigInt pk(1);
    for (std::uint64_t e = 1; e <= pf.exponent; ++e) {
      pk *= pf.prime;
      budget::poll_size(all.size() + base);
      for (std::size_t i = 0; i < base; ++i) all.push_back(all[i] * pk);
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<BigInt> out;
  out.reserve(all.size());
  for (std::size_t i = 0, j = all.size() - 1; i <= j; ++i, --j) {
    budget::poll();
    out.push_back(all[i]);
    if (i != j) out.push_back(all[j]);
    if (j == 0) break;
  }
  return out;
}

namespace {

struct IntegerPart {
  std::size_t low = 0;         // index of the lowest nonzero coefficient
  std::vector<BigInt> coeffs;  // f / x^low scaled to integers
};

// f trimmed, divided by its power of x and scaled by the lcm of the
// denominators; absent when fewer than two coefficients remain.
std::optional<IntegerPart> integer_part(const RatPoly& f0, bool& x_divides) {
  budget::poll();
  const RatPoly f = trimmed(f0);
  x_divides = false;
  if (f.empty()) return std::nullopt;
  std::size_t low = 0;
  while (f[low].is_zero()) ++low;
  x_divides = low > 0;
  if (f.size() - low < 2) return std::nullopt;
  budget::poll_size(f.size() - low);
  BigInt l(1);
  for (std::size_t i = low; i < f.size(); ++i) l = number_theory::lcm(l, f[i].den());
  IntegerPart out{low, {}};
  out.coeffs.reserve(f.size() - low);
  for (std::size_t i = low; i < f.size(); ++i) out.coeffs.push_back((f[i] * BigRat(l)).num());
  return out;
}

}  // namespace

std::vector<BigRat> rational_roots(const RatPoly& f) {
  bool x_divides = false;
  const auto g = integer_part(f, x_divides);
  std::vector<BigRat> out;
  if (x_divides) out.emplace_back();
  if (!g) return out;
  // The roots are read off the linear factors; the candidate order ±p/q
  // (p over the divisors of the constant, q over those of the leading
  // coefficient) only orders them.
  auto fac = FlintPoly::from_integers(g->coeffs).factor();
  if (!fac) return out;
  std::vector<BigRat> roots;
  for (const auto& [h, mult] : fac->factors) {
    if (h.degree() != 1) continue;
    const auto c = h.coefficients();
    roots.push_back(-BigRat(c[0], c[1]));
  }
  if (roots.empty()) return out;
  // The candidate ±p/q that first meets r in the search order: p runs over
  // the divisors of |a_0| as divisors() lists them (each d ≤ √|a_0|, then its
  // cofactor), q over those of |a_n|, +1 before −1. r = ±u/v in lowest terms
  // is met as (u·k)/(v·k) for k dividing both |a_0|/u and |a_n|/v; the first
  // such p in divisor order wins. Ranks come from the divisors themselves,
  // so the coefficients are never factored (only that gcd, usually 1).
  const BigInt a0 = g->coeffs.front().abs(), an = g->coeffs.back().abs();
  // The position of d in divisors(a): (the smaller of d and a/d, whether d is the larger).
  const auto rank = [](const BigInt& d, const BigInt& a) {
    const BigInt co = a.tdiv(d);
    return std::pair(d <= co ? d : co, d > co);
  };
  struct Ranked {
    std::pair<BigInt, bool> p, q;
    bool negative;
    BigRat root;
  };
  std::vector<Ranked> ranked;
  for (BigRat& r : roots) {
    const BigInt u = r.num().abs(), v = r.den();
    std::optional<Ranked> best;
    for (const BigInt& k : divisors(BigInt::gcd(a0.tdiv(u), an.tdiv(v)))) {
      budget::poll();
      Ranked c{rank(u * k, a0), rank(v * k, an), r.sign() < 0, r};
      if (!best || std::tie(c.p, c.q) < std::tie(best->p, best->q)) best = std::move(c);
    }
    ranked.push_back(std::move(*best));
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return std::tie(a.p, a.q, a.negative) < std::tie(b.p, b.q, b.negative);
  });
  for (Ranked& r : ranked) out.push_back(std::move(r.root));
  return out;
}

std::vector<RationalFactor> factor_rational_poly(const RatPoly& f) {
  bool x_divides = false;
  const auto g = integer_part(f, x_divides);
  if (!g) return {};
  auto fac = FlintPoly::from_integers(g->coeffs).factor();
  if (!fac) return {};
  std::vector<RationalFactor> out;
  for (const auto& [h, mult] : fac->factors) {
    if (h.degree() < 1) continue;
    // Big integers throughout: a factor's coefficients may pass 64 bits.
    const std::vector<BigInt> c = h.coefficients();
    const BigRat lead(c.back());
    RatPoly monic;
    monic.reserve(c.size());
    for (const BigInt& a : c) monic.push_back(BigRat(a) / lead);
    out.push_back({std::move(monic), static_cast<std::uint64_t>(h.degree())});
  }
  return out;
}

RatPoly dense_rational_from_degree_map(const std::map<std::uint32_t, BigRat>& m) {
  if (m.empty()) return {};
  const std::uint64_t len = std::uint64_t{m.rbegin()->first} + 1;
  budget::poll_size(len);
  RatPoly out(static_cast<std::size_t>(len));
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

FieldElem eval_in_field(const NumberField& k, const RatPoly& p, const FieldElem& theta) {
  FieldElem acc;
  for (std::size_t i = p.size(); i > 0; --i) {
    budget::poll();
    acc = k.mul(acc, theta);
    if (!p[i - 1].is_zero()) acc = k.add(acc, k.from_rational(p[i - 1]));
  }
  return acc;
}

namespace {

template <class C>
std::uint64_t ramification_impl(std::span<const Term<C>> terms) {
  BigInt l(1);
  for (const Term<C>& t : terms) {
    l = number_theory::lcm(l, t.exp.den());
    // Exact, never wrapped: no branch ramifies this far.
    if (!l.fits_i64()) internal_fault("puiseux: a ramification index past 63 bits");
  }
  return static_cast<std::uint64_t>(l.to_i64());
}

bool is_zero_coeff(const BigRat& c) { return c.is_zero(); }
bool is_zero_coeff(const FieldElem& c) { return NumberField::is_zero(c); }

template <class C>
void filter_and_sort(std::vector<Term<C>>& terms, bool exact, const BigRat& n) {
  std::erase_if(terms,
                [&](const Term<C>& t) { return is_zero_coeff(t.coeff) || (!exact && t.exp >= n); });
  std::stable_sort(terms.begin(), terms.end(),
                   [](const Term<C>& a, const Term<C>& b) { return a.exp < b.exp; });
}

}  // namespace

std::uint64_t ramification_of(std::span<const RatTerm> terms) {
  return ramification_impl<BigRat>(terms);
}
std::uint64_t ramification_of(std::span<const FieldTerm> terms) {
  return ramification_impl<FieldElem>(terms);
}

RatPuiseuxExpansion finish_rational(std::vector<RatTerm> terms, bool exact, const BigRat& n) {
  filter_and_sort(terms, exact, n);
  RatPuiseuxExpansion out;
  out.ramification = ramification_of(std::span<const RatTerm>(terms));
  out.terms = std::move(terms);
  if (!exact) out.order = n;
  return out;
}

PuiseuxExpansion finish_expansion(std::optional<RatPoly> modulus, std::uint64_t degree,
                                  std::vector<FieldTerm> terms, bool exact, const BigRat& n) {
  filter_and_sort(terms, exact, n);
  PuiseuxExpansion out;
  out.ramification = ramification_of(std::span<const FieldTerm>(terms));
  out.terms = std::move(terms);
  out.modulus = std::move(modulus);
  out.degree = degree;
  if (!exact) out.order = n;
  return out;
}

}  // namespace vortanix::puiseux
