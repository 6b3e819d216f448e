#include "core/primitive/special.hpp"

#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vortanix::special {
namespace {

constexpr double kPi = 3.141592653589793;

// An MPFR temporary owned for one scope.
class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t prec) { mpfr_init2(v_, prec); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  ~Mpfr() { mpfr_clear(v_); }
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

constexpr std::array<double, 9> kLanczos = {
    0.9999999999998099,   676.5203681218851,     -1259.1392167224028,
    771.3234287776531,    -176.6150291621406,    12.507343278686905,
    -0.13857109526572012, 9.984369578019572e-06, 1.5056327351493116e-07};

// B_2 … B_30 as exact fractions.
constexpr std::array<std::pair<std::int64_t, std::int64_t>, 15> kBernoulli = {{
    {1, 6},
    {-1, 30},
    {1, 42},
    {-1, 30},
    {5, 66},
    {-691, 2730},
    {7, 6},
    {-3617, 510},
    {43867, 798},
    {-174611, 330},
    {854513, 138},
    {-236364091, 2730},
    {8553103, 6},
    {-23749461029, 870},
    {8615841276005, 14322},
}};

// ψ₁(x) at x's precision; false when it declines.
bool trigamma_mpfr(mpfr_ptr out, mpfr_srcptr x) {
  if (!mpfr_number_p(x)) return false;
  const mpfr_prec_t prec = mpfr_get_prec(x);
  const mpfr_prec_t w = prec + 32;
  if (mpfr_sgn(x) <= 0) {
    if (mpfr_integer_p(x)) return false;
    Mpfr pi(w), s(w), one_minus(w), t(w);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_mul(s.get(), pi.get(), x, MPFR_RNDN);
    mpfr_sin(s.get(), s.get(), MPFR_RNDN);
    if (mpfr_zero_p(s.get())) return false;
    mpfr_ui_sub(one_minus.get(), 1, x, MPFR_RNDN);
    if (!trigamma_mpfr(t.get(), one_minus.get())) return false;
    // π²/s² − ψ₁(1 − x)
    mpfr_div(s.get(), pi.get(), s.get(), MPFR_RNDN);
    mpfr_sqr(s.get(), s.get(), MPFR_RNDN);
    mpfr_sub(s.get(), s.get(), t.get(), MPFR_RNDN);
    mpfr_set(out, s.get(), MPFR_RNDN);
    return true;
  }
  const double threshold = std::max(std::pow(2.0, static_cast<double>(prec + 66) / 33.0), 20.0);
  Mpfr y(w), acc(w), r(w);
  mpfr_set(y.get(), x, MPFR_RNDN);
  mpfr_set_zero(acc.get(), 1);
  for (std::uint32_t steps = 0; threshold > mpfr_get_d(y.get(), MPFR_RNDN); ++steps) {
    if (steps >= 1'000'000) return false;
    mpfr_ui_div(r.get(), 1, y.get(), MPFR_RNDN);
    mpfr_sqr(r.get(), r.get(), MPFR_RNDN);
    mpfr_add(acc.get(), acc.get(), r.get(), MPFR_RNDN);
    mpfr_add_ui(y.get(), y.get(), 1, MPFR_RNDN);
  }
  Mpfr u(w), u2(w), sum(w), power(w), term(w), b(w);
  mpfr_ui_div(u.get(), 1, y.get(), MPFR_RNDN);
  mpfr_sqr(u2.get(), u.get(), MPFR_RNDN);
  mpfr_div_ui(sum.get(), u2.get(), 2, MPFR_RNDN);
  mpfr_add(sum.get(), sum.get(), u.get(), MPFR_RNDN);
  mpfr_mul(power.get(), u2.get(), u.get(), MPFR_RNDN);
  double previous = std::numeric_limits<double>::infinity();
  for (const auto& [num, den] : kBernoulli) {
    mpfr_set_si(b.get(), static_cast<long>(num), MPFR_RNDN);
    mpfr_div_si(b.get(), b.get(), static_cast<long>(den), MPFR_RNDN);
    mpfr_mul(term.get(), b.get(), power.get(), MPFR_RNDN);
    const double magnitude = std::fabs(mpfr_get_d(term.get(), MPFR_RNDN));
    if (magnitude >= previous) break;
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    previous = magnitude;
    mpfr_mul(power.get(), power.get(), u2.get(), MPFR_RNDN);
  }
  mpfr_add(out, acc.get(), sum.get(), MPFR_RNDN);
  return true;
}

// The Integer value of a node when it fits 64 bits and is positive.
std::optional<std::int64_t> positive_integer(ExprId id, const ExprPool& pool) {
  const BigInt* n = pool.integer_view(id);
  if (n == nullptr || !n->fits_i64() || n->sign() <= 0) return std::nullopt;
  return n->to_i64();
}

// sin(πx) with x first reduced exactly to r = x − n, |r| ≤ 1/2: π·x rounded
// keeps only the leading digits, and near an integer the rest are the value.
double sinpi(double x) {
  const double n = std::round(x);
  const double s = std::sin(kPi * (x - n));
  return std::fmod(n, 2.0) == 0 ? s : -s;
}

// Γ(z) for z ≥ 1/2 as the Lanczos sum; where t^(y + 1/2) alone would
// overflow (z above 140.5) the power is taken in two halves around exp(−t).
double lanczos(double z) {
  const double y = z - 1;
  double a = kLanczos[0];
  for (int i = 1; i < 9; ++i) a += kLanczos[i] / (y + i);
  const double t = y + 7.5;
  if (z <= 140.5) return std::exp(-t) * (std::pow(t, y + 0.5) * 2.5066282746310002) * a;
  const double half = std::pow(t, (y + 0.5) / 2);
  return (std::exp(-t) * half) * (half * 2.5066282746310002) * a;
}

// 1/Γ(z) for Γ(z) past the largest double (z up to 185, where it falls below
// the smallest subnormal), in the same two halves.
double lanczos_reciprocal(double z, double scale) {
  const double y = z - 1;
  double a = kLanczos[0];
  for (int i = 1; i < 9; ++i) a += kLanczos[i] / (y + i);
  const double t = y + 7.5;
  const double half = std::pow(t, (y + 0.5) / 2);
  return scale / ((std::exp(-t) * half) * 2.5066282746310002 * a) / half;
}

}  // namespace

double gamma_f64(double x) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (x <= 0 && x == std::floor(x)) return kInf;
  // Γ(x) exceeds the largest double from 171.6243769563027.
  if (x > 172) return kInf;
  if (x < 0.5) {
    // Γ(x) = 1/x − γ + O(x): below 2^-60 the γ is under the rounding of 1/x,
    // and sin(πx) would lose its digits among the subnormals.
    if (std::fabs(x) < 0x1p-60) return 1 / x;
    const double s = sinpi(x);
    const double z = 1 - x;
    if (z <= 171) return kPi / (s * lanczos(z));
    // |Γ(x)| = π/(|s|·Γ(1 − x)) is below the smallest subnormal past 185.
    if (z > 185) return std::copysign(0.0, s);
    return lanczos_reciprocal(z, kPi / s);
  }
  return lanczos(x);
}

double atanh_f64(double x) {
  // The odd symmetry: on the negative side 2x/(1 − x) nears −1 and log1p
  // meets the cancellation 1 + t, which the positive side never sees.
  const double a = std::fabs(x);
  return std::copysign(0.5 * std::log1p(2.0 * a / (1.0 - a)), x);
}

std::optional<double> lambert_w_f64(double x) {
  if (std::isnan(x) || x < -0.36787944117144333) return std::nullopt;
  if (x == 0) return 0.0;
  if (x == std::numeric_limits<double>::infinity()) return x;
  // x + 1/e with 1/e to twice a double's precision: the sum is exact near −1/e
  // (Sterbenz), so c keeps every digit the argument has there.
  const double c = (x + 0.36787944117144233) - 1.2428753672788363e-17;
  // Within a rounding of the branch point (the double nearest −1/e lies
  // just below it): the branch point's value.
  if (c <= 0) return -1.0;
  const double p = std::sqrt(2 * 2.718281828459045 * c);
  if (p < 0.01) {
    // W = −1 + p − p²/3 + 11p³/72 − … in p = √(2(1 + e·x)); the first term
    // left out is below 10⁻¹⁸.
    static constexpr double kBranch[] = {-1.0,
                                         1.0,
                                         -1.0 / 3,
                                         11.0 / 72,
                                         -43.0 / 540,
                                         769.0 / 17280,
                                         -221.0 / 8505,
                                         680863.0 / 43545600};
    double w = 0;
    for (int i = 7; i >= 0; --i) w = w * p + kBranch[i];
    return w;
  }
  if (std::fabs(x) < 0x1p-10) {
    // W = Σ (−n)^(n−1)/n!·xⁿ; the first term left out is below 10⁻²² of W.
    static constexpr double kSmall[] = {1.0,          -1.0,          1.5,
                                        -8.0 / 3,     125.0 / 24,    -54.0 / 5,
                                        16807.0 / 720, -16384.0 / 315};
    double w = 0;
    for (int i = 7; i >= 0; --i) w = (w + kSmall[i]) * x;
    return w;
  }
  double w;
  if (x < 0) {
    w = (p / (-3) + 1) * p - 1;
  } else if (x <= 1) {
    w = x;
  } else {
    w = std::log(x) - std::log(std::log(x));
  }
  // Halley's step for f = w·e^w − x, numerator and denominator divided by
  // e^w: no product here exceeds a small multiple of w, so arguments up to
  // the largest double stay finite.
  for (int i = 0; i < 64; ++i) {
    const double r = w - x * std::exp(-w);
    if (r == 0) return w;
    const double step = r / ((w + 1) - (w + 2) * r / (2 * (w + 1)));
    w -= step;
    if (!std::isfinite(w)) return std::nullopt;
    if (std::fabs(step) <= 0x1p-51 * std::fabs(w)) return w;
  }
  return w;
}

std::optional<double> digamma_f64(double x) {
  if (std::isnan(x) || (x <= 0 && x == std::trunc(x))) return std::nullopt;
  Mpfr v(53);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  mpfr_digamma(v.get(), v.get(), MPFR_RNDN);
  return mpfr_get_d(v.get(), MPFR_RNDN);
}

std::optional<double> trigamma_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  Mpfr v(96), out(96);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  if (!trigamma_mpfr(out.get(), v.get())) return std::nullopt;
  return mpfr_get_d(out.get(), MPFR_RNDN);
}

std::optional<double> polygamma_f64(double m, double x) {
  if (!std::isfinite(x) || !(m >= 0) || m > 64 || std::floor(m) != m) return std::nullopt;
  // Poles at 0, −1, −2, …; left of 0 the same sum, from x up (at most 10⁶ terms).
  if (x <= 0 && (x == std::floor(x) || x < -1e6)) return std::nullopt;
  if (m == 0) return digamma_f64(x);
  if (m == 1) return trigamma_f64(x);
  // ζ(s, x) = Σ_{k≥0} (x + k)^−s with s = m + 1: the terms below 30 summed
  // (s is an integer, so a negative x + k is fine), then Euler–Maclaurin.
  const double s = m + 1;
  long double sum = 0;
  double y = x;
  for (; y < 30; y += 1) sum += std::pow(static_cast<long double>(y), -s);
  static constexpr double kB[] = {1.0 / 6, -1.0 / 30, 1.0 / 42, -1.0 / 30, 5.0 / 66,
                                  -691.0 / 2730, 7.0 / 6, -3617.0 / 510};
  long double tail = std::pow(static_cast<long double>(y), 1 - s) / (s - 1) +
                     std::pow(static_cast<long double>(y), -s) / 2;
  long double rising = s;  // s (s + 1) … (s + 2j − 2) / (2j)!
  long double fact = 2;
  for (int j = 1; j <= 8; ++j) {
    tail += kB[j - 1] * rising / fact * std::pow(static_cast<long double>(y), -s - 2 * j + 1);
    rising *= (s + 2 * j - 1) * (s + 2 * j);
    fact *= (2 * j + 1) * (2 * j + 2);
  }
  long double mfact = 1;
  for (int k = 2; k <= static_cast<int>(m); ++k) mfact *= k;
  const long double v = (static_cast<int>(m) % 2 == 1 ? 1 : -1) * mfact * (sum + tail);
  if (!std::isfinite(static_cast<double>(v))) return std::nullopt;
  return static_cast<double>(v);
}

double bessel_j_f64(int order, double x) {
  Mpfr v(53);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  mpfr_jn(v.get(), order, v.get(), MPFR_RNDN);
  return mpfr_get_d(v.get(), MPFR_RNDN);
}

std::optional<ExprId> simplify_gamma(ExprId u, const ExprPool& pool) {
  const auto n = positive_integer(u, pool);
  if (!n || *n > 21) return std::nullopt;
  std::int64_t f = 1;
  for (std::int64_t i = 2; i < *n; ++i) f *= i;  // 20! is the largest: no overflow
  return pool.integer_i64(f);
}

std::optional<ExprId> simplify_lambert_w(ExprId u, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(u); n != nullptr && n->is_zero()) return pool.integer(0);
  if (const BigFloat* x = pool.float_view(u)) {
    if (std::fabs(x->to_double() * 2.718281828459045 + 1.0) < 1e-14) return pool.integer(-1);
  }
  return std::nullopt;
}

std::optional<ExprId> simplify_digamma(ExprId u, const ExprPool& pool) {
  const auto n = positive_integer(u, pool);
  if (!n || *n > 20) return std::nullopt;
  BigRat h;
  for (std::int64_t k = 1; k < *n; ++k) h += BigRat(BigInt(1), BigInt(k));
  const ExprId harmonic =
      h.is_integer() ? pool.integer_big(h.num()) : pool.rational_big(h.num(), h.den());
  return pool.add({harmonic, pool.float_(-0.5772156649015329, 53)});
}

std::optional<ExprId> simplify_dilog(ExprId u, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(u); n != nullptr && n->is_zero()) return pool.integer(0);
  return std::nullopt;
}

}  // namespace vortanix::special
