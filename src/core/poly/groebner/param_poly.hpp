#pragma once
// The coefficient field Q(params) of parametric Gröbner bases: integer
// polynomials in the parameters and their quotients in a canonical form
// (coprime, denominator with positive leading coefficient, zero as 0/1), so
// that zero and one are read off the fields. gcd, exact division and
// factoring go through FLINT; constants never do.
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"
#include "core/poly/ring_fraction.hpp"

namespace vortanix {

using support::BigInt;
class FlintMPoly;

// Slot i of an exponent vector is parameter i; the greatest key (lex, slot 0
// highest) is the leading term.
struct ParamPoly {
  std::map<Exponents, BigInt> terms;
  std::uint64_t nparams = 0;

  bool is_zero() const { return terms.empty(); }

  static ParamPoly constant(const BigInt& c, std::uint64_t n);
  static ParamPoly one(std::uint64_t n);
  static ParamPoly parameter(std::uint64_t i, std::uint64_t n);
  static bool is_one(const ParamPoly& p);
  // Exactly one term, at the all-zero vector.
  static bool is_constant(const ParamPoly& p);
  static ParamPoly add(const ParamPoly& a, const ParamPoly& b);
  static ParamPoly neg(const ParamPoly& a);
  static ParamPoly sub(const ParamPoly& a, const ParamPoly& b);
  static ParamPoly mul(const ParamPoly& a, const ParamPoly& b);
  static ParamPoly scale(const ParamPoly& p, const BigInt& c);
  static BigInt content(const ParamPoly& p);
  // Primitive with a positive leading coefficient.
  static ParamPoly normalize(const ParamPoly& p);
  // Both non-zero; the polynomial 1 when FLINT fails.
  static ParamPoly gcd(const ParamPoly& a, const ParamPoly& b);
  static std::optional<ParamPoly> exact_div(const ParamPoly& a, const ParamPoly& b);
  static std::pair<ParamPoly, ParamPoly> cancel_pair(const ParamPoly& x, const ParamPoly& y);
  // Distinct normalised irreducible factors in FLINT's order.
  static std::vector<ParamPoly> irreducible_factors(const ParamPoly& p);

  friend bool operator==(const ParamPoly&, const ParamPoly&) = default;
  // Term maps pair by pair (vector, then coefficient), then nparams.
  friend std::strong_ordering operator<=>(const ParamPoly& a, const ParamPoly& b);
};

// ParamPoly as the ring of RingFraction: products cannot fail, the gcd is
// the polynomial 1 where FLINT gives none.
struct ParamRing {
  using Poly = ParamPoly;
  struct Error {};
  static constexpr bool kGcdSum = true;
  using Frac = RingFraction<ParamRing>;

  // The parameter count of the zero it makes.
  std::uint64_t nparams = 0;

  static bool is_zero(const ParamPoly& p) { return p.is_zero(); }
  static bool is_one(const ParamPoly& p) { return ParamPoly::is_one(p); }
  static ParamPoly add(const ParamPoly& a, const ParamPoly& b) { return ParamPoly::add(a, b); }
  static ParamPoly neg(const ParamPoly& a) { return ParamPoly::neg(a); }
  static std::expected<ParamPoly, Error> mul(const ParamPoly& a, const ParamPoly& b) {
    return ParamPoly::mul(a, b);
  }
  static bool leading_negative(const ParamPoly& p);
  static void divide_content(ParamPoly&, ParamPoly&) {}
  static bool coprime_by_shape(const ParamPoly&, const ParamPoly&) { return false; }
  static std::optional<ParamPoly> gcd(const ParamPoly& a, const ParamPoly& b) {
    return ParamPoly::gcd(a, b);
  }
  static bool trivial(const ParamPoly& g) { return ParamPoly::is_one(g); }
  static std::optional<ParamPoly> exact_div(const ParamPoly& a, const ParamPoly& b) {
    return ParamPoly::exact_div(a, b);
  }
  static void cancel_fallback(ParamPoly&, ParamPoly&) {}
  static std::pair<ParamPoly, ParamPoly> cancel_pair(const ParamPoly& x, const ParamPoly& y) {
    return ParamPoly::cancel_pair(x, y);
  }
  Frac zero() const;
  Frac over_one(ParamPoly p) const;
};

struct ParamRatFn : RingFraction<ParamRing> {
  bool is_zero() const { return num.is_zero(); }

  static ParamRatFn zero(std::uint64_t n);
  static ParamRatFn one(std::uint64_t n);
  static ParamRatFn from_rational(const BigRat& r, std::uint64_t n);
  static ParamRatFn from_poly(ParamPoly p);
  // den non-zero; the canonical quotient.
  static ParamRatFn make(ParamPoly num, ParamPoly den);
  static std::optional<ParamRatFn> make_checked(ParamPoly num, ParamPoly den);
  // Coprime parts: only the sign rule.
  static ParamRatFn from_parts(ParamPoly num, ParamPoly den);
  static ParamRatFn add(const ParamRatFn& a, const ParamRatFn& b);
  static ParamRatFn neg(const ParamRatFn& a);
  static ParamRatFn sub(const ParamRatFn& a, const ParamRatFn& b);
  static ParamRatFn mul(const ParamRatFn& a, const ParamRatFn& b);
  static std::optional<ParamRatFn> inv(const ParamRatFn& a);
  static std::optional<ParamRatFn> div(const ParamRatFn& a, const ParamRatFn& b);
  static bool is_one(const ParamRatFn& a);
  // None at a pole.
  static std::optional<BigRat> eval(const ParamRatFn& a, std::span<const BigRat> values);

  friend bool operator==(const ParamRatFn&, const ParamRatFn&) = default;
};

namespace parametric {
// Parameters without a value count as 0.
BigRat eval_param_poly(const std::map<Exponents, BigInt>& terms, std::span<const BigRat> values);
// A numerator without terms or one constant term over one constant term.
bool coeff_is_constant(const ParamRatFn& c);
std::optional<BigRat> coeff_constant_value(const ParamRatFn& c);
}  // namespace parametric

}  // namespace vortanix
