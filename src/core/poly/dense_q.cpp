#include "core/poly/dense_q.hpp"

#include <gmp.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/fault.hpp"
#include "support/rat_arith.hpp"

namespace vortanix {

namespace {
void pop_zeros(std::vector<BigRat>& c) {
  while (!c.empty() && c.back().is_zero()) c.pop_back();
}
void require_nonzero(const RatUniPoly& b) {
  if (b.is_zero()) internal_fault("assertion failed: !b.is_zero()");
}
// p times the lcm of its denominators, as an integer polynomial.
FlintPoly integral(const RatUniPoly& p) {
  BigInt l(1);
  for (const BigRat& c : p.coeffs) {
    BigInt d = c.den();
    mpz_lcm(l.raw(), l.raw(), d.raw());
  }
  std::vector<BigInt> ints;
  ints.reserve(p.coeffs.size());
  for (const BigRat& c : p.coeffs) ints.push_back((c * BigRat(l)).num());
  return FlintPoly::from_integers(ints);
}
}  // namespace

RatUniPoly RatUniPoly::x() { return {{BigRat(), BigRat(BigInt(1))}}; }
RatUniPoly RatUniPoly::one() {
  // Built in place: an initializer list would copy its entry.
  RatUniPoly p;
  p.coeffs.resize(1);
  mpq_set_ui(p.coeffs[0].raw(), 1, 1);
  return p;
}
RatUniPoly RatUniPoly::constant(BigRat c) {
  if (c.is_zero()) return {};
  return {{std::move(c)}};
}
RatUniPoly RatUniPoly::trim(RatUniPoly p) {
  pop_zeros(p.coeffs);
  return p;
}

RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) {
  RatUniPoly out{a.coeffs};
  if (out.coeffs.size() < b.coeffs.size()) out.coeffs.resize(b.coeffs.size());
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) out.coeffs[i] += b.coeffs[i];
  pop_zeros(out.coeffs);
  return out;
}

RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) {
  RatUniPoly out{a.coeffs};
  if (out.coeffs.size() < b.coeffs.size()) out.coeffs.resize(b.coeffs.size());
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) out.coeffs[i] -= b.coeffs[i];
  pop_zeros(out.coeffs);
  return out;
}

RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  RatUniPoly out;
  out.coeffs.resize(a.coeffs.size() + b.coeffs.size() - 1);
  // One product buffer for all terms: a temporary per term would allocate.
  BigRat t;
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (a.coeffs[i].is_zero()) continue;
    // Exact rational coefficients swell with the degree: one poll per row
    // keeps a long product stoppable.
    budget::poll();
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (b.coeffs[j].is_zero()) continue;
      support::rat_mul(t.raw(), a.coeffs[i].raw(), b.coeffs[j].raw());
      support::rat_add(out.coeffs[i + j].raw(), out.coeffs[i + j].raw(), t.raw());
    }
  }
  pop_zeros(out.coeffs);
  return out;
}

RatUniPoly RatUniPoly::mul_owned(RatUniPoly a, RatUniPoly b) { return mul(a, b); }

RatUniPoly RatUniPoly::scale(const RatUniPoly& p, const BigRat& c) {
  if (p.is_zero() || mpq_cmp_ui(c.raw(), 1, 1) == 0) return p;
  RatUniPoly out{p.coeffs};
  for (BigRat& x : out.coeffs) x *= c;
  pop_zeros(out.coeffs);
  return out;
}

RatUniPoly RatUniPoly::neg(const RatUniPoly& p) {
  RatUniPoly out{p.coeffs};
  for (BigRat& x : out.coeffs) x = -x;
  return trim(std::move(out));
}

BigRat RatUniPoly::leading_coefficient(const RatUniPoly& p) {
  return p.is_zero() ? BigRat() : p.coeffs.back();
}

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::divrem(const RatUniPoly& a, const RatUniPoly& b) {
  require_nonzero(b);
  // b read up to its last nonzero entry, not copied trimmed.
  std::size_t m = b.coeffs.size();
  while (m > 0 && b.coeffs[m - 1].is_zero()) --m;
  if (m == 0) internal_fault("assertion failed: !b.is_zero()");
  const BigRat& d_lc = b.coeffs[m - 1];
  RatUniPoly r = a;
  RatUniPoly q;
  q.coeffs.resize(r.coeffs.size() < m ? 1 : r.coeffs.size() - m + 1);
  BigRat t;  // one product buffer: a temporary per entry would allocate
  while (r.coeffs.size() >= m) {
    budget::poll();
    const std::size_t i = r.coeffs.size() - m;
    // The remainder shrinks every round, so each quotient entry is set once.
    BigRat& c = q.coeffs[i];
    mpq_div(c.raw(), r.lc().raw(), d_lc.raw());
    for (std::size_t j = 0; j < m; ++j) {
      if (b.coeffs[j].is_zero()) continue;
      support::rat_mul(t.raw(), c.raw(), b.coeffs[j].raw());
      support::rat_sub(r.coeffs[i + j].raw(), r.coeffs[i + j].raw(), t.raw());
    }
    // The top entry cancels exactly; lower ones may too.
    pop_zeros(r.coeffs);
  }
  pop_zeros(q.coeffs);
  return {std::move(q), std::move(r)};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) internal_fault("RatUniPoly::exquo: not divisible");
  return q;
}

RatUniPoly RatUniPoly::gcd(const RatUniPoly& a, const RatUniPoly& b) {
  // A nonzero constant divides everything: the monic gcd is 1, with no
  // division by it.
  if (a.degree() == 0 || b.degree() == 0) return one();
  // Euclid over Q swells the coefficients of every remainder; the integer
  // gcd of the primitive parts (multi-modular in FLINT) does not.
  if (a.degree() > 0 && b.degree() > 0) {
    RatUniPoly g;
    for (const BigInt& c : FlintPoly::gcd(integral(a), integral(b)).coefficients())
      g.coeffs.emplace_back(c);
    pop_zeros(g.coeffs);
    return scale(g, BigRat(BigInt(1)) / g.lc());
  }
  RatUniPoly x = a, y = b;
  if (x.degree() < y.degree()) std::swap(x, y);
  while (!y.is_zero()) {
    budget::poll();
    RatUniPoly r = divrem(x, y).second;
    x = std::move(y);
    y = std::move(r);
  }
  if (x.is_zero()) return {};
  return scale(x, BigRat(BigInt(1)) / x.lc());
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a,
                                                                const RatUniPoly& b) {
  // Iterative form of the recursion on b: the same (s, t, g).
  if (b.is_zero()) {
    if (a.is_zero()) return {RatUniPoly{}, one(), RatUniPoly{}};
    const RatUniPoly a1 = trim(a);
    const BigRat u = BigRat(BigInt(1)) / a1.lc();
    return {constant(u), RatUniPoly{}, scale(a1, u)};
  }
  RatUniPoly r0 = a, r1 = b;
  RatUniPoly s0 = one(), s1{}, t0{}, t1 = one();
  while (!r1.is_zero()) {
    budget::poll();
    auto [q, r] = divrem(r0, r1);
    RatUniPoly s2 = sub(s0, mul(q, s1));
    RatUniPoly t2 = sub(t0, mul(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  BigRat u;
  if (r0.lc().is_zero())  // an untrimmed b: the division reports it
    u = BigRat(BigInt(1)) / r0.lc();
  else
    mpq_inv(u.raw(), r0.lc().raw());
  return {scale(s0, u), scale(t0, u), scale(r0, u)};
}

}  // namespace vortanix
