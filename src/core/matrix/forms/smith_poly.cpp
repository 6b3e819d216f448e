/*
 * Runs the shared Smith elimination on polynomials with rational coefficients and builds a column
 * Hermite form directly on row lists. A flat PolyMatrix is unpacked into rows and reduced by steps
 * that are repeated on the transforms, then the results are packed back. Matrices with no rows or
 * no columns are answered before any elimination. The row Hermite form is the column form of the
 * transpose, transposed back.
 */
#include "core/matrix/forms/smith_poly.hpp"

#include <optional>
#include <tuple>
#include <utility>

#include "core/kernel/fault.hpp"
#include "core/matrix/forms/shape_check.hpp"
#include "core/matrix/forms/smith_steps.hpp"

namespace vortanix {

namespace {

struct PolyRing {
  static bool is_zero(const RatUniPoly& a) { return a.is_zero(); }
  static RatUniPoly zero() { return {}; }
  static RatUniPoly one() { return RatUniPoly::one(); }
  static RatUniPoly neg(const RatUniPoly& a) { return RatUniPoly::scale(a, BigRat(-1)); }
  static RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b) { return RatUniPoly::mul(a, b); }
  static bool is_one(const RatUniPoly& a) {
    return a.coeffs.size() == 1 && a.coeffs[0] == BigRat(1);
  }
  // The product a·x, with the multiplication skipped when a factor is zero or a is one. Only a is
  // tested for one, so callers pass the step's coefficient first and the matrix entry second.
  static RatUniPoly term(const RatUniPoly& a, const RatUniPoly& x) {
    if (a.is_zero() || x.is_zero()) return {};
    if (is_one(a)) return x;
    return RatUniPoly::mul(a, x);
  }
  // Computes a·x + b·y and adds only when both products are non-zero. Shear steps such as [[1, 0],
  // [-q, 1]] therefore copy the first row or column instead of recomputing it.
  static RatUniPoly lin(const RatUniPoly& a, const RatUniPoly& x, const RatUniPoly& b,
                        const RatUniPoly& y) {
    RatUniPoly p = term(a, x);
    if (b.is_zero() || y.is_zero()) return p;
    if (p.is_zero()) return term(b, y);
    return RatUniPoly::add(p, term(b, y));
  }
  // The quotient divides a exactly only when the flag is true; otherwise the elimination ignores
  // it and takes a gcd step.
  static std::pair<RatUniPoly, bool> divide(const RatUniPoly& a, const RatUniPoly& p) {
    auto [q, r] = RatUniPoly::divrem(a, p);
    return {std::move(q), r.is_zero()};
  }
  static std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> gcdext(const RatUniPoly& a,
                                                               const RatUniPoly& b) {
    return RatUniPoly::xgcd(a, b);
  }
  static RatUniPoly exact(const RatUniPoly& a, const RatUniPoly& g) {
    return RatUniPoly::exquo(a, g);
  }
  // The factor that makes p monic, or nothing when it already is: 2x + 4 gives 1/2, and the pivot
  // becomes x + 2. p must be non-zero, which the caller checks first.
  static std::optional<RatUniPoly> normaliser(const RatUniPoly& p) {
    if (p.lc() == BigRat(1)) return std::nullopt;
    return RatUniPoly::constant(BigRat(1) / p.lc());
  }
  // The units of Q[x] are the non-zero constants, so a determinant of any other degree means a
  // step that cannot be undone. A gcd step [[s, t], [e/g, -p/g]] has determinant -(s·p + t·e)/g =
  // -1.
  static RatUniPoly unit_inverse(const RatUniPoly& u) {
    if (u.degree() != 0) internal_fault("Smith step of a non-unit determinant");
    return RatUniPoly::constant(BigRat(1) / u.coeffs[0]);
  }
  static void poll() { forms_detail::poll(); }
};

// Entries are stored row by row, so row i is the slice from i·cols up to (i + 1)·cols.
smith_poly::Rows rows_of(const PolyMatrix& m) {
  smith_poly::Rows rows(m.rows);
  for (std::size_t i = 0; i < m.rows; ++i)
    rows[i].assign(m.entries.begin() + static_cast<std::ptrdiff_t>(i * m.cols),
                   m.entries.begin() + static_cast<std::ptrdiff_t>((i + 1) * m.cols));
  return rows;
}

// The elimination keeps all rows of a list equally long, so a failure here is an internal fault
// and not an error for the caller.
PolyMatrix matrix_of(smith_poly::Rows rows) {
  auto m = PolyMatrix::from_rows(std::move(rows));
  if (!m) internal_fault("normal form of a ragged row list: " + m.error().debug());
  return std::move(*m);
}

}  // namespace

namespace smith_poly {

void combine_rows(Rows& m, std::size_t i, std::size_t j, const RatUniPoly& a, const RatUniPoly& b,
                  const RatUniPoly& c, const RatUniPoly& d) {
  smith_detail::combine_rows<PolyRing>(m, i, j, a, b, c, d);
}

void combine_columns(Rows& m, std::size_t i, std::size_t j, const RatUniPoly& a,
                     const RatUniPoly& b, const RatUniPoly& c, const RatUniPoly& d) {
  smith_detail::combine_columns<PolyRing>(m, i, j, a, b, c, d);
}

Rows square_product(const Rows& a, std::size_t n, const Rows& b) {
  return smith_detail::square_product<PolyRing>(a, n, b);
}

Rows identity(std::size_t n) { return filled_diagonal({}, RatUniPoly::one(), n); }

Rows filled_diagonal(const RatUniPoly& fill, const RatUniPoly& diag, std::size_t n) {
  forms_detail::check_entries(n, n);
  return smith_detail::filled_diagonal(fill, diag, n);
}

// U is r × r and V is c × c, hence one check for each before the elimination allocates them. No
// inverse is requested, so only three of the four results are passed on.
Reduced smith_reduce(Rows rows, std::size_t r, std::size_t c) {
  forms_detail::check_entries(r, r);
  forms_detail::check_entries(c, c);
  auto red = smith_detail::smith_reduce<PolyRing>(std::move(rows), r, c);
  return {std::move(red.d), std::move(red.u), std::move(red.v)};
}

namespace {

SmithWithInverse smith_form(const PolyMatrix& m, bool keep_inverse) {
  // A row list without rows cannot tell its column count, so empty shapes are built directly.
  // Identities of the two side lengths keep U·M·V = S true.
  if (m.rows == 0 || m.cols == 0)
    return {{PolyMatrix{m.rows, m.cols, {}}, PolyMatrix::identity(m.rows),
             PolyMatrix::identity(m.cols)},
            PolyMatrix::identity(m.rows)};
  forms_detail::check_entries(m.rows, m.rows);
  forms_detail::check_entries(m.cols, m.cols);
  auto red = smith_detail::smith_reduce<PolyRing>(rows_of(m), m.rows, m.cols, keep_inverse);
  // S starts as all zeros and receives only the diagonal; in a 2 × 3 matrix the entries go to
  // positions 0 and 4.
  PolyMatrix s{m.rows, m.cols, std::vector<RatUniPoly>(m.rows * m.cols)};
  for (std::size_t i = 0; i < red.d.size() && i < m.rows && i < m.cols; ++i)
    s.entries[i * m.cols + i] = std::move(red.d[i]);
  SmithWithInverse out{{std::move(s), matrix_of(std::move(red.u)), matrix_of(std::move(red.v))},
                       {}};
  if (keep_inverse) out.u_inverse = matrix_of(std::move(red.u_inverse));
  return out;
}

}  // namespace

PolyMatrix::Smith smith_normal_form(const PolyMatrix& m) { return smith_form(m, false).form; }

SmithWithInverse smith_normal_form_with_inverse(const PolyMatrix& m) { return smith_form(m, true); }

namespace {

// One row of the column Hermite loop: zeros left of the pivot column, then
// the pivot's sign, then the entries right of it reduced.
void hermite_row(Rows& w, Rows& v, std::size_t row, std::size_t piv) {
  const RatUniPoly one = RatUniPoly::one();
  // Each step acts on w and v alike, which keeps w = M·v true throughout.
  auto step = [&](std::size_t i, std::size_t j, const RatUniPoly& a, const RatUniPoly& b,
                  const RatUniPoly& c, const RatUniPoly& d) {
    forms_detail::poll();
    combine_columns(w, i, j, a, b, c, d);
    combine_columns(v, i, j, a, b, c, d);
  };
  for (std::size_t j = piv; j-- > 0;) {
    const RatUniPoly p = w[row][piv];
    const RatUniPoly e = w[row][j];
    if (e.is_zero()) continue;
    // With s·p + t·e = g, the step turns the pivot into g and entry j into -(e/g)·p + (p/g)·e = 0.
    // Its determinant is (s·p + t·e)/g = 1, so v stays invertible.
    auto [s, t, g] = RatUniPoly::xgcd(p, e);
    // When p already divides e, the pivot column is only scaled and takes nothing from column j: p
    // = 2x and e = 4x² give s = 1/2, t = 0 and the pivot x. The zero test must come first, as p is
    // the divisor.
    if (!p.is_zero() && RatUniPoly::divrem(e, p).second.is_zero()) {
      s = RatUniPoly::constant(BigRat(1) / p.lc());
      t = {};
    }
    const RatUniPoly a1 = RatUniPoly::exquo(p, g);
    const RatUniPoly b1 = RatUniPoly::exquo(e, g);
    step(piv, j, s, t, PolyRing::neg(b1), a1);
  }
  if (w[row][piv].is_zero()) return;
  if (w[row][piv].lc().sign() < 0) {
    const RatUniPoly minus_one = RatUniPoly::constant(BigRat(-1));
    for (auto* m : {&w, &v})
      for (auto& r : *m) r[piv] = PolyRing::mul(minus_one, r[piv]);
  }
  const std::size_t cols = w[row].size();
  // Subtracts q times the pivot column, leaving the remainder: pivot x and entry x² + 1 give q = x
  // and leave 1. Rows further down are already zero in the pivot column, so their finished entries
  // do not change.
  for (std::size_t j = piv + 1; j < cols; ++j) {
    auto q = RatUniPoly::divrem(w[row][j], w[row][piv]).first;
    if (q.is_zero()) continue;
    step(j, piv, one, PolyRing::neg(q), {}, one);
  }
}

}  // namespace

PolyMatrix::Hermite hermite_normal_form(const PolyMatrix& m) {
  if (m.rows == 0 || m.cols == 0)
    return {PolyMatrix{m.rows, m.cols, {}}, PolyMatrix::identity(m.cols)};
  Rows w = rows_of(m);
  Rows v = identity(m.cols);
  std::size_t row = m.rows;
  std::size_t k = m.cols;
  while (row > 0 && k > 0) {
    --row;
    const std::size_t piv = k - 1;
    hermite_row(w, v, row, piv);
    // A column is used up only when the row yields a pivot. If the row is zero up to piv, the next
    // row up tries the same column again.
    if (!w[row][piv].is_zero()) k = piv;
  }
  return {matrix_of(std::move(w)), matrix_of(std::move(v))};
}

}  // namespace smith_poly

PolyMatrix::Smith PolyMatrix::smith_normal_form(const PolyMatrix& m) {
  return smith_poly::smith_normal_form(m);
}

PolyMatrix::Hermite PolyMatrix::hermite_normal_form(const PolyMatrix& m) {
  // The column form gives H = Mᵀ·V; transposed, this reads Hᵀ = Vᵀ·M, so the second result
  // multiplies M from the left.
  auto col = smith_poly::hermite_normal_form(transpose(m));
  return {transpose(col.h), transpose(col.u)};
}

}  // namespace vortanix
