#pragma once
// Shared by the area's sources only: stop propagation and small list helpers.
#include <map>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::puiseux::detail {

// Past this many series coefficients a chain goes the level-by-level way.
inline constexpr std::uint64_t kMaxChainCoefficients = 1024;
inline constexpr std::uint64_t kMaxChainWork = std::uint64_t{1} << 24;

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

// ------------------------------------------------------------ truncation
// Below the level where a recursion starts, its working polynomials may be
// kept only below an x-exponent `bound`: known exactly there, the terms at and
// past it dropped. `top` bounds the x-exponents the whole polynomial can have,
// `deg_y` its y-degree; once bound > top nothing was dropped and the level is
// whole again. A truncated level whose value at y = 0 is not known to be
// nonzero cannot tell its Newton polygon, nor whether y = 0 solves it: it
// throws Insufficient, and the nearest whole level above starts its child
// again with the bound twice as far.
struct Truncation {
  BigRat bound, top;
  std::uint32_t deg_y = 0;
};
using Precision = std::optional<Truncation>;
// Where the terms of a substitution are cut (before its lowering).
using Cutoff = std::optional<BigRat>;
struct Insufficient {};

inline bool is_zero_value(const BigRat& c) { return c.is_zero(); }
inline bool is_zero_value(const FieldElem& c) { return NumberField::is_zero(c); }

// Throws Insufficient when g is truncated and has no known term free of y.
template <class Map>
void require_known_at_y0(const Map& g, const Precision& bound) {
  if (!bound) return;
  for (const auto& [key, v] : g)
    if (key.y_exp == 0 && !is_zero_value(v)) return;
  throw Insufficient{};
}

// v + gamma·j at the edge's points: the x-power the substitution removes.
inline BigRat edge_value(const NewtonEdge& e) {
  const BiKey& p = e.points.front();
  return p.x_exp + e.gamma * BigRat(BigInt(p.y_exp));
}

// The child x^(−L)·G(x, x^gamma·(c + y)) of a level and the recursion below
// it, run by attempt(precision of the child, after its lowering by L). A term
// x^v·y^j lands at v + gamma·j − L, so a truncated parent hands down bound − L
// and top + gamma·deg_y − L. A whole parent chooses the bound: rest + 1 first
// (what a chain of simple roots needs when its next exponent is near), twice
// as far at each retry.
template <class Map, class Attempt>
auto descend(const Map& g, const Precision& prec, const NewtonEdge& edge, const BigRat& rest,
             Attempt&& attempt) {
  const BigRat lowered = edge_value(edge);
  const auto child = [](Truncation t) {
    return t.bound > t.top ? Precision() : Precision(std::move(t));
  };
  if (prec)
    return attempt(child({prec->bound - lowered,
                          prec->top + edge.gamma * BigRat(BigInt(prec->deg_y)) - lowered,
                          prec->deg_y}));
  BigRat top;
  std::uint32_t deg_y = 0;
  bool first = true;
  for (const auto& [key, v] : g) {
    BigRat e = key.x_exp + edge.gamma * BigRat(BigInt(key.y_exp));
    if (first || e > top) top = std::move(e);
    first = false;
    deg_y = std::max(deg_y, key.y_exp);
  }
  top -= lowered;
  BigRat b = rest + BigRat(BigInt(1));
  for (;;) {
    const Precision p = child({b, top, deg_y});
    try {
      return attempt(p);
    } catch (const Insufficient&) {
      if (!p) internal_fault("puiseux: a whole polynomial reported a truncation");
      b *= BigRat(BigInt(2));
    }
  }
}
// The cut-off before the lowering that leaves the child `child`.
inline Cutoff cutoff_before_lowering(const NewtonEdge& edge, const Precision& child) {
  if (!child) return std::nullopt;
  return child->bound + edge_value(edge);
}
// substitute_slope_rational without the terms that land at or past `cutoff`
// (before the lowering).
RatBivariate substitute_slope_rational(const RatBivariate& g, const BigRat& gamma, const BigRat& c,
                                       const Cutoff& cutoff);
FieldBivariate substitute_slope(const NumberField& k, const FieldBivariate& g, const BigRat& gamma,
                                const FieldElem& c, const Cutoff& cutoff);
// The rational recursion cuts its branches below this depth, the one that
// looks for algebraic coefficients below this many rational terms.
constexpr std::uint32_t kMaxRationalDepth = 64;
constexpr std::size_t kMaxRationalPrefix = 65;
// The branch below a level whose polynomial is a·y + (higher terms) with a
// a nonzero constant and no constant term, as the level-by-level recursion
// would give it; absent when g is not of that form or the series is long.
std::optional<std::vector<RatBranch>> simple_chain(const RatBivariate& g, const BigRat& rho,
                                                   std::uint32_t depth, const Precision& prec);
// The recursions on a polynomial known below a bound only.
std::vector<RatBranch> recurse_rational(const RatBivariate& g, const BigRat& rho,
                                        std::uint32_t depth, const Precision& bound);
Branches<FieldBranch> recurse_in_field(const NumberField& k, const FieldBivariate& g,
                                       const BigRat& rho, std::uint32_t depth,
                                       const Precision& bound);
Branches<FieldPuiseuxBranch> recurse_with_extensions(const NumberField& k, const FieldBivariate& g,
                                                     const BigRat& rho, std::uint32_t depth,
                                                     std::uint64_t degree, const Precision& bound);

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
