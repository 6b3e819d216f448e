#pragma once
// The merge of two packed polynomials of one coefficient ring, f and x^u·g,
// term by term in decreasing monomial: the loop of packed::sub_mul (over the
// rationals) and of F5's sub_scaled (over the integers, kept primitive),
// written once; each gives its coefficient steps. The polynomials modulo p
// have no such merge: their arithmetic is the divisions of stream_heap.hpp.
// For the kernels of this folder only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/poly/groebner/packed.hpp"

namespace vortanix::groebner::packed {

// f and x^u·g merged into a polynomial of their type P (exps, words() per
// term, and coefs), under r's order. The policy S appends the coefficient
// of each term of the result to `out`:
//   void left(out, x)         a monomial of f alone, x its coefficient;
//   void right(out, y)        a monomial of x^u·g alone, y the coefficient
//                             in g;
//   bool both(out, x, y)      a monomial of both: false, with nothing
//                             appended, when the coefficient is zero.
// Every step takes its terms in order, so S may keep scratch between calls.
template <class P, class S>
P merge_terms(const Ring& r, const P& f, const std::uint32_t* u, const P& g, S& step) {
  const std::size_t w = r.words();
  P out;
  out.exps.reserve(w * (f.size() + g.size()));
  out.coefs.reserve(f.size() + g.size());
  std::vector<std::uint32_t> mg(w);  // the monomial of g's term j, times x^u
  std::size_t i = 0, j = 0;
  auto load = [&] {
    if (j < g.size()) mono_mul(g.exps.data() + j * w, u, mg.data(), w);
  };
  auto push = [&](const std::uint32_t* m) { out.exps.insert(out.exps.end(), m, m + w); };
  load();
  while (i < f.size() || j < g.size()) {
    const std::uint32_t* mf = f.exps.data() + i * w;
    const int side = i >= f.size() ? 1 : j >= g.size() ? -1 : -r.cmp(mf, mg.data());
    if (side < 0) {
      step.left(out.coefs, f.coefs[i]);
      push(mf);
      ++i;
    } else if (side > 0) {
      step.right(out.coefs, g.coefs[j]);
      push(mg.data());
      ++j;
      load();
    } else {
      if (step.both(out.coefs, f.coefs[i], g.coefs[j])) push(mg.data());
      ++i;
      ++j;
      load();
    }
  }
  return out;
}

}  // namespace vortanix::groebner::packed
