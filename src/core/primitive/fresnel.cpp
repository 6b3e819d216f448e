// Fresnel integrals in double precision through the arbitrary-precision
// kernel. The dilogarithm: a Bernoulli series in −log(1 − y) with reflection
// and inversion.
#include "core/primitive/fresnel.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace vortanix::fresnel {
namespace {

// `v` rounded to nearest at `prec` bits.
BigFloat at(mpfr_srcptr v, std::uint32_t prec) {
  BigFloat out(0.0, prec);
  mpfr_set(out.inner(), v, MPFR_RNDN);
  return out;
}

}  // namespace

std::optional<std::pair<double, double>> fresnel_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const BigFloat v(x, 96);
  const auto r = fresnel_mpfr(v.inner(), 96);
  if (!r) return std::nullopt;
  // The 96-bit midpoints, then the nearest doubles.
  return std::pair{at(r->s.inner(), 96).to_double(), at(r->c.inner(), 96).to_double()};
}

ExprId diff(ExprId u, const ExprPool& pool, std::string_view name) {
  return pool.func(name,
                   {pool.mul({pool.float_(1.5707963267948966, 53), pool.pow(u, pool.integer(2))})});
}

}  // namespace vortanix::fresnel

namespace vortanix::polylog {
namespace {

constexpr double kPiSquaredOverSix = 1.6449340668482264;

// B_2k/(2k+1)! for k = 1 … 10.
constexpr std::array<double, 10> kCoefficients = {
    1.0 / 36,
    -1.0 / 3600,
    1.0 / 211680,
    -1.0 / 10886400,
    1.0 / 526901760,
    -4.0647616451442256e-11,
    8.921691020456452e-13,
    -1.9939295860721074e-14,
    4.518980029619918e-16,
    -1.0356517612181247e-17,
};

// Li₂(y) from w = log(1 − y): −w − w²/4 − w³·P(w²).
double core(double w) {
  const double s = w * w;
  double p = 0;
  for (auto it = kCoefficients.rbegin(); it != kCoefficients.rend(); ++it) p = p * s + *it;
  return -w - s / 4 - w * s * p;
}

}  // namespace

std::optional<double> dilog_f64(double x) {
  if (!std::isfinite(x) || x > 1) return std::nullopt;
  if (x == 1) return kPiSquaredOverSix;
  if (x >= -1 && x <= 0.5) return core(std::log1p(-x));
  if (x > 0.5) {
    return kPiSquaredOverSix - std::log(x) * std::log(1 - x) - core(std::log1p(-(1 - x)));
  }
  const double l = std::log(-x);
  return -kPiSquaredOverSix - 0.5 * l * l - core(std::log1p(-1 / x));
}

ExprId dilog_diff(ExprId u, const ExprPool& pool) {
  const ExprId one_minus_u = pool.add({pool.integer(1), pool.mul({pool.integer(-1), u})});
  return pool.mul(
      {pool.integer(-1), pool.func("log", {one_minus_u}), pool.pow(u, pool.integer(-1))});
}

}  // namespace vortanix::polylog
