/*
 * Trims the input, returns early for constants, and passes the rest to yun_squarefree, whose
 * factors keep their order.
 */
#include "core/integrate/algebraic/curve/squarefree.hpp"

#include "core/poly/dense/squarefree.hpp"

namespace vortanix {

std::vector<QList> dense::squarefree_decomposition(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) < 1) return {};
  std::vector<RatUniPoly> f = dense::yun_squarefree(RatUniPoly{p});
  std::vector<QList> out;
  out.reserve(f.size());
  for (RatUniPoly& fj : f) out.push_back(std::move(fj.coeffs));
  // Puts the leading coefficient back: 2x² becomes [2], x, and 2·x² is P again.
  out[0] = dense::scale(out[0], p.back());
  return out;
}

}  // namespace vortanix
