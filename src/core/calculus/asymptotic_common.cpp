/*
 * Tests candidate asymptotic terms against sampled reference values and supplies the arithmetic
 * around that. The gate and the residuals share one table layout, t[term][point], with the points
 * in the order of the reference values. The gate yields a count of leading terms, and residuals
 * sums a given number of them and measures what is left at each point. The other helpers keep no
 * state: coefficients to roots, expressions to polynomial quotients, doubles to exact rationals.
 */
#include "core/calculus/asymptotic_common.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/kernel/fault.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/qx_read.hpp"

namespace vortanix {

std::optional<double> AsymptoticReport::max_relative_error() const {
  std::optional<double> best;
  for (const auto& v : verification) {
    if (std::isnan(v.relative_error)) continue;
    if (!best || v.relative_error > *best) best = v.relative_error;
  }
  // Reached only when each relative error is NaN; handing that NaN back keeps a verification
  // without usable numbers distinct from an absent one.
  if (!best && !verification.empty()) return verification.front().relative_error;
  return best;
}

bool AsymptoticReport::all_hypotheses_checked() const {
  return std::none_of(hypotheses.begin(), hypotheses.end(),
                      [](const Hypothesis& h) { return h.assumed; });
}

namespace asymptotic_common {

std::size_t numeric_o_gate(const std::vector<double>& f, const std::vector<std::vector<double>>& t,
                           double tau) {
  const std::size_t m = f.size();
  const std::size_t T = t.size();
  if (m == 0 || T == 0) return 0;
  for (double v : f)
    if (!std::isfinite(v)) return 0;
  for (const auto& row : t)
    if (row.size() != m) return 0;
  std::vector<double> sum(m, 0.0);
  for (std::size_t i = 0; i < T; ++i) {
    for (double v : t[i])
      if (!std::isfinite(v)) return i;
    // A term may not exceed its predecessor at any point, and the ratio may not grow along the
    // points: 0.1 then 0.01 passes, 0.01 then 0.1 ends the count. The points must therefore run
    // toward the limit.
    if (i >= 1) {
      double prev_q = 0;
      for (std::size_t k = 0; k < m; ++k) {
        if (t[i - 1][k] == 0) return i;
        const double q = std::fabs(t[i][k] / t[i - 1][k]);
        if (q > 1) return i;
        if (k >= 1 && q > prev_q * 1.000000001) return i;
        prev_q = q;
      }
    }
    std::vector<double> rho(m);
    bool above_rounding = false;
    for (std::size_t k = 0; k < m; ++k) {
      sum[k] += t[i][k];
      const double e = std::fabs(f[k] - sum[k]);
      const double ti = std::fabs(t[i][k]);
      if (e > tau * ti + 1e-12) return i;
      rho[k] = ti == 0 ? e : e / ti;
      if (rho[k] > 1e-12) above_rounding = true;
    }
    // The error relative to the newest term must shrink from first to last point. For 1/(1 − 1/x)
    // and the term 1, x = 10 and 100 give 0.111 and 0.0101. Errors at rounding level skip this, as
    // their trend is noise.
    if (m >= 2 && above_rounding && rho[m - 1] > 0.99 * rho[0]) return i;
  }
  return T;
}

std::vector<VerificationPoint> residuals(const std::vector<double>& points,
                                         const std::vector<double>& reference,
                                         const std::vector<std::vector<double>>& t, std::size_t n) {
  std::vector<VerificationPoint> out;
  const std::size_t use = std::min(n, t.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k >= reference.size()) internal_fault("residuals: fewer reference values than points");
    double approx = 0;
    for (std::size_t i = 0; i < use; ++i) {
      if (k >= t[i].size()) internal_fault("residuals: fewer term values than points");
      approx += t[i][k];
    }
    const double ref = reference[k];
    // The floor avoids a division by zero: reference 0 with approximation 0.5 reports 5e299.
    out.push_back(
        {points[k], ref, approx, std::fabs(ref - approx) / std::max(std::fabs(ref), 1e-300)});
  }
  return out;
}

std::optional<std::vector<std::pair<double, double>>> complex_roots(std::vector<double> c) {
  if (c.empty()) return std::nullopt;
  while (c.size() > 1 && std::fabs(c.back()) < 1e-300) c.pop_back();
  if (c.size() <= 1) return std::vector<std::pair<double, double>>{};
  const std::size_t d = c.size() - 1;
  const double lead = c.back();
  for (double& v : c) v /= lead;
  using C = std::complex<double>;
  std::vector<C> z(d);
  for (std::size_t k = 0; k < d; ++k) {
    const double th = 0.4 + 2 * M_PI * static_cast<double>(k) / static_cast<double>(d);
    // Starting points on the real axis would stay real under real coefficients and never reach
    // complex roots, hence the circle with a turned starting angle.
    z[k] = C(0.4 + 0.9 * std::cos(th), 0.9 * std::sin(th));
  }
  for (int sweep = 0; sweep < 2000; ++sweep) {
    double biggest = 0;
    for (std::size_t j = 0; j < d; ++j) {
      C den(1, 0);
      for (std::size_t k = 0; k < d; ++k)
        if (k != j) den *= z[j] - z[k];
      // Coinciding estimates make the correction a division by zero, so the iteration gives up.
      if (std::hypot(den.real(), den.imag()) < 1e-300) return std::nullopt;
      C p(c[d], 0);
      for (std::size_t i = d; i-- > 0;) p = p * z[j] + c[i];
      const C delta = p / den;
      z[j] -= delta;
      const double a = std::abs(delta);
      if (a > biggest) biggest = a;
    }
    if (biggest < 1e-14) {
      std::vector<std::pair<double, double>> out;
      for (const C& v : z) out.emplace_back(v.real(), v.imag());
      return out;
    }
  }
  return std::nullopt;
}

std::optional<DenseQuotient> to_rational_function(const ExprPool& pool, ExprId e, ExprId var) {
  auto q = vortanix::dense::read_qx(e, var, pool, vortanix::dense::QxRead::Plain);
  if (!q) return std::nullopt;
  return DenseQuotient{std::move(q->num), std::move(q->den)};
}

ExprId rounded_rational_expr(const ExprPool& pool, double x) {
  if (!std::isfinite(x)) return pool.integer(0);
  const BigRat exact = *BigRat::from_double(x);
  const BigInt scale = BigInt{10}.pow(12);
  const BigRat scaled = exact * BigRat{scale};
  // Round half away from zero.
  BigInt q;
  const BigInt two_num = scaled.num() * BigInt{2};
  const BigInt den2 = scaled.den() * BigInt{2};
  // Computes floor(|x| + 1/2) in integers. A scaled value of −5/2 gives (10 + 2) / 4 = 3, and the
  // sign restored below makes it −3.
  BigInt absn = two_num.abs() + scaled.den();
  mpz_fdiv_q(q.raw(), absn.raw(), den2.raw());
  if (scaled.sign() < 0) q = -q;
  return pool.number(BigRat{q, scale});
}

}  // namespace asymptotic_common

}  // namespace vortanix
