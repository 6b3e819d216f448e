// Series near the origin, continued fractions and the asymptotic sum far from
// it; every loop has a fixed bound.
#include "core/primitive/expint.hpp"

#include <cmath>
#include <complex>
#include <limits>

#include "core/kernel/fault.hpp"
#include "core/primitive/arg_derivative.hpp"

namespace vortanix::expint {
namespace {

constexpr double kEuler = 0.5772156649015329;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// E1(t) for 0 < t < 1 by its alternating series.
double e1_series(double t) {
  double sum = 0, b = 1;
  for (int k = 1; k <= 200; ++k) {
    // b holds tᵏ/k!, and dividing by k again gives the term. For t = 0.5 the terms are 0.5, 0.0625
    // and 0.00694, with alternating signs.
    b = b * t / k;
    const double term = b / k;
    sum += (k % 2 == 1) ? term : -term;
    if (term < (std::fabs(sum) + 1) * 1e-18) break;
  }
  return -kEuler - std::log(t) + sum;
}

// E1(t) for t ≥ 1, Lentz's form of the continued fraction.
double e1_continued_fraction(double t) {
  // The huge c stands for an infinite start, so that a/c vanishes in the first step and c becomes
  // b.
  double b = t + 1, c = 1 / 1e-300, d = 1 / b, h = d;
  for (int i = 1; i <= 1000; ++i) {
    const double a = -static_cast<double>(i) * i;
    b += 2;
    d = 1 / (a * d + b);
    c = b + a / c;
    const double del = c * d;
    h *= del;
    if (std::fabs(del - 1) <= 2.3e-16) break;
  }
  return h * std::exp(-t);
}

// Ei(x) for x > 0: the series up to 45, the asymptotic sum beyond.
double ei_positive(double x) {
  // All terms are positive here, so nothing cancels, even for large x.
  if (x <= 45) {
    double sum = 0, term = 1;
    for (int k = 1; k <= 500; ++k) {
      term = term * x / k;
      const double t = term / k;
      sum += t;
      if (t < sum * 1e-18) break;
    }
    return kEuler + std::log(x) + sum;
  }
  double term = 1, sum = 1, previous = kInf;
  for (int i = 1; i <= 200; ++i) {
    term = term * i / x;
    // The asymptotic series diverges: its terms i!/xⁱ shrink only while i < x, so the sum stops
    // once they grow. The infinite start of previous lets the first term through.
    if (term > previous) break;
    sum += term;
    if (term < sum * 1e-18) break;
    previous = term;
  }
  return std::exp(x) / x * sum;
}

// (Si, Ci) for 0 < |x| ≤ 6 by the joint power series, x ≠ 0.
std::pair<double, double> si_ci_series(double x) {
  const double a = std::fabs(x);
  double si = 0, ci = 0, b = 1;
  for (int k = 1; k <= 400; ++k) {
    b = b * a / k;
    const double p = b / k;
    // Odd powers feed Si and even ones Ci, each with alternating signs: +a, −a³/(3·3!) for Si and
    // −a²/(2·2!), +a⁴/(4·4!) for Ci.
    if (k % 2 == 1)
      si += ((k - 1) / 2 % 2 == 0) ? p : -p;
    else
      ci += (k / 2 % 2 == 0) ? p : -p;
    // The terms can rise before they fall, so the size test counts only once k is past 2a + 2.
    if (k > 2 * a + 2 && p < (std::fabs(si) + std::fabs(ci) + 1) * 1e-18) break;
  }
  // The logarithm takes x, not a, so the second value is NaN for negative x. si_f64 passes |x|,
  // and ci_f64 calls this only for positive x.
  return {si, kEuler + std::log(x) + ci};
}

// (Shi, Chi) for 0 < |x| ≤ 6.
std::pair<double, double> shi_chi_series(double x) {
  const double a = std::fabs(x);
  // The same powers as in si_ci_series but without sign changes.
  double shi = 0, chi = 0, b = 1;
  for (int k = 1; k <= 400; ++k) {
    b = b * a / k;
    const double p = b / k;
    (k % 2 == 1 ? shi : chi) += p;
    if (k > a + 2 && p < (shi + chi + 1) * 1e-18) break;
  }
  return {shi, std::log(x) + kEuler + chi};
}

}  // namespace

std::optional<double> ei_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (x == 0) return -kInf;
  // Ei(−t) = −E1(t), split at t = 1 between the series and the continued fraction.
  if (x < 0 && x > -1) return -e1_series(-x);
  if (x <= -1) return -e1_continued_fraction(-x);
  return ei_positive(x);
}

double e1_f64(double x) {
  if (std::isnan(x)) return kNaN;
  if (x <= 0) return kInf;
  if (x < 1) return e1_series(x);
  return e1_continued_fraction(x);
}

std::optional<double> li_f64(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return 0.0;
  if (x == 1) return -kInf;
  // For 0 < x < 1 the logarithm is negative: x = 0.5 gives −0.693, hence −E1(0.693) ≈ −0.379.
  return ei_f64(std::log(x));
}

std::pair<double, double> si_ci_continued_fraction(double x) {
  using C = std::complex<double>;
  // The same Lentz recurrence as for E1, run at the imaginary point ix. The index starts at 2, so
  // the first numerator is −1.
  C b(1, x), c(1 / 1e-300, 0), d = C(1) / b, h = d;
  for (int i = 2; i <= 2000; ++i) {
    const double a = -static_cast<double>(i - 1) * (i - 1);
    b += 2.0;
    d = C(1) / (a * d + b);
    c = b + a / c;
    const C del = c * d;
    h *= del;
    if (std::fabs(del.real() - 1) + std::fabs(del.imag()) < 2.3e-16) break;
  }
  double s = 0, co = 0;
  ::sincos(x, &s, &co);
  // Multiplies by e^(−ix). Since E1(ix) = −Ci(x) + i·(Si(x) − π/2), the real part with its sign
  // flipped is Ci, and the imaginary part plus π/2 is Si.
  h *= C(co, -s);
  return {kHalfPi + h.imag(), -h.real()};
}

double si_f64(double x) {
  if (x == 0) return 0;
  if (std::isnan(x)) return kNaN;
  // The limits ±π/2 are returned directly because the continued fraction cannot run on an infinite
  // b.
  if (std::isinf(x)) return x > 0 ? kHalfPi : -kHalfPi;
  const double a = std::fabs(x);
  const double v = a <= 6 ? si_ci_series(a).first : si_ci_continued_fraction(a).first;
  // Si is odd, so it is computed on |x| and the sign restored; shi_f64 does the same.
  return x < 0 ? -v : v;
}

std::optional<double> ci_f64(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return -kInf;
  if (std::isinf(x)) return 0.0;
  if (x <= 6) return si_ci_series(x).second;
  return si_ci_continued_fraction(x).second;
}

double shi_f64(double x) {
  if (x == 0) return 0;
  if (std::isnan(x)) return kNaN;
  const double a = std::fabs(x);
  // Beyond 6, Shi = (Ei + E1)/2 and Chi = (Ei − E1)/2. The argument is then above 1, as the
  // continued fraction for E1 requires.
  const double v =
      a <= 6 ? shi_chi_series(a).first : (ei_positive(a) + e1_continued_fraction(a)) / 2;
  return x < 0 ? -v : v;
}

std::optional<double> chi_f64(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return -kInf;
  if (x <= 6) return shi_chi_series(x).second;
  return (ei_positive(x) - e1_continued_fraction(x)) / 2;
}

std::optional<ExprId> derivative_expr(std::span<const ExprId> args, ExprId var,
                                      const ExprPool& pool, std::string_view name) {
  // An empty list is a caller's error and raises a fault, while an argument that cannot be
  // differentiated simply gives nothing.
  if (args.empty()) support::fault("expint::derivative_expr: no argument");
  const ExprId u = args[0];
  const auto du = primitive::argument_derivative(u, var, pool);
  if (!du) return std::nullopt;
  return pool.mul({pool.func(name, {u}), pool.pow(u, pool.integer(-1)), *du});
}

std::vector<ExprId> diff_f_over_u(std::span<const ExprId> args, ExprId seed, const ExprPool& pool,
                                  std::string_view name) {
  if (args.empty()) support::fault("expint::diff_f_over_u: no argument");
  const ExprId u = args[0];
  // One entry, for args[0]. The derivative of u is not included: the result is the seed times the
  // partial derivative only.
  return {pool.mul({seed, pool.func(name, {u}), pool.pow(u, pool.integer(-1))})};
}

}  // namespace vortanix::expint
