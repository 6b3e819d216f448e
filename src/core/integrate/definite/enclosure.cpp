// A rigorous enclosure of ∫ N/D over the real line: [−1, 1] directly and each
// tail mapped onto [0, 1] by x = ±1/t, three validated quadratures whose ends
// are summed with outward rounding after every addition.
#include <cmath>

#include "core/integrate/definite/definite.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vortanix::residue_theorem {

namespace {

RatUniPoly reverse(const RatUniPoly& p, std::size_t v) {
  RatUniPoly out(v + 1);
  for (std::size_t i = 0; i <= v; ++i) out[i] = coeff_or_zero(p, v - i);
  return poly_rde::trim(std::move(out));
}

std::size_t degree_or_zero(const RatUniPoly& p) { return p.empty() ? 0 : p.size() - 1; }

}  // namespace

std::pair<double, double> outward_sum(std::span<const std::pair<double, double>> pieces) {
  double lo = 0, hi = 0;
  for (const auto& [l, h] : pieces) {
    // Each sum may be off by half an ulp; one step outward keeps the ends
    // rigorous.
    lo = std::nextafter(lo + l, -INFINITY);
    hi = std::nextafter(hi + h, INFINITY);
  }
  return {lo, hi};
}

std::optional<std::pair<double, double>> rigorous_enclosure(const RatUniPoly& n,
                                                            const RatUniPoly& d, ExprId x,
                                                            const ExprPool& pool) {
  const std::int64_t dn = static_cast<std::int64_t>(n.size()) - 1;
  const std::int64_t dd = static_cast<std::int64_t>(d.size()) - 1;
  const std::int64_t g = dd - dn;
  if (g <= 1) return std::nullopt;
  auto tail = [&](const RatUniPoly& N, const RatUniPoly& D) {
    return rational_expr(shift_up(reverse(N, degree_or_zero(N)), static_cast<std::size_t>(g - 2)),
                         reverse(D, degree_or_zero(D)), x, pool);
  };
  struct Piece {
    ExprId e;
    double a, b;
  } pieces[] = {
      {rational_expr(n, d, x, pool), -1.0, 1.0},
      {tail(n, d), 0.0, 1.0},
      {tail(reflect(n), reflect(d)), 0.0, 1.0},
  };
  bounds::EnclosureConfig config;
  config.order = 8;
  config.tol = 1e-10;
  config.max_subdivisions = 4096;
  config.prec = 128;
  std::vector<std::pair<double, double>> ends;
  for (const Piece& p : pieces) {
    auto r = bounds::verified_integral(p.e, pool, x, p.a, p.b, config);
    if (!r) return std::nullopt;
    ends.emplace_back(r->ball.lo_f64(), r->ball.hi_f64());
  }
  const auto [lo, hi] = outward_sum(ends);
  if (!(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace vortanix::residue_theorem
