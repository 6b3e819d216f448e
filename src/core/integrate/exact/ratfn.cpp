/*
 * Does the arithmetic of quotients of polynomials in x over Q and keeps results in normal form, so
 * that equality can compare lists. Raw pairs enter through make, which refuses a zero denominator
 * and hands the rest to the layer's Fraction; sums and products use its reducing operations. The
 * ring's cancel removes common factors, trying the cheap tests before a full gcd. Reading an
 * expression gives an unreduced pair, which has to pass through make to become a RatFn.
 */
#include "core/integrate/exact/ratfn.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/modular_coprime.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/fraction_impl.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/qx_read.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix {

namespace {
const BigRat& rat_one() {
  static const BigRat one(BigInt(1));
  return one;
}
// At most this deep: the conversion recurses over the expression.
constexpr std::uint32_t kMaxConvertDepth = 512;

// The leaves' lists are filled in place: an initializer list would copy
// each of its entries.
QList one_list() {
  QList r(1);
  mpq_set_ui(r[0].raw(), 1, 1);
  return r;
}

}  // namespace

QList RatFnRing::one() { return one_list(); }
bool RatFnRing::scalar_is_one(const Scalar& c) { return c == rat_one(); }
BigRat RatFnRing::scalar_inv(const Scalar& c) { return rat_one() / c; }

void RatFnRing::cancel(QList& num, QList& den) {
  // A common power of x is part of the gcd and costs only a shift.
  std::size_t lo = 0;
  while (lo + 1 < num.size() && lo + 1 < den.size() && num[lo].is_zero() && den[lo].is_zero()) ++lo;
  // The bound lo + 1 < size leaves each list at least one coefficient. For [0, 0, 1, 1] over [0,
  // 1], lo stops at 1 and leaves [0, 1, 1] over [1], so no gcd is needed.
  if (lo > 0) {
    num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(lo));
    den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(lo));
  }
  // A constant on either side has no common factor of positive degree, and
  // most pairs are shown coprime modulo a prime before any gcd is taken.
  const QList g = (num.size() == 1 || den.size() == 1 || modular_coprime::certified(num, den))
                      ? QList{}
                      : rational_rde::gcd(num, den);
  // An empty g stands for a skipped gcd and a single coefficient for a constant one; neither
  // leaves anything to divide out.
  if (g.size() > 1) {
    num = rational_rde::quo(num, g);
    den = rational_rde::quo(den, g);
  }
}

RatFn RatFn::make(QList num, QList den) {
  if (poly_rde::degree(den) < 0) internal_fault("RatFn: zero denominator");
  return RatFn{Fraction::make(std::move(num), std::move(den))};
}

RatFn RatFn::from_int(std::int64_t n) {
  // Zero needs its own branch: a numerator [0] would not be trimmed, and is_zero tests for an
  // empty list.
  if (n == 0) return RatFn{{{}, {rat_one()}}};
  return RatFn{{{BigRat::from_i64_pair(n, 1)}, {rat_one()}}};
}
RatFn RatFn::from_poly(const QList& p) { return make(p, {rat_one()}); }
RatFn RatFn::add(const RatFn& a, const RatFn& b) { return RatFn{add_reduce(a, b)}; }
// Changing the sign of the numerator keeps the pair coprime and the denominator monic, so no
// reduction is needed.
RatFn RatFn::neg(const RatFn& a) { return RatFn{dense::scale(a.num, -rat_one()), a.den}; }
RatFn RatFn::sub(const RatFn& a, const RatFn& b) { return add(a, neg(b)); }
RatFn RatFn::mul(const RatFn& a, const RatFn& b) { return RatFn{mul_reduce_lean(a, b)}; }
std::optional<RatFn> RatFn::recip(const RatFn& a) {
  if (a.is_zero()) return std::nullopt;
  // The old numerator need not be monic, so the swapped pair is normalised again: the reciprocal
  // of 2·x becomes (1/2)/x.
  return make(a.den, a.num);
}
RatFn RatFn::derivative(const RatFn& a) {
  // The quotient rule over den² often leaves a common factor, which make cancels: 1/x² gives
  // −2·x/x⁴, then −2/x³.
  return make(rational_rde::sub(poly_rde::mul(dense::derivative(a.num), a.den),
                                poly_rde::mul(a.num, dense::derivative(a.den))),
              poly_rde::mul(a.den, a.den));
}

std::optional<RatFn::Pair> RatFn::from_expr(ExprId e, ExprId x, const ExprPool& pool) {
  if (pool.depth(e) > kMaxConvertDepth) return std::nullopt;
  auto r = dense::read_qx(e, x, pool, dense::QxRead::Pair);
  if (!r) return std::nullopt;
  return Pair{std::move(r->num.coeffs), std::move(r->den.coeffs)};
}

std::optional<std::int64_t> RatFn::rde_bound(const RatFn& a, const RatFn& b) {
  QList bn = poly_rde::trim(b.num);
  if (bn.empty()) return 0;
  QList bd = poly_rde::trim(b.den);
  if (bd.empty()) return std::nullopt;
  // Common factors go first, since they could count as repeated ones and raise the bound. For a =
  // 1/x and b = 1/(x³ + x²), the repeated part is x, so g = 3, ad = 1, h = 0 and the bound is 4.
  const QList c = rational_rde::gcd(bn, bd);
  const QList N = rational_rde::quo(bn, c), D = rational_rde::quo(bd, c);
  const std::int64_t dG = poly_rde::degree(dense::repeated_part(D));
  const std::int64_t g = dG > 0 ? 2 + dG : 2;
  const std::int64_t ad = std::max<std::int64_t>(poly_rde::degree(a.den), 0);
  const std::int64_t h = std::max(
      {poly_rde::degree(N) - poly_rde::degree(D), poly_rde::degree(a.num), std::int64_t{0}});
  return g + ad + h;
}

QList RatFn::denominator_or_one(const RatFn& r) {
  return poly_rde::trim(r.num).empty() ? poly_rde::one() : r.den;
}

}  // namespace vortanix
