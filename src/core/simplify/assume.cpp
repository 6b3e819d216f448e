/*
 * Maintains a context of assumed predicates and simplifies expressions under it. A new predicate
 * is first tested against those already held; if neither test finds a contradiction it is
 * recorded, together with the positivity and non-zero facts that can be read off it. Later queries
 * and simplifications use those facts, combined with what symbol domains imply. Expression ids
 * have meaning only within their own pool, so a context must be used with the pool it was built
 * on.
 */
#include "core/simplify/assume.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/post_order.hpp"
#include "core/logic/satisfiable.hpp"
#include "core/logic/sign_facts.hpp"
#include "core/simplify/domain_facts.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

namespace {

constexpr ErrorRow kSimplify[] = {
    {"E-SIMPLIFY-001",
     "remove the conflicting refinement or create a separate AssumptionContext"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<AssumptionContradictionError>::rows() {
  return table_of<AssumptionContradictionError>(kSimplify);
}

std::string AssumptionContradictionError::message() const {
  return "assumption contradicts the current context";
}

std::string_view AssumptionContradictionError::code() const {
  return error_row(kSimplify, index()).code;
}

std::optional<std::string_view> AssumptionContradictionError::remediation() const {
  return error_row(kSimplify, index()).remediation_or_none();
}

namespace assumptions {

namespace {

void check_pool(const Context& context, const ExprPool& pool) {
  if (&context.pool() != &pool) internal_fault("assumption context used with another ExprPool");
}

bool is_zero_literal(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return n->is_zero();
  if (const BigRat* r = pool.rational_view(id)) return r->is_zero();
  return false;
}

void add_fact(std::vector<SideCondition>& facts, const SideCondition& f) {
  if (std::find(facts.begin(), facts.end(), f) == facts.end()) facts.push_back(f);
}

}  // namespace

// Understands conjunctions and strict or ≠ comparisons with a literal zero, on either side; other
// predicates are skipped without an error. From x > 0, 0 < y and z ≠ 0 joined by And it collects
// positive x, positive y and non-zero z.
void facts_of(const ExprPool& pool, ExprId predicate, std::vector<SideCondition>& facts) {
  // Members of nested conjunctions in order; a member met twice adds no fact.
  walk::pre_order_until(predicate, [&](ExprId id, std::vector<ExprId>& next) {
    const auto p = pool.predicate_view(id);
    if (!p) return false;
    if (p->kind == PredicateKind::And) {
      next.assign(p->args.begin(), p->args.end());
      return false;
    }
    if (p->args.size() != 2) return false;
    const ExprId a = p->args[0];
    const ExprId b = p->args[1];
    if (p->kind == PredicateKind::Gt && is_zero_literal(pool, b))
      add_fact(facts, SideCondition::positive(a));
    else if (p->kind == PredicateKind::Lt && is_zero_literal(pool, a))
      add_fact(facts, SideCondition::positive(b));
    else if (p->kind == PredicateKind::Ne && is_zero_literal(pool, b))
      add_fact(facts, SideCondition::non_zero(a));
    else if (p->kind == PredicateKind::Ne && is_zero_literal(pool, a))
      add_fact(facts, SideCondition::non_zero(b));
    return false;
  });
}

std::expected<void, AssumptionContradictionError> refine(Context& context, ExprId predicate,
                                                         const ExprPool& pool) {
  check_pool(context, pool);
  // Two sound tests, each over the predicates held and the new one: the
  // bound search (domains included) and the sign facts of whole expressions;
  // either one proving the conjunction empty refuses. Both keep what they
  // read, so a refinement costs the new predicate, not the whole context.
  if (context.bounds_.contradicts(pool, predicate) ||
      context.signs_.contradicts(pool, predicate) == logic::SignVerdict::Contradiction)
    return std::unexpected(AssumptionContradictionError{});
  // Commits only after both tests have passed, so a refused predicate never reaches the predicate
  // list or the facts. Passing means no contradiction was found, not that the assumptions are
  // proved consistent.
  context.bounds_.commit();
  context.signs_.commit();
  context.predicates_.push_back(predicate);
  facts_of(pool, predicate, context.facts_);
  return {};
}

// False means not known to be positive. The lookup matches the whole expression, with no reasoning
// about its parts: a sum of two positive symbols is reported only if its own positivity was
// recorded.
bool is_positive(const Context& context, ExprId expr, const ExprPool& pool) {
  check_pool(context, pool);
  const auto facts = context.facts();
  if (std::find(facts.begin(), facts.end(), SideCondition::positive(expr)) != facts.end())
    return true;
  const auto s = pool.symbol_view(expr);
  return s && s->domain == Domain::Positive;
}

Derivation simplify_under_with(const Context& context, ExprId expr, const ExprPool& pool,
                               const RuleList& rules) {
  check_pool(context, pool);
  SimplifyConfig config;
  // The facts are copied into a config local to this call, so domain facts gathered from expr
  // affect this simplification without being added to the context.
  config.assumptions.assign(context.facts().begin(), context.facts().end());
  gather_domain_facts(pool, expr, config.assumptions);
  return simplify::simplify_with_rules(expr, pool, rules, std::move(config));
}

}  // namespace assumptions
}  // namespace vortanix
