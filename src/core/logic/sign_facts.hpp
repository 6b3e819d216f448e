#pragma once
// Contradictions among sign and order facts: a narrow, sound test of whether
// a conjunction of predicates can hold. It reads comparisons of an
// expression with an Integer or Rational literal (x > 3, 0 ≠ x, x*y ≤ 0, the
// expression taken as a whole by its id), comparisons of two literals, and
// comparisons of an expression with itself, joined by And, Or and Not, plus
// the sign that a symbol's domain declares (Positive, NonNegative, NonZero).
// Everything else is left out of the reasoning, which can only hide a
// contradiction, never invent one: Contradiction is always a real one.
#include <cstdint>
#include <span>

#include "core/kernel/pool.hpp"

namespace vortanix::logic {

enum class SignVerdict : std::uint8_t {
  Contradiction,  // the conjunction holds for no value of its expressions
  NotShown,       // no contradiction among the facts read
  Interrupted,    // the budget ran out or cancellation was requested first
};

// Whether the conjunction of `predicates` is contradictory. A disjunction is
// contradictory when each of its members is, together with the rest of the
// conjunction; disjunctions nested inside a member are left out. A negated
// order relation is read as the complementary order only for a symbol known
// to be real: for a non-real value both orders are false. Polls the budget
// and cancellation.
SignVerdict conjunction_contradicts(const ExprPool& pool, std::span<const ExprId> predicates);

}  // namespace vortanix::logic
