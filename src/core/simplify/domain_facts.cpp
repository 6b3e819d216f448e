#include "core/simplify/domain_facts.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/kernel/walk.hpp"

namespace vortanix::assumptions {
namespace {

SideCondition to_condition(const SignFact& f) {
  return f.kind == 1 ? SideCondition::positive(f.id) : SideCondition::non_zero(f.id);
}

}  // namespace

void domain_facts(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts,
                  std::vector<ExprId>& stack) {
  std::vector<SignFact> found;
  domain_facts(pool, id, found, stack);
  for (const SignFact& f : found) {
    const SideCondition c = to_condition(f);
    if (std::find(facts.begin(), facts.end(), c) == facts.end()) facts.push_back(c);
  }
}

void gather_domain_facts(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts) {
  // Keyed sets, not list scans: an expression may hold very many symbols.
  auto key = [](const SideCondition& c) {
    return (std::uint64_t{c.expr} << 2) | static_cast<std::uint64_t>(c.kind);
  };
  std::unordered_set<std::uint64_t> listed;
  for (const SideCondition& c : facts)
    if (c.kind != SideConditionKind::InDomain) listed.insert(key(c));
  std::unordered_set<ExprId> seen;
  std::vector<ExprId> stack{id};
  std::vector<SignFact> found;
  while (!stack.empty()) {
    const ExprId next = stack.back();
    stack.pop_back();
    if (!seen.insert(next).second) continue;
    found.clear();
    domain_facts(pool, next, found, stack);
    for (const SignFact& f : found) {
      const SideCondition c = to_condition(f);
      if (listed.insert(key(c)).second) facts.push_back(c);
    }
  }
}

}  // namespace vortanix::assumptions
