/*
 * Decides squareness without factoring: is_square divides out the leading coefficient, derives the
 * only possible monic root and multiplies it back out. The other two tests reduce to calls of it.
 */
#include "core/integrate/algebraic/radicals/square_tests.hpp"

#include <gmp.h>

namespace vortanix::alg_rde {

namespace {
bool integer_square(const BigInt& n) { return mpz_perfect_square_p(n.raw()) != 0; }
}  // namespace

bool is_square(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (p.empty()) return true;
  const BigRat& lead = p.back();
  if (lead.sign() < 0) return false;
  // The leading coefficient must itself be a rational square: 4/9 passes, 2 fails.
  if (!integer_square(lead.num()) || !integer_square(lead.den())) return false;
  const auto m = static_cast<std::size_t>(poly_rde::degree(p));
  if (m == 0) return true;
  if (m % 2 != 0) return false;
  const QList p1 = dense::scale(p, BigRat(BigInt(1)) / lead);
  // Top half of the root from the top coefficients down; the bottom half of
  // p₁ then decides.
  const std::size_t h = m / 2;
  QList s(h + 1);
  s[h] = BigRat(BigInt(1));
  // Each step solves the coefficient of x^e for s[h − k]. For 4x² + 4x + 1, p1 is x² + x + 1/4,
  // s[0] = 1/2, and (x + 1/2)² matches.
  for (std::size_t k = 1; k <= h; ++k) {
    const std::size_t e = 2 * h - k;
    BigRat acc = p1[e];
    for (std::size_t i = h - k + 1; i < h; ++i) acc -= s[i] * s[e - i];
    s[h - k] = acc / BigRat(BigInt(2));
  }
  return rational_rde::equal(poly_rde::mul(s, s), p1);
}

bool pair_has_square(const QList& a, const QList& b) {
  return is_square(a) || is_square(b) || is_square(poly_rde::mul(a, b));
}

bool nested_has_square(const QList& p, const QList& q) {
  const QList d = rational_rde::sub(poly_rde::mul(p, p), q);
  return is_square(q) || is_square(d);
}

}  // namespace vortanix::alg_rde
