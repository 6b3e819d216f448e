#pragma once
// The invariant factors of a square rational matrix M, those of x·I − M of
// degree one or more, ascending (each divides the next), read off the
// elementary divisors: for an irreducible factor p of the characteristic
// polynomial, the ranks of p(M)^k count the divisors p^e with e ≥ k. Exact
// integer linear algebra throughout, so that no polynomial elimination
// swells the coefficients.
#include <vector>

#include "core/kernel/number.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix::forms_detail {

// m is n × n, n ≥ 1. Polls the budget.
std::vector<RatUniPoly> similarity_invariants(const std::vector<std::vector<BigRat>>& m);

}  // namespace vortanix::forms_detail
