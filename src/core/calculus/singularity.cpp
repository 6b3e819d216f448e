// [z^n] P/Q ~ C·n^(m−1)·(1/z₀)^n for the unique real pole z₀ of smallest
// modulus and order m; C by one Richardson step on the exact coefficients.
#include "core/calculus/singularity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/kernel/derivation.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::singularity {

namespace {

using asymptotic::AsymptoticError;
// Indices 0 to 48 are computed, and the largest order sampled below is k = 48, so a smaller count
// would send those reads past the end of the vector.
constexpr int kCoefficients = 49;
constexpr unsigned kMaxOrder = 8;

// Comparing the coefficients of z^i in P = Q·A gives a_i = (p_i − Σ_{j≥1} q_j·a_{i−j}) / q_0,
// worked in exact rationals so that no rounding builds up along the recurrence. For P = 1 and Q =
// 1 − 2z: a_0 = 1, a_1 = 0 − (−2)·1 = 2, a_2 = 4.
std::optional<std::vector<BigRat>> series_coefficients(const RatUniPoly& num, const RatUniPoly& den) {
  const std::vector<BigRat>& p = num.coeffs;
  const std::vector<BigRat>& q = den.coeffs;
  // The recurrence divides by q[0], and the loop bound below takes q.size() − 1, which would wrap
  // around for an empty q.
  if (q.empty() || q[0].is_zero()) return std::nullopt;
  std::vector<BigRat> a;
  for (int i = 0; i < kCoefficients; ++i) {
    BigRat s = static_cast<std::size_t>(i) < p.size() ? p[static_cast<std::size_t>(i)] : BigRat{};
    // The bound keeps both indices valid: j stays inside q, and i − j never drops below 0.
    for (std::size_t j = 1; j <= std::min<std::size_t>(static_cast<std::size_t>(i), q.size() - 1);
         ++j)
      if (!q[j].is_zero()) s -= q[j] * a[static_cast<std::size_t>(i) - j];
    a.push_back(s / q[0]);
  }
  return a;
}

// Divides the exact coefficient a_k by k^(m−1)·s^k, which leaves a value that tends to the
// constant C as k grows. For 1/(1 − 2z)², a_k = (k + 1)·2^k with m = 2 and s = 2, so the ratio is
// 49/48 at k = 48 and 41/40 at k = 40.
std::optional<double> shape_ratio(unsigned m, double s, const std::vector<BigRat>& a, int k) {
  const double shape = std::pow(static_cast<double>(k), static_cast<int>(m) - 1) * std::pow(s, k);
  // s^k can underflow to 0 or overflow when the pole is far from modulus 1, and the quotient would
  // then mean nothing.
  if (shape == 0 || !std::isfinite(shape)) return std::nullopt;
  const double r = a[static_cast<std::size_t>(k)].to_double() / shape;
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

// Coefficients are stored lowest degree first, hence the reverse iteration; an empty vector
// evaluates to 0.
double horner(const std::vector<double>& c, double x) {
  double v = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

// Shifts in place: c[i] is read before the next round overwrites it. {1, 2, 3} becomes {2, 6}, and
// a constant becomes the empty vector, which horner reads as 0.
std::vector<double> derivative(std::vector<double> c) {
  if (c.empty()) return c;
  for (std::size_t i = 1; i < c.size(); ++i) c[i - 1] = c[i] * static_cast<double>(i);
  c.pop_back();
  return c;
}

// The leading constant from the residue: near a pole z0 of order m,
// P/Q ~ m!·P(z0)/(Q^(m)(z0)·(z − z0)^m), whose coefficients are
// m·P(z0)/(Q^(m)(z0)·(−z0)^m) · n^(m−1)·z0^(−n) to leading order. z0 is first
// polished by Newton's method on Q^(m−1), where it is a simple root.
std::optional<double> residue_constant(const RatUniPoly& num, const std::vector<double>& qd,
                                       double x0, unsigned m) {
  std::vector<double> pd;
  for (const BigRat& c : num.coeffs) pd.push_back(c.to_double());
  std::vector<double> d = qd;
  // After m − 1 derivatives d is Q^(m−1) and d1 is Q^(m), the pair that the Newton steps and the
  // constant below both need.
  for (unsigned i = 1; i < m; ++i) d = derivative(d);
  const std::vector<double> d1 = derivative(d);
  double z = x0;
  for (int it = 0; it < 8; ++it) {
    const double slope = horner(d1, z);
    if (slope == 0 || !std::isfinite(slope)) break;
    const double step = horner(d, z) / slope;
    // A step longer than a thousandth of |x0| would leave the neighbourhood of the located root,
    // so the polishing stops and keeps the z reached so far.
    if (!std::isfinite(step) || std::fabs(step) > 1e-3 * std::fabs(x0)) break;
    z -= step;
  }
  const double qm = horner(d1, z);
  // For P = 1 and Q = (1 − 2z)², with m = 2 and z = 1/2: Q'' = 8 and (−z)² = 1/4, so c =
  // 2·1/(8·1/4) = 1, matching a_n ~ n·2^n.
  const double c = static_cast<double>(m) * horner(pd, z) / (qm * std::pow(-z, static_cast<int>(m)));
  if (!std::isfinite(c) || c == 0) return std::nullopt;
  return c;
}

}  // namespace

// Locates the dominant pole numerically, fits C to the exact series, cross-checks it against the
// residue, and then tests the finished term against exact coefficients before building the report.
// The report is returned only when that last gate accepts the term.
std::expected<AsymptoticReport, AsymptoticError> coefficient_asymptotics(const ExprPool& pool,
                                                                         ExprId gf, ExprId z,
                                                                         ExprId n) {
  if (z == n) return std::unexpected(AsymptoticError::NTermsZero);
  auto rf = asymptotic_common::to_rational_function(pool, gf, z);
  if (!rf) return std::unexpected(AsymptoticError::ScaleUnsupported);
  const RatUniPoly& p = rf->num;
  const RatUniPoly& q = rf->den;
  if (q.is_zero()) return std::unexpected(AsymptoticError::ScaleUnsupported);
  // A pole at the origin: no constant term.
  if (q.coeffs.front().is_zero()) return std::unexpected(AsymptoticError::ScaleUnsupported);
  // A zero numerator has only zero coefficients, so there is no leading term to report.
  if (p.is_zero()) return std::unexpected(AsymptoticError::GateRejected);
  // With a constant denominator the function is a polynomial: it has no pole, and its coefficients
  // are 0 beyond its degree.
  if (q.degree() == 0) return std::unexpected(AsymptoticError::ScaleUnsupported);
  std::vector<double> qd;
  for (const BigRat& c : q.coeffs) qd.push_back(c.to_double());
  auto roots = asymptotic_common::complex_roots(qd);
  if (!roots || roots->empty()) return std::unexpected(AsymptoticError::ScaleUnsupported);
  std::vector<std::pair<double, std::pair<double, double>>> by_mod;
  for (const auto& r : *roots) by_mod.push_back({std::hypot(r.first, r.second), r});
  std::stable_sort(by_mod.begin(), by_mod.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const double rho = by_mod.front().first;
  const auto [x0, y0] = by_mod.front().second;
  if (!std::isfinite(rho) || rho <= 0) return std::unexpected(AsymptoticError::ScaleUnsupported);
  // The tolerance scales with rho above 1 and stays at 1e-6 for smaller moduli.
  const double tau = std::max(rho, 1.0) * 1e-6;
  // A nonreal root of a real polynomial comes with its conjugate on the same circle, and the two
  // together make the coefficients oscillate, which a single power-law term cannot express.
  if (std::fabs(y0) > tau) return std::unexpected(AsymptoticError::ScaleUnsupported);
  // A multiple root appears as several nearly equal numerical roots: m counts those clustered at
  // x0, and circle counts the roots sharing its modulus. Roots 0.5, 0.5, −0.5 give m = 2 and
  // circle = 3, which is refused because −0.5 contributes at the same exponential rate.
  unsigned circle = 0, m = 0;
  for (const auto& [mod, r] : by_mod) {
    if (std::fabs(mod - rho) > tau) continue;
    ++circle;
    if (std::fabs(r.first - x0) <= tau && std::fabs(r.second - y0) <= tau) ++m;
  }
  if (m < 1 || m > kMaxOrder || m < circle)
    return std::unexpected(AsymptoticError::ScaleUnsupported);
  AsymptoticReport rep;
  rep.derivation.push_back(fmt::format("dominant pole at z ≈ {:.12f} with multiplicity {}", x0, m));
  auto a = series_coefficients(p, q);
  if (!a) return std::unexpected(AsymptoticError::ScaleUnsupported);
  // The sign is kept, so a negative pole yields a negative s whose powers alternate.
  const double s = 1.0 / x0;
  const auto r48 = shape_ratio(m, s, *a, 48);
  const auto r40 = shape_ratio(m, s, *a, 40);
  if (!r48 || !r40) return std::unexpected(AsymptoticError::GateRejected);
  // If r_k = C + b/k, then 48·r48 − 40·r40 = 8·C, so the 1/k error cancels. For 1/(1 − 2z)² this
  // gives (49 − 41)/8 = 1.
  double c = (48 * *r48 - 40 * *r40) / 8;
  if (c == 0 || !std::isfinite(c)) return std::unexpected(AsymptoticError::GateRejected);
  rep.derivation.push_back(fmt::format(
      "leading constant by Richardson extrapolation of a_k/shape(k) at k = {}, {}: {} , {} -> {}",
      40, 48, plain_decimal(*r40), plain_decimal(*r48), plain_decimal(c)));
  // One Richardson step leaves an O(1/k²) error for a pole of order 3 or more
  // and the geometric error of a nearby second pole: check the fit against
  // the residue and keep the residue's value when they part.
  bool from_residue = false;
  // Failure to obtain a residue rejects the result even though a fitted constant exists. The
  // tolerance is absolute up to |cr| = 1 and relative above that.
  if (auto cr = residue_constant(p, qd, x0, m); !cr) {
    return std::unexpected(AsymptoticError::GateRejected);
  } else if (std::fabs(c - *cr) > 1e-10 * std::max(1.0, std::fabs(*cr))) {
    rep.derivation.push_back(fmt::format(
        "the extrapolated constant is off: the residue at the pole gives {}", plain_decimal(*cr)));
    c = *cr;
    from_residue = true;
  }
  // These orders index the exact series, so none may reach kCoefficients. ref holds the true
  // coefficients and term the predicted ones, in the same order as pts.
  const std::vector<int> ks{24, 32, 40, 48};
  std::vector<double> ref, term, pts;
  for (int k : ks) {
    const double v = (*a)[static_cast<std::size_t>(k)].to_double();
    if (!std::isfinite(v)) return std::unexpected(AsymptoticError::GateRejected);
    ref.push_back(v);
    term.push_back(c * std::pow(static_cast<double>(k), static_cast<int>(m) - 1) * std::pow(s, k));
    pts.push_back(k);
  }
  const std::size_t accepted = asymptotic_common::numeric_o_gate(ref, {term}, 4.0);
  if (accepted == 0) return std::unexpected(AsymptoticError::GateRejected);
  rep.verification = asymptotic_common::residuals(pts, ref, {term}, accepted);
  std::vector<ExprId> f{asymptotic_common::rounded_rational_expr(pool, c)};
  // For a simple pole the factor would be n^0, so it is left out and the term is just C·s^n.
  if (m >= 2) f.push_back(pool.pow(n, pool.integer(static_cast<std::int32_t>(m - 1))));
  f.push_back(pool.pow(asymptotic_common::rounded_rational_expr(pool, s), n));
  rep.terms.push_back(simplify::simplify(pool.mul(std::move(f)), pool).value);
  rep.hypotheses = {
      Hypothesis::checked("the generating function is rational and regular at the origin, so the "
                          "coefficient sequence exists"),
      Hypothesis::checked("the singularity of smallest modulus is unique and real, so the transfer "
                          "theorem yields a single power-law term"),
      Hypothesis::assumed_("the poles were located numerically, so uniqueness is decided against a "
                           "relative separation tolerance rather than proved"),
      Hypothesis::assumed_(from_residue
                               ? "the leading constant was computed in floating point from the "
                                 "residue at the numerically located pole, not derived in closed form"
                               : "the leading constant was fitted from the exact series, not derived in "
                                 "closed form"),
  };
  rep.method = "singularity-analysis";
  rep.var = n;
  // The rigor stays at this level because pole location and constant both rest on floating point,
  // although the compared coefficients come from an exact series.
  rep.rigor = Rigor::NumericallyConsistent;
  return rep;
}

}  // namespace vortanix::singularity
