#include "core/simplify/engine.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/stack_guard.hpp"

namespace vortanix::engine {
namespace {

// The children through `rw`; nothing when none changed, so unchanged nodes
// cost no allocation.
std::optional<std::vector<ExprId>> rewrite_list(std::span<const ExprId> ids, ChildRewriter& rw) {
  std::optional<std::vector<ExprId>> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ExprId n = rw.rewrite(ids[i]);
    if (!out && n != ids[i]) out.emplace(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(n);
  }
  return out;
}

bool ascending(std::span<const ExprId> ids) { return std::is_sorted(ids.begin(), ids.end()); }

ExprId rebuild_add(ExprId id, const node::Add& a, const ExprPool& pool, ChildRewriter& rw) {
  if (auto n = rewrite_list(a.terms, rw)) return pool.add(std::move(*n));
  if (!ascending(a.terms)) return pool.add(a.terms);
  return id;
}

ExprId rebuild_mul(ExprId id, const node::Mul& m, const ExprPool& pool, ChildRewriter& rw) {
  if (auto n = rewrite_list(m.factors, rw)) return pool.mul(std::move(*n));
  // Products with a non-commutative factor keep their order.
  if (pool.is_commutative(id) && !ascending(m.factors)) return pool.mul(m.factors);
  return id;
}

ExprId rebuild_piecewise(ExprId id, const node::Piecewise& p, const ExprPool& pool,
                         ChildRewriter& rw) {
  std::vector<node::Branch> branches = p.branches;
  bool changed = false;
  for (auto& [cond, value] : branches) {
    const ExprId v = rw.rewrite(value);
    changed |= v != value;
    value = v;
  }
  const ExprId d = rw.rewrite(p.default_value);
  changed |= d != p.default_value;
  return changed ? pool.piecewise(std::move(branches), d) : id;
}

class MemoChildren final : public ChildRewriter {
 public:
  MemoChildren(const ExprPool& pool, const RuleList& rules, PassMemo& memo,
               std::vector<RewriteStep>& steps)
      : pool_(pool), rules_(rules), memo_(memo), steps_(steps) {}
  ExprId rewrite(ExprId child) override {
    return rewrite_memo(child, pool_, rules_, memo_, steps_);
  }

 private:
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
  std::vector<RewriteStep>& steps_;
};

// Where a rule loop ended: `settled` when a whole sweep fired nothing (not
// when a cap or the budget cut it short).
struct LoopEnd {
  ExprId id;
  bool settled;
};

// The rule loop; with an index, only the rules of the node's kind are walked.
LoopEnd rule_loop(ExprId id, const ExprPool& pool, const RuleList& rules, const RuleIndex* index,
                  std::vector<RewriteStep>& steps, FiringCounter& counter) {
  if (counter.stopped) return {id, false};
  std::uint16_t bit = kind_bit_of(pool, id);
  std::span<const std::uint32_t> order;
  if (index != nullptr) order = index->for_bit(bit);
  std::size_t n = index != nullptr ? order.size() : rules.size();
  std::uint32_t here = 0;
  std::size_t i = 0;
  while (i < n) {
    const SimplifyRule& rule = index != nullptr ? *rules[order[i]] : *rules[i];
    if (index == nullptr && (rule.kinds() & bit) == 0) {
      ++i;
      continue;
    }
    std::optional<RuleFiring> f = rule.apply(id, pool);
    // A replacement equal to the node is no firing; taking it for one would
    // restart the list without end.
    if (!f || f->value == id) {
      ++i;
      continue;
    }
    steps.insert(steps.end(), std::make_move_iterator(f->steps.begin()),
                 std::make_move_iterator(f->steps.end()));
    id = f->value;
    bit = kind_bit_of(pool, id);
    if (index != nullptr) {
      order = index->for_bit(bit);
      n = order.size();
    }
    i = 0;
    ++counter.firings;
    if (counter.firings % kPollEveryFirings == 0 && !may_continue()) counter.stopped = true;
    if (counter.firings >= kMaxFiringsPerPass) counter.stopped = true;
    if (counter.stopped || ++here >= kMaxFiringsPerNode) return {id, false};
  }
  return {id, true};
}

template <class Fn>
bool all_of(std::span<const ExprId> ids, Fn&& fn) {
  return std::all_of(ids.begin(), ids.end(), fn);
}

// Every child rebuild_children passes on is final.
bool children_final(const ExprData& node, const KnownNodes& known) {
  auto fin = [&](ExprId c) { return known.has(c, KnownNodes::kFinal); };
  switch (kind_of(node)) {
    case NodeKind::Add:
      return all_of(std::get<node::Add>(node).terms, fin);
    case NodeKind::Mul:
      return all_of(std::get<node::Mul>(node).factors, fin);
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      return fin(p.base) && fin(p.exp);
    }
    case NodeKind::Func:
      return all_of(std::get<node::Func>(node).args, fin);
    case NodeKind::Piecewise: {
      const auto& p = std::get<node::Piecewise>(node);
      return fin(p.default_value) &&
             std::all_of(p.branches.begin(), p.branches.end(),
                         [&](const node::Branch& b) { return fin(b.second); });
    }
    case NodeKind::Predicate:
      return all_of(std::get<node::Predicate>(node).args, fin);
    case NodeKind::Forall:
      return fin(std::get<node::Forall>(node).body);
    case NodeKind::Exists:
      return fin(std::get<node::Exists>(node).body);
    case NodeKind::BigO:
      return fin(std::get<node::BigO>(node).arg);
    default:
      return true;  // leaves and root sums
  }
}

class NodeWork final : public stack::GuardedWork {
 public:
  NodeWork(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo)
      : id_(id), pool_(pool), rules_(rules), memo_(memo) {}
  ExprId run(std::vector<RewriteStep>& steps) override {
    const ExprData& node = pool_.get(id_);
    const std::size_t before = steps.size();
    const ExprId rebuilt = rewrite_children(id_, node, pool_, rules_, memo_, steps);
    KnownNodes* known = memo_.known;
    if (known == nullptr)
      return rule_loop(rebuilt, pool_, rules_, memo_.index, steps, memo_.counter).id;
    const bool unchanged = rebuilt == id_ && steps.size() == before && children_final(node, *known);
    if (unchanged && known->has(id_, KnownNodes::kSwept)) {
      known->mark(id_, KnownNodes::kFinal);
      return id_;
    }
    const std::uint64_t records = rules::expand_limit_records();
    const std::size_t mid = steps.size();
    const LoopEnd end = rule_loop(rebuilt, pool_, rules_, memo_.index, steps, memo_.counter);
    if (end.settled && rules::expand_limit_records() == records) {
      known->mark(end.id, KnownNodes::kSwept);
      if (unchanged && end.id == id_ && steps.size() == mid) known->mark(id_, KnownNodes::kFinal);
    }
    return end.id;
  }

 private:
  ExprId id_;
  const ExprPool& pool_;
  const RuleList& rules_;
  PassMemo& memo_;
};

}  // namespace

bool may_continue() { return !budget::is_cancelled() && budget::tick().has_value(); }

ExprId rebuild_children(ExprId id, const ExprData& node, const ExprPool& pool, ChildRewriter& rw) {
  switch (kind_of(node)) {
    case NodeKind::Add:
      return rebuild_add(id, std::get<node::Add>(node), pool, rw);
    case NodeKind::Mul:
      return rebuild_mul(id, std::get<node::Mul>(node), pool, rw);
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(node);
      const ExprId b = rw.rewrite(p.base);
      const ExprId e = rw.rewrite(p.exp);
      return b != p.base || e != p.exp ? pool.pow(b, e) : id;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(node);
      if (auto n = rewrite_list(f.args, rw)) return pool.func(f.head, std::move(*n));
      return id;
    }
    case NodeKind::Piecewise:
      return rebuild_piecewise(id, std::get<node::Piecewise>(node), pool, rw);
    case NodeKind::Predicate: {
      const auto& p = std::get<node::Predicate>(node);
      if (auto n = rewrite_list(p.args, rw)) return pool.predicate(p.kind, std::move(*n));
      return id;
    }
    case NodeKind::Forall: {
      const auto& q = std::get<node::Forall>(node);
      const ExprId b = rw.rewrite(q.body);
      return b != q.body ? pool.forall(q.var, b) : id;
    }
    case NodeKind::Exists: {
      const auto& q = std::get<node::Exists>(node);
      const ExprId b = rw.rewrite(q.body);
      return b != q.body ? pool.exists(q.var, b) : id;
    }
    case NodeKind::BigO: {
      const auto& o = std::get<node::BigO>(node);
      const ExprId a = rw.rewrite(o.arg);
      return a != o.arg ? pool.big_o(a) : id;
    }
    default:
      return id;  // leaves and root sums
  }
}

ExprId rewrite_memo(ExprId id, const ExprPool& pool, const RuleList& rules, PassMemo& memo,
                    std::vector<RewriteStep>& steps) {
  if (const std::uint32_t* v = memo.map.find(id)) return *v;
  if (memo.known != nullptr && memo.known->has(id, KnownNodes::kFinal)) {
    memo.map.emplace(id, id);
    return id;
  }
  NodeWork work(id, pool, rules, memo);
  const ExprId out = stack_guard(pool, id, work, steps);
  memo.map.emplace(id, out);
  return out;
}

ExprId rewrite_children(ExprId id, const ExprData& node, const ExprPool& pool,
                        const RuleList& rules, PassMemo& memo, std::vector<RewriteStep>& steps) {
  MemoChildren rw(pool, rules, memo, steps);
  return rebuild_children(id, node, pool, rw);
}

ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps, FiringCounter& counter) {
  return rule_loop(id, pool, rules, nullptr, steps, counter).id;
}

ExprId apply_rules_at(ExprId id, const ExprPool& pool, const RuleList& rules,
                      std::vector<RewriteStep>& steps) {
  FiringCounter counter;
  return apply_rules_at(id, pool, rules, steps, counter);
}

IdMap::IdMap(std::size_t expected) {
  std::size_t cap = 16;
  while (cap < 2 * expected) cap *= 2;
  slots_.assign(cap, Slot{kEmpty, 0});
  mask_ = cap - 1;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
}

std::uint32_t& IdMap::emplace(ExprId key, std::uint32_t value) {
  if (key == kEmpty) {
    if (!has_last_) {
      has_last_ = true;
      last_value_ = value;
      ++size_;
    }
    return last_value_;
  }
  if (2 * (size_ + 1) > slots_.size()) grow();
  std::size_t i = home(key);
  while (slots_[i].key != kEmpty && slots_[i].key != key) i = (i + 1) & mask_;
  if (slots_[i].key == kEmpty) {
    slots_[i] = Slot{key, value};
    ++size_;
  }
  return slots_[i].value;
}

void IdMap::grow() {
  std::vector<Slot> old = std::move(slots_);
  const std::size_t cap = old.empty() ? 16 : 2 * old.size();
  slots_.assign(cap, Slot{kEmpty, 0});
  mask_ = cap - 1;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
  for (const Slot& s : old) {
    if (s.key == kEmpty) continue;
    std::size_t i = home(s.key);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

RuleIndex::RuleIndex(const RuleList& rules) {
  for (std::uint32_t r = 0; r < rules.size(); ++r) {
    const std::uint16_t mask = rules[r]->kinds();
    for (std::size_t b = 0; b < kBits; ++b)
      if ((mask & (1u << b)) != 0) rules_[b].push_back(r);
  }
}

std::span<const std::uint32_t> RuleIndex::for_bit(std::uint16_t bit) const {
  return rules_[static_cast<std::size_t>(std::countr_zero(bit))];
}

}  // namespace vortanix::engine
