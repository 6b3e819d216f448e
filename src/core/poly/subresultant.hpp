#pragma once
// The subresultant chain of two integer polynomials, once for the resultant,
// for subresultant_prs and (over Z[x], subresultant_impl.hpp) for RingPoly's
// gcd: their callers differ only in where the budget is polled, whether the
// powers are size-checked here and which elements they keep.
#include <vector>

#include "core/flint/poly.hpp"

namespace vortanix::resultant {

// Where the chain polls (budget::poll, throwing budget::Stop).
struct ChainPolls {
  bool remainder = false;  // once before each pseudo-remainder
  bool element = false;    // once per element found
  bool reduction = false;  // once per reduction step of each pseudo-division
};

struct ChainOptions {
  ChainPolls polls;
  // Powers of leading coefficients refused past the size cap (the caller
  // has not bounded them).
  bool checked = false;
  // Every element, or only the last one (the resultant's use).
  bool keep_all = true;
  // Where the chain ends with a zero remainder, the last nonzero remainder
  // as it came (a defective one not in Lazard's form) appended: a gcd's
  // primitive part is taken from it.
  bool last_remainder = false;
};

// The elements after a and b of the subresultant sequence of a and b
// (deg a ≥ deg b ≥ 1; the next remainder is prem(prev, −cur)), a defective
// one given as the subresultant of its own degree (Lazard's form), so that
// a last element of degree 0 is res(a, b) and any other end means
// res(a, b) = 0. Its divisions are exact by the subresultant theorem.
std::vector<FlintPoly> subresultant_chain(const FlintPoly& a, const FlintPoly& b,
                                          ChainOptions options);

}  // namespace vortanix::resultant
