#include "core/poly/real_root_refine.hpp"

#include <utility>

#include "core/flint/zpoly_steps.hpp"

namespace vortanix::real_roots {
namespace {

using flint::poly_sign_at;
// The signs are read on the square-free part, whose roots are simple: the
// sign changes across each.
using flint::poly_squarefree_part;

BigRat magnitude(const BigRat& q) { return q < BigRat() ? -q : q; }

// |hi - lo| <= 2^-bits · max(|lo|, |hi|, 2^-bits).
bool narrow(const BigRat& lo, const BigRat& hi, const BigRat& tiny) {
  const BigRat width = hi - lo;
  BigRat scale = magnitude(lo) < magnitude(hi) ? magnitude(hi) : magnitude(lo);
  if (scale < tiny) scale = tiny;
  return width <= scale * tiny;
}

}  // namespace

std::expected<RootInterval, BudgetError> refine_interval(const FlintPoly& poly,
                                                         const RootInterval& interval,
                                                         std::uint32_t bits) {
  BigRat lo = interval.lo, hi = interval.hi;
  if (hi < lo) std::swap(lo, hi);
  if (lo == hi || poly.degree() < 1) return RootInterval{lo, hi};
  const FlintPoly sq = poly_squarefree_part(poly);
  const int s_lo = poly_sign_at(sq, lo);
  const int s_hi = poly_sign_at(sq, hi);
  if (s_lo == 0 && s_hi == 0) return RootInterval{lo, hi};
  const BigRat half(BigInt(1), BigInt(2));
  BigInt power(1);
  mpz_mul_2exp(power.raw(), power.raw(), bits);
  const BigRat tiny(BigInt(1), power);
  while (!narrow(lo, hi, tiny)) {
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(ok.error());
    BigRat mid = (lo + hi) * half;
    const int s = poly_sign_at(sq, mid);
    if (s == 0) return RootInterval{mid, mid};
    // Keep the half whose ends differ in sign, judged from the end that is
    // not itself a root.
    const bool keep_upper = s_lo != 0 ? s == s_lo : s != s_hi;
    (keep_upper ? lo : hi) = std::move(mid);
  }
  return RootInterval{lo, hi};
}

bool brackets_root(const FlintPoly& poly, const RootInterval& interval) {
  if (poly.is_zero()) return true;
  if (poly.degree() < 1) return false;
  const FlintPoly sq = poly_squarefree_part(poly);
  const int s_lo = poly_sign_at(sq, interval.lo);
  const int s_hi = poly_sign_at(sq, interval.hi);
  return s_lo == 0 || s_hi == 0 || s_lo != s_hi;
}

}  // namespace vortanix::real_roots
