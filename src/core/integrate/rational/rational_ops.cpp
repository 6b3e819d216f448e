// Squarefree factors over Q with their multiplicities (Yun, in poly/dense)
// and the small coefficient helpers of the logarithmic part.
#include "core/integrate/rational/rational_ops.hpp"

#include <algorithm>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/poly/mpoly.hpp"

namespace vortanix::rational_integrate {

std::optional<std::vector<SquarefreeFactor>> squarefree(const QList& p) {
  std::vector<SquarefreeFactor> out;
  const QList a = rational_rde::monic(p);
  if (a.empty()) return out;
  // A nonzero constant needs its own branch: the degree filter below would drop it, and the result
  // would look like the empty list for zero.
  if (poly_rde::degree(a) == 0) {
    out.push_back({a, 1});
    return out;
  }
  std::vector<RatUniPoly> f = dense::yun_squarefree(RatUniPoly{a});
  // Slot j holds the product of the factors of multiplicity j + 1, and slots of degree 0 are
  // multiplicities that do not occur. For x^3 + x^2 the slots are x + 1 and x, giving ([1, 1], 1)
  // and ([0, 1], 2), in increasing order of multiplicity.
  for (std::size_t j = 0; j < f.size(); ++j)
    if (f[j].degree() >= 1)
      out.push_back({std::move(f[j].coeffs), static_cast<std::uint32_t>(j + 1)});
  return out;
}

ExprId scale_by_coefficient(const BigRat& c, ExprId e, const ExprPool& pool) {
  if (c == BigRat(BigInt(1))) return e;
  return pool.mul({poly_rde::rational_to_expr(c, pool), e});
}

// Reading past the end gives zero, so lists of different lengths can be combined without padding.
BigRat coefficient_or_zero(const QList& list, std::size_t i) {
  return i < list.size() ? list[i] : BigRat();
}

}  // namespace vortanix::rational_integrate

namespace vortanix {
std::uint32_t degree_in(const MultiPoly& p, std::size_t i) {
  std::uint32_t best = 0;
  for (const auto& [exps, coeff] : p.terms()) {
    (void)coeff;
    if (i < exps.size()) best = std::max<std::uint32_t>(best, exps[i]);
  }
  return best;
}
}  // namespace vortanix
