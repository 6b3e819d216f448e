// expand (the raw coefficients) and series (the assembled, bounded entry).
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/calculus/series.hpp"

namespace vortanix::series {

namespace {

constexpr std::uint64_t kSeriesCeiling = 50'000;

SeriesError failure_of(const Expander& x) {
  if (x.diff_error()) return series_error::Diff{*x.diff_error()};
  if (x.stop()) return series_error::Stopped{*x.stop()};
  return series_error::OrderUnreachable{};
}

}  // namespace

std::expected<SeriesCoefficients, SeriesError> expand(const ExprPool& pool, ExprId expr, ExprId var,
                                                      ExprId point, std::uint32_t order) {
  if (order == 0) return std::unexpected(series_error::OrderUnreachable{});
  if (order > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() / 2))
    return std::unexpected(series_error::OrderUnreachable{});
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

  Expander x(pool, t);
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

std::expected<ExprId, SeriesError> series(const ExprPool& pool, ExprId expr, ExprId var,
                                          ExprId point, std::uint32_t order) {
  if (order == 0) return std::unexpected(series_error::OrderUnreachable{});
  const std::uint64_t base = pool.len();
  const std::uint64_t ceiling = base > std::numeric_limits<std::uint64_t>::max() - kSeriesCeiling
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : base + kSeriesCeiling;
  CeilingScope scope(ceiling);
  auto r = expand(pool, expr, var, point, order);
  if (!r) return std::unexpected(std::move(r.error()));
  // The remainder never claims more than was computed: order for a Taylor
  // expansion, s + order (at most 1) for a Laurent one.
  const std::int64_t s = r->leading;
  const std::int64_t big_o =
      s >= 0 ? static_cast<std::int64_t>(order) : std::min<std::int64_t>(1, s + order);
  std::vector<ExprId> terms;
  std::int64_t k = s;
  for (ExprId c : r->coefficients) {
    if (k >= big_o) break;
    if (!is_zero_coefficient(pool, c)) {
      const ExprId power = k == 1   ? r->u
                           : k == 0 ? pool.integer(1)
                                    : pool.pow(r->u, pool.integer(static_cast<std::int32_t>(k)));
      terms.push_back(pool.mul({c, power}));
    }
    ++k;
  }
  terms.push_back(pool.big_o(pool.pow(r->u, pool.integer(static_cast<std::int32_t>(big_o)))));
  // Always a sum, also when it holds the remainder alone (x⁵ to order 3).
  return pool.add(std::move(terms));
}

}  // namespace vortanix::series
