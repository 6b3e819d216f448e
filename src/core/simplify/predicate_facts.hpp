#pragma once
// The sign facts a relation states about its sides, as plain SignFacts
// (kind 0 non-zero, 1 positive), and the small helpers around them.
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/assume.hpp"

namespace vortanix::assumptions {

// An Integer or Rational node of value 0, nothing that merely simplifies to 0.
bool is_literal_zero(const ExprPool& pool, ExprId e);

// 0 < e and e > 0 give Positive(e); e ≠ 0 and 0 ≠ e give NonZero(e); an And
// gives its members' facts in order, duplicates kept. Anything else (≤, ≥,
// =, Or, Not, other argument counts, no literal zero side) gives none.
std::vector<SignFact> predicate_facts(const ExprPool& pool, ExprId e);

// Appends `fact` unless an equal one is listed.
void push_fact(std::vector<SignFact>& facts, const SignFact& fact);

// The domain facts of every symbol under e, in walk order, each once.
void collect_domain_facts(ExprId e, const ExprPool& pool, std::vector<SignFact>& facts);

// Simplification under the context's assumptions.
Derivation simplify_assuming(const ExprPool& pool, ExprId e, const Context& context);

}  // namespace vortanix::assumptions
