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
#include <memory>
#include <span>
#include <vector>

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

// The same test for a conjunction that grows one member at a time: the facts
// held are kept, a new member is read once over them, and only the held
// disjunctions are read again. Verdicts equal those of
// conjunction_contradicts over all members; after an interrupted reading the
// next call reads everything again.
class SignConjunction {
 public:
  SignConjunction();
  ~SignConjunction();
  SignConjunction(SignConjunction&&) noexcept;
  SignConjunction& operator=(SignConjunction&&) noexcept;

  // Nothing changes until commit(), which adds `member` after any verdict
  // other than Contradiction.
  SignVerdict contradicts(const ExprPool& pool, ExprId member);
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vortanix::logic
