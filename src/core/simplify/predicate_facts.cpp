/*
 * Turns stated relations and symbol domains into sign facts, without simplifying the expressions
 * it reads. predicate_facts unfolds conjunctions and reads comparisons with a literal zero;
 * collect_domain_facts walks an expression and lets domain_facts add to the list. Both use an
 * explicit stack instead of recursion, so deep nesting does not consume the call stack.
 */
#include "core/simplify/predicate_facts.hpp"

#include <algorithm>

#include "core/kernel/walk.hpp"

namespace vortanix::assumptions {

namespace {
constexpr std::uint8_t kNonZero = 0;
constexpr std::uint8_t kPositive = 1;
}  // namespace

bool is_literal_zero(const ExprPool& pool, ExprId e) {
  if (const BigInt* n = pool.integer_view(e)) return n->is_zero();
  if (const BigRat* r = pool.rational_view(e)) return r->is_zero();
  return false;
}

std::vector<SignFact> predicate_facts(const ExprPool& pool, ExprId e) {
  std::vector<SignFact> facts;
  // Conjunctions are read with an explicit stack: members in order, however deep.
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const auto p = pool.predicate_view(id);
    if (!p) continue;
    if (p->kind == PredicateKind::And) {
      // Pushed in reverse because the stack pops from the end: for And(x > 0, y ≠ 0) the fact
      // about x comes out before the one about y.
      stack.insert(stack.end(), p->args.rbegin(), p->args.rend());
      continue;
    }
    if (p->args.size() != 2) continue;
    const ExprId a = p->args[0];
    const ExprId b = p->args[1];
    switch (p->kind) {
      case PredicateKind::Lt:
        if (is_literal_zero(pool, a)) facts.push_back({kPositive, b});
        break;
      case PredicateKind::Gt:
        if (is_literal_zero(pool, b)) facts.push_back({kPositive, a});
        break;
      case PredicateKind::Ne:
        if (is_literal_zero(pool, b))
          facts.push_back({kNonZero, a});
        else if (is_literal_zero(pool, a))
          facts.push_back({kNonZero, b});
        break;
      default:
        break;
    }
  }
  return facts;
}

void push_fact(std::vector<SignFact>& facts, const SignFact& fact) {
  if (std::find(facts.begin(), facts.end(), fact) == facts.end()) facts.push_back(fact);
}

void collect_domain_facts(ExprId e, const ExprPool& pool, std::vector<SignFact>& facts) {
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // Nothing else refills the stack, so the walk reaches only the nodes that domain_facts pushes.
    domain_facts(pool, id, facts, stack);
  }
}

Derivation simplify_assuming(const ExprPool& pool, ExprId e, const Context& context) {
  return simplify_under(context, e, pool);
}

}  // namespace vortanix::assumptions
