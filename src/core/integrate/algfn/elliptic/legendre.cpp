// Legendre reduction by root configuration.
#include "core/integrate/algfn/elliptic/legendre.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/integrate/algfn/elliptic/numeric.hpp"
#include "core/integrate/algfn/elliptic/recognize.hpp"

namespace vortanix::elliptic_output {
namespace {

struct Builder {
  const ExprPool& pool;
  ExprId x;
  ExprId num(double v) const { return recognize_float(v, pool); }
  // x + <-r>
  ExprId shifted(double r) const { return pool.add({x, num(-r)}); }
  ExprId neg(ExprId e) const { return pool.mul({pool.integer(-1), e}); }
  ExprId div(ExprId a, ExprId b) const { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }
  ExprId fn(const char* name, ExprId a) const { return pool.func(name, {a}); }
};

}  // namespace

// Roots with |im| below 1e-7 count as real; any other is paired with the nearest unused conjugate,
// so 1 + 2i and 1 − 2i become (1, 2). A root without a partner within 1e-5 lands in neither list,
// and the counts then fit no case of legendre_form.
RootSplit split_roots(std::span<const std::complex<double>> roots) {
  RootSplit out;
  std::vector<bool> used(roots.size(), false);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    const double re = roots[i].real(), im = roots[i].imag();
    if (std::fabs(im) < 1e-7) {
      out.real.push_back(re);
      continue;
    }
    std::optional<std::size_t> best;
    double best_distance = 0;
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      if (used[j]) continue;
      const double d = std::fabs(re - roots[j].real()) + std::fabs(im + roots[j].imag());
      if (!best || d < best_distance) best = j, best_distance = d;
    }
    if (best && best_distance < 1e-5) {
      used[*best] = true;
      out.pairs.emplace_back(re, std::fabs(im));
    }
  }
  return out;
}

std::optional<RootSplit> sorted_roots(std::span<const double> coefficients) {
  auto roots = poly_roots(coefficients);
  if (!roots || roots->empty()) return std::nullopt;
  for (const auto& r : *roots)
    if (!std::isfinite(r.real()) || !std::isfinite(r.imag())) return std::nullopt;
  RootSplit split = split_roots(*roots);
  // Descending order matters: the formulas take r[0] as the largest real root. Pairs stay in the
  // order found.
  std::sort(split.real.begin(), split.real.end(), std::greater<>());
  return split;
}

// Looks for φ with tan φ = (J·x + h)/(n·x + f) that brings two conjugate pairs to Legendre form.
// (J·x + h)² + (n·x + f)² equals (x − re1)² + im1², and the same sum with its first square
// weighted by w is D times the second quadratic, so 1 − w is the parameter.
std::optional<TwoPairMap> two_pair_map(double re1, double im1, double re2, double im2,
                                       double lambda) {
  if (im1 == 0 || im2 == 0 || lambda == 0) return std::nullopt;
  const double o = std::fabs(im1), r = std::fabs(im2), t = o * r;
  if (t < 1e-30) return std::nullopt;
  const double B = (re1 - re2) * (re1 - re2) + im2 * im2 + im1 * im1;
  const double disc = B * B - 4 * t * t;
  if (disc < 0) return std::nullopt;
  const double u = std::sqrt(disc);
  // The two candidates are reciprocal, so at most one gives w below 1. For the pairs ±i and ±2i: t
  // = 2, B = 5, u = 3 and mu = 2 or 1/2; the latter gives w = 1/4, sigma = 1 and the parameter
  // 3/4.
  for (double mu : {(B + u) / (2 * t), (B - u) / (2 * t)}) {
    if (!(mu > 0) || !std::isfinite(mu)) continue;
    const double w = mu * mu;
    if (!(0 < 1 - w && 1 - w < 1) || std::fabs(w - 1) < 1e-15) continue;
    double sigma = (mu * o / r - 1) / (w - 1);
    if (!std::isfinite(sigma) || sigma < -1e-9 || sigma > 1.000000001) continue;
    // Rounding can push sigma slightly past 0 or 1, where one of the square roots below would be
    // NaN.
    sigma = std::clamp(sigma, 0.0, 1.0);
    const double J = std::sqrt(sigma), K = std::sqrt(1 - sigma);
    const double Cp = w * J, D = J * Cp + K * K;
    const double g = (K * K + J * J) * D / (lambda * o * o);
    const double T = (std::fabs(D) + 1) * 1e-7;
    if (!(g > 0) || !std::isfinite(g)) continue;
    const double h1 = -re1 * J - o * K, h2 = -re1 * J + o * K;
    struct Choice {
      double n, f, h;
      bool ok;
    };
    const double f1 = o * J - re1 * K, f2 = -o * J - re1 * K, f3 = o * J + re1 * K,
                 f4 = -o * J + re1 * K;
    // J and K are square roots and carry no sign, so four sign choices are tried. The first test
    // holds the determinant J·f − n·h at ±o, the second puts the centre of the second quadratic at
    // re2.
    const Choice choices[] = {
        {K, f1, h1,
         std::fabs(J * f1 - K * h1 - o) <= 1e-7 && std::fabs(K * f1 + Cp * h1 + re2 * D) <= T},
        {K, f2, h2,
         std::fabs(J * f2 - K * h2 + o) <= 1e-7 && std::fabs(K * f2 + Cp * h2 + re2 * D) <= T},
        {-K, f3, h2,
         std::fabs(J * f3 + K * h2 - o) <= 1e-7 && std::fabs(Cp * h2 - K * f3 + re2 * D) <= T},
        {-K, f4, h1,
         std::fabs(J * f4 + K * h1 + o) <= 1e-7 && std::fabs(Cp * h1 - K * f4 + re2 * D) <= T},
    };
    for (const Choice& c : choices)
      if (c.ok) return TwoPairMap{J, c.h, c.n, c.f, 1 - w, std::sqrt(g)};
  }
  return std::nullopt;
}

std::optional<LegendreForm> four_real_roots_form(std::span<const double> r, double z, ExprId x,
                                                 const ExprPool& pool) {
  // Demands a gap between r[1] and r[2]. A double root r[0] = r[1] or r[2] = r[3] passes and gives
  // the parameter 1.
  if (r.size() != 4 || !(r[1] > r[2] && r[0] > r[2] && r[1] > r[3])) return std::nullopt;
  const Builder b{pool, x};
  const double E = (r[0] - r[2]) * (r[1] - r[3]);
  LegendreForm form;
  // Roots 3, 2, 1, 0 give E = 4, the coefficient z and the parameter 1·3/4. The amplitude runs
  // from 0 at r[2] to π/2 at r[1], the interval reported.
  form.coef = 2 * z / std::sqrt(E);
  form.parameter = (r[1] - r[2]) * (r[0] - r[3]) / E;
  const ExprId numer = pool.mul({b.num(r[1] - r[3]), b.shifted(r[2])});
  const ExprId denom = pool.mul({b.num(r[1] - r[2]), b.shifted(r[3])});
  form.amplitude = b.fn("asin", b.fn("sqrt", b.div(numer, denom)));
  form.lo = r[2];
  form.hi = r[1];
  return form;
}

std::optional<LegendreForm> legendre_form(std::span<const double> coefficients, int degree,
                                          double lambda, ExprId x, const ExprPool& pool) {
  auto split = sorted_roots(coefficients);
  if (!split) return std::nullopt;
  const std::vector<double>& r = split->real;
  const std::size_t Y = r.size(), X = split->pairs.size();
  const double z = 1 / std::sqrt(std::fabs(lambda));
  const Builder b{pool, x};
  LegendreForm form;
  if (degree == 3 && Y == 1 && X == 1) {
    const auto [re, im] = split->pairs[0];
    // A is the distance from the real root to the complex ones. The roots of x³ − 1 give A² = 3/4
    // + 9/4 = 3 and the parameter (2 − √3)/4 ≈ 0.067. The amplitude is 0 at r[0] and tends to π as
    // x grows.
    const double A2 = im * im + (r[0] - re) * (r[0] - re);
    if (A2 == 0) return std::nullopt;
    const double A = std::sqrt(A2);
    form.coef = z / std::sqrt(A);
    form.parameter = (re - r[0] + A) / (2 * A);
    const ExprId s = b.shifted(r[0]);
    form.amplitude = b.fn("acos", b.div(pool.add({b.num(A), b.neg(s)}), pool.add({b.num(A), s})));
    form.lo = r[0];
    form.hi = HUGE_VAL;
    return form;
  }
  if (degree == 3 && Y == 3 && X == 0) {
    if (!(r[0] - r[2] > 0)) return std::nullopt;
    // The amplitude falls from π/2 at r[0] towards 0 as x grows, hence the minus sign. Roots 1, 0,
    // −1 give the parameter 1/2.
    form.coef = -2 * z / std::sqrt(r[0] - r[2]);
    form.parameter = (r[1] - r[2]) / (r[0] - r[2]);
    form.amplitude = b.fn("asin", b.fn("sqrt", b.div(b.num(r[0] - r[2]), b.shifted(r[2]))));
    form.lo = r[0];
    form.hi = HUGE_VAL;
    return form;
  }
  if (degree == 4 && Y == 4 && X == 0) return four_real_roots_form(r, z, x, pool);
  if (degree == 4 && Y == 2 && X == 1) {
    const auto [re, im] = split->pairs[0];
    const double a = r[0], bb = r[1];
    // A and B are the distances of a and bb from the complex roots. For 1, −1 and ±i both are √2,
    // so the parameter is 4/8 = 1/2. The amplitude goes from 0 at bb to π at a.
    const double A2 = im * im + (a - re) * (a - re), B2 = im * im + (bb - re) * (bb - re);
    if (A2 == 0 || B2 == 0) return std::nullopt;
    const double A = std::sqrt(A2), B = std::sqrt(B2);
    form.coef = z / std::sqrt(A * B);
    form.parameter = ((a - bb) * (a - bb) - (A - B) * (A - B)) / (4 * A * B);
    const ExprId left = pool.mul({pool.add({b.num(a), b.neg(x)}), b.num(B)});
    const ExprId right = pool.mul({b.num(A), b.shifted(bb)});
    form.amplitude = b.fn("acos", b.div(pool.add({left, b.neg(right)}), pool.add({left, right})));
    form.lo = bb;
    form.hi = a;
    return form;
  }
  if (degree == 4 && Y == 0 && X == 2) {
    const auto [re1, im1] = split->pairs[0];
    const auto [re2, im2] = split->pairs[1];
    auto map = two_pair_map(re1, im1, re2, im2, lambda);
    if (!map) return std::nullopt;
    double J = map->J, h = map->h, n = map->n, f = map->f;
    // The tangent is a ratio, so a common scale leaves it unchanged while the largest constant
    // becomes ±1.
    const double scale = std::max({std::fabs(J), std::fabs(h), std::fabs(n), std::fabs(f)});
    if (scale > 1e-300) J /= scale, h /= scale, n /= scale, f /= scale;
    // At x = −f/n the denominator vanishes and the arctangent jumps between ±π/2, so the point is
    // reported as excluded.
    if (std::fabs(n) > 1e-12 && std::isfinite(-f / n)) form.excluded.push_back(-f / n);
    form.coef = map->s;
    form.parameter = map->l;
    const ExprId numer = pool.add({pool.mul({b.num(J), x}), b.num(h)});
    const ExprId denom = pool.add({pool.mul({b.num(n), x}), b.num(f)});
    form.amplitude = b.fn("atan", b.div(numer, denom));
    form.lo = -HUGE_VAL;
    form.hi = HUGE_VAL;
    return form;
  }
  return std::nullopt;
}

// Gives the finite x where the denominator inside legendre_form's amplitude vanishes, or an empty
// list. The branches mirror that function's cases, so a changed amplitude there needs the same
// change here.
std::vector<double> amplitude_pole(std::span<const double> coefficients, int degree) {
  auto split = sorted_roots(coefficients);
  if (!split) return {};
  const std::vector<double>& r = split->real;
  const std::size_t Y = r.size(), X = split->pairs.size();
  std::optional<double> pole;
  if (degree == 3 && Y == 1 && X == 1) {
    const auto [re, im] = split->pairs[0];
    pole = r[0] - std::sqrt(im * im + (r[0] - re) * (r[0] - re));
  } else if (degree == 3 && Y == 3 && X == 0) {
    pole = r[2];
  } else if (degree == 4 && Y == 2 && X == 1) {
    const auto [re, im] = split->pairs[0];
    const double a = r[0], b = r[1];
    const double A = std::sqrt(im * im + (a - re) * (a - re));
    const double B = std::sqrt(im * im + (b - re) * (b - re));
    // Solves (a − x)·B + A·(x − b) = 0; with A = B the x terms cancel and no finite solution is
    // left.
    if (std::fabs(A - B) > 1e-12) pole = (b * A - a * B) / (A - B);
  } else if (degree == 4 && Y == 4 && X == 0) {
    pole = r[3];
  } else if (degree == 4 && Y == 0 && X == 2 && !coefficients.empty()) {
    const auto [re1, im1] = split->pairs[0];
    const auto [re2, im2] = split->pairs[1];
    // The last coefficient is passed as lambda, so the coefficients run from the constant term up.
    auto map = two_pair_map(re1, im1, re2, im2, coefficients.back());
    if (map && std::fabs(map->n) > 1e-12) pole = -map->f / map->n;
  }
  if (pole && std::isfinite(*pole)) return {*pole};
  return {};
}

}  // namespace vortanix::elliptic_output
