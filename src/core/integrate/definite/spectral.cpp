// Denominators of degree 6 to 24: the quarter-turn rotation x = i·s makes
// the real line the imaginary axis; the Hurwitz factor H of the rotated
// denominator R = lc·H(s)·H(−s) is collected from its rational factors, and
// a small linear system gives the integral as 2π times the top coefficient
// of B in B(s)/H(s) + B(−s)/H(−s) (the sum of the residues in one half
// plane, read off without the roots). The Hurwitz test is Routh's array;
// the rest is the system's own, after no paper.
#include <fmt/format.h>

#include "core/integrate/definite/definite.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::residue_theorem {

namespace {

// Substitutes x = i·s in an even polynomial: x² becomes −s² and x⁴ becomes s⁴, so x⁶ + 1 turns
// into 1 − s⁶. Odd coefficients come out as zero, so the argument must already be even.
RatUniPoly rotate(const RatUniPoly& p) {
  RatUniPoly out(p.size());
  for (std::size_t k = 0; k < p.size(); k += 2) out[k] = k % 4 == 2 ? -p[k] : p[k];
  return poly_rde::trim(std::move(out));
}

RatUniPoly from_uni(const UniPoly& u) {
  RatUniPoly out;
  for (const BigInt& c : u.poly.coefficients()) out.push_back(BigRat(c));
  return poly_rde::trim(std::move(out));
}

}  // namespace

// True when every root has a negative real part. A non-zero constant passes, the zero polynomial
// does not.
bool is_hurwitz(const RatUniPoly& q) {
  const RatUniPoly p = poly_rde::trim(q);
  if (p.empty()) return false;
  if (p.size() == 1) return true;
  const std::size_t n = p.size() - 1;
  std::vector<BigRat> a(p.rbegin(), p.rend());
  // Negating a polynomial keeps its roots, so the leading coefficient is made positive first.
  if (a[0].sign() < 0)
    for (BigRat& c : a) c = -c;
  // Positive coefficients are necessary but not sufficient: s³ + s² + s + 6 passes here, then the
  // array gives 1 − 6 = −5 and rejects it.
  for (const BigRat& c : a)
    if (c.sign() <= 0) return false;
  const std::size_t width = n / 2 + 1;
  std::vector<BigRat> prev(width), cur(width);
  for (std::size_t j = 0; j < width; ++j) {
    if (2 * j <= n) prev[j] = a[2 * j];
    if (2 * j + 1 <= n) cur[j] = a[2 * j + 1];
  }
  // prev and cur are the last two rows of the array. For s³ + 2s² + 2s + 1 the first column runs
  // 1, 2, 3/2, 1. Testing cur[0] first also keeps the division by f valid.
  for (std::size_t step = 0; step + 1 < n; ++step) {
    const BigRat f = cur[0];
    if (f.sign() <= 0) return false;
    std::vector<BigRat> next(width);
    for (std::size_t j = 0; j + 1 < width; ++j) next[j] = prev[j + 1] - (prev[0] / f) * cur[j + 1];
    prev = std::move(cur);
    cur = std::move(next);
  }
  return cur[0].sign() > 0;
}

// Needs n and d even, d of degree exactly 2m with no real root, and deg n ≤ 2m − 2. An error makes
// residue_route decline.
std::expected<ExprId, std::string> spectral_value(const RatUniPoly& n, const RatUniPoly& d,
                                                  std::size_t m, ExprId x, const ExprPool& pool) {
  const RatUniPoly R = rotate(d), Nr = rotate(n);
  const BigRat lc = d[2 * m];
  const RatUniPoly Rm = dense::scale(R, BigRat(BigInt(1)) / lc);
  auto P = UniPoly::from_symbolic_rational(poly_rde::to_expr(Rm, x, pool), x, pool);
  if (!P) return std::unexpected("the rotated denominator is not an integer polynomial: " + P.error().message());
  auto fz = P->factor_z();
  if (!fz)
    return std::unexpected("the rotated denominator could not be factored over ℚ: " + fz.error().message());
  RatUniPoly H{BigRat(BigInt(1))};
  // R is even, so a factor's mirror image is a factor too. Hurwitz factors enter H with their
  // multiplicity, mirrored ones are skipped, and one that is neither ends the attempt.
  for (const auto& [u, k] : fz->factors) {
    const RatUniPoly f = from_uni(u);
    if (f.size() <= 1) continue;
    if (is_hurwitz(f)) {
      for (std::uint32_t j = 0; j < k; ++j) H = poly_rde::trim(poly_rde::mul(H, f));
    } else if (!is_hurwitz(reflect(f))) {
      return std::unexpected(fmt::format(
          "the spectral factorisation of the rotated denominator is not rational: the irreducible "
          "factor of degree {} has roots in both half-planes, so the Hurwitz factor needs an "
          "algebraic extension (deg ≤ 4 denominators are handled in radicals instead; this one is "
          "degree {})",
          f.size() - 1, 2 * m));
    }
  }
  // The factors need not be monic, but R = lc·H(s)·H(−s) holds only for monic H.
  H = dense::scale(H, BigRat(BigInt(1)) / H.back());
  if (H.size() - 1 != m)
    return std::unexpected(fmt::format(
        "the Hurwitz part has degree {} but half the rotated denominator's degree is {}; the "
        "spectral factorisation is not rational",
        H.size() - 1, m));
  const RatUniPoly E = even_part(H);
  const RatUniPoly O = poly_rde::trim(poly_rde::add(H, dense::scale(E, BigRat(BigInt(-1)))));
  const BigRat kappa = BigRat(BigInt(2)) * lc;
  // Column k is what the term s^k of B adds to lc·(B(s)·H(−s) + B(−s)·H(s)): 2·lc·s^k·E for even
  // k, −2·lc·s^k·O for odd k.
  std::vector<RatUniPoly> cols;
  for (std::size_t k = 0; k < m; ++k) {
    const RatUniPoly base = shift_up(k % 2 == 0 ? E : O, k);
    cols.push_back(dense::scale(base, k % 2 == 0 ? kappa : -kappa));
  }
  std::vector<std::vector<BigRat>> A(m, std::vector<BigRat>(m));
  std::vector<BigRat> rhs(m);
  // Both sides are even with degree at most 2m − 2, so the m even powers give m equations for m
  // unknowns.
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < m; ++k) A[i][k] = coeff_or_zero(cols[k], 2 * i);
    rhs[i] = coeff_or_zero(Nr, 2 * i);
  }
  for (std::size_t c = 0; c < m; ++c) {
    // The arithmetic is exact, so a non-zero pivot of whatever size will do.
    std::size_t r = c;
    while (r < m && A[r][c].is_zero()) ++r;
    if (r == m) return std::unexpected(std::string("the spectral partial-fraction system has no rational solution"));
    std::swap(A[r], A[c]);
    std::swap(rhs[r], rhs[c]);
    const BigRat inv = BigRat(BigInt(1)) / A[c][c];
    for (std::size_t j = c; j < m; ++j) A[c][j] = A[c][j] * inv;
    rhs[c] = rhs[c] * inv;
    // Clearing above and below the pivot leaves the solution in rhs without back substitution.
    for (std::size_t i = 0; i < m; ++i) {
      if (i == c || A[i][c].is_zero()) continue;
      const BigRat g = A[i][c];
      for (std::size_t j = c; j < m; ++j) A[i][j] = A[i][j] - g * A[c][j];
      rhs[i] = rhs[i] - g * rhs[c];
    }
  }
  // For 1/(x⁶ + 1), H = s³ + 2s² + 2s + 1 and B has coefficients 1/2, 2/3, 1/3, giving 2π/3.
  return times_pi(pool.number(BigRat(BigInt(2)) * rhs[m - 1]), pool);
}

}  // namespace vortanix::residue_theorem
