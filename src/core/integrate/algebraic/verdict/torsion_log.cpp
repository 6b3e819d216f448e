/*
 * Builds r·log F for the logarithmic part of an integral on y² = P with P of odd degree, and
 * checks candidates numerically on the branch y = √P > 0. The rational coefficients at the finite
 * places become coprime integers times one rational factor; coates::torsion_log is asked for a
 * function with m times that integer divisor, and the factor, divided by m, goes in front of the
 * logarithm. The result is returned, and its step appended, only after check_on_curve has compared
 * its derivative with the given components.
 */
#include "core/integrate/algebraic/verdict/torsion_log.hpp"

#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/curve/coates.hpp"
#include "core/integrate/risch/tower.hpp"
#include "core/modular/number_theory.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::algebraic {

namespace {
double horner(const QList& p, double t) {
  double v = 0;
  for (std::size_t i = p.size(); i > 0; --i) v = v * t + p[i - 1].to_double();
  return v;
}
}  // namespace

bool check_on_curve(ExprId f, const std::vector<RatFn>& components, const QList& p, ExprId x,
                    const ExprPool& pool) {
  return agrees_on_curve(f, components, p, x, pool, kCurveSamples);
}

bool agrees_on_curve(ExprId f, const std::vector<RatFn>& components, const QList& p, ExprId x,
                     const ExprPool& pool, std::span<const double> samples) {
  auto d = diff::diff(f, x, pool);
  if (!d) return false;
  const ExprId df = simplify::simplify(d->value, pool).value;
  int agree = 0;
  for (double t : samples) {
    const double pt = horner(p, t);
    // Written as a negation so that a NaN value of P is skipped too.
    if (!(pt > 1e-6)) continue;
    auto u = tower::eval_f64(df, x, t, pool);
    if (!u) return false;
    if (components.empty()) {
      if (!std::isfinite(*u) || std::abs(*u) > 1e-6) return false;
    } else {
      double v = 0;
      for (std::size_t j = 0; j < components.size(); ++j)
        v += horner(components[j].num, t) / horner(components[j].den, t) *
             std::pow(std::sqrt(pt), static_cast<double>(j));
      // The tolerance grows with v and is about 1e-6 near 0: v = 99 allows 1e-4.
      if (!std::isfinite(*u) || !std::isfinite(v) || std::abs(*u - v) > 1e-6 * (std::abs(v) + 1))
        return false;
    }
    ++agree;
  }
  return agree >= 2;
}

std::optional<ExprId> genus2_coates_torsion_log(
    const QList& p_in, const std::vector<jacobian_torsion::RationalPlace>& places, std::uint32_t m,
    const std::vector<RatFn>& components, ExprId x, const ExprPool& pool,
    std::vector<RewriteStep>& steps) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) % 2 == 0 || m == 0) return std::nullopt;
  std::vector<const jacobian_torsion::RationalPlace*> finite;
  for (const auto& pl : places)
    if (!pl.at_infinity) finite.push_back(&pl);
  if (finite.empty()) return std::nullopt;
  BigInt l(1);
  for (const auto* pl : finite) l = number_theory::lcm(l, pl->coefficient.den());
  std::vector<BigInt> n;
  BigInt g(0);
  for (const auto* pl : finite) {
    n.push_back((pl->coefficient * BigRat(l)).num());
    g = BigInt::gcd(g, n.back());
  }
  if (g.is_zero()) return std::nullopt;
  std::vector<coates::Point> entries;
  for (std::size_t i = 0; i < finite.size(); ++i) {
    const BigInt c = n[i].tdiv(g);
    if (!c.is_zero()) entries.push_back({finite[i]->x, finite[i]->y, c * BigInt(m)});
  }
  if (entries.empty()) return std::nullopt;
  auto fn = coates::torsion_log(p, entries, x, pool);
  if (!fn) return std::nullopt;
  // Each coefficient equals r times its entry's multiplicity. Coefficients 2/3 and −4/3 with m = 5
  // give l = 3, n = 2 and −4, g = 2, entries 5 and −10, and r = 2/15; indeed 5·2/15 = 2/3.
  const BigRat r(g, l * BigInt(m));
  const ExprId big_f =
      simplify::simplify(pool.mul({pool.number(r), pool.func("log", {*fn})}), pool).value;
  if (!check_on_curve(big_f, components, p, x, pool)) return std::nullopt;
  steps.push_back(
      {{}, "genus2_coates_torsion_log", pool.func("sqrt", {poly_rde::to_expr(p, x, pool)}), big_f});
  return big_f;
}

}  // namespace vortanix::algebraic
