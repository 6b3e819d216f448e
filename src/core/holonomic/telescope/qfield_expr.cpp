/*
 * Converts between pool expressions and rational functions in x and y. Reading recurses over sums,
 * products and small integer powers and gives up on the first node it cannot represent. The affine
 * reader first walks the expression directly and falls back to the full rational reading when the
 * shape is not plainly affine. Printing goes the other way in layers: polynomials in one variable,
 * fractions of them, polynomials in y with such fractions as coefficients, and finally fractions
 * of those.
 */
#include "core/holonomic/telescope/qfield_expr.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "core/kernel/visit.hpp"

namespace vortanix::qfield {

namespace {

constexpr std::uint32_t kMaxDepth = 64;
constexpr std::int32_t kMaxPower = 32;

std::optional<std::int64_t> as_i64(const BigRat& r) {
  if (!r.is_integer()) return std::nullopt;
  const BigInt n = r.num();
  if (!n.fits_i64()) return std::nullopt;
  return n.to_i64();
}

// A QFrac that is a constant of Q: both parts of length at most one.
std::optional<BigRat> constant_value(const QFrac& f) {
  // Coefficients are stored from the constant upwards, so length one means no variable occurs. The
  // zero numerator is answered before coeffs[0] is read, since a zero polynomial may have no
  // entries.
  if (f.num.coeffs.size() > 1 || f.den.coeffs.size() > 1) return std::nullopt;
  if (f.num.is_zero()) return BigRat{};
  if (f.den.is_zero()) return std::nullopt;
  return f.num.coeffs[0] / f.den.coeffs[0];
}

ExprId number_node(const ExprPool& pool, const BigRat& c) {
  if (c.is_integer()) return pool.integer_big(c.num());
  return pool.rational_big(c.num(), c.den());
}

// An empty list stands for the zero polynomial and becomes the integer 0; a single term is
// returned without a sum around it.
ExprId join_terms(const ExprPool& pool, std::vector<ExprId> terms) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// c, Mul(c, v) or Mul(c, Pow(v, i)), with the nodes made in that order.
ExprId power_term(const ExprPool& pool, ExprId coeff, ExprId var, std::size_t i) {
  if (i == 0) return coeff;
  if (i == 1) return pool.mul({coeff, var});
  const ExprId e = pool.integer_i64(static_cast<std::int64_t>(i));
  const ExprId p = pool.pow(var, e);
  return pool.mul({coeff, p});
}

// Writes a quotient as num·den^(−1), the form in which the readers above the printers accept
// division.
ExprId over(const ExprPool& pool, ExprId num, ExprId den) {
  const ExprId m1 = pool.integer(-1);
  const ExprId inv = pool.pow(den, m1);
  return pool.mul({num, inv});
}

}  // namespace

// The kind test must come first, because the view is dereferenced right after it.
std::optional<std::int32_t> expr_small_int(ExprId e, const ExprPool& pool) {
  if (pool.kind(e) != NodeKind::Integer) return std::nullopt;
  const BigInt& v = *pool.integer_view(e);
  if (!v.fits_i64()) return std::nullopt;
  const std::int64_t w = v.to_i64();
  if (w < std::numeric_limits<std::int32_t>::min() || w > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(w);
}

std::optional<QFrac2> expr_to_frac2(ExprId e, ExprId x, ExprId y, const ExprPool& pool,
                                    std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  // The variables are matched by node id before the node is inspected, so any other symbol falls
  // to the last branch and refuses the expression.
  if (e == y) return QFrac2::y();
  if (e == x) return QFrac2::from_qfrac(QFrac::x());
  using R = std::optional<QFrac2>;
  return visit(
      pool, e,
      [](const view::Integer& i) -> R {
        return QFrac2::from_qfrac(QFrac::from_rational(BigRat{i.value}));
      },
      [](const view::Rational& r) -> R {
        return QFrac2::from_qfrac(QFrac::from_rational(r.value));
      },
      [&](const view::Add& a) -> R {
        QFrac2 acc = QFrac2::zero();
        for (ExprId t : a.terms) {
          auto v = expr_to_frac2(t, x, y, pool, depth + 1);
          if (!v) return std::nullopt;
          acc = QFrac2::add(acc, *v);
        }
        return acc;
      },
      [&](const view::Mul& m) -> R {
        QFrac2 acc = QFrac2::one();
        for (ExprId f : m.factors) {
          auto v = expr_to_frac2(f, x, y, pool, depth + 1);
          if (!v) return std::nullopt;
          acc = QFrac2::mul(acc, *v);
        }
        return acc;
      },
      [&](const view::Pow& p) -> R {
        const auto k = expr_small_int(p.exp, pool);
        // A missing or large exponent is refused before the base is read, so no work is spent on
        // it.
        if (!k || *k < -kMaxPower || *k > kMaxPower) return std::nullopt;
        auto b = expr_to_frac2(p.base, x, y, pool, depth + 1);
        if (!b) return std::nullopt;
        return QFrac2::pow(*b, *k);
      },
      [](const auto&) -> R { return std::nullopt; });
}

// Needs a constant denominator and a numerator of degree at most one. For (4x + 6)/2 the result is
// (2, 3), slope first; absent coefficients count as zero.
std::optional<std::pair<BigRat, BigRat>> split_linear(const QFrac& p) {
  if (p.den.coeffs.size() >= 2) return std::nullopt;
  if (p.num.coeffs.size() > 2) return std::nullopt;
  const BigRat d = p.den.is_zero() ? BigRat{BigInt{1}} : p.den.coeffs[0];
  const BigRat e = p.num.coeffs.empty() ? BigRat{} : p.num.coeffs[0];
  const BigRat f = p.num.coeffs.size() < 2 ? BigRat{} : p.num.coeffs[1];
  return std::pair{f / d, e / d};
}

namespace {

// a·x + b·y + c.
struct Affine {
  BigRat a, b, c;
};

// Adds m·e to acc when e is visibly affine: sums, numbers, x, y, and
// products of numbers with at most one other factor. False leaves the
// general reader to decide.
bool add_affine(ExprId e, ExprId x, ExprId y, const ExprPool& pool, const BigRat& m, Affine& acc,
                std::uint32_t depth) {
  if (depth > kMaxDepth) return false;
  if (e == x) {
    acc.a += m;
    return true;
  }
  if (e == y) {
    acc.b += m;
    return true;
  }
  return visit(
      pool, e,
      [&](const view::Integer& i) {
        acc.c += m * BigRat{i.value};
        return true;
      },
      [&](const view::Rational& r) {
        acc.c += m * r.value;
        return true;
      },
      [&](const view::Add& a) {
        for (ExprId t : a.terms)
          if (!add_affine(t, x, y, pool, m, acc, depth + 1)) return false;
        return true;
      },
      [&](const view::Mul& mul) {
        // Numbers are folded into f and one other factor is allowed. For 2·(x + 3) with m = 1, f
        // becomes 2 and the recursion adds 2 to a and 6 to c. A second non-number, as in x·y, ends
        // the quick reading.
        BigRat f = m;
        std::optional<ExprId> other;
        for (ExprId t : mul.factors) {
          if (pool.kind(t) == NodeKind::Integer)
            f *= BigRat{*pool.integer_view(t)};
          else if (pool.kind(t) == NodeKind::Rational)
            f *= *pool.rational_view(t);
          else if (other)
            return false;
          else
            other = t;
        }
        if (!other) {
          acc.c += f;
          return true;
        }
        return add_affine(*other, x, y, pool, f, acc, depth + 1);
      },
      [](const auto&) { return false; });
}

}  // namespace

std::optional<std::tuple<std::int64_t, std::int64_t, BigRat>> expr_to_affine(ExprId e, ExprId x,
                                                                             ExprId y,
                                                                             const ExprPool& pool) {
  // The common shape first; the same function read either way has the same
  // coefficients.
  Affine aff;
  if (add_affine(e, x, y, pool, BigRat{BigInt{1}}, aff, 0)) {
    const auto ai = as_i64(aff.a), bi = as_i64(aff.b);
    if (!ai || !bi) return std::nullopt;
    return std::tuple{*ai, *bi, std::move(aff.c)};
  }
  // Reached only when the quick walk failed, for example on a power or a product that may still
  // cancel to an affine form. The partly filled aff is not used from here on.
  auto f = expr_to_frac2(e, x, y, pool, 0);
  if (!f) return std::nullopt;
  if (f->den.degree() != 0) return std::nullopt;
  const QFrac& d0 = f->den.coeffs[0];
  // The denominator is free of y here but may still depend on x, so the numerator is multiplied by
  // its reciprocal. Swapping the two parts of d0 keeps them coprime. With numerator x·y + x² over
  // x, P becomes y + x, which yields a = 1 and b = 1.
  const QFracPoly P = QFracPoly::scale(f->num, QFrac::from_coprime(d0.den, d0.num));
  if (P.degree() > 1) return std::nullopt;
  // The coefficient of y has to be a plain number, and what remains has to be linear in x; a term
  // such as x·y fails here.
  const auto b = constant_value(QFracPoly::coeff(P, 1));
  if (!b) return std::nullopt;
  const auto bi = as_i64(*b);
  if (!bi) return std::nullopt;
  auto ab = split_linear(QFracPoly::coeff(P, 0));
  if (!ab) return std::nullopt;
  const auto ai = as_i64(ab->first);
  if (!ai) return std::nullopt;
  return std::tuple{*ai, *bi, std::move(ab->second)};
}

// Terms are emitted from the lowest power up, with zero coefficients skipped, so 3 + 2x² gives the
// two terms 3 and 2·x^2.
ExprId poly_to_expr(const ExprPool& pool, ExprId var, const RatUniPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    const ExprId c = number_node(pool, p.coeffs[i]);
    terms.push_back(power_term(pool, c, var, i));
  }
  return join_terms(pool, std::move(terms));
}

ExprId frac_to_expr(const ExprPool& pool, ExprId var, const QFrac& f) {
  const ExprId num = poly_to_expr(pool, var, f.num);
  if (f.den.coeffs.size() == 1 && f.den.coeffs[0] == BigRat{BigInt{1}}) return num;
  const ExprId den = poly_to_expr(pool, var, f.den);
  return over(pool, num, den);
}

ExprId qfracpoly_to_expr(const ExprPool& pool, ExprId x, ExprId y, const QFracPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    const ExprId c = frac_to_expr(pool, x, p.coeffs[i]);
    terms.push_back(power_term(pool, c, y, i));
  }
  return join_terms(pool, std::move(terms));
}

ExprId frac2_to_expr(const ExprPool& pool, ExprId x, ExprId y, const QFrac2& f) {
  const ExprId num = qfracpoly_to_expr(pool, x, y, f.num);
  // Degree 0 in y alone is not enough to drop the denominator, since it could still be a function
  // of x; the subtraction checks that it equals 1.
  if (f.den.degree() == 0 && QFracPoly::sub(f.den, QFracPoly::one()).is_zero()) return num;
  const ExprId den = qfracpoly_to_expr(pool, x, y, f.den);
  return over(pool, num, den);
}

}  // namespace vortanix::qfield
