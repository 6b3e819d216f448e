// Squarefree decomposition over Q (Yun) and the small coefficient helpers
// of the logarithmic part.
#include "core/integrate/rational_ops.hpp"

#include <algorithm>

#include "core/integrate/risch/poly_rde.hpp"
#include "core/poly/mpoly.hpp"

namespace vortanix::rational_integrate {

std::optional<std::vector<SquarefreeFactor>> squarefree(const QList& p) {
  std::vector<SquarefreeFactor> out;
  const QList a = rational_rde::monic(p);
  if (a.empty()) return out;
  const QList b = dense::derivative(a);
  const QList c = rational_rde::gcd(a, b);
  if (poly_rde::degree(c) == 0) {
    out.push_back({a, 1});
    return out;
  }
  // For x·(x − 1)², w = x² − x holds each distinct factor once and z = x; round 1 takes gcd(w, z)
  // = x, leaving w = x − 1 and z = 0, so round 2 takes x − 1.
  QList w = rational_rde::quo(a, c);
  QList y = rational_rde::quo(b, c);
  QList z = rational_rde::sub(y, dense::derivative(w));
  // No multiplicity exceeds the degree of a, so w is used up before i gets here.
  const std::int64_t cap = poly_rde::degree(a) + 3;
  for (std::int64_t i = 1; poly_rde::degree(w) >= 1; ++i) {
    if (i == cap) return std::nullopt;
    const QList g = rational_rde::gcd(w, z);
    // A multiplicity that does not occur gives g = 1; nothing is recorded, but z must still lose
    // another w′.
    if (poly_rde::degree(g) >= 1)
      out.push_back({rational_rde::monic(g), static_cast<std::uint32_t>(i)});
    w = rational_rde::quo(w, g);
    y = rational_rde::quo(z, g);
    z = rational_rde::sub(y, dense::derivative(w));
  }
  return out;
}

ExprId scale_by_coefficient(const BigRat& c, ExprId e, const ExprPool& pool) {
  if (c == BigRat(BigInt(1))) return e;
  return pool.mul({poly_rde::rational_to_expr(c, pool), e});
}

// Indices past the end read as zero, so lists of different lengths need no padding.
BigRat coefficient_or_zero(const QList& list, std::size_t i) {
  return i < list.size() ? list[i] : BigRat();
}

}  // namespace vortanix::rational_integrate

namespace vortanix {
// No terms and no occurrence of variable i both give 0.
std::uint32_t degree_in(const MultiPoly& p, std::size_t i) {
  std::uint32_t best = 0;
  for (const auto& [exps, coeff] : p.terms()) {
    (void)coeff;
    if (i < exps.size()) best = std::max<std::uint32_t>(best, exps[i]);
  }
  return best;
}
}  // namespace vortanix
