/*
 * Two routes to repeated factors over Q. RatUniPoly input runs through the shared Yun loop, with
 * QRing supplying the ring operations. QList input needs a single gcd with the derivative, which
 * both is_squarefree and squarefree_split get from repeated_part.
 */
#include "core/poly/dense/squarefree.hpp"

#include <optional>

#include "core/kernel/fault.hpp"
#include "core/poly/dense/yun.hpp"

namespace vortanix::dense {

namespace {
// Q is a field, so these optionals always hold a value; an inexact division faults inside
// RatUniPoly::exquo instead of returning nothing.
struct QRing {
  using Poly = RatUniPoly;
  std::int64_t degree(const Poly& p) const { return p.degree(); }
  Poly derivative(const Poly& p) const {
    Poly d;
    for (std::size_t i = 1; i < p.coeffs.size(); ++i)
      d.coeffs.push_back(p.coeffs[i] * BigRat(BigInt(static_cast<unsigned long>(i))));
    return Poly::trim(std::move(d));
  }
  Poly sub(const Poly& a, const Poly& b) const { return Poly::sub(a, b); }
  std::optional<Poly> monic(const Poly& p) const {
    if (p.is_zero()) return p;
    return Poly::scale(p, BigRat(BigInt(1)) / p.lc());
  }
  std::optional<Poly> gcd(const Poly& a, const Poly& b) const { return Poly::gcd(a, b); }
  std::optional<Poly> exquo(const Poly& a, const Poly& b) const { return Poly::exquo(a, b); }
};
}  // namespace

bool is_squarefree(const QList& p) { return qlist::degree(repeated_part(p)) < 1; }

QList repeated_part(const QList& p) { return qlist::gcd(p, qlist::derivative(p)); }

std::pair<QList, QList> squarefree_split(const QList& p) {
  QList g = repeated_part(p);
  // The gcd is empty only for p = 0, so this test also guards the division below. For 2x^2 - 4x +
  // 2 the pair is x - 1 and 2x - 2.
  if (g.empty()) internal_fault("squarefree split of the zero polynomial");
  QList s = qlist::quo(p, g);
  return {std::move(g), std::move(s)};
}

std::vector<RatUniPoly> yun_squarefree(const RatUniPoly& p) {
  auto out = yun(QRing{}, RatUniPoly::trim(p));
  if (!out) internal_fault("squarefree decomposition over Q: Yun's loop ran past its bound");
  return std::move(*out);
}

}  // namespace vortanix::dense
