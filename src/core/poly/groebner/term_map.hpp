#pragma once
// Sparse polynomials as a map from exponent vectors to coefficients, with no
// key holding a zero: the term walks that the folder's polynomial types
// (GbPoly over Q, ParamPoly over Z, ParametricGbPoly over Q(params)) share.
// The map's own order is the only order used here; a leading term in a
// monomial order is the caller's business. The bodies are in term_map.cpp,
// instantiated there for BigRat, BigInt and ParamRatFn only.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "support/exponents.hpp"

namespace vortanix {

namespace groebner::term_map {

template <class C>
using Terms = std::map<Exponents, C>;

// c at the zero vector of length n; no term for c = 0.
template <class C>
Terms<C> constant(const C& c, std::uint64_t n);
// a + b; a key whose sum is zero is left out.
template <class C>
Terms<C> sum(const Terms<C>& a, const Terms<C>& b);
// Every coefficient negated.
template <class C>
Terms<C> negated(Terms<C> t);
// Every coefficient times c (c not zero, so no term vanishes).
template <class C>
Terms<C> scaled(Terms<C> t, const C& c);
// The terms of p times the monomial m (slot i of m shifts slot i of a key, up
// to the shorter length), the coefficients copied; with c (not zero) each
// coefficient times c. ExponentOverflow past 32 bits.
template <class C>
Terms<C> shifted(const Terms<C>& p, const Exponents& m);
template <class C>
Terms<C> shifted(const Terms<C>& p, const Exponents& m, const C& c);
// The schoolbook product, a's terms outer; with `poll_row` (budget::poll, or
// budget::poll_clock to count no step) called before each of them. A product
// key has the shorter length of its two factors' keys. ExponentOverflow past
// 32 bits.
template <class C>
Terms<C> product(const Terms<C>& a, const Terms<C>& b, void (*poll_row)() = nullptr);

// Exactly one term, at an all-zero vector.
template <class C>
bool is_constant(const Terms<C>& t) {
  if (t.size() != 1) return false;
  const Exponents& e = t.begin()->first;
  return std::all_of(e.begin(), e.end(), [](std::uint32_t x) { return x == 0; });
}

}  // namespace groebner::term_map
}  // namespace vortanix
