// The lower Newton polygon of a set of exponent pairs (x-exponent v, y-exponent j).
#include <map>

#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

std::vector<NewtonEdge> newton_polygon(std::span<const BiKey> points) {
  budget::poll();
  // Only the least x-exponent per y-exponent can lie on the lower hull.
  std::map<std::uint32_t, BigRat> lowest;
  for (const BiKey& p : points) {
    auto [it, fresh] = lowest.try_emplace(p.y_exp, p.x_exp);
    if (!fresh && p.x_exp < it->second) it->second = p.x_exp;
  }
  if (lowest.size() < 2) return {};
  struct Vertex {
    BigRat j, v;
  };
  std::vector<Vertex> hull;
  for (const auto& [j, v] : lowest) {
    const Vertex b{BigRat(BigInt(j)), v};
    while (hull.size() >= 2) {
      const Vertex& a = hull[hull.size() - 1];
      const Vertex& o = hull[hull.size() - 2];
      const BigRat cross = (a.j - o.j) * (b.v - a.v) - (a.v - o.v) * (b.j - a.j);
      if (cross.sign() > 0) break;
      hull.pop_back();  // collinear or turning the wrong way
    }
    hull.push_back(b);
  }
  std::vector<NewtonEdge> edges;
  for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
    const Vertex &a = hull[i], &b = hull[i + 1];
    BigRat gamma = (a.v - b.v) / (b.j - a.j);
    if (gamma.sign() <= 0) continue;
    const BigRat line = a.v + gamma * a.j;
    NewtonEdge e{std::move(gamma), {}};
    for (const BiKey& p : points)
      if (p.x_exp + e.gamma * BigRat(BigInt(p.y_exp)) == line) e.points.push_back(p);
    edges.push_back(std::move(e));
  }
  return edges;
}

}  // namespace vortanix::puiseux
