/*
 * Reduces big-integer matrices to Smith form by supplying integer arithmetic to the generic steps
 * in smith_detail. The matrix is cut into rows, whose lengths are checked before the reduction
 * yields a diagonal and two transforms. The diagonal is then spread into a full matrix, and all
 * three go back through IntMatrix::from_rows. A zero divisor, an inexact quotient or a ragged row
 * list is an internal fault, not an error value.
 */
#include "core/matrix/forms/smith.hpp"

#include <gmp.h>

#include <optional>
#include <tuple>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/matrix/forms/int_matrix.hpp"
#include "core/matrix/forms/smith_steps.hpp"

namespace vortanix {

namespace {

// The stateless ring policy the smith_detail templates are instantiated with. The units of the
// integers are 1 and -1, which normaliser and unit_inverse rely on.
struct IntRing {
  static bool is_zero(const BigInt& a) { return a.is_zero(); }
  static BigInt zero() { return BigInt(0); }
  static BigInt one() { return BigInt(1); }
  static BigInt neg(const BigInt& a) { return -a; }
  static BigInt mul(const BigInt& a, const BigInt& b) { return a * b; }
  // a·x + b·y, skipping the zero terms that most steps carry.
  static BigInt lin(const BigInt& a, const BigInt& x, const BigInt& b, const BigInt& y) {
    // Starts at zero, so mpz_addmul gives the right sum even when the first product is skipped: a
    // = 0, b = 2, y = 5 yields 10.
    BigInt out;
    if (!a.is_zero() && !x.is_zero()) mpz_mul(out.raw(), a.raw(), x.raw());
    if (!b.is_zero() && !y.is_zero()) mpz_addmul(out.raw(), b.raw(), y.raw());
    return out;
  }
  // Floor quotient, and whether the remainder is zero.
  static std::pair<BigInt, bool> divide(const BigInt& a, const BigInt& p) {
    if (p.is_zero()) internal_fault("division by zero in Smith step");
    BigInt q;
    BigInt r;
    // Flooring gives a non-zero remainder the sign of p: -7 by 3 yields quotient -3 and remainder
    // 2, so the flag is false.
    mpz_fdiv_qr(q.raw(), r.raw(), a.raw(), p.raw());
    return {std::move(q), r.is_zero()};
  }
  // (s, t, g), s·a + t·b = g ≥ 0, with GMP's cofactors.
  static std::tuple<BigInt, BigInt, BigInt> gcdext(const BigInt& a, const BigInt& b) {
    BigInt g;
    BigInt s;
    BigInt t;
    mpz_gcdext(g.raw(), s.raw(), t.raw(), a.raw(), b.raw());
    return {std::move(s), std::move(t), std::move(g)};
  }
  static BigInt exact(const BigInt& a, const BigInt& g) { return smith::exact_div(a, g); }
  // The unit that makes a negative p positive; nullopt means that p is zero or positive and needs
  // no scaling.
  static std::optional<BigInt> normaliser(const BigInt& p) {
    if (p.sign() < 0) return BigInt(-1);
    return std::nullopt;
  }
  static BigInt unit_inverse(const BigInt& u) {
    // 1 and -1 are their own inverses, so u is returned unchanged. Any other integer has no
    // integer inverse.
    if (u != 1 && u != -1) internal_fault("Smith step of a non-unit determinant");
    return u;
  }
  static void poll() { budget::poll(); }
};

}  // namespace

namespace smith {

void combine_rows(Rows& m, std::size_t i, std::size_t j, const BigInt& a, const BigInt& b,
                  const BigInt& c, const BigInt& d) {
  smith_detail::combine_rows<IntRing>(m, i, j, a, b, c, d);
}

void combine_columns(Rows& m, std::size_t i, std::size_t j, const BigInt& a, const BigInt& b,
                     const BigInt& c, const BigInt& d) {
  smith_detail::combine_columns<IntRing>(m, i, j, a, b, c, d);
}

Rows square_product(const Rows& a, std::size_t n, const Rows& b) {
  return smith_detail::square_product<IntRing>(a, n, b);
}

Rows filled_diagonal(const BigInt& fill, const BigInt& diag, std::size_t n) {
  return smith_detail::filled_diagonal(fill, diag, n);
}

BigInt exact_div(const BigInt& a, const BigInt& b) {
  if (b.is_zero()) internal_fault("division by zero in Smith step");
  BigInt q;
  BigInt r;
  // The remainder is computed only to prove the division exact: 12 by 4 returns 3, while 13 by 4
  // faults instead of returning a floored 3.
  mpz_fdiv_qr(q.raw(), r.raw(), a.raw(), b.raw());
  if (!r.is_zero()) internal_fault("exact quotient required in Smith step");
  return q;
}

Reduced smith_reduce(Rows rows, std::size_t r, std::size_t c) {
  auto red = smith_detail::smith_reduce<IntRing>(std::move(rows), r, c);
  return {std::move(red.d), std::move(red.u), std::move(red.v)};
}

Form smith_normal_form(Rows rows) {
  const std::size_t r = rows.size();
  // An empty list carries no column count and is taken as 0 × 0.
  const std::size_t c = rows.empty() ? 0 : rows[0].size();
  for (const auto& row : rows)
    if (row.size() != c) internal_fault("Smith form of a ragged row list");
  auto red = smith_reduce(std::move(rows), r, c);
  Rows s(r, std::vector<BigInt>(c));
  // Positions beyond the end of d stay zero, and the bounds on r and c keep a non-square s in
  // range: a 2 × 3 matrix fills at most (0, 0) and (1, 1).
  for (std::size_t i = 0; i < red.d.size() && i < r && i < c; ++i) s[i][i] = std::move(red.d[i]);
  return {std::move(s), std::move(red.u), std::move(red.v)};
}

}  // namespace smith

std::expected<IntMatrix::Smith, MatrixShapeError> IntMatrix::smith_normal_form(const IntMatrix& a) {
  // Handled here because a row list cannot express a 0 × 5 shape: the 5 would be lost, and V would
  // not come out as the 5 × 5 identity.
  if (a.rows == 0 || a.cols == 0)
    return Smith{IntMatrix{a.rows, a.cols, {}}, identity(a.rows), identity(a.cols)};
  smith::Rows rows(a.rows);
  // Row i is the half-open slice from i * cols to (i + 1) * cols; with 3 columns, row 1 takes
  // entries 3 to 5. The entries are copied, as a is const and the reduction consumes its rows.
  for (std::size_t i = 0; i < a.rows; ++i)
    rows[i].assign(a.entries.begin() + static_cast<std::ptrdiff_t>(i * a.cols),
                   a.entries.begin() + static_cast<std::ptrdiff_t>((i + 1) * a.cols));
  auto form = smith::smith_normal_form(std::move(rows));
  // Flattens each row list again; a shape error from any of the three is passed on to the caller.
  auto s = from_rows(std::move(form.s));
  if (!s) return std::unexpected(s.error());
  auto u = from_rows(std::move(form.u));
  if (!u) return std::unexpected(u.error());
  auto v = from_rows(std::move(form.v));
  if (!v) return std::unexpected(v.error());
  return Smith{std::move(*s), std::move(*u), std::move(*v)};
}

}  // namespace vortanix
