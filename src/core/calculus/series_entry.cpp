// expand (the raw coefficients) and series (the assembled, bounded entry).
#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/calculus/numeric_check.hpp"
#include "core/calculus/series.hpp"
#include "core/calculus/walk_tests.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::series {

namespace {

constexpr std::uint64_t kSeriesCeiling = 50'000;

SeriesError failure_of(const Expander& x) {
  if (x.diff_error()) return series_error::Diff{*x.diff_error()};
  if (x.stop()) return series_error::Stopped{*x.stop()};
  return series_error::NoExpansion{
      x.met_fractional_power()
          ? std::string(" (a power of a quantity that vanishes there has an exponent that "
                        "calls for fractional powers)")
          : std::string()};
}

// The coefficients from the first one below the order that is not zero, as
// expand gives them; nothing when all of them vanish (the leading exponent is
// then `order` or the exact one, for the record).
struct Head {
  std::vector<ExprId> coefficients;
  std::int32_t leading = 0;
};

std::expected<Head, SeriesError> read_head(const ExprPool& pool, Expander& x, ExprId e,
                                           std::int32_t n) {
  Head out;
  auto head = x.expand(e, n);
  if (!head) return std::unexpected(failure_of(x));
  // The first coefficient below the order that is not zero fixes s.
  std::optional<std::int32_t> s;
  for (std::int32_t k = head->val; k < n && !s; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - head->val);
    if (!is_zero_coefficient(pool, head->coeffs[i])) s = k;
  }
  if (!s) {
    // Zero below the order: the exact valuation when it is near, for the
    // record; the coefficient list stays empty.
    auto lead = x.leading(e, 8);
    out.leading = lead ? std::max(lead->first, n) : n;
    if (lead && lead->first >= n) out.leading = lead->first;
    if (x.stop()) return std::unexpected(failure_of(x));
    return out;
  }
  out.leading = *s;
  Trunc full = *head;
  if (*s < 0) {
    auto more = x.expand(e, *s + n);
    if (!more) return std::unexpected(failure_of(x));
    full = std::move(*more);
  }
  const std::int32_t stop_at = *s < 0 ? *s + n : n;
  for (std::int32_t k = *s; k < stop_at; ++k) {
    const std::int32_t i = k - full.val;
    out.coefficients.push_back(i >= 0 && i < static_cast<std::int32_t>(full.coeffs.size())
                                   ? full.coeffs[static_cast<std::size_t>(i)]
                                   : pool.integer(0));
  }
  return out;
}

// At ±∞ the expansion is in u = 1/x: x = ±1/t with t → 0 from above (one
// side, so √(x² + 1) reads x·√(1 + 1/x²) there), and the coefficient of t^k
// is the one of u^k times (±1)^k.
std::expected<SeriesCoefficients, SeriesError> expand_at_infinity(const ExprPool& pool,
                                                                  ExprId expr, ExprId var,
                                                                  int side, std::uint32_t order,
                                                                  WorkCeiling ceiling) {
  const ExprId t = pool.symbol("__lt_reg", Domain::Positive);
  const ExprId inv_t = pool.pow(t, pool.integer(-1));
  const ExprId e =
      pool.substitute(expr, {{var, side > 0 ? inv_t : pool.mul({pool.integer(-1), inv_t})}});
  Expander x(pool, t, std::nullopt, ceiling);
  auto head = read_head(pool, x, e, static_cast<std::int32_t>(order));
  if (!head) return std::unexpected(std::move(head.error()));
  SeriesCoefficients out;
  out.u = pool.pow(var, pool.integer(-1));
  out.leading = head->leading;
  std::int64_t k = head->leading;
  for (ExprId c : head->coefficients) {
    const bool flip = side < 0 && (k % 2 != 0);
    out.coefficients.push_back(flip ? simplify::simplify(pool.mul({pool.integer(-1), c}), pool).value
                                    : c);
    ++k;
  }
  return out;
}

}  // namespace

std::expected<SeriesCoefficients, SeriesError> expand(const ExprPool& pool, ExprId expr, ExprId var,
                                                      ExprId point, std::uint32_t order,
                                                      WorkCeiling ceiling) {
  if (order == 0) return std::unexpected(series_error::OrderUnreachable{});
  if (order > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() / 2))
    return std::unexpected(series_error::OrderUnreachable{});
  if (calc::is_pos_infinity(pool, point) || calc::is_neg_infinity(pool, point))
    return expand_at_infinity(pool, expr, var, calc::is_pos_infinity(pool, point) ? 1 : -1,
                              order, ceiling);
  const ExprId t = pool.symbol("__sxp", Domain::Real);
  const auto zero_point = pool.as_integer(point);
  const bool at_zero = zero_point && zero_point->is_zero();
  const ExprId shifted = at_zero ? t : pool.add({point, t});
  const ExprId e = pool.substitute(expr, {{var, shifted}});
  SeriesCoefficients out;
  // A rational point is negated in place, so u reads x + -1 and not
  // x + (1 * -1).
  const auto q = pool.as_rational(point);
  const ExprId minus_point = q ? pool.number(-*q) : pool.mul({pool.integer(-1), point});
  out.u = at_zero ? var : pool.add({var, minus_point});
  const auto n = static_cast<std::int32_t>(order);

  Expander x(pool, t, std::nullopt, ceiling);
  auto head = read_head(pool, x, e, n);
  if (!head) return std::unexpected(std::move(head.error()));
  out.leading = head->leading;
  out.coefficients = std::move(head->coefficients);
  return out;
}

std::expected<ExprId, SeriesError> series(const ExprPool& pool, ExprId expr, ExprId var,
                                          ExprId point, std::uint32_t order,
                                          bool* numerically_checked) {
  if (numerically_checked != nullptr) *numerically_checked = false;
  if (order == 0) return std::unexpected(series_error::OrderUnreachable{});
  const std::uint64_t base = pool.len();
  const std::uint64_t ceiling = base > std::numeric_limits<std::uint64_t>::max() - kSeriesCeiling
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : base + kSeriesCeiling;
  auto r = expand(pool, expr, var, point, order, ceiling);
  if (!r) return std::unexpected(std::move(r.error()));
  // The remainder never claims more than was computed: order for a Taylor
  // expansion, s + order (at most 1) for a Laurent one.
  const std::int64_t s = r->leading;
  const std::int64_t big_o =
      s >= 0 ? static_cast<std::int64_t>(order) : std::min<std::int64_t>(1, s + order);
  // u^k; at ±∞, where u = 1/x, written x^(−k).
  const bool at_infinity = calc::is_pos_infinity(pool, point) || calc::is_neg_infinity(pool, point);
  auto power_of = [&](std::int64_t k) {
    if (at_infinity)
      return k == 0    ? pool.integer(1)
             : k == -1 ? var
                       : pool.pow(var, pool.integer(static_cast<std::int32_t>(-k)));
    return k == 1   ? r->u
           : k == 0 ? pool.integer(1)
                    : pool.pow(r->u, pool.integer(static_cast<std::int32_t>(k)));
  };
  std::vector<ExprId> terms;
  std::vector<calc::numeric_check::SeriesTerm> checked;
  std::int64_t k = s;
  for (ExprId c : r->coefficients) {
    if (k >= big_o) break;
    if (!is_zero_coefficient(pool, c)) {
      const ExprId power = power_of(k);
      terms.push_back(pool.mul({c, power}));
      checked.push_back({k, c});
    }
    ++k;
  }
  // The net: f minus the expansion, over the order term, stays bounded as
  // u → 0 (checked at parameter samples; no number, no check).
  const auto verdict = calc::numeric_check::series(pool, expr, var, point, checked, big_o);
  if (numerically_checked != nullptr)
    *numerically_checked = verdict == calc::numeric_check::Verdict::Agree;
  if (verdict == calc::numeric_check::Verdict::Disagree)
    return std::unexpected(series_error::NoExpansion{
        " (the expansion found failed its numeric check: the expression minus it, divided by "
        "the order term, grows as the variable approaches the point)"});
  terms.push_back(pool.big_o(
      at_infinity ? power_of(big_o) : pool.pow(r->u, pool.integer(static_cast<std::int32_t>(big_o)))));
  // Always a sum, also when it holds the remainder alone (x⁵ to order 3).
  return pool.add(std::move(terms));
}

}  // namespace vortanix::series
