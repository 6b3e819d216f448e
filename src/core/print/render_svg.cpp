#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/jit/sampler.hpp"
#include "core/print/plot.hpp"

namespace vortanix::plot {

namespace {

constexpr std::size_t kPollEvery = 4096;
// Reserved up front at most; larger runs grow as samples are kept.
constexpr std::size_t kReserveCap = std::size_t{1} << 16;

std::string header(std::uint32_t w, std::uint32_t h) {
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} "
      "{1}\">\n  <rect width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n",
      w, h);
}

std::string fallback(std::uint32_t w, std::uint32_t h) {
  return header(w, h) + fmt::format(
                            "  <text x=\"{}\" y=\"{}\" font-size=\"12\" fill=\"#888888\" "
                            "text-anchor=\"middle\">no finite values</text>\n</svg>",
                            w / 2, h / 2);
}

// (v - from) / (to - from), also when the difference of two finite values
// overflows: then both are halved first.
double fraction(double v, double from, double to) {
  const double span = to - from;
  if (std::isfinite(span)) return (v - from) / span;
  return (v / 2 - from / 2) / (to / 2 - from / 2);
}

// Sample i of n from lo to hi; when hi - lo overflows, the step is taken in
// halves so that the ends stay finite.
double sample_at(std::size_t i, std::size_t n, double lo, double hi) {
  const double k = static_cast<double>(i), last = static_cast<double>(n - 1);
  if (const double span = hi - lo; std::isfinite(span)) return (k * span) / last + lo;
  const double half = (k / last) * (hi / 2 - lo / 2);
  return lo + half + half;
}

}  // namespace

std::expected<std::string, BudgetError> render_svg(const ExprPool& pool, ExprId expr, ExprId var,
                                                   double lo, double hi, std::uint32_t width,
                                                   std::uint32_t height, std::size_t n_pts,
                                                   std::uint32_t padding) {
  // Without an interval the horizontal scale would divide by zero.
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi) return fallback(width, height);
  const std::size_t n = n_pts < 3 ? 2 : n_pts;
  jit::sampler::Bindings at{{var, 0.0}};
  double& input = at.begin()->second;
  // One memo per point, as eval_at makes, but its buckets kept between points.
  jit::sampler::Memo memo;
  std::vector<double> xs, ys;
  xs.reserve(std::min(n, kReserveCap));
  ys.reserve(std::min(n, kReserveCap));
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kPollEvery == kPollEvery - 1)
      if (auto ok = budget::checkpoint(); !ok) return std::unexpected(ok.error());
    // One point of a large expression is a long walk: the clock and a
    // cancel are seen at each.
    if (auto ok = budget::catch_stop([] { budget::poll_clock(); }); !ok)
      return std::unexpected(ok.error());
    const double x = sample_at(i, n, lo, hi);
    input = x;
    // A point without a value is left out, as is one that is not finite.
    memo.clear();
    const auto y = jit::sampler::eval(expr, at, pool, memo);
    if (!y || !std::isfinite(*y)) continue;
    xs.push_back(x);
    ys.push_back(*y);
  }
  if (xs.empty()) return fallback(width, height);

  const auto [ymin_it, ymax_it] = std::minmax_element(ys.begin(), ys.end());
  const double ymin = *ymin_it, ymax = *ymax_it;
  const bool flat = std::fabs(ymax - ymin) < 1e-14;
  const double plot_w = static_cast<double>(width) - 2.0 * padding;
  const double plot_h = static_cast<double>(height) - 2.0 * padding;
  std::string points;
  points.reserve(xs.size() * 16);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double px = fraction(xs[i], lo, hi) * plot_w + padding;
    const double py =
        (flat ? (ymax - ys[i]) / 1.0 : fraction(ys[i], ymax, ymin)) * plot_h + padding;
    if (i != 0) points += ' ';
    fmt::format_to(std::back_inserter(points), "{:.2f},{:.2f}", px, py);
  }
  return header(width, height) + fmt::format(
                                     "  <polyline points=\"{}\" fill=\"none\" stroke=\"#1f77b4\" "
                                     "stroke-width=\"1.5\" stroke-linejoin=\"round\" "
                                     "stroke-linecap=\"round\"/>\n</svg>",
                                     points);
}

std::expected<std::string, BudgetError> render_svg_default(const ExprPool& pool, ExprId expr,
                                                           ExprId var, double lo, double hi,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  return render_svg(pool, expr, var, lo, hi, width, height, 300, 10);
}

}  // namespace vortanix::plot
