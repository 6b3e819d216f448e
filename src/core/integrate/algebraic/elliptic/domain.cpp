// Radicand domains for the gate.
#include "core/integrate/algebraic/elliptic/domain.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/integrate/algebraic/elliptic/legendre.hpp"

namespace vortanix::elliptic_output {

std::vector<std::pair<double, double>> window_intervals(const Window& window, double bound,
                                                        double min_width) {
  gate::Breakpoints acc{{}, window.lo, window.hi};
  acc = gate::merge_breakpoints(std::move(acc), window.excluded);
  return gate::boxes_between(acc, bound, min_width);
}

Window merge_excluded(Window window, std::span<const double> points) {
  for (double p : points) {
    // Infinite values, NaN and the end points themselves are dropped here; the duplicate test that
    // follows is exact equality.
    if (!std::isfinite(p) || !(window.lo < p && p < window.hi)) continue;
    if (std::find(window.excluded.begin(), window.excluded.end(), p) != window.excluded.end()) continue;
    window.excluded.push_back(p);
  }
  // A caller's NaN cannot be ordered: it goes, so the sort is well defined.
  std::erase_if(window.excluded, [](double p) { return std::isnan(p); });
  std::sort(window.excluded.begin(), window.excluded.end(), std::greater<>());
  return window;
}

namespace {

// Absolute positions, tried whatever the window is; the domain predicate decides which ones stay.
constexpr double kProbes[] = {-3.5, -2.7, -1.6, -0.9, -0.4, 0.15, 0.3, 0.55, 0.7,
                              0.9,  1.1,  1.4,  1.9,  2.6,  3.4,  4.7, 5.3};
// Fractions of the width of a finite interval.
constexpr double kInner[] = {0.0137, 0.0731, 0.1523, 0.2417, 0.3313, 0.4909,
                             0.6121, 0.7213, 0.8317, 0.9109, 0.9767};
// Distances from the finite end of a half-infinite interval.
constexpr double kOuter[] = {0.0613, 0.1373, 0.2917, 0.6131, 1.2437,
                             2.5391, 5.1173, 10.241, 20.487};

double box_bound(std::span<const double> P) {
  // Half-width of the region searched for boxes: at least 4, and 3 beyond the outermost real root.
  // Roots −2 and 5 give 8.
  auto split = sorted_roots(P);
  if (!split || split->real.empty()) return 4.0;
  double largest = 1.0;
  for (double r : split->real) largest = std::fmax(largest, std::fabs(r));
  return largest + 3.0;
}

}  // namespace

gate::Domain radicand_domain(std::span<const double> P, const Window& window) {
  gate::Domain d;
  const std::vector<double> poly(P.begin(), P.end());
  // window and poly are captured by copy because the predicate is stored in the result, where it
  // can outlive the span P.
  auto in_domain = [window, poly](double t) { return domain_predicate(window, poly, t); };
  for (double t : kProbes)
    if (in_domain(t)) d.samples.push_back(t);
  for (auto [t, u] : window_intervals(window, HUGE_VAL, 0.0)) {
    const bool tf = std::isfinite(t), uf = std::isfinite(u);
    if (tf && uf) {
      for (double q : kInner)
        if (in_domain(t + q * (u - t))) d.samples.push_back(t + q * (u - t));
    } else if (tf) {
      for (double q : kOuter)
        if (in_domain(t + q)) d.samples.push_back(t + q);
    } else if (uf) {
      for (double q : kOuter)
        if (in_domain(u - q)) d.samples.push_back(u - q);
    }
  }
  const double b = box_bound(P);
  if (!P.empty()) {
    for (auto [C, D] : window_intervals(window, b, 0.3)) {
      // Pulls an end that is a real break point inwards by 12% of the width, held between 0.05 and
      // 1. An end that merely comes from the cut at ±b stays. For (0, 5) with b = 8 the margin is
      // 0.6, which leaves (0.6, 4.4).
      const double E = std::min(1.0, std::max(0.05, 0.12 * (D - C)));
      const double G = C > -b ? C + E : C;
      const double H = D < b ? D - E : D;
      const double w = H - G;
      if (w < 0.2) continue;
      // Written as a negation so that a NaN value also rejects the interval.
      if (!(horner(P, G + 0.15 * w) > 0.001 && horner(P, G + 0.5 * w) > 0.001 &&
            horner(P, G + 0.85 * w) > 0.001))
        continue;
      const double K = (G + H) / 2;
      // At most 4.4 wide around the centre, with a narrower box of width 2 added when there is
      // room. The interval (0.6, 4.4) yields itself and (1.5, 3.5).
      if (w > 4.4)
        d.boxes.emplace_back(K - 2.2, K + 2.2);
      else
        d.boxes.emplace_back(G, H);
      if (w > 2.6) d.boxes.emplace_back(K - 1, K + 1);
    }
  }
  // Widest boxes first; boxes of equal width keep the order in which they were found.
  std::stable_sort(d.boxes.begin(), d.boxes.end(), [](const auto& a, const auto& c) {
    return a.second - a.first > c.second - c.first;
  });
  std::erase_if(d.boxes, [](const auto& bx) {
    return !(bx.second > bx.first) || !std::isfinite(bx.first) || !std::isfinite(bx.second);
  });
  d.predicate = in_domain;
  return d;
}

}  // namespace vortanix::elliptic_output
