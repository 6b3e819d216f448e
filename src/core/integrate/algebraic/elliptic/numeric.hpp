#pragma once
// Double-precision support of the elliptic output and of the substitution
// routes: a complex root finder, sample scans, constant values, candidate
// terms and integrand evaluators on plain coefficient lists (constant term
// first). None of them fails: they give no value, false, or what the
// iteration reached.
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::elliptic_output {

using Coeffs = std::vector<double>;

// Horner's rule from the leading coefficient; 0 for an empty list.
double horner(std::span<const double> p, double t);

// The complex roots by the Durand-Kerner iteration: nothing for an empty
// list, none for a constant; after 500 sweeps whatever was reached (non-finite
// values included), in the order of the start values (0.4 + 0.9i)^j.
std::optional<std::vector<std::complex<double>>> poly_roots(std::span<const double> coefficients);

// Where the radicand domain stands: open interval (lo, hi) and the points
// to keep away from.
struct Window {
  std::vector<double> excluded;
  double lo = -HUGE_VAL;
  double hi = HUGE_VAL;
};

// Whether t is at least (|p| + 1) 1e-6 away from every excluded point.
bool clear_of_excluded(const Window& window, double t);

// e = -4, -4 + 0.137, ... (repeated addition) while e <= 6, kept when inside
// the window, clear of its excluded points, P(e) > 1e-6 and |Q(e)| > 0.001.
std::vector<double> scan_abscissae(std::span<const double> P, std::span<const double> Q,
                                   const Window& window);

// The value of a constant built from Integer, Rational, Add, Mul and Pow.
std::optional<double> constant_value(ExprId e, const ExprPool& pool);

// x^k * y (1 for k = 0, x for k = 1).
ExprId power_term(ExprId x, ExprId y, std::uint64_t k, const ExprPool& pool);
// y / (x - x0) and y / (x - x0)^2, x0 recognised as an exact number.
// (x0 unrecognised is counted in `seen`, here and below.)
ExprId pole_term(ExprId x, ExprId y, double x0, const ExprPool& pool,
                 InexactCount* seen = nullptr);
ExprId double_pole_term(ExprId x, ExprId y, double x0, const ExprPool& pool,
                        InexactCount* seen = nullptr);
// EllipticPi(n, phi, m) for each characteristic (x0, n), simplified.
void push_elliptic_pi_terms(std::span<const std::pair<double, double>> characteristics, ExprId phi,
                            ExprId m, std::vector<ExprId>& out, const ExprPool& pool,
                            InexactCount* seen = nullptr);

// Inside the window, clear of the excluded points, and P(t) > 1e-6.
bool domain_predicate(const Window& window, std::span<const double> P, double t);
// sqrt(P(t)) * N(t) / Q(t); no value where P(t) <= 1e-6 or |Q(t)| < 1e-12.
std::optional<double> sqrt_integrand_f64(std::span<const double> P, std::span<const double> N,
                                         std::span<const double> Q, double t);
// a / sqrt(P(t)); no value where P(t) <= 1e-6.
std::optional<double> inverse_sqrt_f64(std::span<const double> P, double a, double t);
// The coefficient conversion of the fitter: the recognised closed form.
ExprId coefficient_to_expr(double value, const ExprPool& pool, InexactCount* seen = nullptr);

}  // namespace vortanix::elliptic_output
