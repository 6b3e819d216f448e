// Newton polygons of two equations and their mixed area.
#include <algorithm>
#include <cstdlib>

#include "core/poly/groebner/groebner.hpp"
#include "core/solver/homotopy/homotopy.hpp"

namespace vortanix::homotopy {

namespace {

// Twice the signed area of the triangle o, a, b: positive for a left turn, negative for a right
// turn, 0 when the points are collinear. With o=(0,0), a=(1,0), b=(0,1) it gives 1·1 - 0·0 = 1.
std::int64_t cross(Point2 o, Point2 a, Point2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Coefficients play no part here. An exponent vector shorter than two slots reads as 0 in the
// slots it lacks, so a constant lands on the origin.
std::vector<Point2> support(const GbPoly& p) {
  std::vector<Point2> out;
  for (const auto& [e, c] : p.terms)
    out.push_back({e.size() > 0 ? std::int64_t{e[0]} : 0, e.size() > 1 ? std::int64_t{e[1]} : 0});
  return out;
}

std::uint64_t largest_degree(const GbPoly& p) {
  if (p.is_zero()) return 1;
  std::uint64_t best = 0;
  for (const auto& [e, c] : p.terms) best = std::max(best, groebner::total_degree(e));
  return best;
}

}  // namespace

// Monotone chain over the sorted distinct points. With three or more of them the result is
// counterclockwise and closed: the first vertex is repeated at the end, which twice_area needs.
std::vector<Point2> convex_hull(std::vector<Point2> pts) {
  const auto less = [](Point2 a, Point2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  std::sort(pts.begin(), pts.end(), less);
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() <= 2) return pts;
  std::vector<Point2> lower, upper;
  for (Point2 p : pts) {
    // The test is <= 0 and not < 0, so points in the middle of an edge are dropped too.
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), p) <= 0)
      lower.pop_back();
    lower.push_back(p);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0)
      upper.pop_back();
    upper.push_back(*it);
  }
  // The last point of lower is also the first of upper, so one copy goes; the start point at the
  // end of upper stays and closes the polygon.
  lower.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

// Shoelace sum without a wrap-around step, so v must be closed as convex_hull returns it. The unit
// square (0,0),(1,0),(1,1),(0,1),(0,0) sums to 0+1+1+0 = 2.
std::uint64_t twice_area(std::span<const Point2> v) {
  if (v.size() < 3) return 0;
  std::int64_t s = 0;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) s += v[i].x * v[i + 1].y - v[i + 1].x * v[i].y;
  return static_cast<std::uint64_t>(std::llabs(s));
}

std::uint64_t mixed_area(std::span<const Point2> s1, std::span<const Point2> s2) {
  const auto p = convex_hull({s1.begin(), s1.end()});
  const auto q = convex_hull({s2.begin(), s2.end()});
  // The hull of all vertex sums is the Minkowski sum of the two polygons.
  std::vector<Point2> sums;
  for (Point2 a : p)
    for (Point2 b : q) sums.push_back({a.x + b.x, a.y + b.y});
  const auto r = convex_hull(std::move(sums));
  // Mixed area is area(P+Q) - area(P) - area(Q), here in doubled units. For two copies of the
  // triangle (0,0),(1,0),(0,1) that is 4 - 1 - 1 = 2, halved to 1, the one common point of two
  // general lines.
  const auto l = static_cast<std::int64_t>(twice_area(r)) -
                 static_cast<std::int64_t>(twice_area(p)) -
                 static_cast<std::int64_t>(twice_area(q));
  return l <= 0 ? 0 : static_cast<std::uint64_t>(l / 2);
}

std::optional<std::uint64_t> mixed_volume(std::span<const GbPoly> f, std::uint64_t n) {
  if (n != 2 || f.size() != 2 || f[0].n_vars != 2 || f[1].n_vars != 2) return std::nullopt;
  const auto a = support(f[0]), b = support(f[1]);
  return mixed_area(a, b);
}

bool prefer_polyhedral(std::span<const GbPoly> f, std::uint64_t n) {
  auto m = mixed_volume(f, n);
  // A value from mixed_volume also guarantees that f has exactly two entries, which the indexing
  // below relies on.
  if (!m || *m == 0) return false;
  const std::uint64_t d1 = largest_degree(f[0]), d2 = largest_degree(f[1]);
  // Compares against the product of total degrees. Two polynomials with support 1, x, y, xy have
  // mixed area (8 - 2 - 2) / 2 = 2 against 2·2 = 4, so the polyhedral count wins.
  return *m < d1 * d2;
}

}  // namespace vortanix::homotopy
