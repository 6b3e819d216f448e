/*
 * Exact arithmetic on complex numbers with rational parts and on polynomials over them, held as
 * coefficient vectors from the constant term up. The pieces meet in residue_at_pole, which divides
 * the pole's factor out of the denominator, expands both parts around the pole and multiplies one
 * series by the inverse of the other. Zero has two forms: normalize yields a single zero
 * coefficient, while poly_derivative and poly_divrem can yield an empty vector, which poly_eval
 * also evaluates to zero.
 */
#include "core/poly/gaussian.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::gauss {
namespace {

GaussRational scale(const GaussRational& z, const BigRat& c) { return {z.re * c, z.im * c}; }

void poll() { budget::poll(); }

}  // namespace

GaussRational zero() { return {BigRat(), BigRat()}; }
GaussRational one() { return {BigRat(BigInt(1)), BigRat()}; }
bool is_zero(const GaussRational& z) { return z.re.is_zero() && z.im.is_zero(); }
GaussRational add(const GaussRational& z, const GaussRational& w) {
  return {z.re + w.re, z.im + w.im};
}
GaussRational sub(const GaussRational& z, const GaussRational& w) {
  return {z.re - w.re, z.im - w.im};
}
GaussRational neg(const GaussRational& z) { return {-z.re, -z.im}; }
GaussRational mul(const GaussRational& z, const GaussRational& w) {
  return {z.re * w.re - z.im * w.im, z.re * w.im + z.im * w.re};
}
// Multiplies through by the conjugate of w. A sum of two rational squares vanishes only when both
// parts do, so the result is absent exactly for w = 0.
std::optional<GaussRational> div(const GaussRational& z, const GaussRational& w) {
  const BigRat n = w.re * w.re + w.im * w.im;
  if (n.is_zero()) return std::nullopt;
  return GaussRational{(z.re * w.re + z.im * w.im) / n, (z.im * w.re - z.re * w.im) / n};
}

GaussPoly normalize(GaussPoly p) {
  if (p.empty()) return {zero()};
  while (p.size() > 1 && is_zero(p.back())) p.pop_back();
  return p;
}

// The zero polynomial reports degree 0, like any constant, because normalize keeps one entry.
std::size_t degree(const GaussPoly& p) { return normalize(p).size() - 1; }

GaussPoly linear_factor(const GaussRational& z0) { return {neg(z0), one()}; }

GaussPoly poly_mul(const GaussPoly& a, const GaussPoly& b) {
  if (a.empty() || b.empty()) return {zero()};
  GaussPoly out(a.size() + b.size() - 1, zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    poll();
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] = add(out[i + j], mul(a[i], b[j]));
  }
  return normalize(std::move(out));
}

// Binary powering, with the result's length put to the budget before any product. For e = 5 the
// result takes a, skips a^2, then takes a^4; e = 0 gives 1.
GaussPoly poly_pow(const GaussPoly& a, std::uint32_t e) {
  const std::uint64_t result_len = std::uint64_t{degree(a)} * e + 1;
  budget::poll_size(result_len);
  GaussPoly result{one()};
  GaussPoly base = a;
  while (true) {
    if (e & 1u) result = poly_mul(result, base);
    // Leaving here avoids one last squaring of base that no remaining bit would use.
    if (e < 2) break;
    base = poly_mul(base, base);
    e >>= 1;
  }
  return result;
}

GaussRational poly_eval(const GaussPoly& p, const GaussRational& z) {
  GaussRational acc = zero();
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = add(mul(acc, z), *it);
  return acc;
}

GaussPoly poly_derivative(const GaussPoly& p) {
  GaussPoly out;
  for (std::size_t i = 1; i < p.size(); ++i)
    out.push_back(scale(p[i], BigRat(BigInt(static_cast<unsigned long>(i)))));
  return out;
}

// Long division from the top down; a divisor of degree 0 is a fault. When a has the lower degree
// the quotient is the empty vector, not a single zero.
std::pair<GaussPoly, GaussPoly> poly_divrem(const GaussPoly& a, const GaussPoly& b) {
  GaussPoly r = normalize(a);
  const GaussPoly d = normalize(b);
  const std::size_t f = d.size() - 1;
  if (f == 0) internal_fault("gauss::poly_divrem: divisor of degree 0");
  if (r.size() - 1 < f) return {GaussPoly{}, r};
  GaussPoly q(r.size() - f, zero());
  while (r.size() - 1 >= f && !(r.size() == 1 && is_zero(r[0]))) {
    poll();
    const std::size_t u = r.size() - 1;
    const GaussRational c = *div(r[u], d[f]);  // d[f] is nonzero after normalisation
    q[u - f] = c;
    for (std::size_t k = 0; k < d.size(); ++k) r[u - f + k] = sub(r[u - f + k], mul(c, d[k]));
    // Exact arithmetic cancels the top entry, so normalising shortens r every round and the loop
    // ends.
    r = normalize(std::move(r));
  }
  return {normalize(std::move(q)), r};
}

// Entry i is the i-th derivative at z0 over i!, giving k + 1 entries even past the degree of p,
// where they are zero. For x^2 at 3 with k = 2: 9, 6, 1.
std::vector<GaussRational> taylor_coefficients(const GaussPoly& p, const GaussRational& z0,
                                               std::uint32_t k) {
  std::vector<GaussRational> out;
  GaussPoly cur = p;
  BigInt fact(1);
  for (std::uint32_t i = 0; i <= k; ++i) {
    poll();
    out.push_back(scale(poly_eval(cur, z0), BigRat(BigInt(1), fact)));
    fact *= BigInt(static_cast<unsigned long>(i) + 1);
    cur = poly_derivative(cur);
    if (i == k) break;  // k = UINT32_MAX must not wrap the loop
  }
  return out;
}

// Solves a·b = 1 one coefficient at a time, to as many terms as a has; each b[v] needs all earlier
// ones. For [1, 1, 0] this gives [1, -1, 1].
std::optional<GaussPoly> series_inverse(const GaussPoly& a) {
  if (a.empty() || is_zero(a[0])) return std::nullopt;
  GaussPoly b(a.size(), zero());
  b[0] = *div(one(), a[0]);
  for (std::size_t v = 1; v < a.size(); ++v) {
    poll();
    GaussRational s = zero();
    for (std::size_t w = 1; w <= v; ++w) s = add(s, mul(a[w], b[v - w]));
    b[v] = *div(neg(s), a[0]);
  }
  return b;
}

// The product is cut to the longer operand's length, with the shorter one read as padded by zeros.
GaussPoly series_mul(const GaussPoly& a, const GaussPoly& b) {
  const std::size_t len = std::max(a.size(), b.size());
  GaussPoly c(len, zero());
  for (std::size_t i = 0; i < len; ++i) {
    poll();
    for (std::size_t j = 0; j <= i && j < a.size(); ++j)
      if (i - j < b.size()) c[i] = add(c[i], mul(a[j], b[i - j]));
  }
  return c;
}

GaussRational eval_rational(const std::vector<BigRat>& p, const GaussRational& z) {
  GaussRational acc = zero();
  GaussRational w = one();
  for (const BigRat& c : p) {
    acc = add(acc, scale(w, c));
    w = mul(w, z);
  }
  return acc;
}

// Counts how many successive derivatives, p itself included, vanish at z. For x^2 + 1 at i, p is
// zero but 2x gives 2i, so the answer is 1.
std::uint32_t root_multiplicity(std::vector<BigRat> p, const GaussRational& z) {
  if (!is_zero(eval_rational(p, z))) return 0;
  std::uint32_t count = 0;
  while (true) {
    poll();
    std::vector<BigRat> d;
    for (std::size_t i = 1; i < p.size(); ++i)
      d.push_back(p[i] * BigRat(BigInt(static_cast<unsigned long>(i))));
    while (!d.empty() && d.back().is_zero()) d.pop_back();
    p = std::move(d);
    ++count;
    if (p.empty() || !is_zero(eval_rational(p, z))) return count;
  }
}

// With d = (z - z0)^m·q, the residue is the coefficient of (z - z0)^(m-1) in n/q. For 1/(z^2 + 1)
// at i with m = 1, q = z + i and the residue is 1/(2i) = -i/2.
std::optional<GaussRational> residue_at_pole(const GaussPoly& n, const GaussPoly& d,
                                             const GaussRational& z0, std::uint32_t m) {
  if (m == 0) internal_fault("gauss::residue_at_pole: pole order 0");
  const GaussPoly p = poly_pow(linear_factor(z0), m);
  auto [q, r] = poly_divrem(d, p);
  // A nonzero remainder means z0 is a root of d of order below m.
  if (std::ranges::any_of(r, [](const GaussRational& c) { return !is_zero(c); }))
    return std::nullopt;
  const std::uint32_t k = m - 1;
  const auto a = taylor_coefficients(n, z0, k);
  const auto b = taylor_coefficients(q, z0, k);
  auto binv = series_inverse(b);
  // No inverse exists when q(z0) = 0, that is, when d vanishes at z0 to an order above m or is
  // zero.
  if (!binv) return std::nullopt;
  const GaussPoly c = series_mul(a, *binv);
  if (c.size() <= k) return std::nullopt;
  return c[k];
}

}  // namespace vortanix::gauss
