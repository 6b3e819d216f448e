// The poly_* loops of number_field.hpp for Q and Q(x); NumberField itself
// lives in core/poly/dense.
#include "core/integrate/exact/number_field.hpp"

#include "core/integrate/exact/number_field_poly.hpp"

namespace vortanix {

namespace number_field {

// These lines pair with the extern template declarations in number_field.hpp: a file that includes
// only that header sees no bodies and links against the ones made here, so a change to one list
// needs its match in the other.
template QList poly_trim(Rationals, QList);
template std::int64_t poly_degree(Rationals, const QList&);
template QList poly_add(Rationals, const QList&, const QList&);
template QList poly_sub(Rationals, const QList&, const QList&);
template QList poly_mul(Rationals, const QList&, const QList&);
template QList poly_scale(Rationals, const QList&, const BigRat&);
template std::pair<QList, QList> poly_divrem(Rationals, const QList&, const QList&);
template dense::Xgcd<QList> poly_xgcd(Rationals, const QList&, const QList&);
// Of the two fields here, only Q gets inverse_mod and only Q(x) gets poly_eq.
template std::optional<QList> inverse_mod(Rationals, const QList&, const QList&);

// RatFnPoly has to remain the same type as Poly<RationalFunctions>, or these signatures no longer
// match the templates they instantiate.
template RatFnPoly poly_trim(RationalFunctions, RatFnPoly);
template std::int64_t poly_degree(RationalFunctions, const RatFnPoly&);
template RatFnPoly poly_add(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_sub(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_mul(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_scale(RationalFunctions, const RatFnPoly&, const RatFn&);
template std::pair<RatFnPoly, RatFnPoly> poly_divrem(RationalFunctions, const RatFnPoly&,
                                                     const RatFnPoly&);
template dense::Xgcd<RatFnPoly> poly_xgcd(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template bool poly_eq(RationalFunctions, const RatFnPoly&, const RatFnPoly&);

}  // namespace number_field

}  // namespace vortanix
