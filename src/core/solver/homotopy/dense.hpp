#pragma once
// A polynomial system with its coefficients as doubles and its Jacobian
// precomputed, for the tracker's inner loop.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::homotopy {

struct DTerm {
  std::complex<double> coef;
  std::vector<std::uint32_t> exps;
};
struct DPoly {
  std::vector<DTerm> terms;
  static DPoly from(const GbPoly& p);
  std::complex<double> eval(std::span<const std::complex<double>> x) const;
};

struct DSystem {
  std::vector<DPoly> f;
  std::vector<std::vector<DPoly>> jac;  // jac[i][j] = ∂f_i/∂x_j
  static DSystem from(std::span<const GbPoly> f);
};

// (a + bi)(c + di) as (ac − bd) + (ad + bc)i.
inline std::complex<double> cmul(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
std::complex<double> cpow(std::complex<double> x, std::uint32_t e);

// The total-degree start equation x^d − 1 (0 for d = 0) and its derivative
// d·x^(d−1), the pieces both homotopy evaluations blend with γ.
inline std::complex<double> start_value(std::complex<double> x, std::uint32_t d) {
  if (d == 0) return {0.0, 0.0};
  return cpow(x, d) - std::complex<double>{1.0, 0.0};
}
inline std::complex<double> start_derivative(std::complex<double> x, std::uint32_t d) {
  if (d == 0) return {0.0, 0.0};
  if (d == 1) return {1.0, 0.0};
  return static_cast<double>(d) * cpow(x, d - 1);
}
double rational_double(const BigRat& q);

}  // namespace vortanix::homotopy
