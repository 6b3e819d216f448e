#include "core/simplify/domain_facts.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core/kernel/walk.hpp"
#include "core/simplify/id_table.hpp"

namespace vortanix::assumptions {
namespace {

SideCondition to_condition(const SignFact& f) {
  return f.kind == 1 ? SideCondition::positive(f.id) : SideCondition::non_zero(f.id);
}

// The nodes a walk has entered: a short list for the many small expressions,
// a paged bitmap once the walk is larger (no hashing of every node).
class SeenIds {
 public:
  bool insert(ExprId id) {
    if (!bits_) {
      if (std::find(few_.begin(), few_.end(), id) != few_.end()) return false;
      if (few_.size() < kFew) {
        few_.push_back(id);
        return true;
      }
      bits_ = std::make_unique<simplify_detail::IdBits>();
      for (const ExprId f : few_) set(f);
    }
    return set(id);
  }

 private:
  static constexpr std::size_t kFew = 32;
  bool set(ExprId id) { return bits_->set(id); }
  std::vector<ExprId> few_;
  std::unique_ptr<simplify_detail::IdBits> bits_;
};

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
  SeenIds seen;
  std::vector<ExprId> stack{id};
  std::vector<SignFact> found;
  while (!stack.empty()) {
    const ExprId next = stack.back();
    stack.pop_back();
    if (!seen.insert(next)) continue;
    found.clear();
    domain_facts(pool, next, found, stack);
    for (const SignFact& f : found) {
      const SideCondition c = to_condition(f);
      if (listed.insert(key(c)).second) facts.push_back(c);
    }
  }
}

}  // namespace vortanix::assumptions
