#pragma once
// Yun's squarefree decomposition, written once for every coefficient ring:
// the caller passes the ring's operations, so Q[x] and K[x] over a number
// field share one loop and its budget poll. A template: include it only in
// the .cpp files that instantiate it (squarefree.cpp, the K[x] callers).
//
// The ring R gives `Poly` and
//   std::int64_t degree(const Poly&)   (-1 for zero)
//   Poly derivative(const Poly&), Poly sub(const Poly&, const Poly&)
//   std::optional<Poly> monic(const Poly&), gcd(a, b) (monic), exquo(a, b)
// where the optional ones are absent when the ring's operation has no
// answer (a non-unit met in a ring with zero divisors). A stop is thrown.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"

namespace vortanix::dense {

// For p of degree ≥ 1: [f₁, …, f_k] with p = lc(p)·f₁·f₂²·…·f_k^k, fⱼ the
// product of the factors of multiplicity exactly j, monic when of degree
// ≥ 1 (the ring's gcd of degree 0 otherwise), f_k not constant. Empty for a
// constant or zero. Nothing when an operation has no answer or the loop
// runs past deg p + 2 steps (only a ring with zero divisors gets there).
template <class R>
std::optional<std::vector<typename R::Poly>> yun(const R& r, const typename R::Poly& p) {
  using P = typename R::Poly;
  std::vector<P> out;
  if (r.degree(p) < 1) return out;
  const std::optional<P> m = r.monic(p);
  if (!m) return std::nullopt;
  const P dm = r.derivative(*m);
  const std::optional<P> g = r.gcd(*m, dm);
  if (!g) return std::nullopt;
  if (r.degree(*g) == 0) {
    out.push_back(*m);
    return out;
  }
  std::optional<P> w = r.exquo(*m, *g), y = r.exquo(dm, *g);
  if (!w || !y) return std::nullopt;
  P z = r.sub(*y, r.derivative(*w));
  const std::int64_t cap = r.degree(*m) + 3;
  // a = gcd(w, z) holds the factors of multiplicity i; w/a the higher ones.
  for (std::int64_t i = 1;; ++i) {
    budget::poll();
    if (r.degree(*w) < 1) break;
    if (i >= cap) return std::nullopt;
    std::optional<P> a = r.gcd(*w, z);
    if (!a) return std::nullopt;
    if (r.degree(*a) >= 1) {
      a = r.monic(*a);
      if (!a) return std::nullopt;
    }
    w = r.exquo(*w, *a);
    y = r.exquo(z, *a);
    if (!w || !y) return std::nullopt;
    z = r.sub(*y, r.derivative(*w));
    out.push_back(std::move(*a));
  }
  return out;
}

}  // namespace vortanix::dense
