#pragma once
// b′ + (P′/(2P))·b = B over Q(x): the algebraic part of ∫ B·√P, since then
// (b·√P)′ = B·√P. The denominator of b is known in advance (a pole of order
// μ of B gives one of order μ − 1), the numerator comes from a linear system
// under a degree bound, and every candidate is checked exactly.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/exact/outcome.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/integrate/risch/rde.hpp"

namespace vortanix {

struct SqrtRdeSolved {
  QList num;
  QList den;  // monic
  friend bool operator==(const SqrtRdeSolved&, const SqrtRdeSolved&) = default;
};
// Solved, a decline without a reason (outside the solver's scope), or the
// verdict rde_no_solution() (proved).
using SqrtRdeOutcome = integrate::Outcome<SqrtRdeSolved, integrate::NoReason>;

namespace sqrt_rde {

// Degree bounds above this are not attempted (a decline).
inline constexpr std::int64_t kMaxNumeratorDegree = 512;

// P squarefree of degree ≥ 1, B = bn/bd. Polls the budget while it
// eliminates; a stop is thrown (budget::Stop).
SqrtRdeOutcome solve(const QList& p, const QList& bn, const QList& bd);

// Gauss–Jordan over Q on augmented rows (the unknowns' coefficients, then
// the right-hand side): the first nonzero entry is the pivot, free unknowns
// are 0; nothing for an inconsistent system.
std::optional<QList> solve_linear_system(std::vector<QList> rows, std::size_t unknowns);

}  // namespace sqrt_rde

namespace dense {
// x^k.
QList monomial(std::size_t k);
}  // namespace dense

}  // namespace vortanix
