#pragma once
// Dense univariate polynomials over the rationals: coefficients constant term
// first, always trimmed (no zero top entry; zero is the empty list). No
// variable of its own: the caller knows what x stands for. Products,
// divisions and gcds poll the budget (budget::poll, throwing budget::Stop).
// The arithmetic is the dense layer's list loops over Q (dense_q.cpp).
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"

namespace vortanix {

struct RatUniPoly {
  std::vector<BigRat> coeffs;

  static RatUniPoly x();
  static RatUniPoly one();
  static RatUniPoly constant(BigRat c);
  static RatUniPoly trim(RatUniPoly p);

  bool is_zero() const { return coeffs.empty(); }
  // -1 for zero.
  std::int64_t degree() const { return static_cast<std::int64_t>(coeffs.size()) - 1; }
  // Only for nonzero polynomials.
  const BigRat& lc() const { return coeffs.back(); }

  static RatUniPoly add(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b);
  static RatUniPoly mul_owned(RatUniPoly a, RatUniPoly b);
  // p^n by squaring; only its products poll.
  static RatUniPoly pow(const RatUniPoly& p, std::uint64_t n);
  // The same with the budget also checked, not polled, before each round of
  // squaring: absent when a check fails.
  static std::optional<RatUniPoly> pow_checked(const RatUniPoly& p, std::uint64_t n);
  static RatUniPoly scale(const RatUniPoly& p, const BigRat& c);
  static RatUniPoly neg(const RatUniPoly& p);
  // 0 for the zero polynomial.
  static BigRat leading_coefficient(const RatUniPoly& p);
  // b = 0 is the internal fault "assertion failed: !b.is_zero()".
  static std::pair<RatUniPoly, RatUniPoly> divrem(const RatUniPoly& a, const RatUniPoly& b);
  // A nonzero remainder is the internal fault "RatUniPoly::exquo: not divisible".
  static RatUniPoly exquo(const RatUniPoly& a, const RatUniPoly& b);
  // Monic; gcd(0, 0) = 0.
  static RatUniPoly gcd(const RatUniPoly& a, const RatUniPoly& b);
  // (s, t, g) with s·a + t·b = g, g monic (zero only for a = b = 0).
  static std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(const RatUniPoly& a,
                                                             const RatUniPoly& b);

  friend bool operator==(const RatUniPoly&, const RatUniPoly&) = default;
};

}  // namespace vortanix
