#pragma once
// Pool-scoped assumption contexts: predicates a caller asserts, the sign
// facts read off them, and simplification under those facts. Only positive
// and non-zero facts authorize conditional rewrites; every other predicate
// is kept to detect contradictions with later ones.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/satisfiable.hpp"
#include "core/logic/sign_facts.hpp"
#include "core/simplify/rule.hpp"

namespace vortanix {

// A refinement that contradicts what the context already holds.
struct AssumptionContradictionError {
  std::size_t index() const { return 0; }
  std::string message() const;
  std::string_view code() const;
  std::optional<std::string_view> remediation() const;
  friend bool operator==(const AssumptionContradictionError&,
                         const AssumptionContradictionError&) = default;
};

VX_ERROR_TRAITS(AssumptionContradictionError, "simplify", AssumptionError);

namespace assumptions {

// The asserted predicates in the order accepted and the facts read off them,
// each fact once. Bound to one pool for its whole life.
class Context {
 public:
  explicit Context(const ExprPool& pool) : pool_(&pool) {}

  const ExprPool& pool() const { return *pool_; }
  std::span<const ExprId> predicates() const { return predicates_; }
  std::span<const SideCondition> facts() const { return facts_; }

 private:
  friend std::expected<void, AssumptionContradictionError> refine(Context&, ExprId,
                                                                  const ExprPool&);
  const ExprPool* pool_;
  std::vector<ExprId> predicates_;
  std::vector<SideCondition> facts_;
  // The conjunction of predicates_, kept read so that a refinement reads only
  // its own predicate.
  logic::BoundConjunction bounds_;
  logic::SignConjunction signs_;
};

// Appends the facts `predicate` states, each unless already present:
// 0 < e and e > 0 give Positive(e), e ≠ 0 and 0 ≠ e give NonZero(e) (0 the
// Integer or Rational zero), an And gives the facts of its members; nothing
// else gives a fact.
void facts_of(const ExprPool& pool, ExprId predicate, std::vector<SideCondition>& facts);

// Accepts `predicate` unless, together with the predicates held, it is shown
// contradictory; a refused predicate leaves the context as it was. A check
// stopped by the budget or cancellation decides nothing, and the predicate is
// accepted. Using a context with another pool is an internal fault.
std::expected<void, AssumptionContradictionError> refine(Context& context, ExprId predicate,
                                                         const ExprPool& pool);

// A positivity fact about exactly this expression, or a Symbol of domain
// Positive. Nothing is derived: a sum of positive symbols answers false.
bool is_positive(const Context& context, ExprId expr, const ExprPool& pool);

// The default simplification with the context's facts and those the domains
// of the expression's symbols imply, so that the conditional rewrites those
// facts entail happen in the closing rebuild. The context is only read.
Derivation simplify_under(const Context& context, ExprId expr, const ExprPool& pool);
// The same with the caller's rule list in place of the default one.
Derivation simplify_under_with(const Context& context, ExprId expr, const ExprPool& pool,
                               const RuleList& rules);

}  // namespace assumptions
}  // namespace vortanix
