#pragma once
// Hermite reduction, written once for every coefficient field: the caller
// passes the field's polynomial operations, so ∫ over Q (rational_integrate)
// and over a number field K (risch/k_rational) share one loop and
// its budget poll. A template: include it only in the .cpp files that
// instantiate it.
//
// The quadratic form (Bronstein, Symbolic Integration I, §2.2), factor by
// factor on the whole denominator: for D = U·V^i with V squarefree and
// coprime to U, each step solves B·U·V' ≡ −A/j (mod V) and lowers the
// power of V by one. The numerators B have degree below deg V, so the terms
// are the V-adic partial fractions of the rational part, whatever route
// computed them.
//
// The ring R gives `Poly` and
//   std::int64_t degree(const Poly&)   (-1 for zero)
//   Poly one(), mul(a, b), sub(a, b), derivative(p)
//   Poly scale(p, n, d)                p·(n/d) for integers n and d ≠ 0
//   std::optional<Poly> exquo(a, b)    absent (or the ring's fault) for a
//                                      nonzero remainder
//   std::optional<Poly> solve_mod(a, b, c)
//                                      s with s·a ≡ c (mod b), deg s < deg b
// where an absent value (a non-unit met in a ring with zero divisors) makes
// the reduction absent. A stop is thrown.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"

namespace vortanix::hermite {

// num / base^power, deg num < deg base.
template <class P>
struct Term {
  P num;
  P base;
  std::int64_t power;
};

// A/D = Σ (terms)' + num/den, den the product of the squarefree factors.
template <class P>
struct Reduction {
  std::vector<Term<P>> terms;
  P num;
  P den;
};

// For deg A < deg D, D monic, and its squarefree decomposition `parts`
// (monic, pairwise coprime factors with their multiplicities, D = Π V^i).
// The terms come factor by factor in the order of `parts`, each factor's by
// falling power; a zero numerator gives no term.
template <class R>
std::optional<Reduction<typename R::Poly>> reduce(
    const R& r, typename R::Poly a, typename R::Poly d,
    const std::vector<std::pair<typename R::Poly, std::int64_t>>& parts) {
  using P = typename R::Poly;
  Reduction<P> out;
  for (const auto& [v, i] : parts) {
    if (r.degree(v) <= 0 || i < 2) continue;
    P vi = r.one();
    for (std::int64_t m = 0; m < i; ++m) vi = r.mul(vi, v);
    std::optional<P> u = r.exquo(d, vi);
    if (!u) return std::nullopt;
    const P uv = r.mul(*u, r.derivative(v));
    for (std::int64_t j = i - 1; j >= 1; --j) {
      budget::poll();
      const P target = r.scale(a, -1, j);
      std::optional<P> b = r.solve_mod(uv, v, target);
      if (!b) return std::nullopt;
      std::optional<P> c = r.exquo(r.sub(target, r.mul(*b, uv)), v);
      if (!c) return std::nullopt;
      a = r.sub(r.scale(*c, -j, 1), r.mul(*u, r.derivative(*b)));
      if (r.degree(*b) >= 0) out.terms.push_back({std::move(*b), v, j});
    }
    d = r.mul(*u, v);
  }
  out.num = std::move(a);
  out.den = std::move(d);
  return out;
}

}  // namespace vortanix::hermite
