// Double-precision support operations of the elliptic output.
#include "core/integrate/algebraic/elliptic/numeric.hpp"

#include <cmath>

#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::elliptic_output {

// Lists hold the constant term first, so the walk runs backwards: {1, 2, 3} at t = 2 goes 3, 8,
// 17.
double horner(std::span<const double> p, double t) {
  double v = 0.0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * t + *it;
  return v;
}

// Each root is corrected by the monic polynomial's value over the product of its distances to the
// others. Corrections are written in place, so later roots in a sweep already use the moved ones.
// The last coefficient must be non-zero, since all are divided by it.
std::optional<std::vector<std::complex<double>>> poly_roots(std::span<const double> coefficients) {
  using C = std::complex<double>;
  if (coefficients.empty()) return std::nullopt;
  const std::size_t n = coefficients.size() - 1;
  std::vector<C> z;
  if (n == 0) return z;
  const double lead = coefficients.back();
  std::vector<double> monic(coefficients.begin(), coefficients.end());
  for (double& c : monic) c /= lead;
  z.reserve(n);
  C start(1.0, 0.0);
  // The starts must differ, or the product below is zero. The modulus of 0.4 + 0.9i is just under
  // 1, so its powers shrink and none repeats. They must also leave the real axis, because with
  // real coefficients real starts stay real and never reach a conjugate pair.
  for (std::size_t j = 0; j < n; ++j) {
    z.push_back(start);
    start *= C(0.4, 0.9);
  }
  for (int sweep = 0; sweep < 500; ++sweep) {
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      C value(monic[n], 0.0);
      for (std::size_t i = n; i-- > 0;) value = value * z[k] + monic[i];
      C product(1.0, 0.0);
      for (std::size_t l = 0; l < n; ++l)
        if (l != k) product *= z[k] - z[l];
      const C correction = value / product;
      z[k] -= correction;
      // fmax ignores a NaN, so a sweep whose corrections are all NaN leaves largest at 0 and ends
      // the loop; callers have to test the roots for finiteness.
      largest = std::fmax(largest, std::abs(correction));
    }
    if (largest < 1e-14) break;
  }
  return z;
}

bool clear_of_excluded(const Window& window, double t) {
  // The margin grows with the point: 1e-6 around 0, 4e-6 around 3. The negated comparison also
  // turns away a NaN t or p.
  for (double p : window.excluded)
    if (!(std::fabs(t - p) > (std::fabs(p) + 1) * 1e-6)) return false;
  return true;
}

std::vector<double> scan_abscissae(std::span<const double> P, std::span<const double> Q,
                                   const Window& window) {
  std::vector<double> out;
  if (P.empty() || Q.empty()) return out;
  // This gives 73 abscissae, the last near 5.864; past -4 none falls on an integer or a half.
  for (double e = -4.0; e <= 6.0; e += 0.137) {
    if (!std::isfinite(e) || !(window.lo < e && e < window.hi)) continue;
    if (!clear_of_excluded(window, e)) continue;
    if (horner(P, e) > 1e-6 && std::fabs(horner(Q, e)) > 0.001) out.push_back(e);
  }
  return out;
}

// Recursive, and one part without a value leaves the whole without one. A negative base with a
// fractional exponent gives NaN, not an empty result, so callers still check for finiteness.
std::optional<double> constant_value(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return i->to_double();
  if (const BigRat* q = pool.rational_view(e)) return q->to_double();
  if (auto terms = pool.as_add(e)) {
    double s = 0.0;
    for (ExprId t : *terms) {
      auto v = constant_value(t, pool);
      if (!v) return std::nullopt;
      s += *v;
    }
    return s;
  }
  if (auto factors = pool.as_mul(e)) {
    double p = 1.0;
    for (ExprId f : *factors) {
      auto v = constant_value(f, pool);
      if (!v) return std::nullopt;
      p *= *v;
    }
    return p;
  }
  if (auto pw = pool.as_pow(e)) {
    auto b = constant_value(pw->first, pool);
    if (!b) return std::nullopt;
    auto x = constant_value(pw->second, pool);
    if (!x) return std::nullopt;
    return std::pow(*b, *x);
  }
  return std::nullopt;
}

ExprId power_term(ExprId x, ExprId y, std::uint64_t k, const ExprPool& pool) {
  ExprId xk = k == 0   ? pool.integer(1)
              : k == 1 ? x
                       : pool.pow(x, pool.integer_big(BigInt(static_cast<unsigned long>(k))));
  return pool.mul({xk, y});
}

namespace {
ExprId pole_power(ExprId x, ExprId y, double x0, int power, const ExprPool& pool,
                  InexactCount* seen) {
  // The negated pole is what gets recognised: x0 = 2 gives x + (-2).
  const ExprId shifted = pool.add({x, recognize_float(-x0, pool, seen)});
  return pool.mul({y, pool.pow(shifted, pool.integer(power))});
}
}  // namespace

ExprId pole_term(ExprId x, ExprId y, double x0, const ExprPool& pool, InexactCount* seen) {
  return pole_power(x, y, x0, -1, pool, seen);
}

ExprId double_pole_term(ExprId x, ExprId y, double x0, const ExprPool& pool,
                        InexactCount* seen) {
  return pole_power(x, y, x0, -2, pool, seen);
}

void push_elliptic_pi_terms(std::span<const std::pair<double, double>> characteristics, ExprId phi,
                            ExprId m, std::vector<ExprId>& out, const ExprPool& pool,
                            InexactCount* seen) {
  // Only n enters the term; x0 merely records which pole it came from.
  for (const auto& [x0, n] : characteristics) {
    (void)x0;
    const ExprId term = pool.func("EllipticPi", {recognize_float(n, pool, seen), phi, m});
    out.push_back(simplify::simplify(term, pool).value);
  }
}

// Uses the same window and P tests as scan_abscissae, so samples scanned with the same window and
// P lie inside this domain.
bool domain_predicate(const Window& window, std::span<const double> P, double t) {
  if (P.empty() || !std::isfinite(t) || !(window.lo < t && t < window.hi)) return false;
  return clear_of_excluded(window, t) && horner(P, t) > 1e-6;
}

std::optional<double> sqrt_integrand_f64(std::span<const double> P, std::span<const double> N,
                                         std::span<const double> Q, double t) {
  if (P.empty()) return std::nullopt;
  const double p = horner(P, t);
  if (!(p > 1e-6)) return std::nullopt;
  const double q = horner(Q, t);
  // Written negated so that a NaN denominator gives no value; an empty Q evaluates to 0 and is
  // refused too.
  if (!(std::fabs(q) >= 1e-12)) return std::nullopt;
  return std::sqrt(p) * (horner(N, t) / q);
}

std::optional<double> inverse_sqrt_f64(std::span<const double> P, double a, double t) {
  if (P.empty()) return std::nullopt;
  const double p = horner(P, t);
  // The bound on P keeps the result below 1000 |a| in size.
  if (!(p > 1e-6)) return std::nullopt;
  return a / std::sqrt(p);
}

ExprId coefficient_to_expr(double value, const ExprPool& pool, InexactCount* seen) {
  return recognize_float(value, pool, seen);
}

}  // namespace vortanix::elliptic_output
