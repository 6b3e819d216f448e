/*
 * Divides n by d and keeps an item only when the truncated quotient is nonzero, rebuilding it with
 * a weight taken from that quotient.
 */
#include "core/field_adapters/torsion_filters.hpp"

#include <utility>

#include "core/kernel/fault.hpp"

namespace vortanix::field_adapters {

namespace {
// Truncation decides what survives: n = -7, d = 2 gives -3, while n = -1, d = 2 gives 0 and the
// item is dropped.
BigInt quotient(const BigInt& n, const BigInt& d) {
  if (d.is_zero()) internal_fault("torsion filter: division by zero");
  return n.tdiv(d);
}
}  // namespace

std::optional<jacobian_torsion::AlgebraicPlace> torsion_filter(
    const BigInt& d, const jacobian_torsion::AlgebraicPlace& item, const BigInt& n) {
  BigInt q = quotient(n, d);
  if (q.is_zero()) return std::nullopt;
  return jacobian_torsion::AlgebraicPlace{poly_rde::trim(item.minimal_polynomial), item.x,
                                          poly_rde::trim(item.y), std::move(q), item.flag};
}

std::optional<coates::Point> genus2_torsion_filter(const BigInt& d, const BigInt& m,
                                                   const BigRat& x, const BigRat& y,
                                                   const BigInt& n) {
  BigInt q = quotient(n, d);
  // Only q is tested, so m = 0 still returns a point, with weight 0.
  if (q.is_zero()) return std::nullopt;
  return coates::Point{x, y, q * m};
}

}  // namespace vortanix::field_adapters
