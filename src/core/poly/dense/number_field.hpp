#pragma once
// Algebraic number fields K = Q[t]/(m) on the dense layer: QuotientField
// over Q with the few operations of a number field (trace, norm, the
// multiplication matrix). Elements are rational lists in t, reduced below
// deg m: QList (qlist.hpp). Nothing checks
// that m is irreducible; with a reducible m some nonzero elements have no
// inverse. Bodies in number_field.cpp.
#include <cstdint>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/poly/dense/fields.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix {

class NumberField : public dense::QuotientField<dense::QField> {
 public:
  explicit NumberField(QList minpoly) : QuotientField({}, std::move(minpoly)) {}

  // −a, reduced: also what turns a coefficient list into the element's
  // additive inverse.
  QList negate(const QList& a) const { return neg(a); }
  QList from_rational(const BigRat& q) const;
  static bool is_zero(const QList& a);
  static std::int64_t element_degree(const QList& a);
  // Row k, column j: the coefficient of t^k in x·t^j mod m.
  std::vector<std::vector<BigRat>> multiplication_matrix(const QList& x) const;
  BigRat trace(const QList& x) const;
  BigRat norm(const QList& x) const;
};

namespace dense {
// a mod m over Q; m must not be zero (an internal fault otherwise).
QList rational_rem(const QList& a, const QList& m);

extern template class QuotientField<QField>;
}  // namespace dense

}  // namespace vortanix
