/*
 * Yun's algorithm over Q: entry i of the result collects the factors of multiplicity i + 1; zero
 * and constant inputs give an empty list.
 */
#include "core/integrate/algebraic/squarefree.hpp"

#include "core/budget/budget.hpp"

namespace vortanix {

std::vector<QList> dense::squarefree_decomposition(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (p.empty()) return {};
  if (poly_rde::degree(p) == 0) return {};
  const BigRat lc = p.back();
  // Yun: a = gcd(p, p'), b = p/a, c = p'/a − b'; then fᵢ = gcd(b, c).
  const QList dp = dense::derivative(p);
  QList a = rational_rde::gcd(p, dp);
  QList b = rational_rde::quo(p, a);
  QList c = rational_rde::sub(rational_rde::quo(dp, a), dense::derivative(b));
  std::vector<QList> out;
  while (poly_rde::degree(b) >= 1) {
    budget::poll();
    QList f = rational_rde::gcd(b, c);
    b = rational_rde::quo(b, f);
    c = rational_rde::sub(rational_rde::quo(c, f), dense::derivative(b));
    out.push_back(std::move(f));
  }
  if (out.empty()) out.push_back(poly_rde::one());
  // Entry 0 enters the product to the first power, so the leading coefficient goes there once: 3x²
  // gives {3, x}.
  out[0] = dense::scale(out[0], lc);
  return out;
}

}  // namespace vortanix
