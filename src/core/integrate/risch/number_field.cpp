/*
 * Supplies linear algebra on algebraic number field elements and the compiled instantiations of
 * the polynomial templates for two coefficient fields. An element x acts on the field by
 * multiplication, and multiplication_matrix writes that linear map in the basis 1, t, t^2 and so
 * on. The trace is read off that matrix's diagonal, and the norm is its determinant, both in exact
 * rational arithmetic.
 */
#include "core/integrate/risch/number_field.hpp"

#include <algorithm>

#include "core/integrate/risch/number_field_poly.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {

namespace number_field {

// The header declares these same instantiations extern, which keeps including files from
// generating them implicitly, so the two lists must stay in step or callers fail to link.
template QList poly_trim(Rationals, QList);
template std::int64_t poly_degree(Rationals, const QList&);
template QList poly_add(Rationals, const QList&, const QList&);
template QList poly_sub(Rationals, const QList&, const QList&);
template QList poly_mul(Rationals, const QList&, const QList&);
template QList poly_scale(Rationals, const QList&, const BigRat&);
template std::pair<QList, QList> poly_divrem(Rationals, const QList&, const QList&);
template std::tuple<QList, QList, QList> poly_xgcd(Rationals, const QList&, const QList&);
template std::optional<QList> inverse_mod(Rationals, const QList&, const QList&);

template RatFnPoly poly_trim(RationalFunctions, RatFnPoly);
template std::int64_t poly_degree(RationalFunctions, const RatFnPoly&);
template RatFnPoly poly_add(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_sub(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_mul(RationalFunctions, const RatFnPoly&, const RatFnPoly&);
template RatFnPoly poly_scale(RationalFunctions, const RatFnPoly&, const RatFn&);
template std::pair<RatFnPoly, RatFnPoly> poly_divrem(RationalFunctions, const RatFnPoly&,
                                                     const RatFnPoly&);
template std::tuple<RatFnPoly, RatFnPoly, RatFnPoly> poly_xgcd(RationalFunctions, const RatFnPoly&,
                                                               const RatFnPoly&);
template bool poly_eq(RationalFunctions, const RatFnPoly&, const RatFnPoly&);

}  // namespace number_field

namespace {
constexpr number_field::Rationals kQ{};
}

QList NumberField::negate(const QList& a) const {
  return reduce(number_field::poly_sub(kQ, QList{}, a));
}
QList NumberField::from_rational(const BigRat& q) const { return reduce(QList{q}); }
// Tests the list as given, without reducing: the modulus itself counts as nonzero here although it
// represents 0.
bool NumberField::is_zero(const QList& a) {
  return std::all_of(a.begin(), a.end(), [](const BigRat& c) { return c.is_zero(); });
}
std::int64_t NumberField::element_degree(const QList& a) {
  return number_field::poly_degree(kQ, a);
}

std::vector<std::vector<BigRat>> NumberField::multiplication_matrix(const QList& x) const {
  const std::int64_t n = number_field::poly_degree(kQ, minpoly());
  // Modulo a nonzero constant every remainder is empty, so this case gives a 1×1 zero matrix.
  if (n < 1) {
    const QList r = reduce(x);
    return {{r.empty() ? BigRat() : r[0]}};
  }
  const std::size_t size = static_cast<std::size_t>(n);
  const QList xr = reduce(x);
  std::vector<std::vector<BigRat>> m(size, std::vector<BigRat>(size));
  for (std::size_t j = 0; j < size; ++j) {
    // The list for t^j: j zeros, then a one.
    QList e(j + 1);
    e[j] = BigRat(BigInt(1));
    const QList p = mul(xr, e);
    // Products come back trimmed, so entries past the end of p keep their initial zero.
    for (std::size_t k = 0; k < size && k < p.size(); ++k) m[k][j] = p[k];
  }
  return m;
}

BigRat NumberField::trace(const QList& x) const {
  const auto m = multiplication_matrix(x);
  BigRat t;
  for (std::size_t i = 0; i < m.size(); ++i) t += m[i][i];
  return t;
}

// Determinant by elimination to triangular form. With m = t^2 − 2 and x = 1 + t the rows are (1,
// 2) and (1, 1); clearing the second leaves (0, −1), so the norm is −1.
BigRat NumberField::norm(const QList& x) const {
  auto m = multiplication_matrix(x);
  const std::size_t n = m.size();
  BigRat d(BigInt(1));
  for (std::size_t h = 0; h < n; ++h) {
    std::size_t r = h;
    while (r < n && m[r][h].is_zero()) ++r;
    // No pivot in this column means the matrix is singular and its determinant 0.
    if (r == n) return BigRat();
    if (r != h) {
      std::swap(m[r], m[h]);
      d = -d;
    }
    d *= m[h][h];
    const std::vector<BigRat> pivot(m[h].begin() + static_cast<std::ptrdiff_t>(h), m[h].end());
    for (std::size_t s = h + 1; s < n; ++s) {
      if (m[s][h].is_zero()) continue;
      const BigRat f = m[s][h] / m[h][h];
      for (std::size_t k = 0; k < n - h; ++k) m[s][h + k] -= f * pivot[k];
    }
  }
  return d;
}

}  // namespace vortanix
