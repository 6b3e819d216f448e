// The limit engine at a finite point: direct substitution, the leading term
// of a series from either side, and L'Hôpital's rule.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/branch_cut.hpp"
#include "core/calculus/gruntz_internal.hpp"
#include "core/diff/diff.hpp"
#include "core/eval/complex_eval.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::gruntz::detail {

namespace {

// Functions continuous wherever their value is finite, so a finite value at
// the point is the limit.
bool continuous_head(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "exp",  "log",   "sin",   "cos",   "tan",   "sinh", "cosh", "tanh", "asin",
      "acos", "atan",  "asinh", "acosh", "atanh", "sqrt", "cbrt", "erf",  "erfc",
      "abs",  "gamma", "Si",    "Ci",    "Shi",   "Chi",  "Ei",   "li",   "lambert_w"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

}  // namespace

std::optional<ExprId> Engine::direct_substitution(ExprId e, ExprId x, ExprId point) const {
  // Only sums, products, powers and continuous functions of x.
  const bool ok = !found_below(
      pool_, e, [&](ExprId n) { return pool_.occurs(n, x); },
      [&](ExprId n) {
        return visit(
            pool_, n, [](const view::Func& f) { return !continuous_head(f.head.name()); },
            [](const view::Symbol&) { return false; }, [](const view::Add&) { return false; },
            [](const view::Mul&) { return false; }, [](const view::Pow&) { return false; },
            [](const auto&) { return true; });
      });
  if (!ok) return std::nullopt;
  // A function without a value at the point is looked for before the
  // simplifier runs: it cancels log(0) − log(0), and log(−2x) − log(x)
  // at 0 is log 2 + iπ, not 0.
  const ExprId at_point = pool_.substitute(e, {{x, point}});
  if (has_singular_value(at_point)) return std::nullopt;
  const ExprId v = simp(fold_zero_roots(simp(at_point)));
  if (calc::has_zero_division(pool_, v) || pool_.occurs(v, x) || pool_.occurs(v, inf_))
    return std::nullopt;
  if (has_singular_value(v)) return std::nullopt;
  // A value that evaluates (π and e included) must be approached by the
  // samples around the point: a finite value at a pole (tan(π/2) rounds
  // to a large number) or a jump is not the limit. Parameters take sample
  // values, so that a pole hidden behind them (y·log(0)) shows too.
  std::unordered_map<ExprId, double> at = sample_parameters(e, x);
  if (auto value = calc::eval(pool_, v, at); value && std::isnan(*value))
    return complex_samples_agree(e, x, point, v, at) ? std::optional(v) : std::nullopt;
  if (auto value = calc::eval(pool_, v, at)) {
    if (!std::isfinite(*value)) return std::nullopt;
    auto p = calc::eval(pool_, point, at);
    if (!p) return std::nullopt;
    for (double side : {-1.0, 1.0}) {
      at[x] = *p + side * 1e-7;
      auto near = calc::eval(pool_, e, at);
      if (near && std::isfinite(*near) &&
          std::fabs(*near - *value) > 1e-3 * (1.0 + std::fabs(*value)))
        return std::nullopt;
      if (near && std::isinf(*near)) return std::nullopt;
    }
  } else if (!calc::has_symbol(pool_, v)) {
    return std::nullopt;  // a constant that cannot be evaluated
  }
  return v;
}

// A value that is not real (log(−2), √−3 along their cuts): the samples
// on both sides, in complex doubles, must close in on it.
bool Engine::complex_samples_agree(ExprId e, ExprId x, ExprId point, ExprId v,
                                   const std::unordered_map<ExprId, double>& at) const {
  ComplexBindings c;
  for (const auto& [k, d] : at) c.emplace(k, Complex(d, 0.0));
  auto value = eval::eval_complex_finite(pool_, v, c);
  auto p = calc::eval(pool_, point, at);
  if (!p) return false;
  // Beyond the complex evaluator (acos(2), atanh(3)): a value whose
  // enclosure is finite; the heads are continuous at their arguments off
  // their cuts, and the cuts were resolved before.
  if (!value) return calc::crossing_sign(pool_, v, calc::CutAxis::Real).has_value();
  for (double side : {-1.0, 1.0}) {
    c[x] = Complex(*p + side * 1e-7, 0.0);
    auto near = eval::eval_complex_finite(pool_, e, c);
    if (!near) continue;
    if (std::abs(*near - *value) > 1e-3 * (1.0 + std::abs(*value))) return false;
  }
  return true;
}

// Values for the symbols other than x, of their domains and unlikely to
// meet a special point of the expression; π stays π.
std::unordered_map<ExprId, double> Engine::sample_parameters(ExprId e, ExprId x) const {
  std::unordered_map<ExprId, double> at;
  double next = 0.7236;
  // In the order the search meets them: the order fixes each one's value.
  found_below(
      pool_, e, [](ExprId) { return true; },
      [&](ExprId n) {
        auto sym = pool_.symbol_view(n);
        if (!sym || n == x || sym->name == "pi" || sym->name == "E" || pool_.is_imaginary_unit(n))
          return false;
        at.emplace(n, sym->domain == Domain::Integer ? std::round(next * 4) + 1 : next);
        next += 0.4142;
        return false;
      });
  return at;
}

// The leading term of the series in t of e(point + side·t); nullopt when
// there is no Laurent series there.
std::optional<std::pair<std::int32_t, ExprId>> Engine::leading_at(ExprId e, ExprId x, ExprId point,
                                                                  int side) const {
  const ExprId t = pool_.symbol("__sxp", Domain::Real);
  const ExprId shift = side > 0 ? t : neg(t);
  const ExprId at = pool_.substitute(e, {{x, pool_.add({point, shift})}});
  series::Expander ex = expander(t);
  auto lead = ex.leading(at, 16);
  if (ex.stop() && ex.stop()->budget) budget::stop(*ex.stop()->budget);
  return lead;
}

Result Engine::from_leading(std::int32_t v, ExprId c, LimitDirection dir) const {
  if (v > 0) return zero_;
  if (v == 0) return constant_value(c);
  const int sign = calc::definite_sign(pool_, simp(c));
  if (sign == 0) return not_computable();
  if (v % 2 == 0) return signed_inf(sign);
  if (dir == LimitDirection::TwoSided) return std::unexpected(limit_error::TwoSidedPole{});
  return signed_inf(dir == LimitDirection::Plus ? sign : -sign);
}

Result Engine::one_sided(ExprId e, ExprId x, ExprId point, int side, std::uint32_t depth) {
  if (auto lead = leading_at(e, x, point, side))
    return from_leading(lead->first, lead->second, LimitDirection::Plus);
  // x = point ± 1/y with y → +∞.
  const ExprId y = pool_.symbol("__lt_inf", Domain::Positive);
  const ExprId inv = pool_.pow(y, pool_.integer(-1));
  const ExprId moved = pool_.substitute(e, {{x, pool_.add({point, side > 0 ? inv : neg(inv)})}});
  return at_infinity(moved, y, depth + 1);
}

// False when every sample on that side is NaN while the other side has
// real values: the expression is not real there (log, sqrt below 0).
bool Engine::real_side(ExprId e, ExprId x, ExprId point, int side) const {
  auto p = calc::eval(pool_, point, {});
  if (!p || !std::isfinite(*p)) return true;
  for (double h : {0.1, 0.01, 0.001, 0.0001}) {
    auto v = calc::eval(pool_, e, {{x, *p + side * h}});
    if (!v || !std::isnan(*v)) return true;
  }
  for (double h : {0.1, 0.01, 0.001, 0.0001})
    if (auto v = calc::eval(pool_, e, {{x, *p - side * h}}); v && std::isfinite(*v)) return false;
  return true;
}

// The factors with a negative integer power go to the denominator, as
// positive powers; the rest is the numerator.
std::pair<ExprId, ExprId> Engine::split_numer_denom(ExprId e) const {
  std::vector<ExprId> n, d;
  for (ExprId f : pool_.mul_factors(e)) {
    auto p = pool_.as_pow(f);
    auto k = p ? pool_.as_integer(p->second) : std::nullopt;
    if (k && k->sign() < 0 && k->fits_i64())
      d.push_back(pool_.pow(p->first, pool_.integer_big(-*k)));
    else
      n.push_back(f);
  }
  auto product = [&](std::vector<ExprId> v) {
    return v.empty() ? one_ : v.size() == 1 ? v[0] : pool_.mul(std::move(v));
  };
  return {product(std::move(n)), product(std::move(d))};
}

bool Engine::vanishes_at(ExprId e, ExprId x, ExprId point) const {
  return series::is_zero_coefficient(
      pool_, simp(fold_zero_roots(simp(pool_.substitute(e, {{x, point}})))));
}

// L'Hôpital's rule for 0/0: the limit of N′/D′, when it exists, is the
// limit of N/D. Nothing when the form is not 0/0 or the derivatives do not
// change it.
std::optional<Result> Engine::lhopital(ExprId e, ExprId x, ExprId point, LimitDirection dir,
                                       std::uint32_t depth) {
  auto [n, d] = split_numer_denom(e);
  if (d == one_ || simp(n) == simp(d)) return std::nullopt;
  if (!vanishes_at(n, x, point) || !vanishes_at(d, x, point)) return std::nullopt;
  auto a = diff::diff(n, x, pool_);
  auto b = diff::diff(d, x, pool_);
  if (!a) return Result(std::unexpected(limit_error::Diff{a.error()}));
  if (!b) return Result(std::unexpected(limit_error::Diff{b.error()}));
  if (a->value == n && b->value == d) return std::nullopt;
  const ExprId q = simp(pool_.mul({a->value, pool_.pow(b->value, pool_.integer(-1))}));
  return limit(q, x, point, dir, depth + 1);
}

// A two-sided limit across a branch cut: the two one-sided limits, which
// must agree.
Result Engine::across_cut(ExprId e, ExprId x, ExprId point, std::uint32_t depth) {
  Result plus = limit(e, x, point, LimitDirection::Plus, depth + 1);
  if (!plus) return plus;
  Result minus = limit(e, x, point, LimitDirection::Minus, depth + 1);
  if (!minus) return minus;
  if (*plus == *minus) return plus;
  if (!is_inf(*plus) && !is_inf(*minus) &&
      series::is_zero_coefficient(pool_, pool_.add({*plus, neg(*minus)})))
    return plus;
  return std::unexpected(limit_error::TwoSidedPole{
      "two-sided limit does not exist: the limits from above and from below differ, since an "
      "argument crosses the branch cut of its function at this point; pass direction Plus or "
      "Minus",
      ""});
}

Result Engine::at_point(ExprId e, ExprId x, ExprId point, LimitDirection dir, std::uint32_t depth) {
  if (dir == LimitDirection::TwoSided) {
    auto up = resolve_cuts(e, x, point, 1, depth);
    if (!up) return std::unexpected(up.error());
    auto down = resolve_cuts(e, x, point, -1, depth);
    if (!down) return std::unexpected(down.error());
    if (*up != e || *down != e) return across_cut(e, x, point, depth);
  } else {
    auto r = resolve_cuts(e, x, point, dir == LimitDirection::Plus ? 1 : -1, depth);
    if (!r) return std::unexpected(r.error());
    e = *r;
  }
  Result r = at_point_by_series(e, x, point, dir, depth);
  if (r || !r.error().is<limit_error::NotComputable>()) return r;
  // A chain of quotients that never settles ends at the depth bound; that
  // failure says no more than the first one.
  if (auto l = lhopital(e, x, point, dir, depth);
      l && (*l || l->error().is<limit_error::Budget>()))
    return *l;
  return r;
}

Result Engine::at_point_by_series(ExprId e, ExprId x, ExprId point, LimitDirection dir,
                                  std::uint32_t depth) {
  if (auto v = direct_substitution(e, x, point)) return *v;
  if (dir == LimitDirection::Plus) return one_sided(e, x, point, 1, depth);
  if (dir == LimitDirection::Minus) return one_sided(e, x, point, -1, depth);
  if (auto lead = leading_at(e, x, point, 1))
    return from_leading(lead->first, lead->second, LimitDirection::TwoSided);
  Result plus = real_side(e, x, point, 1) ? one_sided(e, x, point, 1, depth) : not_computable();
  Result minus =
      real_side(e, x, point, -1) ? one_sided(e, x, point, -1, depth) : not_computable();
  if (plus && minus) {
    if (*plus == *minus) return plus;
    if (!is_inf(*plus) && !is_inf(*minus) &&
        series::is_zero_coefficient(pool_, pool_.add({*plus, neg(*minus)})))
      return plus;
    if (is_inf(*plus) || is_inf(*minus)) return std::unexpected(limit_error::TwoSidedPole{});
    return not_computable();
  }
  for (const Result* r : {&plus, &minus})
    if (!*r && (*r).error().is<limit_error::Budget>()) return *r;
  if ((plus && is_inf(*plus)) || (minus && is_inf(*minus)))
    return std::unexpected(limit_error::TwoSidedPole{});
  return !plus ? plus : minus;
}

}  // namespace vortanix::gruntz::detail
