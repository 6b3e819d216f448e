#pragma once
// RingPoly<R>: dense univariate polynomials over an integral domain R with a
// gcd (Z, Z[x]: see qx.hpp), where division is exact or pseudo-division.
// Coefficient of x^i at position i; results trimmed. gcd is R::poly_gcd where
// the ring has one (FLINT for Z[x]), else the subresultant sequence.
// Bodies in ring_poly_impl.hpp.
#include <cstdint>
#include <optional>
#include <vector>

namespace vortanix::dense {

template <class R>
struct RingPoly {
  using Ring = R;
  using Elem = typename R::Elem;

  std::vector<Elem> coeffs;

  static RingPoly trim(RingPoly p);
  // -1 for zero; trailing zeros skipped.
  std::int64_t degree() const;
  bool is_zero() const { return degree() < 0; }
  // Only for nonzero, trimmed polynomials.
  const Elem& lc() const { return coeffs.back(); }

  // The gcd of the coefficients, normalised by R; zero for zero.
  static Elem content(const RingPoly& a);
  // Divided by the content (and, where R orders its units, with a positive
  // leading coefficient).
  static RingPoly primitive_part(const RingPoly& a);
  // Every coefficient divided by z; absent for z = 0 or when one is not
  // divisible.
  static std::optional<RingPoly> exquo_scalar(const RingPoly& a, const Elem& z);
  static std::optional<RingPoly> div_coeffs(const RingPoly& a, const Elem& d) {
    return exquo_scalar(a, d);
  }
  static RingPoly scale(const RingPoly& a, const Elem& z);
  static RingPoly add(const RingPoly& a, const RingPoly& b);
  static RingPoly sub(const RingPoly& a, const RingPoly& b);
  static RingPoly mul(const RingPoly& a, const RingPoly& b);
  // Exact quotient; absent when b is zero or does not divide a.
  static std::optional<RingPoly> exquo(const RingPoly& a, const RingPoly& b);
  static RingPoly pow(const RingPoly& a, std::uint32_t e);
  // lc(b)^(deg a − deg b + 1)·a mod b, for b nonzero of degree ≤ deg a.
  static RingPoly pseudo_rem(const RingPoly& a, const RingPoly& b);
  static RingPoly gcd(const RingPoly& a, const RingPoly& b);

  // The coefficients in the ring's fraction field (R::to_qfrac_poly).
  static auto to_qfrac_poly(const RingPoly& p)
    requires requires { R::to_qfrac_poly(p); }
  {
    return R::to_qfrac_poly(p);
  }

  friend bool operator==(const RingPoly&, const RingPoly&) = default;
};

}  // namespace vortanix::dense
