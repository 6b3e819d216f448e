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

}  // namespace

double gamma_f64(double x) {
  if (x <= 0 && x == std::floor(x)) return std::numeric_limits<double>::infinity();
  if (x < 0.5) return kPi / (std::sin(kPi * x) * gamma_f64(1 - x));
  const double y = x - 1;
  double a = kLanczos[0];
  for (int i = 1; i < 9; ++i) a += kLanczos[i] / (y + i);
  const double t = y + 7.5;
  return std::exp(-t) * (std::pow(t, y + 0.5) * 2.5066282746310002) * a;
}

std::optional<double> lambert_w_f64(double x) {
  if (std::isnan(x) || x < -0.36787944117144333) return std::nullopt;
  if (x == 0) return 0.0;
  const double c = x + 0.36787944117144233;
  if (std::fabs(c) < 1e-15) return -1.0;
  double w;
  if (x < 0) {
    const double p = std::sqrt(std::max(2 * c, 0.0));
    w = (p / (-3) + 1) * p - 1;
  } else if (x <= 1) {
    w = x;
  } else {
    w = std::log(x) - std::log(std::log(x));
  }
  const double tol = std::max(std::fabs(x), 1.0) * 1e-15;
  for (int i = 0; i < 64; ++i) {
    const double e = std::exp(w);
    const double f = w * e - x;
    if (std::fabs(f) < tol) return w;
    const double g0 = e * (w + 1), g1 = e * (w + 2);
    const double h = 2 * g0 * g0 - f * g1;
    const double step = std::fabs(h) < 1e-300 ? f / g0 : (2 * f * g0) / h;
    w -= step;
    if (!std::isfinite(w)) return std::nullopt;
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
