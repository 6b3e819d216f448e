#pragma once
// Shared by the area's sources only: stop propagation and small list helpers.
#include <map>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::puiseux::detail {

// The value or "no" of a number-field operation; its stop is thrown, so that
// no caller can mistake it for "no".
template <class T>
std::optional<T> need(KResult<T> r) {
  if (!r) budget::stop(r.error());
  return std::move(*r);
}

// The body of an entry: a stop thrown anywhere below becomes its error.
template <class F>
auto entry(F&& f) {
  return budget::catch_stop([&] {
    budget::poll();
    return f();
  });
}

// The value under a key the caller took from the map itself.
template <class Map>
const typename Map::mapped_type& entry_at(const Map& g, const BiKey& key) {
  const auto it = g.find(key);
  if (it == g.end()) internal_fault("no entry found for key");
  return it->second;
}

// The Newton polygon of the points that for_each_point(visit) visits, in
// their order; newton_polygon() and the recursions, which visit a map's keys
// without copying them, share it.
template <class ForEach>
std::vector<NewtonEdge> newton_polygon_with(ForEach&& for_each_point) {
  budget::poll();
  // Only the least x-exponent per y-exponent can lie on the lower hull.
  std::map<std::uint32_t, BigRat> lowest;
  for_each_point([&](const BiKey& p) {
    auto [it, fresh] = lowest.try_emplace(p.y_exp, p.x_exp);
    if (!fresh && p.x_exp < it->second) it->second = p.x_exp;
  });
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
    // A point whose x-exponent passes the line's constant lies above it.
    for_each_point([&](const BiKey& p) {
      if (p.x_exp <= line && p.x_exp + e.gamma * BigRat(BigInt(p.y_exp)) == line)
        e.points.push_back(p);
    });
    edges.push_back(std::move(e));
  }
  return edges;
}
template <class Map>
std::vector<NewtonEdge> newton_polygon_of(const Map& g) {
  return newton_polygon_with([&](auto&& visit) {
    for (const auto& entry : g) visit(entry.first);
  });
}

inline RatPoly trimmed(RatPoly p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}
// Index of the last nonzero entry; -1 when none.
inline std::int64_t last_nonzero(const RatPoly& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (!p[i - 1].is_zero()) return static_cast<std::int64_t>(i) - 1;
  return -1;
}
inline BigInt lcm(const BigInt& a, const BigInt& b) { return a.tdiv(BigInt::gcd(a, b)) * b; }
// c^e, with the size of the result checked first.
BigRat rat_pow(const BigRat& c, std::uint32_t e);
// The y-degree of F (0 for an F without terms).
std::uint32_t y_degree(std::span<const BivariateTerm> f);
// A branch can ramify no more than its curve's y-degree allows.
void check_ramification(std::uint64_t ramification, std::uint32_t y_deg);

}  // namespace vortanix::puiseux::detail

namespace vortanix::puiseux::detail {
// The throwing forms of the entries, for the recursions.
FieldFactorization factor_in_field(const NumberField& k, const KPoly& f);
FieldRoots roots_in_field(const NumberField& k, const KPoly& f);
std::optional<PrimitiveExtension> primitive_extension(const NumberField& k, const KPoly& f);
}  // namespace vortanix::puiseux::detail

namespace vortanix::puiseux::detail {
// The monic gcd over K; nothing when a leading coefficient has no inverse
// (m reducible) or both are zero. Polls the budget, throwing its stop.
std::optional<KPoly> field_gcd(const NumberField& k, const KPoly& a, const KPoly& b);
// a / b for monic b; nothing when the division leaves a remainder.
std::optional<KPoly> field_exact_quotient(const NumberField& k, const KPoly& a, const KPoly& b);
// a = gcd · quotient.
struct ModularGcd {
  KPoly gcd, quotient;
};
// The monic gcd over K of a and the rational r, for a field K and a gcd known
// to have degree d (a factor of a squarefree norm); nothing when the primes
// tried do not settle it. Polls the budget, throwing its stop.
std::optional<ModularGcd> field_gcd_modular(const NumberField& k, const KPoly& a, const RatPoly& r,
                                            std::size_t d);
// f(x + c), normalised, on FLINT elements.
KPoly fast_taylor_shift(const NumberField& k, const KPoly& f, const FieldElem& c);
}  // namespace vortanix::puiseux::detail
