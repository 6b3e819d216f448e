// The numeric ansatz: least-squares fit of a linear combination of candidate
// antiderivatives to an integrand, rational snapping, and gating the result.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::gate {

// Denominators are tried upward, so the answer has the smallest denominator that comes close
// enough. For x = 0.3333333333, q = 1 gives 0 and q = 2 gives 0.5, both too far; q = 3 gives 1/3,
// about 3e-11 away against a slack of about 1.3e-9.
double snap_rational(double x, std::int64_t max_denominator) {
  if (std::fabs(x) < 1e-9) return 0.0;
  const std::int64_t qmax = std::max<std::int64_t>(max_denominator, 1);
  const double slack = (std::fabs(x) + 1.0) * 1e-9;
  for (std::int64_t q = 1; q <= qmax; ++q) {
    // The caller chooses the largest denominator.
    if (q % 4096 == 0) budget::poll();
    const double qd = static_cast<double>(q);
    const double g = std::round(x * qd) / qd;
    if (std::fabs(g - x) < slack) return g;
  }
  return x;
}

// Sums m = AᵀA and v = Aᵀy over the rows, then clears each column above and below its pivot, so
// each unknown ends as one division. Rows (1), (2) with targets 2, 4 give m = 5, v = 10 and c = 2.
std::optional<std::vector<double>> least_squares(std::span<const std::vector<double>> rows,
                                                 std::span<const double> targets,
                                                 std::size_t unknowns) {
  const std::size_t n = unknowns;
  const std::size_t used = std::min(rows.size(), targets.size());
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  std::vector<double> v(n, 0.0);
  for (std::size_t r = 0; r < used; ++r) {
    const std::vector<double>& row = rows[r];
    // A shorter row would be read out of bounds below, so a wrong width refuses the whole system.
    if (row.size() != n) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      v[i] += targets[r] * row[i];
      for (std::size_t j = 0; j < n; ++j) m[i][j] += row[i] * row[j];
    }
  }
  for (std::size_t l = 0; l < n; ++l) {
    std::size_t k = l;
    for (std::size_t r = l + 1; r < n; ++r)
      if (std::fabs(m[r][l]) > std::fabs(m[k][l])) k = r;
    // The negated comparison also refuses a NaN pivot. The bound is absolute: linearly dependent
    // columns leave a pivot near zero, and so do rows whose entries are all tiny.
    if (!(std::fabs(m[k][l]) >= 1e-12)) return std::nullopt;
    std::swap(m[l], m[k]);
    std::swap(v[l], v[k]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == l) continue;
      const double factor = m[r][l] / m[l][l];
      if (factor == 0.0) continue;
      for (std::size_t j = l; j < n; ++j) m[r][j] -= factor * m[l][j];
      v[r] -= factor * v[l];
    }
  }
  std::vector<double> c(n);
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = v[i] / m[i][i];
    if (!std::isfinite(c[i])) return std::nullopt;
  }
  return c;
}

// Fits the derivatives of the basis, not the basis itself, to the target. The residual is judged
// on the raw coefficients; fit_and_gate then has the gate check the combination built from the
// snapped ones.
std::optional<std::vector<double>> fit_coefficients(std::span<const ExprId> basis, ExprId var,
                                                    std::span<const double> samples,
                                                    const Target& target, const FitConfig& config,
                                                    const ExprPool& pool) {
  if (basis.empty()) return std::nullopt;
  std::vector<ExprId> derivatives;
  derivatives.reserve(basis.size());
  for (ExprId b : basis) {
    auto d = diff::diff(b, var, pool);
    if (!d) return std::nullopt;
    derivatives.push_back(simplify::simplify(d->value, pool).value);
  }
  std::vector<std::vector<double>> rows;
  std::vector<double> ys;
  for (double x : samples) {
    budget::poll();
    auto y = target(x);
    if (!y || !std::isfinite(*y)) continue;
    std::vector<double> row;
    row.reserve(derivatives.size());
    for (ExprId d : derivatives) {
      auto v = eval_f64(d, var, x, pool);
      if (!v || !std::isfinite(*v)) break;
      row.push_back(*v);
    }
    // A short row means some derivative had no finite value at x. Dropping the sample before
    // either push keeps rows and ys paired.
    if (row.size() != derivatives.size()) continue;
    rows.push_back(std::move(row));
    ys.push_back(*y);
  }
  // One sample more than the unknowns is required, because a square system can be met exactly by a
  // wrong basis. Three basis elements need four usable samples.
  if (rows.size() <= basis.size()) return std::nullopt;
  auto c = least_squares(rows, ys, basis.size());
  if (!c) return std::nullopt;
  double worst = 0.0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double dot = 0.0;
    for (std::size_t i = 0; i < c->size(); ++i) dot += rows[r][i] * (*c)[i];
    // The added 1 makes the error nearly absolute for small targets and relative for large ones:
    // ys = 999 and dot = 999.001 give 1e-6, above the default max_residual of 1e-8.
    const double q = std::fabs(dot - ys[r]) / (std::fabs(ys[r]) + 1.0);
    if (std::isnan(q)) continue;
    worst = std::max(worst, q);
  }
  if (!std::isfinite(worst) || worst > config.max_residual) return std::nullopt;
  for (double& ci : *c) {
    const double g = std::fabs(ci) < 1e-9 ? 0.0 : snap_rational(ci, config.max_denominator);
    if (std::fabs(g - ci) < (std::fabs(ci) + 1.0) * config.snap_tolerance) ci = g;
  }
  return c;
}

std::optional<ExprId> build_combination(std::span<const ExprId> basis,
                                        std::span<const double> coefficients,
                                        const FitConfig& config, const CoefficientToExpr& convert,
                                        const ExprPool& pool) {
  std::vector<ExprId> terms;
  const std::size_t n = std::min(basis.size(), coefficients.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Coefficients snapped to 0.0 fall under a positive threshold, so their terms vanish here.
    if (std::fabs(coefficients[i]) < config.drop_threshold) continue;
    terms.push_back(pool.mul({convert(coefficients[i], pool), basis[i]}));
  }
  if (terms.empty()) return std::nullopt;
  return simplify::simplify(pool.add(std::move(terms)), pool).value;
}

// The fit only proposes and check decides. A failure at any stage moves on to the next basis, so
// the order of candidates is a preference. The fit reads target and the check reads integrand, so
// both must describe the same function.
std::optional<std::pair<GateVerdict, ExprId>> fit_and_gate(
    std::span<const std::vector<ExprId>> candidates, ExprId var, std::span<const double> samples,
    const Target& target, const FitConfig& config, const CoefficientToExpr& convert,
    const Integrand& integrand, const Domain& domain, const GateConfig& gate_config,
    const ExprPool& pool) {
  for (const std::vector<ExprId>& basis : candidates) {
    auto c = fit_coefficients(basis, var, samples, target, config, pool);
    if (!c) continue;
    auto combination = build_combination(basis, *c, config, convert, pool);
    if (!combination) continue;
    GateVerdict v = check(*combination, integrand, var, domain, gate_config, pool);
    if (accepts(v)) return std::pair{std::move(v), *combination};
  }
  return std::nullopt;
}

Breakpoints merge_breakpoints(Breakpoints acc, std::span<const double> values) {
  for (double b : values) {
    if (!std::isfinite(b) || !(acc.lo < b && b < acc.hi)) continue;
    // The match is exact, so two nearly equal breakpoints both stay; boxes_between can drop the
    // sliver between them through min_width.
    if (std::find(acc.points.begin(), acc.points.end(), b) != acc.points.end()) continue;
    acc.points.push_back(b);
  }
  std::sort(acc.points.begin(), acc.points.end());
  return acc;
}

// Needs acc.points sorted. Points -1 and 1 on an unbounded range, with radius 3 and min_width 0.5,
// give the cuts -3, -1, 1, 3 and so three boxes.
std::vector<std::pair<double, double>> boxes_between(const Breakpoints& acc, double radius,
                                                     double min_width) {
  // fmax/fmin answer the other operand for a NaN: a NaN radius leaves the
  // accumulator's own end.
  const double lo = std::fmax(acc.lo, -radius);
  const double hi = std::fmin(acc.hi, radius);
  std::vector<std::pair<double, double>> out;
  if (!(hi > lo)) return out;
  std::vector<double> cuts{lo};
  for (double p : acc.points)
    if (lo < p && p < hi) cuts.push_back(p);
  cuts.push_back(hi);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    if (cuts[i + 1] - cuts[i] >= min_width) out.emplace_back(cuts[i], cuts[i + 1]);
  return out;
}

}  // namespace vortanix::gate
