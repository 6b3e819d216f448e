#include "core/simplify/domain_facts.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core/kernel/id_table.hpp"
#include "core/kernel/walk.hpp"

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
      if (std::find(few_.begin(), few_.begin() + n_few_, id) != few_.begin() + n_few_)
        return false;
      if (n_few_ < kFew) {
        few_[n_few_++] = id;
        return true;
      }
      bits_ = std::make_unique<kernel::IdBits>();
      for (const ExprId f : few_) set(f);
    }
    return set(id);
  }

 private:
  static constexpr std::size_t kFew = 32;
  bool set(ExprId id) { return bits_->set(id); }
  // Inline, so that a small walk allocates nothing for it.
  std::array<ExprId, kFew> few_;
  std::size_t n_few_ = 0;
  std::unique_ptr<kernel::IdBits> bits_;
};

// The walk from `id`, appending the sign facts of the symbols it enters to
// `out` in walk order; nodes already in `seen` are not entered again.
void walk_facts(const ExprPool& pool, ExprId id, SeenIds& seen, std::vector<SignFact>& out,
                const kernel::IdBits* fact_free = nullptr) {
  std::vector<ExprId> stack{id};
  std::vector<SignFact> found;
  while (!stack.empty()) {
    const ExprId next = stack.back();
    stack.pop_back();
    if (fact_free != nullptr && fact_free->test(next)) continue;
    if (!seen.insert(next)) continue;
    found.clear();
    domain_facts(pool, next, found, stack);
    out.insert(out.end(), found.begin(), found.end());
  }
}

// The caller's list, extended by facts not yet in it. Keyed sets, not list
// scans: an expression may hold very many symbols.
class FactList {
 public:
  explicit FactList(std::vector<SideCondition>& facts) : facts_(facts) {
    for (const SideCondition& c : facts)
      if (c.kind != SideConditionKind::InDomain) listed_.insert(key(c));
  }
  void append(const std::vector<SignFact>& found) {
    for (const SignFact& f : found) {
      const SideCondition c = to_condition(f);
      if (listed_.insert(key(c)).second) facts_.push_back(c);
    }
  }

 private:
  static std::uint64_t key(const SideCondition& c) {
    return (std::uint64_t{c.expr} << 2) | static_cast<std::uint64_t>(c.kind);
  }
  std::vector<SideCondition>& facts_;
  std::unordered_set<std::uint64_t> listed_;
};

// Roots with at least this many operands walk them in parallel.
constexpr std::size_t kParallelFacts = 64;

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
  FactList list(facts);
  SeenIds seen;
  std::vector<SignFact> found;
  walk_facts(pool, id, seen, found);
  list.append(found);
}

void gather_domain_facts(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts,
                         kernel::IdBits& fact_free) {
  FactList list(facts);
  SeenIds seen;
  std::vector<SignFact> found;
  walk_facts(pool, id, seen, found, &fact_free);
  if (found.empty()) fact_free.set(id);
  list.append(found);
}

void gather_domain_facts_parallel(const ExprPool& pool, ExprId id,
                                  std::vector<SideCondition>& facts) {
  std::vector<ExprId> operands;
  std::vector<SignFact> found;
  domain_facts(pool, id, found, operands);
  if (operands.size() < kParallelFacts) {
    gather_domain_facts(pool, id, facts);
    return;
  }
  // The walk from the root takes its operands in turn, so the facts come in
  // the order of the operands' own walks, each fact where it first occurs.
  std::reverse(operands.begin(), operands.end());
  std::vector<std::vector<SignFact>> parts(operands.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, operands.size()),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      SeenIds seen;
                      std::vector<SignFact>& out = parts[r.begin()];
                      for (std::size_t i = r.begin(); i != r.end(); ++i)
                        walk_facts(pool, operands[i], seen, out);
                    });
  FactList list(facts);
  list.append(found);
  for (const auto& part : parts) list.append(part);
}

}  // namespace vortanix::assumptions
