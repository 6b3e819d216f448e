// Complete integrals by the arithmetic-geometric mean, incomplete ones by
// recursive adaptive Simpson quadrature on [0, φ].
#include "core/primitive/elliptic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vortanix::elliptic {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;

// The arithmetic-geometric mean of 1 and √(1 − m).
double agm_of(double m) {
  double a = 1.0, g = std::sqrt(1.0 - m);
  for (int i = 0; i < 100; ++i) {
    // The tolerance is below the spacing of doubles, so in practice a and g must meet exactly; if
    // they settle one step apart, the bound of 100 ends the loop.
    if (std::fabs(a - g) <= 1e-16 * std::fabs(a)) break;
    // Held in a temporary because g must be computed from the old a.
    const double next = (a + g) / 2;
    g = std::sqrt(a * g);
    a = next;
  }
  return a;
}

// One integrand for the three incomplete integrals, chosen by kind. The field n matters only for
// Pi; the other callers pass 0. A radicand below zero makes root NaN, which the finite() checks
// turn into nothing.
struct Integrand {
  enum class Kind { E, F, Pi } kind;
  double m;
  double n;
  double operator()(double t) const {
    const double s = std::sin(t);
    const double root = std::sqrt(1.0 - m * s * s);
    switch (kind) {
      case Kind::E:
        return root;
      case Kind::F:
        return 1.0 / root;
      case Kind::Pi: {
        const double q = 1.0 - n * s * s;
        if (q == 0.0) return std::numeric_limits<double>::quiet_NaN();
        return 1.0 / (q * root);
      }
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
};

bool finite(double v) { return std::isfinite(v); }

// Bounded by the depth, 50 levels.
std::optional<double> simpson(const Integrand& f, double a, double b, double fa, double fb,
                              double fm, double whole, double eps, int depth) {
  const double c = (a + b) / 2;
  // Only the two quarter points are new; the ends and the midpoint come from the caller, so each
  // call costs two evaluations.
  const double fl = f((a + c) / 2), fr = f((b + c) / 2);
  if (!finite(fl) || !finite(fr)) return std::nullopt;
  const double left = (fa + 4 * fl + fm) * (c - a) / 6;
  const double right = (fm + 4 * fr + fb) * (b - c) / 6;
  const double delta = left + right - whole;
  // Halving the step cuts Simpson's error about 16-fold, so delta/15 estimates what is left and is
  // added as a correction. At depth 0 the estimate is returned even if the tolerance is not met.
  if (depth == 0 || std::fabs(delta) <= 15 * eps) return left + right + delta / 15;
  // Each half gets half the tolerance, so that the two errors together stay within eps. The former
  // quarter value fl becomes the midpoint value.
  const auto l = simpson(f, a, c, fa, fm, fl, left, eps / 2, depth - 1);
  if (!l) return std::nullopt;
  const auto r = simpson(f, c, b, fm, fb, fr, right, eps / 2, depth - 1);
  if (!r) return std::nullopt;
  return *l + *r;
}

// The largest sin² over [min(φ, 0), max(φ, 0)].
double max_sin_squared(double phi) {
  const double lo = std::min(phi, 0.0), hi = std::max(phi, 0.0);
  // The peaks of sin² lie at π/2 + kπ, and this is the first k at or beyond lo. For φ = 2, k = 0
  // and the peak 1.5708 lies in [0, 2], giving 1; for φ = 1 no peak fits and sin²(1) ≈ 0.708 wins.
  const double kd = std::ceil((lo - kHalfPi) / kPi);
  std::int64_t k = 0;
  if (!std::isnan(kd)) {
    // Converting a double outside the 64-bit range is undefined, so the value is clamped first;
    // the test after it keeps k + j from overflowing.
    if (kd >= 9.2233720368547758e18)
      k = std::numeric_limits<std::int64_t>::max();
    else if (kd <= -9.2233720368547758e18)
      k = std::numeric_limits<std::int64_t>::min();
    else
      k = static_cast<std::int64_t>(kd);
  }
  if (k <= std::numeric_limits<std::int64_t>::max() - 4) {
    for (int j = 0; j < 4; ++j) {
      const double point = static_cast<double>(k + j) * kPi + kHalfPi;
      if (lo <= point && point <= hi) return 1.0;
    }
  }
  const double sl = std::sin(lo), sh = std::sin(hi);
  const double a = sl * sl, b = sh * sh;
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

std::optional<double> incomplete(const Integrand& f, double phi) {
  // Written as a negated "<" so that a NaN is refused too. For m ≤ 0 the radicand is at least 1
  // and needs no check.
  if (!(f.m <= 0.0) && !(f.m * max_sin_squared(phi) < 1.0)) return std::nullopt;
  if (phi == 0.0) return 0.0;
  const double fa = f(0.0), fb = f(phi), fm = f(phi / 2);
  if (!finite(fa) || !finite(fb) || !finite(fm)) return std::nullopt;
  // With a negative φ the interval width is negative, which gives the integral its sign.
  const double whole = (fa + 4 * fm + fb) * phi / 6;
  return simpson(f, 0.0, phi, fa, fb, fm, whole, 1e-11, 50);
}

}  // namespace

std::optional<double> k_f64(double m) {
  if (m >= 1.0) return std::nullopt;
  // For m = 0 the mean is 1 and the result is π/2.
  return kPi / (2 * agm_of(m));
}

std::optional<double> e_f64(double m) {
  if (m >= 1.0) {
    if (std::fabs(m - 1.0) < 1e-15) return 1.0;
    return std::nullopt;
  }
  const double k = kPi / (2 * agm_of(m));
  // E = K·(1 − s), where s starts at m/2 and gains w·c² per step with w doubling. For m = 0.5, s
  // goes 0.25, 0.27145, 0.27153, and 1.85407·0.72847 ≈ 1.35064.
  double a = 1.0, b = std::sqrt(1.0 - m), s = m / 2, w = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double c = (a - b) / 2;
    if (std::fabs(c) <= 1e-15 * std::fabs(a)) break;
    s += w * c * c;
    w *= 2;
    const double next = (a + b) / 2;
    b = std::sqrt(a * b);
    a = next;
  }
  return k * (1.0 - s);
}

std::optional<double> e_incomplete_f64(double phi, double m) {
  return incomplete({Integrand::Kind::E, m, 0.0}, phi);
}
std::optional<double> f_f64(double phi, double m) {
  return incomplete({Integrand::Kind::F, m, 0.0}, phi);
}
std::optional<double> pi_f64(double n, double phi, double m) {
  // 1 - n sin^2 t vanishing inside [0, phi] is a pole of the integrand: no
  // ordinary integral, and the adaptive quadrature would never converge.
  if (n > 0 && !(n * max_sin_squared(phi) < 1.0)) return std::nullopt;
  // The fields of Integrand run m, then n, the reverse of this function's parameters.
  return incomplete({Integrand::Kind::Pi, m, n}, phi);
}

}  // namespace vortanix::elliptic
