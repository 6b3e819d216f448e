#pragma once
// Cyclotomic polynomials Φ_d and the field Q(ζ_d) = Q[q]/(Φ_d): every
// question about ζ_d is a divisibility by Φ_d over Q, nothing numerical.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/qfield.hpp"

namespace vortanix {

namespace cyclotomic {
// Φ_n by dividing q^l − 1 by Φ_D for the proper divisors; n = 0 is taken as 1.
RatUniPoly polynomial(std::uint32_t n);
// a/b when b ≠ 0 divides a.
std::optional<RatUniPoly> exact_div(const RatUniPoly& a, const RatUniPoly& b);
// (v, p/Φ^v) with Φ^v ∥ p; absent for p = 0.
std::optional<std::pair<std::uint64_t, RatUniPoly>> phi_adic_split(const RatUniPoly& phi,
                                                                   const RatUniPoly& p);
}  // namespace cyclotomic

// Elements are RatUniPoly representatives of degree below φ(d).
struct CyclotomicField {
  RatUniPoly phi;
  std::uint32_t d = 1;

  static constexpr std::uint32_t kMaxOrder = 512;

  static std::optional<CyclotomicField> make(std::uint32_t d);
  std::int32_t degree() const;
  RatUniPoly reduce(const RatUniPoly& p) const;
  RatUniPoly from_rational(const BigRat& c) const;
  static RatUniPoly from_coeffs(std::vector<BigRat> list);
  RatUniPoly one() const;
  RatUniPoly add(const RatUniPoly& a, const RatUniPoly& b) const;
  RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b) const;
  RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b) const;
  std::optional<RatUniPoly> inv(const RatUniPoly& a) const;
  RatUniPoly zeta_power(std::int64_t e) const;
  // v_Φ(num) − v_Φ(den); absent for f = 0.
  std::optional<std::int64_t> valuation(const QFrac& f) const;
  // f(ζ_d); absent at a pole.
  std::optional<RatUniPoly> specialize(const QFrac& f) const;
};

}  // namespace vortanix
