// Null spaces: the cheapest exact arithmetic the entries allow, and the zero
// test only where entries are symbolic.
#include "core/matrix/null_space.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::eigen {
namespace {

using support::BigInt;
using support::BigRat;
using GRow = std::vector<GaussianRational>;

using simplify::simplified;

BigRat rat_one() { return BigRat(BigInt(1)); }

// Gauss-Jordan over a field whose elements support the four helpers; returns
// the pivot column of each pivot row.
template <class T, class IsZero, class Inv, class Mul, class Sub>
std::vector<std::size_t> gauss_jordan(std::vector<std::vector<T>>& g, std::size_t cols,
                                      IsZero is_zero, Inv inv, Mul mul, Sub sub) {
  // Each row of g must hold cols elements. On return g is in reduced form, with row k holding the
  // pivot of column pivots[k]. For [[1, 2], [2, 4]] the rows become (1, 2) and (0, 0) and the
  // pivots are {0}. Without rows there are no pivots, and free_basis then treats every column as
  // free.
  std::vector<std::size_t> pivots;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < g.size(); ++c) {
    std::size_t i = r;
    while (i < g.size() && is_zero(g[i][c])) ++i;
    // No pivot here: the column is free, and r stays so that the next column searches the same
    // rows.
    if (i == g.size()) continue;
    if (i != r) std::swap(g[i], g[r]);
    // p and the factor f below are copies on purpose: the loops that use them overwrite the
    // elements they were read from.
    const T p = inv(g[r][c]);
    for (T& x : g[r]) x = mul(p, x);
    // Rows above r are cleared as well as those below. free_basis relies on this, since it reads
    // each pivot variable straight from its own row without back substitution.
    for (std::size_t k = 0; k < g.size(); ++k) {
      if (k == r || is_zero(g[k][c])) continue;
      const T f = g[k][c];
      for (std::size_t m = 0; m < cols; ++m) g[k][m] = sub(g[k][m], mul(f, g[r][m]));
    }
    pivots.push_back(c);
    ++r;
  }
  return pivots;
}

// One basis vector per free column: 1 there, minus the pivot rows' entries at
// the pivot columns.
template <class T, class Neg>
std::vector<std::vector<T>> free_basis(const std::vector<std::vector<T>>& g, std::size_t cols,
                                       const std::vector<std::size_t>& pivots, T zero, T one,
                                       Neg neg) {
  // Continuing the example, with pivots {0} and row (1, 2), column 1 is free and gives the vector
  // (-2, 1). Full column rank gives an empty list.
  std::vector<std::vector<T>> out;
  std::size_t next = 0;
  for (std::size_t f = 0; f < cols; ++f) {
    // Walking the pivots with one index works because they are strictly increasing.
    if (next < pivots.size() && pivots[next] == f) {
      ++next;
      continue;
    }
    std::vector<T> v(cols, zero);
    v[f] = one;
    for (std::size_t k = 0; k < pivots.size(); ++k) v[pivots[k]] = neg(g[k][f]);
    out.push_back(std::move(v));
  }
  return out;
}

// Reads e as re + im * i, where `i` is the id from imaginary_unit; nothing comes back if any part
// does not fit. For 3 + 2*i the term 3 goes to the first part and 2*i adds 2 to the second.
std::optional<GaussianRational> gaussian_of(const ExprPool& pool, ExprId e, ExprId i) {
  auto coefficient = [&](ExprId t) -> std::optional<BigRat> {
    auto f = pool.as_mul(t);
    if (!f) return std::nullopt;
    std::vector<ExprId> rest;
    std::size_t seen = 0;
    for (ExprId x : *f) {
      if (x == i)
        ++seen;
      else
        rest.push_back(x);
    }
    // Exactly one factor i is accepted. A product with i twice would be real, so counting it as an
    // imaginary coefficient would be false.
    if (seen != 1) return std::nullopt;
    if (rest.empty()) return rat_one();
    if (rest.size() == 1) return exact_rational(pool, rest.front());
    // The remaining factors are rebuilt as one product so that exact_rational can evaluate them
    // together.
    return exact_rational(pool, pool.mul(std::move(rest)));
  };
  if (auto q = exact_rational(pool, e)) return GaussianRational{*q, BigRat()};
  if (e == i) return GaussianRational{BigRat(), rat_one()};
  if (auto terms = pool.as_add(e)) {
    GaussianRational acc;
    for (ExprId t : *terms) {
      if (t == i) {
        acc.second += rat_one();
      } else if (auto c = coefficient(t)) {
        acc.second += *c;
      } else if (auto q = exact_rational(pool, t)) {
        acc.first += *q;
      } else {
        return std::nullopt;
      }
    }
    return acc;
  }
  if (auto c = coefficient(e)) return GaussianRational{BigRat(), *c};
  return std::nullopt;
}

// Shortcut for a 2 x 2 matrix. An empty list means a trivial kernel; nullopt means the shortcut
// does not settle it and null_space goes on with the general routes. Without test_determinant, a
// determinant that is not visibly a non-zero rational is taken to vanish, so the caller must know
// that the matrix is singular.
std::optional<std::vector<Matrix>> two_by_two(const ExprPool& pool, const Matrix& m,
                                              bool test_determinant) {
  const ExprId minus_one = pool.integer(-1);
  const ExprId a = simplified(m.at(0, 0), pool);
  const ExprId b = simplified(m.at(0, 1), pool);
  const ExprId c = simplified(m.at(1, 0), pool);
  const ExprId d = simplified(m.at(1, 1), pool);
  const ExprId det = simplified(pool.add({pool.mul({a, d}), pool.mul({minus_one, b, c})}), pool);
  if (auto q = pool.as_rational(det); q && !q->is_zero()) return std::vector<Matrix>{};
  if (test_determinant) {
    switch (zero_test::is_zero(pool, det)) {
      case ZeroVerdict::Undecided:
        return std::nullopt;
      case ZeroVerdict::NonZero:
        return std::vector<Matrix>{};
      case ZeroVerdict::Zero:
        break;
    }
  }
  // For a row (x, y) the vector (-y, x) gives -x*y + y*x = 0. As the matrix is singular, a
  // non-zero row fixes the whole kernel: [[1, 2], [2, 4]] gives (-2, 1).
  auto vector_of = [&](ExprId x, ExprId y) {
    return std::vector<Matrix>{column_from_exprs({simplified(pool.mul({minus_one, y}), pool), x})};
  };
  const ZeroVerdict va = zero_test::is_zero(pool, a);
  const ZeroVerdict vb = zero_test::is_zero(pool, b);
  // One entry proven non-zero is enough, even if the other is undecided, because it makes the
  // vector non-zero.
  if (va == ZeroVerdict::NonZero || vb == ZeroVerdict::NonZero) return vector_of(a, b);
  if (va == ZeroVerdict::Undecided || vb == ZeroVerdict::Undecided) return std::nullopt;
  if (zero_test::is_zero(pool, c) == ZeroVerdict::NonZero ||
      zero_test::is_zero(pool, d) == ZeroVerdict::NonZero)
    return vector_of(c, d);
  // Reached when no entry is proven non-zero. The zero matrix ends here too: its kernel has
  // dimension two, which one vector cannot span, so the general routes must build the basis.
  return std::nullopt;
}

// Same elimination as gauss_jordan, but a pivot must be proven non-zero by the zero test, and new
// entries are simplified as they are made. Returns the basis, or the id of an expression whose
// vanishing blocked the choice of a pivot.
NullSpaceResult symbolic(const ExprPool& pool, const Matrix& m) {
  const ExprId zero = pool.integer(0);
  const ExprId one = pool.integer(1);
  const ExprId minus_one = pool.integer(-1);
  std::vector<std::vector<ExprId>> g = m.to_rows();
  for (auto& row : g)
    for (ExprId& e : row) e = simplified(e, pool);
  std::vector<std::size_t> pivots;
  std::size_t r = 0;
  for (std::size_t c = 0; c < m.cols() && r < m.rows(); ++c) {
    std::optional<std::size_t> pivot;
    std::optional<ExprId> first_undecided;
    ExprId e = zero;
    for (std::size_t i = r; i < m.rows() && !pivot; ++i) {
      e = simplified(g[i][c], pool);
      switch (zero_test::is_zero(pool, e)) {
        case ZeroVerdict::Zero:
          // Storing the literal zero keeps a disguised zero out of the later arithmetic.
          g[i][c] = zero;
          break;
        case ZeroVerdict::Undecided:
          // Not yet a failure: a lower row may still hold a provable pivot, and any non-zero entry
          // will do.
          if (!first_undecided) first_undecided = e;
          break;
        case ZeroVerdict::NonZero:
          pivot = i;
          break;
      }
    }
    if (!pivot) {
      // Calling the column free here would assume that the undecided entry is zero and could add a
      // false basis vector.
      if (first_undecided) return *first_undecided;
      continue;
    }
    if (*pivot != r) std::swap(g[*pivot], g[r]);
    // e still holds the simplified pivot, because the search loop stops as soon as a pivot is
    // found.
    const ExprId inv = simplified(pool.pow(e, minus_one), pool);
    for (ExprId& x : g[r]) x = simplified(pool.mul({inv, x}), pool);
    for (std::size_t k = 0; k < m.rows(); ++k) {
      if (k == r) continue;
      const ExprId f = simplified(g[k][c], pool);
      // An undecided f is eliminated like a non-zero one: subtracting f times the pivot row is a
      // valid row operation whatever f is.
      if (zero_test::is_zero(pool, f) == ZeroVerdict::Zero) continue;
      for (std::size_t j = 0; j < m.cols(); ++j) {
        const ExprId t = simplified(pool.mul({minus_one, simplified(pool.mul({f, g[r][j]}), pool)}), pool);
        g[k][j] = simplified(pool.add({g[k][j], t}), pool);
      }
    }
    pivots.push_back(c);
    ++r;
  }
  auto basis = free_basis<ExprId>(g, m.cols(), pivots, zero, one, [&](ExprId x) {
    return simplified(pool.mul({minus_one, x}), pool);
  });
  std::vector<Matrix> out;
  for (auto& v : basis) out.push_back(column_from_exprs(std::move(v)));
  return out;
}

}  // namespace

// Evaluates sums, products and powers of rational constants without calling the simplifier.
// Nothing means the expression is not of that form, which does not prove it irrational: a negative
// exponent, for instance, is refused.
std::optional<BigRat> exact_rational(const ExprPool& pool, ExprId expr) {
  if (const BigInt* n = pool.integer_view(expr)) return BigRat(*n);
  if (const BigRat* q = pool.rational_view(expr)) return *q;
  const bool is_add = pool.as_add(expr).has_value();
  if (is_add || pool.as_mul(expr)) {
    // Starts from the neutral element, 0 for a sum and 1 for a product.
    BigRat acc = is_add ? BigRat() : rat_one();
    const IdList ops = pool.operands(expr);
    for (ExprId t : ops) {
      auto v = exact_rational(pool, t);
      if (!v) return std::nullopt;
      if (is_add)
        acc += *v;
      else
        acc *= *v;
    }
    return acc;
  }
  if (auto p = pool.as_pow(expr)) {
    const BigInt* e = pool.integer_view(p->second);
    // The upper bound, 2^31 - 1, makes the conversion to 32 bits below lossless.
    if (e == nullptr || e->sign() < 0 || *e > 0x7FFFFFFFL) return std::nullopt;
    auto base = exact_rational(pool, p->first);
    if (!base) return std::nullopt;
    const auto k = static_cast<std::uint32_t>(e->to_i64());
    if (k == 0) return rat_one();
    // The size is estimated before the power is computed: bit length 10 to the power 100 counts as
    // 1000 bits. Bases of bit length 1 or less skip the check.
    if (base->bit_length() > 1 && base->bit_length() * k > support::kMaxBits) return std::nullopt;
    BigRat out;
    // Powers of coprime numbers stay coprime, so the fraction needs no reduction afterwards.
    mpz_pow_ui(mpq_numref(out.raw()), mpq_numref(base->raw()), k);
    mpz_pow_ui(mpq_denref(out.raw()), mpq_denref(base->raw()), k);
    return out;
  }
  return std::nullopt;
}

// Pairs are (real, imaginary): (1, 2) times (3, 4) is (3 - 8, 4 + 6) = (-5, 10).
GaussianRational gaussian_mul(const GaussianRational& a, const GaussianRational& b) {
  return {a.first * b.first - a.second * b.second, a.first * b.second + a.second * b.first};
}

// gaussian_of recognises the unit by comparing ids with this expression, and column_from_gaussian
// writes results with it, so both must use the same form.
ExprId imaginary_unit(const ExprPool& pool) { return pool.func(fn::sqrt(), {pool.integer(-1)}); }

Matrix shift_diagonal(const Matrix& m, ExprId lambda, const ExprPool& pool) {
  if (!m.is_square()) internal_fault("shift_diagonal of a non-square matrix");
  const std::size_t n = m.rows();
  std::vector<ExprId> e(m.entries().begin(), m.entries().end());
  const ExprId neg = pool.mul({pool.integer(-1), lambda});
  for (std::size_t i = 0; i < n; ++i) e[i * n + i] = pool.add({e[i * n + i], neg});
  return Matrix(n, n, std::move(e));
}

Matrix column_from_exprs(std::vector<ExprId> values) {
  // The size is taken before the vector is moved away. An empty list gives the 0 x 0 matrix, not 0
  // x 1.
  const std::size_t n = values.size();
  return Matrix(n, n == 0 ? 0 : 1, std::move(values));
}

Matrix column_from_rationals(const std::vector<BigRat>& values, const ExprPool& pool) {
  std::vector<ExprId> ids;
  ids.reserve(values.size());
  // Integral values as Integer nodes: the pool's canonical form of a number.
  for (const BigRat& q : values) ids.push_back(pool.number(q));
  return column_from_exprs(std::move(ids));
}

Matrix column_from_gaussian(const std::vector<GaussianRational>& values, const ExprPool& pool) {
  const ExprId i = imaginary_unit(pool);
  std::vector<ExprId> ids;
  ids.reserve(values.size());
  for (const auto& [re, im] : values) {
    const ExprId r = pool.rational_of(re);
    // A real value is stored as the plain number, without a zero multiple of i.
    if (im.is_zero()) {
      ids.push_back(r);
      continue;
    }
    const ExprId imag = simplified(pool.mul({pool.rational_of(im), i}), pool);
    ids.push_back(simplified(pool.add({r, imag}), pool));
  }
  return column_from_exprs(std::move(ids));
}

// Tries the 2 x 2 shortcut, then rational, Gaussian rational and symbolic elimination. Only the
// symbolic route can return an ExprId, the expression it could not decide; an empty list means
// that only the zero vector is in the kernel.
NullSpaceResult null_space(const ExprPool& pool, const Matrix& m, bool test_determinant) {
  if (m.rows() == 2 && m.cols() == 2)
    if (auto shortcut = two_by_two(pool, m, test_determinant)) return std::move(*shortcut);
  const std::size_t cols = m.cols();
  std::vector<std::vector<BigRat>> q(m.rows());
  // The first entry that is not rational ends the scan, and the partly filled q is then left
  // unused.
  bool rational = true;
  for (std::size_t r = 0; r < m.rows() && rational; ++r)
    for (std::size_t c = 0; c < cols && rational; ++c) {
      auto v = exact_rational(pool, m.at(r, c));
      if (v)
        q[r].push_back(std::move(*v));
      else
        rational = false;
    }
  if (rational) {
    auto pivots = gauss_jordan(
        q, cols, [](const BigRat& x) { return x.is_zero(); },
        [](const BigRat& x) { return rat_one() / x; },
        [](const BigRat& x, const BigRat& y) { return x * y; },
        [](const BigRat& x, const BigRat& y) { return x - y; });
    std::vector<Matrix> out;
    for (auto& v : free_basis<BigRat>(q, cols, pivots, BigRat(), rat_one(),
                                      [](const BigRat& x) { return -x; }))
      out.push_back(column_from_rationals(v, pool));
    return out;
  }
  const ExprId i = imaginary_unit(pool);
  std::vector<GRow> g(m.rows());
  bool gaussian = true;
  for (std::size_t r = 0; r < m.rows() && gaussian; ++r)
    for (std::size_t c = 0; c < cols && gaussian; ++c) {
      auto v = gaussian_of(pool, m.at(r, c), i);
      if (v)
        g[r].push_back(std::move(*v));
      else
        gaussian = false;
    }
  if (gaussian) {
    auto is_zero = [](const GaussianRational& x) {
      return x.first.is_zero() && x.second.is_zero();
    };
    // Conjugate over squared norm: the inverse of 1 + 2i is (1/5, -2/5). The norm is non-zero
    // because gauss_jordan inverts only non-zero pivots.
    auto inv = [](const GaussianRational& x) {
      const BigRat n = x.first * x.first + x.second * x.second;
      return GaussianRational{x.first / n, -x.second / n};
    };
    auto sub = [](const GaussianRational& x, const GaussianRational& y) {
      return GaussianRational{x.first - y.first, x.second - y.second};
    };
    auto pivots = gauss_jordan(g, cols, is_zero, inv, gaussian_mul, sub);
    std::vector<Matrix> out;
    for (auto& v : free_basis<GaussianRational>(g, cols, pivots, GaussianRational{},
                                                GaussianRational{rat_one(), BigRat()},
                                                [](const GaussianRational& x) {
                                                  return GaussianRational{-x.first, -x.second};
                                                }))
      out.push_back(column_from_gaussian(v, pool));
    return out;
  }
  return symbolic(pool, m);
}

}  // namespace vortanix::eigen

namespace vortanix {

std::expected<std::vector<Matrix>, LinAlgError> Matrix::nullspace(const Matrix& m,
                                                                  const ExprPool& pool) {
  // The determinant test is on because nothing is known here about m being singular; without it, a
  // regular symbolic 2 x 2 matrix could be given a kernel vector.
  auto r = eigen::null_space(pool, m, true);
  if (auto* e = std::get_if<ExprId>(&r)) {
    // The undecided expression travels inside OutsideField, so report_with_zero_test can report
    // the zero test itself.
    return std::unexpected(LinAlgError(
        lin_alg_error::OutsideField{zero_test::undecided(pool, *e, ZeroTestSubject::Entry)}));
  }
  return std::move(std::get<std::vector<Matrix>>(r));
}

}  // namespace vortanix
