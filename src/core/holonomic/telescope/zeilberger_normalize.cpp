// zeilberger's coefficient forms: the monomial k^e and the normalisation of
// a recurrence's coefficients to coprime integer polynomials in n.
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/holonomic/telescope/zeilberger.hpp"

namespace vortanix::zeilberger {

QFracPoly monomial(std::uint64_t e) {
  QFracPoly p;
  p.coeffs.assign(e, QFrac::zero());
  p.coeffs.push_back(QFrac::one());
  return p;
}

std::vector<RatUniPoly> normalize_coefficients(const std::vector<QFrac>& coeffs) {
  return qfield::clear_common_denominator(coeffs);
}

}  // namespace vortanix::zeilberger
