#pragma once
// Double-precision gamma, Lambert W, digamma, trigamma and the Bessel
// functions J₀, J₁, and the four exact simplifications of special functions.
#include <optional>

#include "core/kernel/pool.hpp"

namespace vortanix::special {

// Lanczos (g = 7, nine coefficients), the reflection through sin(πx) reduced
// exactly; +∞ at the poles and past the largest double, a signed zero where
// |Γ(x)| falls below the smallest one.
double gamma_f64(double x);
// 0.5·log1p(2x/(1 − x)) through the odd symmetry: ±∞ at ±1, NaN past them.
double atanh_f64(double x);
// The principal branch: series at 0 and at the branch point −1/e, Halley's
// method between; nothing below −1/e.
std::optional<double> lambert_w_f64(double x);
// MPFR's digamma at 53 bits; nothing at NaN and at the poles.
std::optional<double> digamma_f64(double x);
// At 96 bits, rounded to double; nothing when not finite or at a pole.
std::optional<double> trigamma_f64(double x);
// ψ⁽ᵐ⁾(x) = (−1)^(m+1)·m!·Σ_{k≥0} (x + k)^−(m+1) for an integer m ≥ 0 and
// x off the poles 0, −1, −2, … (and above −10⁶); nothing elsewhere.
std::optional<double> polygamma_f64(double m, double x);
// MPFR's J₀ or J₁ at 53 bits.
double bessel_j_f64(int order, double x);

// Γ(n) = (n − 1)! for Integer n in 1 … 21.
std::optional<ExprId> simplify_gamma(ExprId u, const ExprPool& pool);
// W(0) = 0; W(−1/e) = −1 for Floats within 1e-14 of it.
std::optional<ExprId> simplify_lambert_w(ExprId u, const ExprPool& pool);
// ψ(n) = H(n − 1) − γ for Integer n in 1 … 20.
std::optional<ExprId> simplify_digamma(ExprId u, const ExprPool& pool);
// Li₂(0) = 0.
std::optional<ExprId> simplify_dilog(ExprId u, const ExprPool& pool);

}  // namespace vortanix::special
