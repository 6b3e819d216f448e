#pragma once
// The integration code's names for the dense layer on coefficient lists
// (core/poly/dense: dense::list, QuotientField, NumberField): polynomials
// over Q and Q(x) as bare lists, constant term first, every result trimmed.
// The poly_* functions are the layer's loops, instantiated for Q and Q(x)
// here and for the tower levels in risch/tower.cpp.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/poly/dense/number_field.hpp"

namespace vortanix {

namespace number_field {

// The coefficient fields: element operations selected by the field object.
using Rationals = dense::QField;
struct RationalFunctions {
  using Elem = RatFn;
  static Elem zero() { return RatFn::from_int(0); }
  static Elem one() { return RatFn::from_int(1); }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  static Elem add(const Elem& a, const Elem& b) { return RatFn::add(a, b); }
  static Elem sub(const Elem& a, const Elem& b) { return RatFn::sub(a, b); }
  static Elem mul(const Elem& a, const Elem& b) { return RatFn::mul(a, b); }
  static std::optional<Elem> inv(const Elem& a) { return RatFn::recip(a); }
  static Elem from_int(std::int64_t k) { return RatFn::from_int(k); }
};

template <class F>
using Poly = dense::Coeffs<F>;

template <class F>
Poly<F> poly_trim(F, Poly<F> p);
template <class F>
std::int64_t poly_degree(F, const Poly<F>& p);
template <class F>
Poly<F> poly_add(F, const Poly<F>& a, const Poly<F>& b);
template <class F>
Poly<F> poly_sub(F, const Poly<F>& a, const Poly<F>& b);
template <class F>
Poly<F> poly_mul(F, const Poly<F>& a, const Poly<F>& b);
template <class F>
Poly<F> poly_scale(F, const Poly<F>& p, const typename F::Elem& c);
// m must not be zero (an internal fault otherwise).
template <class F>
std::pair<Poly<F>, Poly<F>> poly_divrem(F, const Poly<F>& a, const Poly<F>& m);
// (g, s, t) with s·a + t·b = g monic; ([], [1], []) for a = b = 0.
template <class F>
dense::Xgcd<Poly<F>> poly_xgcd(F, const Poly<F>& a, const Poly<F>& b);
// Nothing when gcd(a, m) is not a nonzero constant.
template <class F>
std::optional<Poly<F>> inverse_mod(F, const Poly<F>& a, const Poly<F>& m);
template <class F>
bool poly_eq(F, const Poly<F>& a, const Poly<F>& b);

extern template QList poly_trim(Rationals, QList);
extern template std::int64_t poly_degree(Rationals, const QList&);
extern template QList poly_add(Rationals, const QList&, const QList&);
extern template QList poly_sub(Rationals, const QList&, const QList&);
extern template QList poly_mul(Rationals, const QList&, const QList&);
extern template QList poly_scale(Rationals, const QList&, const BigRat&);
extern template std::pair<QList, QList> poly_divrem(Rationals, const QList&, const QList&);
extern template dense::Xgcd<QList> poly_xgcd(Rationals, const QList&, const QList&);
extern template std::optional<QList> inverse_mod(Rationals, const QList&, const QList&);

using RatFnPoly = std::vector<RatFn>;
extern template RatFnPoly poly_trim(RationalFunctions, RatFnPoly);
extern template std::int64_t poly_degree(RationalFunctions, const RatFnPoly&);
extern template RatFnPoly poly_add(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
extern template RatFnPoly poly_sub(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
extern template RatFnPoly poly_mul(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
extern template RatFnPoly poly_scale(RationalFunctions, const RatFnPoly&, const RatFn&);
extern template std::pair<RatFnPoly, RatFnPoly> poly_divrem(RationalFunctions, const RatFnPoly&,
                                                            const RatFnPoly&);
extern template dense::Xgcd<RatFnPoly> poly_xgcd(RationalFunctions, const RatFnPoly&,
                                                 const RatFnPoly&);
extern template bool poly_eq(RationalFunctions, const RatFnPoly&, const RatFnPoly&);

}  // namespace number_field

// F[y]/(m) for a coefficient field F: the number fields Q[t]/(m)
// (NumberField) and the radical rings K[y]/(yⁿ − P) over a tower level are
// the dense layer's QuotientField.
template <class F>
using QuotientRing = dense::QuotientField<F>;

}  // namespace vortanix
