#pragma once
// The body of the subresultant chain over a coefficient ring given by an
// operations object C: include only where a chain is instantiated (the
// integer chain in resultant_univariate.cpp, RingPoly's gcd in
// dense/ring_poly_impl.hpp). C gives, for its Poly and Scalar types:
//   degree(p), is_zero(p), lc(p) (p nonzero), clone(p);
//   power(out, b, e, checked)   out := b^e, refused past the size cap when
//                               checked (a budget stop);
//   remainder(out, a, b, o)     out := prem(a, −b), with o's polls;
//   scale(p, s)                 s·p;
//   divexact(out, p, s)         out := p / s, the division exact;
//   mul(out, s, t)              out := s·t on scalars.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/subresultant.hpp"

namespace vortanix::resultant {

template <class C>
std::vector<typename C::Poly> subresultant_chain_over(const C& c, const typename C::Poly& a,
                                                      const typename C::Poly& b, ChainOptions o) {
  using Poly = typename C::Poly;
  using Scalar = typename C::Scalar;
  std::vector<Poly> out;
  Scalar s, scale, u;
  c.power(s, c.lc(b), static_cast<std::uint64_t>(c.degree(a) - c.degree(b)), o.checked);
  // prev, cur and next keep their storage from step to step.
  Poly cur, next, e;
  c.remainder(cur, a, b, o);
  Poly prev = c.clone(b);
  while (!c.is_zero(cur)) {
    if (o.polls.element) budget::poll();
    const auto d = static_cast<std::uint64_t>(c.degree(prev) - c.degree(cur));
    // The element: cur, or when defective (Lazard) the subresultant of its
    // degree, lc(cur)^(d−1)·cur / s^(d−1). The next remainder divides by cur.
    const bool defective = d >= 2;
    if (defective) {
      c.power(scale, c.lc(cur), d - 1, o.checked);
      e = c.scale(cur, scale);
      c.power(u, s, d - 1, o.checked);
      c.divexact(e, e, u);
    }
    Poly& element = defective ? e : cur;
    if (c.degree(element) == 0) {
      out.push_back(std::move(element));
      break;
    }
    c.remainder(next, prev, cur, o);
    if (o.last_remainder && c.is_zero(next)) {
      if (o.keep_all) out.push_back(c.clone(element));
      out.push_back(c.clone(cur));
      break;
    }
    c.power(u, s, d, o.checked);
    c.mul(u, u, c.lc(prev));
    s = c.lc(element);
    if (o.keep_all) out.push_back(c.clone(element));
    std::swap(prev, element);
    c.divexact(cur, next, u);
  }
  return out;
}

}  // namespace vortanix::resultant
