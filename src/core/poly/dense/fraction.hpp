#pragma once
// Fraction<R>: reduced fractions num/den over a polynomial ring policy R (the
// fraction field of a DensePoly ring; qx.hpp gives Q(x) and Q(x)(y)): num and
// den coprime, den with leading coefficient 1, zero as 0/1. Two strategies,
// chosen by the ring: R::kHenrici sums through the gcd of the denominators
// and multiplies with crosswise cancellation (cheap when gcds are cheap, as
// over Q[x]); otherwise every sum and product is one reduction of the whole
// numerator and denominator (R::cancel, fraction-free over Q(x)[y]).
// A ring may set R::kPowPolls = false where its user keeps its own step
// accounting: pow then neither polls nor checks the result's size.
// Bodies in fraction_impl.hpp.
#include <cstdint>
#include <optional>

namespace vortanix::dense {

template <class R>
struct Fraction {
  using Ring = R;
  using Poly = typename R::Poly;
  using Scalar = typename R::Scalar;

  Poly num;
  Poly den;

  static Fraction zero();
  static Fraction one();
  // The ring's variable over 1.
  static Fraction var();
  // The variable under its name (R::kVar).
  static Fraction x()
    requires(R::kVar == 'x')
  {
    return var();
  }
  static Fraction y()
    requires(R::kVar == 'y')
  {
    return var();
  }
  static Fraction from_scalar(const Scalar& c);
  static Fraction from_rational(const Scalar& c) { return from_scalar(c); }
  static Fraction from_i64(std::int64_t n);
  // p over 1, p taken as it stands.
  static Fraction from_poly(Poly p);
  static Fraction from_poly_normalized(Poly p);
  // The normal form of num/den, trimmed. A zero den with a nonzero num comes
  // back as it went in, trimmed.
  static Fraction make(Poly num, Poly den);
  static Fraction normalize(Poly num, Poly den) { return make(std::move(num), std::move(den)); }
  // For a pair coprime by construction: trimmed and made monic only.
  static Fraction from_coprime(Poly num, Poly den);

  bool is_zero() const { return R::is_zero(num); }

  static Fraction add(const Fraction& a, const Fraction& b);
  static Fraction sub(const Fraction& a, const Fraction& b);
  static Fraction neg(const Fraction& a);
  static Fraction mul(const Fraction& a, const Fraction& b);
  // Product through one reduction of the whole numerator and denominator.
  static Fraction mul_reduce(const Fraction& a, const Fraction& b);
  // Sum and product through one reduction of the whole (as mul_reduce),
  // after the cases that need none: a zero side, both denominators 1, a
  // shared denominator (sum only, one reduction of the summed numerator),
  // a constant factor (product only). For rings whose gcd is the costly part.
  static Fraction add_reduce(const Fraction& a, const Fraction& b);
  static Fraction mul_reduce_lean(const Fraction& a, const Fraction& b);
  static std::optional<Fraction> div(const Fraction& a, const Fraction& b);
  // Quotient through one reduction of the cross products.
  static std::optional<Fraction> div_reduce(const Fraction& a, const Fraction& b);
  static std::optional<Fraction> inv(const Fraction& a);
  static bool equals(const Fraction& a, const Fraction& b);
  // Square and multiply; polls the budget with the size of the result (not
  // where R::kPowPolls is false).
  static std::optional<Fraction> pow(const Fraction& a, std::int32_t n);
  // The ring's shift x → x + s (R::shift) on num and den.
  static Fraction shift(const Fraction& a, std::int64_t s);
  // The shift x → x + s of the ring's own variable, where R has it apart
  // from R::shift.
  static Fraction shift_var(const Fraction& a, std::int64_t s)
    requires requires(const Poly& p) { R::shift_var(p, std::int64_t{0}); };
  // d/dx.
  static Fraction derivative(const Fraction& a);
  // Absent at a zero of the denominator.
  static std::optional<Scalar> eval(const Fraction& a, const Scalar& t);

  // Under the names of a ring in y: from a coefficient, y → y + s, d/dy.
  static Fraction from_qfrac(const Scalar& c)
    requires(R::kVar == 'y')
  {
    return from_scalar(c);
  }
  static Fraction shift_y(const Fraction& a, std::int64_t s)
    requires(R::kVar == 'y')
  {
    return shift_var(a, s);
  }
  static Fraction derivative_y(const Fraction& a)
    requires(R::kVar == 'y')
  {
    return derivative(a);
  }
  // p over 1 for p in the ring's integer form (R::from_int_poly).
  template <class IntP>
  static Fraction from_int_poly(const IntP& p)
    requires requires { R::from_int_poly(p); }
  {
    return from_poly(R::from_int_poly(p));
  }
  // x → α·x + β on num and den (R::compose_affine).
  static Fraction compose_affine(const Fraction& a, const Scalar& alpha, const Scalar& beta)
    requires requires { R::compose_affine(a.num, alpha, beta); }
  {
    return make(R::compose_affine(a.num, alpha, beta), R::compose_affine(a.den, alpha, beta));
  }

  friend bool operator==(const Fraction&, const Fraction&) = default;
};

}  // namespace vortanix::dense
