#pragma once
// Q(x): rational functions of the integration variable with rational
// coefficients, always in normal form (trimmed, coprime, monic denominator,
// zero as [] / [1]), so equality is equality of the lists.
#include <cstdint>
#include <optional>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/poly/dense/fraction.hpp"

namespace vortanix {

// Q[x] on poly_rde's coefficient lists, as the ring of the layer's Fraction:
// its normal form (trimmed, coprime, monic denominator) with the gcd skipped
// where a modular image already shows num and den coprime. RatFn's sums
// and products are the layer's add_reduce and mul_reduce_lean.
struct RatFnRing {
  using Poly = QList;
  using Scalar = BigRat;
  static constexpr bool kHenrici = true;
  static constexpr char kVar = 'x';
  static Poly zero() { return {}; }
  static Poly one();
  static Poly trim(Poly p) { return poly_rde::trim(std::move(p)); }
  // The rest for trimmed lists.
  static bool is_zero(const Poly& p) { return p.empty(); }
  static std::int64_t degree(const Poly& p) { return static_cast<std::int64_t>(p.size()) - 1; }
  static const Scalar& lc(const Poly& p) { return p.back(); }
  static bool scalar_is_zero(const Scalar& c) { return c.is_zero(); }
  static bool scalar_is_one(const Scalar& c);
  static Scalar scalar_inv(const Scalar& c);
  static Poly scale(const Poly& p, const Scalar& c) { return dense::scale(p, c); }
  static Poly add(const Poly& a, const Poly& b) { return poly_rde::add(a, b); }
  static Poly mul(const Poly& a, const Poly& b) { return poly_rde::mul(a, b); }
  // Both trimmed and of degree ≥ 1: a common power of x, then the gcd.
  static void cancel(Poly& num, Poly& den);
};

// num and den are those of the layer's fraction over RatFnRing.
class RatFn : public dense::Fraction<RatFnRing> {
 public:
  // Normalises; a zero denominator is the internal fault "RatFn: zero denominator".
  static RatFn make(QList num, QList den);
  static RatFn from_int(std::int64_t n);
  static RatFn from_poly(const QList& p);
  static RatFn one() { return from_int(1); }
  static RatFn add(const RatFn& a, const RatFn& b);
  static RatFn neg(const RatFn& a);
  static RatFn sub(const RatFn& a, const RatFn& b);
  static RatFn mul(const RatFn& a, const RatFn& b);
  // Nothing for zero.
  static std::optional<RatFn> recip(const RatFn& a);
  static RatFn derivative(const RatFn& a);
  static bool eq(const RatFn& a, const RatFn& b) { return a.num == b.num && a.den == b.den; }
  bool is_zero() const { return num.empty(); }

  // The degree bound of y' + a·y = b over Q(x): 0 when b is zero, otherwise
  // g + max(deg a.den, 0) + max(deg N − deg D, deg a.num, 0) for b = N/D in
  // lowest terms, G = gcd(D, D') and g = 2 + deg G when deg G > 0, else 2.
  // Nothing when b has no denominator.
  static std::optional<std::int64_t> rde_bound(const RatFn& a, const RatFn& b);
  // A copy of r.den, or [1] when r has no nonzero numerator coefficient.
  static QList denominator_or_one(const RatFn& r);

  // e as a rational function of x over Q, as the (numerator, denominator)
  // pair of the expression, not reduced. Nothing for another symbol, a
  // float, a function, an exponent that is no small integer, a negative
  // power of zero, or a power whose expansion passes the size cap; budget
  // stops are thrown (budget::Stop).
  struct Pair {
    QList num;
    QList den;
  };
  static std::optional<Pair> from_expr(ExprId e, ExprId x, const ExprPool& pool);

  friend bool operator==(const RatFn&, const RatFn&) = default;
};

}  // namespace vortanix
