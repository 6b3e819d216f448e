// The entry points over the default rule list.
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/id_table.hpp"
#include "core/simplify/engine.hpp"
#include "core/simplify/rulesets.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::simplify {

namespace {
constexpr std::uint64_t kManyPasses = 100;

// The default lists and their kind indexes, built once: rules hold no state
// and no pool, so one instance serves every call on every thread.
struct SharedRules {
  explicit SharedRules(const SimplifyConfig& config)
      : rules(rulesets::default_rules(config)), index(rules) {}
  RuleList rules;
  engine::RuleIndex index;
};

// Each list is built when first asked for: a process that never expands
// never builds the expanding one.
const SharedRules& shared_plain() {
  static const SharedRules plain{SimplifyConfig{}};
  return plain;
}
const SharedRules& shared_expanding() {
  static const SharedRules expanding{[] {
    SimplifyConfig config;
    config.expand = true;
    return config;
  }()};
  return expanding;
}
const SharedRules& shared_default(bool expand) {
  return expand ? shared_expanding() : shared_plain();
}

// Results of the two entry points on this thread, for one pool at a time.
// Nodes never change and the default rules hold no state, so a result stays
// right for the pool's life; another pool, even at a reused address, is told
// apart by its hash keys. A run under a budget frame may stop early and
// counts its steps, and a cancelled one stops early: neither is served from
// nor stored here.
struct ResultMemo {
  // Bounds on what one thread keeps: entries, and steps per entry.
  static constexpr std::size_t kMaxEntries = 1024;
  static constexpr std::size_t kMaxSteps = 64;
  const ExprPool* pool = nullptr;
  std::pair<std::uint64_t, std::uint64_t> keys{};
  std::unordered_map<ExprId, Derivation> plain, expanded;
  bool holds(const ExprPool& p) const { return pool == &p && keys == p.hash_keys(); }
};

ResultMemo& memo_on_thread() {
  thread_local ResultMemo memo;
  return memo;
}

template <class F>
Derivation memoized(bool expand, ExprId id, const ExprPool& pool, F&& compute) {
  if (budget::is_active() || budget::is_cancelled()) return compute();
  ResultMemo& memo = memo_on_thread();
  if (!memo.holds(pool)) {
    memo.plain.clear();
    memo.expanded.clear();
    memo.pool = &pool;
    memo.keys = pool.hash_keys();
  }
  auto& table = expand ? memo.expanded : memo.plain;
  if (auto it = table.find(id); it != table.end()) return it->second;
  Derivation d = compute();
  // The memo may have moved to another pool during the run.
  if (budget::is_cancelled() || !memo.holds(pool) || d.steps.size() > ResultMemo::kMaxSteps)
    return d;
  if (table.size() >= ResultMemo::kMaxEntries) table.clear();
  table.emplace(id, d);
  return d;
}

}  // namespace

Derivation simplify(ExprId id, const ExprPool& pool) {
  return memoized(false, id, pool, [&] {
    const SharedRules& shared = shared_default(false);
    return simplify_indexed(id, pool, shared.rules, shared.index, SimplifyConfig{});
  });
}

Derivation simplify_expanded(ExprId id, const ExprPool& pool) {
  return memoized(true, id, pool, [&] {
    SimplifyConfig config;
    config.expand = true;
    const SharedRules& shared = shared_default(true);
    return simplify_indexed(id, pool, shared.rules, shared.index, std::move(config));
  });
}

struct SimplifyRun::Table {
  engine::NodeTable nodes;
  std::uint32_t pass = 0;
  kernel::IdBits fact_free;  // values whose fact walk found nothing
};

SimplifyRun::SimplifyRun(const ExprPool& pool) : pool_(pool), table_(std::make_unique<Table>()) {}
SimplifyRun::~SimplifyRun() = default;

Derivation SimplifyRun::operator()(ExprId id) {
  const SharedRules& shared = shared_default(false);
  return simplify_in_table(id, pool_, shared.rules, shared.index, SimplifyConfig{}, table_->nodes,
                           table_->pass, &table_->fact_free);
}

std::vector<Derivation> simplify_many(std::span<const ExprId> ids, const ExprPool& pool) {
  const RuleList& rules = shared_default(false).rules;
  std::vector<Derivation> out(ids.size());
  std::vector<bool> done(ids.size(), false);
  for (std::size_t i = 0; i < ids.size(); ++i) out[i].value = ids[i];
  for (std::uint64_t pass = 0; pass < kManyPasses; ++pass) {
    if (!engine::may_continue()) break;
    engine::PassMemo memo;
    bool changed = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (done[i]) continue;
      const ExprId next = engine::rewrite_memo(out[i].value, pool, rules, memo, out[i].steps);
      if (next == out[i].value) {
        done[i] = true;
      } else {
        out[i].value = next;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return out;
}

}  // namespace vortanix::simplify
