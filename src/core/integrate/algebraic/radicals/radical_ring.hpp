#pragma once
// The radical extension K[y]/(yⁿ − P) over one tower level K = Q(x)(θ):
// its ring (the QuotientRing of the number fields, over the tower's
// elements) and expressions as elements of it.
#include <cstdint>
#include <optional>

#include "core/integrate/exact/number_field.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::radical_ext {

template <TowerLevel::Kind K>
using Ring = QuotientRing<number_field::TowerElements<K>>;
using Elem = number_field::TExprPoly;

}  // namespace vortanix::radical_ext

namespace vortanix::dense {
extern template class QuotientField<number_field::ExpTower>;
extern template class QuotientField<number_field::LogTower>;
}  // namespace vortanix::dense

namespace vortanix::radical_ext {

// Radical degrees above this are declined: an element has n coefficients.
inline constexpr std::uint64_t kMaxDegree = 4096;

// y as built, [0, 1]; reduced when it enters a product.
Elem generator();
// The ring of yⁿ = P (n ≥ 1; n = 0 is an internal fault).
template <TowerLevel::Kind K>
Ring<K> make_ring(const TExpr& P, std::uint64_t n);

// expr as an element: whatever tower::expr_to_texpr reads becomes a
// constant; sums, products, integer powers and the radicals P^(p/q) (q | n),
// sqrt(P) (n even) and cbrt(P) (3 | n) of the radicand's own node P. None
// for anything else, a non-invertible negative power or an oversized one.
template <TowerLevel::Kind K>
std::optional<Elem> expr_to_elem(ExprId expr, std::uint64_t n, ExprId P, const Ring<K>& ring,
                                 ExprId x, ExprId theta, const ExprPool& pool);
// The name the radical-over-tower integrator knows it by.
template <TowerLevel::Kind K>
std::optional<Elem> expr_to_radical_elem(ExprId expr, std::uint64_t n, ExprId P,
                                         const Ring<K>& ring, ExprId x, ExprId theta,
                                         const ExprPool& pool) {
  return expr_to_elem<K>(expr, n, P, ring, x, theta, pool);
}

}  // namespace vortanix::radical_ext
