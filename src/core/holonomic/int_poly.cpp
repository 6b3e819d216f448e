/*
 * Exact arithmetic on integer coefficient lists, from content and scalar division up to products,
 * powers and gcds. Operands may carry leading zeros where they are trimmed on entry, and the
 * polynomials returned are trimmed, so their last coefficient is nonzero. Division never rounds: a
 * quotient that would leave the integers comes back as nullopt.
 */
#include "core/holonomic/int_poly.hpp"

#include <algorithm>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"

namespace vortanix {

namespace {

// Truncating division, so it is correct only after divides(d, a) has held.
BigInt exact_div(const BigInt& a, const BigInt& d) { return a.tdiv(d); }

// d must be nonzero: exquo_scalar tests its divisor first, and exquo passes the lead of a trimmed
// nonzero polynomial.
bool divides(const BigInt& d, const BigInt& a) { return a.tmod(d).is_zero(); }

}  // namespace

IntPoly IntPoly::trim(IntPoly p) {
  while (!p.coeffs.empty() && p.coeffs.back().is_zero()) p.coeffs.pop_back();
  return p;
}

// The gcd starts from 0, so an empty or all-zero list has content 0; otherwise the result is
// positive.
BigInt IntPoly::content(const IntPoly& a) {
  BigInt g;
  for (const BigInt& c : a.coeffs) {
    g = BigInt::gcd(g, c);
    if (g == 1L) break;
  }
  return g.abs();
}

std::optional<IntPoly> IntPoly::exquo_scalar(const IntPoly& a, const BigInt& z) {
  if (z.is_zero()) return std::nullopt;
  IntPoly r;
  r.coeffs.reserve(a.coeffs.size());
  for (const BigInt& c : a.coeffs) {
    if (!divides(z, c)) return std::nullopt;
    r.coeffs.push_back(exact_div(c, z));
  }
  return trim(std::move(r));
}

IntPoly IntPoly::primitive_part(const IntPoly& a) {
  IntPoly t = trim(a);
  if (t.is_zero()) return t;
  BigInt d = content(t);
  // A negative divisor makes the lead positive: −4x + 6 is divided by −2 and becomes 2x − 3.
  if (t.lc().sign() < 0) d = -d;
  auto q = exquo_scalar(t, d);
  return q ? std::move(*q) : t;
}

IntPoly IntPoly::scale(const IntPoly& a, const BigInt& z) {
  if (z.is_zero() || a.is_zero()) return {};
  IntPoly r = a;
  for (BigInt& c : r.coeffs) c *= z;
  return trim(std::move(r));
}

IntPoly IntPoly::mul(const IntPoly& a, const IntPoly& b) {
  if (a.is_zero() || b.is_zero()) return {};
  IntPoly r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, BigInt{});
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (a.coeffs[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (b.coeffs[j].is_zero()) continue;
      mpz_addmul(r.coeffs[i + j].raw(), a.coeffs[i].raw(), b.coeffs[j].raw());
    }
  }
  return trim(std::move(r));
}

IntPoly IntPoly::sub(const IntPoly& a, const IntPoly& b) {
  IntPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), BigInt{});
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] += a.coeffs[i];
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] -= b.coeffs[i];
  return trim(std::move(r));
}

std::optional<IntPoly> IntPoly::exquo(const IntPoly& a0, const IntPoly& b0) {
  IntPoly a = trim(a0);
  const IntPoly b = trim(b0);
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return IntPoly{};
  if (a.degree() < b.degree()) return std::nullopt;
  const auto db = static_cast<std::size_t>(b.degree());
  IntPoly q;
  q.coeffs.assign(a.coeffs.size() - db, BigInt{});
  // Long division from the top: each round cancels a.coeffs[l], so x² − 1 over x − 1 yields x,
  // then 1.
  for (std::size_t l = a.coeffs.size(); l-- > db;) {
    if (a.coeffs[l].is_zero()) continue;
    if (!divides(b.lc(), a.coeffs[l])) return std::nullopt;
    BigInt t = exact_div(a.coeffs[l], b.lc());
    const std::size_t off = l - db;
    for (std::size_t j = 0; j <= db; ++j)
      mpz_submul(a.coeffs[off + j].raw(), t.raw(), b.coeffs[j].raw());
    q.coeffs[off] = std::move(t);
  }
  // What is left below degree db is the remainder; any nonzero entry means b does not divide a.
  for (std::size_t i = 0; i < db; ++i)
    if (!a.coeffs[i].is_zero()) return std::nullopt;
  return trim(std::move(q));
}

IntPoly IntPoly::pow(const IntPoly& a, std::uint32_t e) {
  IntPoly r{{BigInt{1}}};
  IntPoly base = a;
  while (e != 0) {
    if ((e & 1u) != 0) r = mul(r, base);
    e >>= 1;
    // The last squaring is skipped because no bit would use it; e = 5 multiplies in a and a⁴.
    if (e != 0) base = mul(base, base);
  }
  return r;
}

IntPoly IntPoly::gcd(const IntPoly& a0, const IntPoly& b0) {
  // FLINT's gcd (heuristic and modular): the subresultant sequence grows
  // its coefficients with the degree and took minutes at degree ~500.
  budget::poll();
  const FlintPoly g = FlintPoly::gcd(FlintPoly::from_integers(trim(a0).coeffs),
                                     FlintPoly::from_integers(trim(b0).coeffs));
  return trim(IntPoly{g.coefficients()});
}

}  // namespace vortanix
