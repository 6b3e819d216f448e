// Number fields Q[t]/(m) on the dense layer (number_field.hpp), and the
// instance QuotientField<QField> they are.
#include "core/poly/dense/number_field.hpp"

#include <algorithm>

#include "core/kernel/fault.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/quotient_impl.hpp"

namespace vortanix {

namespace dense {
// The bodies in quotient_impl.hpp are compiled for Q here; the extern template declaration in
// number_field.hpp makes other units link to this instance.
template class QuotientField<QField>;

QList rational_rem(const QList& a, const QList& m) {
  auto qr = list::divrem(QField{}, a, m);
  if (!qr) internal_fault("number_field::poly_divrem: division by the zero polynomial");
  return std::move(qr->second);
}
}  // namespace dense

QList NumberField::from_rational(const BigRat& q) const { return reduce(QList{q}); }
// Looks at the coefficients as given, without reducing: the list of m itself counts as nonzero, so
// pass reduced elements.
bool NumberField::is_zero(const QList& a) {
  return std::all_of(a.begin(), a.end(), [](const BigRat& c) { return c.is_zero(); });
}
std::int64_t NumberField::element_degree(const QList& a) {
  return dense::list::degree(dense::QField{}, a);
}

// Column j is the reduced x times t^j, reduced again. For m = t^2 − 2 and x = 1 + t the columns
// are (1, 1) and (2, 1), so the trace is 2 and the norm −1.
std::vector<std::vector<BigRat>> NumberField::multiplication_matrix(const QList& x) const {
  const std::int64_t n = dense::list::degree(dense::QField{}, minpoly());
  // A constant m reduces everything to the empty list, which gives a single zero entry; a zero m
  // faults inside reduce.
  if (n < 1) {
    const QList r = reduce(x);
    return {{r.empty() ? BigRat() : r[0]}};
  }
  const std::size_t size = static_cast<std::size_t>(n);
  const QList xr = reduce(x);
  std::vector<std::vector<BigRat>> m(size, std::vector<BigRat>(size));
  for (std::size_t j = 0; j < size; ++j) {
    QList e(j + 1);
    e[j] = BigRat(BigInt(1));
    const QList p = mul(xr, e);
    // A product comes back trimmed and may be shorter than the column; the entries it lacks stay
    // zero.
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

// The determinant of the multiplication matrix by Gaussian elimination. Arithmetic is exact, so
// the first nonzero pivot in a column will do, and a column without one makes the norm 0.
BigRat NumberField::norm(const QList& x) const {
  auto m = multiplication_matrix(x);
  const std::size_t n = m.size();
  BigRat d(BigInt(1));
  for (std::size_t h = 0; h < n; ++h) {
    std::size_t r = h;
    while (r < n && m[r][h].is_zero()) ++r;
    if (r == n) return BigRat();
    if (r != h) {
      std::swap(m[r], m[h]);
      d = -d;
    }
    d *= m[h][h];
    // Holds row h from the diagonal on, so pivot[k] belongs to column h + k.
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
